/*
 * Checks a resource package file against the rules of the resource ID it is to be pushed under,
 * and unpacks firmware packages into a firmware store folder. Load runs the resource verifier and
 * copies what it found into a TFirmwarePackage. FitsModel compares that package with a device's
 * model, and Check chains the two. PlaceInStore reopens the loaded package's archive to copy its
 * image and description out.
 */
#include "transfer/TFirmwarePackage.h"

#include "project/TResArchive.h"
#include "project/TResVerifier.h"
#include "transfer/TFWManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace kerno {

// Only the three IDs with a type rule have a text; Load falls back to the verifier's own error
// text when this is empty.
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
    // An ID without a required type accepts any verified type. For example, ResID 8100 with a file
    // the verifier reads as rtR8000 fails with the 8100 refusal text.
    if (required != rtUnknown && verifier.ResType() != required)
        return Result<TFirmwarePackage>::failure(misfit);
    TFirmwarePackage package;
    package.FileName = FileName;
    package.ResID = ResID;
    package.ResType = verifier.ResType();
    // A firmware package names its model in the description's device type.
    package.Model = verifier.ResType() == rtR8200 ? verifier.DevType() : verifier.Model();
    package.AppCode = verifier.AppCode();
    // The expected version follows the ResID, not the verified type, so it is filled only for a
    // push under 8200.
    if (ResID == 8200)
        package.AppVer = verifier.AppVer();
    return package;
}

bool TFirmwarePackageCheck::FitsModel(const TFirmwarePackage &Package, const QByteArray &DeviceModel)
{
    // Resource packs and any other type fit every model; only the two model-bound types are
    // compared, byte for byte.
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

Result<QByteArray> TFirmwarePackageCheck::PlaceInStore(const TFirmwarePackage &Package, const QString &StoreFolder)
{
    const QByteArray code = Package.AppCode;
    // The type is checked again here because any loaded package may be passed in, not only one
    // loaded under 8200.
    if (Package.ResType != rtR8200)
        return Result<QByteArray>::failure(MisfitText(8200));
    if (!TFWManager::isFirmwareCode(code))
        return Result<QByteArray>::failure(
            QStringLiteral("The firmware's application code \"%1\" is not six digits; the resource server cannot offer it")
                .arg(QString::fromLatin1(code)));
    TResArchive archive;
    if (const Result<void> opened = archive.open(Package.FileName); !opened.ok())
        return Result<QByteArray>::failure(opened.error());
    const QString codeText = QString::fromLatin1(code);
    const TResArchiveEntry *description = nullptr;
    const TResArchiveEntry *image = nullptr;
    // The same pairing the verifier accepted: CODE.txt with CODE.zip or CODE without extension.
    for (const TResArchiveEntry &e : archive.entries()) {
        const QString bare = TResArchive::bareName(e.Name);
        const QString ext = TResVerifier::upperExtension(bare);
        // The extension is cut off the bare name so the stem can be compared with the code: for
        // code 123456, an entry 123456.txt gives extension .TXT and base 123456.
        const QString base = ext.isEmpty() ? bare : bare.left(bare.size() - ext.size());
        if (base != codeText)
            continue;
        // A .TXT entry of 1000 bytes or more takes neither role; when several entries match, the
        // last one seen wins.
        if (ext == QLatin1String(".TXT") && e.Size < 1000)
            description = &e;
        else if (ext == QLatin1String(".ZIP") || ext.isEmpty())
            image = &e;
    }
    if (!description || !image)
        return Result<QByteArray>::failure(MisfitText(8200));
    // mkpath also succeeds when the folder already exists, so files stored earlier under the same
    // code are replaced.
    const QString folder = QDir(StoreFolder).filePath(codeText);
    if (!QDir().mkpath(folder))
        return Result<QByteArray>::failure(QStringLiteral("The folder %1 cannot be made").arg(folder));
    const auto place = [&](const TResArchiveEntry &entry, const QString &name) -> Result<void> {
        const Result<QByteArray> bytes = archive.read(entry);
        if (!bytes.ok())
            return Result<void>::failure(bytes.error());
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // read or write leaves any earlier file in place.
        QSaveFile out(QDir(folder).filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes.value()) != bytes.value().size() || !out.commit())
            return Result<void>::failure(QStringLiteral("The file %1 cannot be written").arg(out.fileName()));
        return {};
    };
    if (const Result<void> r = place(*image, codeText); !r.ok())
        return Result<QByteArray>::failure(r.error());
    if (const Result<void> r = place(*description, codeText + QLatin1String(".txt")); !r.ok())
        return Result<QByteArray>::failure(r.error());
    return code;
}

} // namespace kerno
