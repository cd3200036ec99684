#pragma once

#include "transfer/ResTransferStates.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace kerno {

class TFileTransceiver;

// One file fetched from one device into memory, each step blocking on the caller's thread, with a
// digest check of what arrived. The uploader sends nothing on failure; Stop sends an upload cancel.
//
// A received file whose digest differs from the device's ends in rusError with rueBadCRC and
// MD5Verified false (the device is told verdict 1): it is never reported as a finished upload. Not
// thread-safe.
class TResUploader
{
public:
    static constexpr int DefaultPackLen = 1000;
    static constexpr int MaxBlockAttempts = 3;

    TResUploader() = default;
    TResUploader(const TResUploader &) = delete;
    TResUploader &operator=(const TResUploader &) = delete;

    // One step; false when it failed the upload or the upload is over.
    bool UploadProcess();
    void Stop();
    void CancelUpload() {}

    int TotalStep() const { return resTransferTotalStep(FTotalLen, FPackLen); }
    int CurrStep() const;
    int TransPercent() const { return CurrStep() * 100 / TotalStep(); }
    bool Finished() const { return FState == rusDone; }

    TResUploadState State() const { return FState; }
    quint16 ResID() const { return FResID; }
    void setResID(quint16 value) { FResID = value; }
    const QByteArray &IP() const { return FIP; }
    void setIP(const QByteArray &value) { FIP = value; }
    int PackLen() const { return FPackLen; }
    void setPackLen(int value) { FPackLen = value; }
    const QString &ErrorStr() const { return FErrorStr; }
    bool Aborted() const { return FAborted; }
    void setAborted(bool value) { FAborted = value; }
    TFileTransceiver *Transceiver() const { return FTransceiver; }
    void setTransceiver(TFileTransceiver *value) { FTransceiver = value; }
    quint32 TotalLen() const { return FTotalLen; }
    quint32 CurrLen() const { return FCurrLen; }
    int PackNo() const { return FPackNo; }
    // The received bytes.
    const QByteArray &ResStream() const { return FResStream; }
    const QByteArray &MD5Str() const { return FMD5Str; }
    TResUploadError ErrorCode() const { return FErrorCode; }
    TResUploadErrorPlace ErrorPlace() const { return FErrorPlace; }
    const QString &ResFileName() const { return FResFileName; }
    bool MD5Verified() const { return FMD5Verified; }
    const QByteArray &UpFileName() const { return FUpFileName; }
    void setUpFileName(const QByteArray &value) { FUpFileName = value; }
    const QByteArray &UpDir() const { return FUpDir; }
    void setUpDir(const QByteArray &value) { FUpDir = value; }

private:
    void fail(TResUploadError code, TResUploadErrorPlace place, const char *text);

    TResUploadState FState = rusNone;
    quint16 FResID = 0;
    QByteArray FIP;
    int FPackLen = DefaultPackLen;
    QString FErrorStr;
    bool FAborted = false;
    TFileTransceiver *FTransceiver = nullptr; // not owned
    quint32 FTotalLen = 0;
    quint32 FCurrLen = 0;
    int FPackNo = 0;
    QByteArray FResStream;
    QByteArray FMD5Str;
    TResUploadError FErrorCode = rueReqRefuse;
    TResUploadErrorPlace FErrorPlace = ruepSendReq;
    QString FResFileName;
    bool FMD5Verified = false;
    QByteArray FUpFileName;
    QByteArray FUpDir;
    int m_shortBlocks = 0;
};

} // namespace kerno
