/*
 * Holds a device's wireless network state, with addresses as raw byte strings and connection
 * details as Unicode text, each behind a const-reference getter and a copying setter. Fields start
 * empty, and Clear, defined in the source file, puts a dash in every one, so callers that want the
 * dash marks must call it after construction.
 */
#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// Wireless network state of a device, read from its JSON state text (TDevice::ExtractWanState).
class TDeviceWanState
{
public:
    const QByteArray &IPMask() const { return FIPMask; }
    void setIPMask(const QByteArray &aIPMask) { FIPMask = aIPMask; }
    const QString &Connect() const { return FConnect; }
    void setConnect(const QString &aConnect) { FConnect = aConnect; }
    const QByteArray &IPGateway() const { return FIPGateway; }
    void setIPGateway(const QByteArray &aIPGateway) { FIPGateway = aIPGateway; }
    const QByteArray &IPAddr() const { return FIPAddr; }
    void setIPAddr(const QByteArray &aIPAddr) { FIPAddr = aIPAddr; }
    const QByteArray &Mac() const { return FMac; }
    void setMac(const QByteArray &aMac) { FMac = aMac; }
    const QString &SignalLevel() const { return FSignalLevel; }
    void setSignalLevel(const QString &aSignalLevel) { FSignalLevel = aSignalLevel; }
    const QString &Switch() const { return FSwitch; }
    void setSwitch(const QString &aSwitch) { FSwitch = aSwitch; }
    const QString &SSID() const { return FSSID; }
    void setSSID(const QString &aSSID) { FSSID = aSSID; }

    // Every field "-", the views' mark for "not reported".
    void Clear();

private:
    // Address fields are byte arrays and status fields are QString, and each setter takes only its
    // own type.
    QByteArray FIPMask;
    QString FConnect;
    QByteArray FIPGateway;
    QByteArray FIPAddr;
    QByteArray FMac;
    QString FSignalLevel;
    QString FSwitch;
    QString FSSID;
};

} // namespace kerno
