/*
 * Builds or loads the payload and description bytes of one cloud file, and resets its upload
 * state. The description is either read from a stored C.txt next to the payload C, or built by
 * GetNewDesc from a firmware package's fields. ReStart puts the file back in the upload manager's
 * queue.
 */
#include "transfer/TCloudFile.h"

#include "common/DataFolders.h"
#include "common/Text.h"
#include "packaging/TZipRes.h"
#include "project/TDownloadLinkFile.h"
#include "transfer/TFWManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace kerno {

QByteArray TCloudFile::GetNewDesc(const QByteArray &DeviceType, const QByteArray &CodeInfo, qint64 CodeSize,
                                  const QByteArray &AppCode, const QByteArray &AppVer, const QByteArray &ResCode)
{
    // Example: device type "A" and code size 10 begin "[Device type]\r\nA\r\n[Code info]\r\n…[Code
    // size]\r\n10\r\n…". The text ends with ResCode's bytes, without a trailing CR LF.
    const QByteArray crlf("\r\n");
    return QByteArray("[Device type]") + crlf + DeviceType + crlf + "[Code info]" + crlf + CodeInfo + crlf
        + "[Code size]" + crlf + QByteArray::number(CodeSize) + crlf + "[App Code]" + crlf + AppCode + crlf
        + "[App Ver]" + crlf + AppVer + crlf + "[Res Code]" + crlf + ResCode;
}

void TCloudFile::MakeNewDesc(const QByteArray &DeviceType, const QByteArray &CodeInfo, qint64 CodeSize,
                             const QByteArray &AppCode, const QByteArray &AppVer, const QByteArray &ResCode)
{
    FDescStream = GetNewDesc(DeviceType, CodeInfo, CodeSize, AppCode, AppVer, ResCode);
}

bool TCloudFile::LoadLinkFileStream(const QString &storeFolder)
{
    if (!FLinkFile) {
        FErrorStr = QStringLiteral("No link file");
        return false;
    }
    const QString code = toText(FLinkFile->Code());
    // The code names a folder and a file; it must not lead out of the store.
    if (code.isEmpty() || code.contains(QLatin1Char('/')) || code.contains(QLatin1Char('\\'))
        || code == QLatin1String(".") || code == QLatin1String("..")) {
        FErrorStr = QStringLiteral("Bad link code");
        return false;
    }
    const QString store = storeFolder.isEmpty()
        ? DataFolders::sub(QCoreApplication::applicationDirPath(), TFWManager::DefaultFolderName)
        : storeFolder;
    const QString folder = QDir(store).filePath(code);
    QFile res(QDir(folder).filePath(code));
    QFile desc(QDir(folder).filePath(code + QStringLiteral(".txt")));
    // Both files must open before either is read. On failure neither stream is touched.
    if (!res.open(QIODevice::ReadOnly) || !desc.open(QIODevice::ReadOnly)) {
        FErrorStr = QStringLiteral("Link file resource not found");
        return false;
    }
    FResStream = res.readAll();
    FDescStream = desc.readAll();
    return true;
}

bool TCloudFile::LoadZipResStream(const QString &FileName)
{
    TZipRes zip;
    if (!zip.LoadRes(FileName)) {
        FErrorStr = zip.ErrorText();
        return false;
    }
    FResStream = zip.ResStream();
    // The code size is the payload's length, not the package file's.
    MakeNewDesc(zip.DevType(), zip.CodeInfo(), FResStream.size(), FServerCode, zip.AppVer(), zip.ResCode());
    return true;
}

void TCloudFile::ReStart()
{
    FUploadingPercent = 0;
    FState = cfsWait;
    // A new upload overwrites the server copies, so they no longer count until it succeeds.
    FUploaded = false;
    FErrorStr.clear();
}

} // namespace kerno
