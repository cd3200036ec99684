#pragma once

#include "transfer/TFileTransceiverBase.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

namespace kerno {

// The blocking file transceiver: every operation sends one file transfer request to one device and
// waits on the caller's thread for the reply (up to three sends of ReplyTimeOut, then FinalTimeOut for
// the result). Byte results pass the device's own value through; 255 means the exchange failed
// (not sent, or no reply), 254 that a reply came but was not the expected message. Raises nothing.
class TFileTransceiver : public TFileTransceiverBase
{
public:
    TFileTransceiver() = default;

    quint8 Download_Req(const QByteArray &IP, int ResID, quint32 TotalLen, int PackLen,
                        const QByteArray &MD5Str, const QByteArray &FileName, const QByteArray &DirName);
    quint8 Download_Trans(const QByteArray &IP, int ResID, int PackNo, int Len, const QByteArray &Data);
    quint8 Download_End(const QByteArray &IP, int ResID);
    bool Download_Cancel(const QByteArray &IP, int ResID);

    // On 0 the four out values are filled from the device's reply. A refusal arrives as 255.
    quint8 Upload_Req(const QByteArray &IP, int ResID, const QByteArray &upFileName, const QByteArray &upDir,
                      quint32 &TotalLen, int &PackLen, QByteArray &MD5Str, QString &FileName);
    // On 0, and only when the reply carries exactly PackLen bytes, RetLen and PackData are filled.
    quint8 Upload_Trans(const QByteArray &IP, int ResID, int PackNo, int PackLen, int &RetLen,
                        QByteArray &PackData);
    // RetCode is the tool's verdict on the received file: 0 digest matched, 1 it did not.
    quint8 Upload_End(const QByteArray &IP, int ResID, quint8 RetCode);
    bool Upload_Cancel(const QByteArray &IP, int ResID);

    quint8 QueryRes(const QByteArray &IP, int ResID, QByteArray &MD5Str, QDateTime &ResTime);
    bool Upgrade_Check(const QByteArray &IP, int ResID, quint8 &RetCode, QString &version, quint32 &FirmSize,
                       QByteArray &MD5Str);
    bool Upgrade_Reboot(const QByteArray &IP, int ResID, quint32 FirmSize, int PackLen, const QByteArray &MD5Str);

    // Answers to a download that a device pushes to the tool: sent under the device's command ID,
    // no reply awaited beyond the device's acknowledgement.
    void Reply_Download_Req(const QByteArray &IP, quint16 CMDID, int ResID, quint8 Agree, int PackLen);
    void Reply_TRANS(const QByteArray &IP, quint16 CMDID, int ResID, quint8 retCode);
    void Reply_END(const QByteArray &IP, quint16 CMDID, int ResID, quint8 retCode);
};

} // namespace kerno
