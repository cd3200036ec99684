/*
 * Holds the fields of a device's about reply as raw byte strings, each with a getter that returns
 * a const reference and a setter that copies the value in. No field is checked or converted on the
 * way in or out. All thirteen start empty, so an empty array means the field was never set. Clone
 * makes an independent heap copy through the implicit copy constructor.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace kerno {

// What a device tells about itself in its about reply; owned by its TDevice.
class TDeviceAbout
{
public:
    // The getters return references into this object; such a reference is valid only while the
    // object lives, and a later setter call on the same field changes what it reads.
    const QByteArray &AreaCode() const { return FAreaCode; }
    void setAreaCode(const QByteArray &aAreaCode) { FAreaCode = aAreaCode; }
    const QByteArray &DeviceType() const { return FDeviceType; }
    void setDeviceType(const QByteArray &aDeviceType) { FDeviceType = aDeviceType; }
    const QByteArray &UpgradeCode() const { return FUpgradeCode; }
    void setUpgradeCode(const QByteArray &aUpgradeCode) { FUpgradeCode = aUpgradeCode; }
    const QByteArray &SW_Ver() const { return FSW_Ver; }
    void setSW_Ver(const QByteArray &aSW_Ver) { FSW_Ver = aSW_Ver; }
    const QByteArray &HW_Address() const { return FHW_Address; }
    void setHW_Address(const QByteArray &aHW_Address) { FHW_Address = aHW_Address; }
    const QByteArray &UpTime() const { return FUpTime; }
    void setUpTime(const QByteArray &aUpTime) { FUpTime = aUpTime; }
    const QByteArray &DefaultRouter() const { return FDefaultRouter; }
    void setDefaultRouter(const QByteArray &aDefaultRouter) { FDefaultRouter = aDefaultRouter; }
    const QByteArray &HW_Ver() const { return FHW_Ver; }
    void setHW_Ver(const QByteArray &aHW_Ver) { FHW_Ver = aHW_Ver; }
    const QByteArray &UpgradeTime() const { return FUpgradeTime; }
    void setUpgradeTime(const QByteArray &aUpgradeTime) { FUpgradeTime = aUpgradeTime; }
    const QByteArray &SubnetMask() const { return FSubnetMask; }
    void setSubnetMask(const QByteArray &aSubnetMask) { FSubnetMask = aSubnetMask; }
    const QByteArray &TransferState() const { return FTransferState; }
    void setTransferState(const QByteArray &aTransferState) { FTransferState = aTransferState; }
    const QByteArray &SerialNo() const { return FSerialNo; }
    void setSerialNo(const QByteArray &aSerialNo) { FSerialNo = aSerialNo; }
    const QByteArray &DeviceModel() const { return FDeviceModel; }
    void setDeviceModel(const QByteArray &aDeviceModel) { FDeviceModel = aDeviceModel; }

    // A copy of all thirteen fields.
    std::unique_ptr<TDeviceAbout> Clone() const { return std::make_unique<TDeviceAbout>(*this); }

private:
    // Each field is a default-constructed QByteArray and stays empty until its setter runs;
    // nothing here fills in a placeholder the way the network state classes' Clear does.
    QByteArray FAreaCode;
    QByteArray FDeviceType;
    QByteArray FUpgradeCode;
    QByteArray FSW_Ver;
    QByteArray FHW_Address;
    QByteArray FUpTime;
    QByteArray FDefaultRouter;
    QByteArray FHW_Ver;
    QByteArray FUpgradeTime;
    QByteArray FSubnetMask;
    QByteArray FTransferState;
    QByteArray FSerialNo;
    QByteArray FDeviceModel;
};

} // namespace kerno
