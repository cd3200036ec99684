#pragma once

#include "transfer/ResTransferStates.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>

class QIODevice;

namespace kerno {

class TFileTransceiver;

// One file pushed to one device, each step blocking on the caller's thread (a dialog's timer). The
// transport makes its three attempts per message; the downloader does not retry a block itself. Not
// thread-safe apart from ReqAbort.
class TResDownloader
{
public:
    static constexpr int DefaultPackLen = 1000;

    TResDownloader() = default;
    TResDownloader(const TResDownloader &) = delete;
    TResDownloader &operator=(const TResDownloader &) = delete;

    // Load, digest and size; false when the file or stream cannot be read (nothing loaded then).
    bool LoadFromFile(const QString &FileName);
    bool LoadFromStream(QIODevice &stream);
    void LoadResString(const QByteArray &bytes);

    // One step; false when it failed the transfer or the transfer is over.
    bool DownloadProcess();
    void CancelDownload();
    void Stop() { CancelDownload(); }

    int TotalStep() const { return resTransferTotalStep(FTotalLen, FPackLen); }
    int CurrStep() const;
    int TransPercent() const { return CurrStep() * 100 / TotalStep(); }
    bool Finished() const { return FState == rdsDone; }

    bool ReqAbort() const { return FReqAbort.load(); }
    void setReqAbort(bool value) { FReqAbort = value; }
    bool Aborted() const { return FAborted; }
    void setAborted(bool value);
    bool Ended() const { return FEnded; }
    void setEnded(bool value) { FEnded = value; }
    const QString &ErrorStr() const { return FErrorStr; }
    int PackLen() const { return FPackLen; }
    void setPackLen(int value) { FPackLen = value; }
    quint16 ResID() const { return FResID; }
    void setResID(quint16 value) { FResID = value; }
    const QByteArray &IP() const { return FIP; }
    void setIP(const QByteArray &value) { FIP = value; }
    const QByteArray &FileName() const { return FFileName; }
    void setFileName(const QByteArray &value) { FFileName = value; }
    const QByteArray &DirName() const { return FDirName; }
    void setDirName(const QByteArray &value) { FDirName = value; }
    TResDownloaderState State() const { return FState; }
    TFileTransceiver *Transceiver() const { return FTransceiver; }
    void setTransceiver(TFileTransceiver *value) { FTransceiver = value; }
    TResDownloaderErrorPlace ErrorPlace() const { return FErrorPlace; }
    TResDownloaderError ErrorCode() const { return FErrorCode; }
    quint32 TotalLen() const { return FTotalLen; }
    quint32 CurrLen() const { return FCurrLen; }
    const QByteArray &MD5Str() const { return FMD5Str; }

private:
    void load(const QByteArray &bytes);
    void fail(TResDownloaderError code, TResDownloaderErrorPlace place, const char *text);

    TResDownloaderState FState = rdsNone;
    quint16 FResID = 0;
    QByteArray FIP;
    QByteArray FFileName;
    QByteArray FDirName;
    int FPackLen = DefaultPackLen;
    QString FErrorStr;
    bool FAborted = false;
    bool FEnded = false;
    std::atomic<bool> FReqAbort{false};
    TFileTransceiver *FTransceiver = nullptr; // not owned
    quint32 FTotalLen = 0;
    quint32 FCurrLen = 0;
    int FPackNo = 0;
    QByteArray FResStream;
    QByteArray FMD5Str;
    TResDownloaderError FErrorCode = rdeReqFail;
    TResDownloaderErrorPlace FErrorPlace = rdepSendReq;
};

} // namespace kerno
