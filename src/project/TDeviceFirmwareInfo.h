#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// Firmware identification from a device's version replies; every TDevice has one.
class TDeviceFirmwareInfo
{
public:
    const QByteArray &AppCode() const { return FAppCode; }
    void setAppCode(const QByteArray &aAppCode) { FAppCode = aAppCode; }
    const QByteArray &DevType() const { return FDevType; }
    void setDevType(const QByteArray &aDevType) { FDevType = aDevType; }
    const QByteArray &CodeInfo() const { return FCodeInfo; }
    void setCodeInfo(const QByteArray &aCodeInfo) { FCodeInfo = aCodeInfo; }
    const QByteArray &AppVer() const { return FAppVer; }
    void setAppVer(const QByteArray &aAppVer) { FAppVer = aAppVer; }
    int CodeSize() const { return FCodeSize; }
    void setCodeSize(int aCodeSize) { FCodeSize = aCodeSize; }
    const QByteArray &DevModel() const { return FDevModel; }
    void setDevModel(const QByteArray &aDevModel) { FDevModel = aDevModel; }

    // Copies everything but the model, which belongs to the device that reported it.
    void Assign(const TDeviceFirmwareInfo &aInfo)
    {
        FAppCode = aInfo.FAppCode;
        FDevType = aInfo.FDevType;
        FCodeInfo = aInfo.FCodeInfo;
        FAppVer = aInfo.FAppVer;
        FCodeSize = aInfo.FCodeSize;
    }

private:
    QByteArray FAppCode;
    QByteArray FDevType;
    QByteArray FCodeInfo;
    QByteArray FAppVer;
    int FCodeSize = 0;
    QByteArray FDevModel;
};

} // namespace kerno
