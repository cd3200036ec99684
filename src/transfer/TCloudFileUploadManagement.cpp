/*
 * Uploads a list of cloud files over one FTP session, one file at a time, driven by repeated calls
 * to DoUploading. Start logs in and resets every file to waiting. Each DoUploading then either
 * advances the current file or begins the first waiting one. A file's payload and description go
 * first into dat_files/<code>, then, two folders up, into "/". So a file passes cfsUploadRes,
 * cfsUploadDesc, cfsUploadRes2 and cfsUploadDesc2 before cfsSucc. Stop fails the current file and
 * drops the session.
 */
#include "transfer/TCloudFileUploadManagement.h"

#include "common/Numbers.h"
#include "common/Text.h"
#include "common/TraceLog.h"
#include "transfer/TFTPFileTransfer.h"

#include <algorithm>

namespace kerno {

namespace {

const QString kFailLogin = QStringLiteral("Fail on login");
const QString kFailUploading = QStringLiteral("Fail on uploading");
const QString kDatFolder = QStringLiteral("dat_files");

} // namespace

TCloudFileUploadManagement::TCloudFileUploadManagement()
    : m_port(TFTPFileTransfer::DefaultPort), m_packSize(TFTPFileTransfer::DefaultPackSize)
{
}

TCloudFileUploadManagement::~TCloudFileUploadManagement()
{
    Stop();
    // Stop runs first, so the session is gone before the stored password is wiped.
    std::fill(FFTPPass.begin(), FFTPPass.end(), '\0');
}

TCloudFile *TCloudFileUploadManagement::AddFile(std::unique_ptr<TCloudFile> aFile)
{
    // A null file is not added, and the caller gets nullptr.
    if (!aFile)
        return nullptr;
    FFileList.push_back(std::move(aFile));
    return FFileList.back().get();
}

TCloudFile *TCloudFileUploadManagement::AddResFile(const QByteArray &aBytes, const QByteArray &aDeviceModel,
                                                   quint16 aResID, const QString &aResFileName)
{
    auto file = std::make_unique<TCloudFile>();
    file->LoadResStream(aBytes);
    file->setDeviceModel(aDeviceModel);
    file->setResID(aResID);
    file->setResFileName(aResFileName);
    file->setServerCode(NextServerCode());
    // The device model is given as both device type and code information, the server code as
    // application code, an empty application version, and the resource ID in decimal as resource
    // code.
    file->MakeNewDesc(aDeviceModel, aDeviceModel, aBytes.size(), file->ServerCode(), {},
                      QByteArray::number(aResID));
    return AddFile(std::move(file));
}

void TCloudFileUploadManagement::Clear()
{
    // Cleared before the list, so FCurrFile never points into freed files.
    FCurrFile = nullptr;
    FFileList.clear();
}

TCloudFile *TCloudFileUploadManagement::FindByLinkFile(const TDownloadLinkFile *linkFile) const
{
    for (const auto &file : FFileList)
        if (file->LinkFile() == linkFile)
            return file.get();
    return nullptr;
}

TCloudFile *TCloudFileUploadManagement::FileByResFile(const QString &FileName) const
{
    for (const auto &file : FFileList)
        if (file->ResFileName() == FileName)
            return file.get();
    return nullptr;
}

QByteArray TCloudFileUploadManagement::NextServerCode()
{
    if (m_codeSource)
        return m_codeSource();
    // The prefix is followed by the counter, padded by zeroPadded to ServerCodeLength - 3
    // characters. The counter only advances on this path; a set m_codeSource replaces it entirely.
    return FCodePre + zeroPadded(m_nextCode++, ServerCodeLength - 3).toLatin1();
}

bool TCloudFileUploadManagement::Start()
{
    // Any earlier session ends first, failing a file still in progress.
    Stop();
    FCurrFile = nullptr;
    auto uploader = std::make_unique<TFTPFileTransfer>();
    uploader->setServer(toBytes(FServer));
    uploader->setPort(m_port);
    uploader->setAcct(FFTPAcct);
    uploader->setPass(FFTPPass);
    uploader->setPackSize(m_packSize);
    // Each file is reset and then failed, so after a failed login none is left waiting.
    if (!uploader->Open()) {
        for (const auto &file : FFileList) {
            file->ReStart();
            failFile(*file, kFailLogin);
        }
        return false;
    }
    // The session is kept only after a successful login. DoUploading does nothing without it.
    FFTPUploader = std::move(uploader);
    for (const auto &file : FFileList)
        file->ReStart();
    return true;
}

void TCloudFileUploadManagement::DoUploading()
{
    if (!FFTPUploader)
        return;
    // The current file is released once it reaches cfsSucc or cfsFail, so the next call begins
    // another file.
    if (FCurrFile) {
        advanceFile(*FCurrFile);
        if (FCurrFile->State() == cfsSucc || FCurrFile->State() == cfsFail)
            FCurrFile = nullptr;
        return;
    }
    // At most one file begins per call, the first waiting one in list order. Finished or failed
    // files are skipped, and with none waiting the call does nothing.
    for (const auto &file : FFileList) {
        if (file->State() == cfsWait) {
            beginFile(*file);
            return;
        }
    }
}

void TCloudFileUploadManagement::Stop()
{
    if (FCurrFile) {
        failFile(*FCurrFile, kFailUploading);
        FCurrFile = nullptr;
    }
    FFTPUploader.reset();
}

void TCloudFileUploadManagement::failFile(TCloudFile &file, const QString &text)
{
    file.setState(cfsFail);
    file.setErrorStr(text);
    file.setUploaded(false);
    // The client's error text goes only to the log, in parentheses. The file's ErrorStr keeps the
    // short text.
    const QString detail = FFTPUploader ? FFTPUploader->ErrorText() : QString();
    WriteLog(QStringLiteral("Cloud file %1: %2%3")
                 .arg(toText(file.ServerCode()), text, detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
}

void TCloudFileUploadManagement::beginFile(TCloudFile &file)
{
    TFTPFileTransfer &ftp = *FFTPUploader;
    const QString code = toText(file.ServerCode());
    // Each file starts from the login folder, so a file that failed inside its own folder does not
    // send the next one to a wrong place; a server without dat_files gets one.
    const bool ready = !code.isEmpty() && ftp.ChgDir(QStringLiteral("/"))
        && (ftp.ChgDir(kDatFolder) || (ftp.MakePath(kDatFolder) && ftp.ChgDir(kDatFolder)))
        && ftp.MakePath(code) && ftp.ChgDir(code);
    // On failure FCurrFile is not set, so the next call moves on to the next waiting file.
    if (!ready || !ftp.PutStream(file.ResStream(), file.ServerCode())) {
        failFile(file, kFailUploading);
        return;
    }
    file.setState(cfsUploadRes);
    FCurrFile = &file;
}

void TCloudFileUploadManagement::advanceFile(TCloudFile &file)
{
    TFTPFileTransfer &ftp = *FFTPUploader;
    const TFTPWorkState work = ftp.WorkState();
    const bool succeeded = work == ftpwsSucc;
    // An aborted or vanished transfer is as good as a failed one: the file never reached the server.
    const bool failed = work == ftpwsFail || work == ftpwsAborted || work == ftpwsNone;
    const QByteArray descName = file.ServerCode() + ".txt";
    switch (file.State()) {
    case cfsUploadRes:
        if (succeeded) {
            ftp.PutStream(file.DescStream(), descName);
            file.setState(cfsUploadDesc);
        } else if (failed) {
            failFile(file, kFailUploading);
        } else {
            // The first pair of puts fills 0–50 %. Example: the client at 60 % gives 30 %, and the
            // same 60 % in cfsUploadRes2 gives 80 %.
            file.setUploadingPercent(ftp.Percent() / 2);
        }
        break;
    case cfsUploadDesc:
        if (succeeded) {
            // Two levels up from dat_files/<code> is "/", where the second copy of both files
            // goes.
            if (!ftp.ChgDir(QStringLiteral("..")) || !ftp.ChgDir(QStringLiteral(".."))
                || !ftp.PutStream(file.ResStream(), file.ServerCode())) {
                failFile(file, kFailUploading);
                break;
            }
            file.setState(cfsUploadRes2);
            file.setUploadingPercent(50);
        } else if (failed) {
            failFile(file, kFailUploading);
        }
        break;
    case cfsUploadRes2:
        if (succeeded) {
            ftp.PutStream(file.DescStream(), descName);
            file.setState(cfsUploadDesc2);
        } else if (failed) {
            failFile(file, kFailUploading);
        } else {
            file.setUploadingPercent(50 + ftp.Percent() / 2);
        }
        break;
    case cfsUploadDesc2:
        if (succeeded) {
            // Only here is the file marked uploaded; every failure path clears the mark.
            file.setState(cfsSucc);
            file.setUploadingPercent(100);
            file.setUploaded(true);
        } else if (failed) {
            failFile(file, kFailUploading);
        }
        break;
    default:
        break;
    }
}

} // namespace kerno
