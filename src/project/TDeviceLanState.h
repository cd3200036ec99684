#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// Wired network state of a device, read from its JSON state text (TDevice::ExtractLanState).
class TDeviceLanState
{
public:
    const QByteArray &IPMask() const { return FIPMask; }
    void setIPMask(const QByteArray &aIPMask) { FIPMask = aIPMask; }
    const QString &ActType() const { return FActType; }
    void setActType(const QString &aActType) { FActType = aActType; }
    const QByteArray &IPGateway() const { return FIPGateway; }
    void setIPGateway(const QByteArray &aIPGateway) { FIPGateway = aIPGateway; }
    const QString &LinkState() const { return FLinkState; }
    void setLinkState(const QString &aLinkState) { FLinkState = aLinkState; }
    const QByteArray &IPAddr() const { return FIPAddr; }
    void setIPAddr(const QByteArray &aIPAddr) { FIPAddr = aIPAddr; }
    const QByteArray &Mac() const { return FMac; }
    void setMac(const QByteArray &aMac) { FMac = aMac; }

    // Every field "-", the views' mark for "not reported".
    void Clear();

private:
    QByteArray FIPMask;
    QString FActType;
    QByteArray FIPGateway;
    QString FLinkState;
    QByteArray FIPAddr;
    QByteArray FMac;
};

} // namespace kerno
