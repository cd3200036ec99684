#include "transfer/TFirmwarePackage.h"

#include "project/TResVerifier.h"

namespace kerno {

QString TFirmwarePackageCheck::MisfitText(quint16 ResID)
{
    switch (ResID) {
    case 8000: return QStringLiteral("Invalid resoruce file");
    case 8100: return QStringLiteral("Invalid custom resoruce file");
    case 8200: return QStringLiteral("Invalid firmware file");
    default: return {};
    }
}

TResType TFirmwarePackageCheck::RequiredType(quint16 ResID)
{
    switch (ResID) {
    case 8000: return rtR8000;
    case 8100: return rtR8100;
    case 8200: return rtR8200;
    default: return rtUnknown;
    }
}

Result<TFirmwarePackage> TFirmwarePackageCheck::Load(quint16 ResID, const QString &FileName)
{
    const QString misfit = MisfitText(ResID);
    TResVerifier verifier;
    if (!verifier.CheckFile(FileName))
        return Result<TFirmwarePackage>::failure(misfit.isEmpty() ? verifier.ErrorText() : misfit);
    const TResType required = RequiredType(ResID);
    if (required != rtUnknown && verifier.ResType() != required)
        return Result<TFirmwarePackage>::failure(misfit);
    TFirmwarePackage package;
    package.FileName = FileName;
    package.ResID = ResID;
    package.ResType = verifier.ResType();
    // A firmware package names its model in the description's device type.
    package.Model = verifier.ResType() == rtR8200 ? verifier.DevType() : verifier.Model();
    package.AppCode = verifier.AppCode();
    if (ResID == 8200)
        package.AppVer = verifier.AppVer();
    return package;
}

bool TFirmwarePackageCheck::FitsModel(const TFirmwarePackage &Package, const QByteArray &DeviceModel)
{
    if (Package.ResType != rtR8100 && Package.ResType != rtR8200)
        return true;
    return Package.Model == DeviceModel;
}

Result<TFirmwarePackage> TFirmwarePackageCheck::Check(const QByteArray &DeviceModel, quint16 ResID, const QString &FileName)
{
    Result<TFirmwarePackage> loaded = Load(ResID, FileName);
    if (!loaded.ok())
        return loaded;
    if (!FitsModel(loaded.value(), DeviceModel))
        return Result<TFirmwarePackage>::failure(MisfitText(ResID));
    return loaded;
}

} // namespace kerno
