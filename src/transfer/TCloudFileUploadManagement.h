#pragma once

#include "transfer/TCloudFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kerno {

class TDownloadLinkFile;
class TFTPFileTransfer;

// Uploads the cloud files of a download batch to the relay operator's FTP server, strictly one after
// the other in list order: each file goes to dat_files/<code>/<code> with <code>.txt beside it, then
// to <code> and <code>.txt in the login folder. Driven by the caller's timer through DoUploading; all
// calls on one thread (the FTP worker sends the bytes).
//
// The account, password and server come from the relay's bind reply; server codes come from a source
// the caller hands in (the cloud transfer's GetNextServerCode), so this class needs no relay link.
class TCloudFileUploadManagement
{
public:
    static constexpr int ServerCodeLength = 6;
    using ServerCodeSource = std::function<QByteArray()>;

    TCloudFileUploadManagement();
    ~TCloudFileUploadManagement();
    TCloudFileUploadManagement(const TCloudFileUploadManagement &) = delete;
    TCloudFileUploadManagement &operator=(const TCloudFileUploadManagement &) = delete;

    // The list takes ownership; returns the file.
    TCloudFile *AddFile(std::unique_ptr<TCloudFile> aFile);
    // A cloud file for bytes that a device of aDeviceModel fetches as resource aResID: named with the
    // next server code, described with the model as device type and code information, the size, the
    // code, no application version and the resource ID in decimal.
    TCloudFile *AddResFile(const QByteArray &aBytes, const QByteArray &aDeviceModel, quint16 aResID,
                           const QString &aResFileName = {});
    void Clear();
    TCloudFile *FindByLinkFile(const TDownloadLinkFile *linkFile) const;
    TCloudFile *FileByResFile(const QString &FileName) const;
    int Count() const { return int(FFileList.size()); }
    TCloudFile *File(int index) const { return FFileList.at(size_t(index)).get(); }
    TCloudFile *CurrFile() const { return FCurrFile; }

    // Logs in; false (every file cfsFail, "Fail on login") when that fails. Otherwise every file
    // starts over from cfsWait.
    bool Start();
    // One step of the batch; call it on every tick of the caller's timer.
    void DoUploading();
    // Drops the connection; a file still uploading fails ("Fail on uploading").
    void Stop();
    bool Started() const { return FFTPUploader != nullptr; }

    // The next code: from the source when one is set, else CodePre followed by a zero-padded counter.
    QByteArray NextServerCode();
    void setServerCodeSource(ServerCodeSource source) { m_codeSource = std::move(source); }

    const QByteArray &FTPAcct() const { return FFTPAcct; }
    void setFTPAcct(const QByteArray &value) { FFTPAcct = value; }
    const QByteArray &FTPPass() const { return FFTPPass; }
    void setFTPPass(const QByteArray &value) { FFTPPass = value; }
    const QByteArray &CodePre() const { return FCodePre; }
    void setCodePre(const QByteArray &value) { FCodePre = value; }
    const QString &Server() const { return FServer; }
    void setServer(const QString &value) { FServer = value; }
    quint16 Port() const { return m_port; }
    void setPort(quint16 value) { m_port = value; }
    int PackSize() const { return m_packSize; }
    void setPackSize(int value) { m_packSize = value; }

private:
    void beginFile(TCloudFile &file);
    void advanceFile(TCloudFile &file);
    void failFile(TCloudFile &file, const QString &text);

    std::unique_ptr<TFTPFileTransfer> FFTPUploader;
    std::vector<std::unique_ptr<TCloudFile>> FFileList;
    QByteArray FCodePre;
    QByteArray FFTPPass;
    QByteArray FFTPAcct;
    QString FServer;
    quint16 m_port;
    int m_packSize;
    TCloudFile *FCurrFile = nullptr; // in FFileList
    ServerCodeSource m_codeSource;
    int m_nextCode = 0;
};

} // namespace kerno
