#pragma once

#include "project/TResType.h"

#include <QByteArray>
#include <QString>

namespace kerno {

class TDownloadLinkFile;

enum TCloudFileState {
    cfsWait,
    cfsUploadRes,
    cfsUploadDesc,
    cfsUploadRes2,
    cfsUploadDesc2,
    cfsSucc,
    cfsFail,
    cfsError,
};

// One file that devices fetch from the relay operator's FTP server: its bytes, its description file
// and how far its upload got. Owned by the upload manager's list; touched on one thread.
class TCloudFile
{
public:
    // The description file: the six "[Key]" lines each followed by its value, CR LF between lines and
    // none after the last, in the system code page.
    static QByteArray GetNewDesc(const QByteArray &DeviceType, const QByteArray &CodeInfo, qint64 CodeSize,
                                 const QByteArray &AppCode, const QByteArray &AppVer, const QByteArray &ResCode);

    void LoadResStream(const QByteArray &stream) { FResStream = stream; }
    void LoadDescStream(const QByteArray &stream) { FDescStream = stream; }
    // For a link file with code C: C and C.txt from the folder C of the firmware store (storeFolder, or
    // "FWFile" of the program's data folders when empty). False, with ErrorStr set, when the link
    // file or either file is missing; the streams are then left as they were.
    bool LoadLinkFileStream(const QString &storeFolder = {});
    // The payload of a firmware package and a description from the package's device type, code
    // information, application version and resource code, with this file's server code and size
    // (set the server code first). False, with
    // ErrorStr set, when the package is refused.
    bool LoadZipResStream(const QString &FileName);
    void MakeNewDesc(const QByteArray &DeviceType, const QByteArray &CodeInfo, qint64 CodeSize,
                     const QByteArray &AppCode, const QByteArray &AppVer, const QByteArray &ResCode);
    // Back to cfsWait at 0 %, no error text, not uploaded.
    void ReStart();

    const QByteArray &ServerCode() const { return FServerCode; }
    void setServerCode(const QByteArray &value) { FServerCode = value; }
    const QByteArray &ResStream() const { return FResStream; }
    const QByteArray &DescStream() const { return FDescStream; }
    bool Uploaded() const { return FUploaded; }
    void setUploaded(bool value) { FUploaded = value; }
    // Back reference, not owned.
    TDownloadLinkFile *LinkFile() const { return FLinkFile; }
    void setLinkFile(TDownloadLinkFile *value) { FLinkFile = value; }
    quint16 ResID() const { return FResID; }
    void setResID(quint16 value) { FResID = value; }
    TResType ResType() const { return FResType; }
    void setResType(TResType value) { FResType = value; }
    TCloudFileState State() const { return FState; }
    void setState(TCloudFileState value) { FState = value; }
    const QString &ErrorStr() const { return FErrorStr; }
    void setErrorStr(const QString &value) { FErrorStr = value; }
    const QString &ResFileName() const { return FResFileName; }
    void setResFileName(const QString &value) { FResFileName = value; }
    int UploadingPercent() const { return FUploadingPercent; }
    void setUploadingPercent(int value) { FUploadingPercent = value; }
    const QByteArray &DeviceModel() const { return FDeviceModel; }
    void setDeviceModel(const QByteArray &value) { FDeviceModel = value; }

private:
    QByteArray FServerCode;
    QByteArray FResStream;
    QByteArray FDescStream;
    bool FUploaded = false;
    TDownloadLinkFile *FLinkFile = nullptr;
    quint16 FResID = 0;
    TResType FResType = rtUnknown;
    TCloudFileState FState = cfsWait;
    QString FErrorStr;
    QString FResFileName;
    int FUploadingPercent = 0;
    QByteArray FDeviceModel;
};

} // namespace kerno
