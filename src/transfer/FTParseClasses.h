#pragma once

#include "protocol/TBaseParse.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The file transfer messages: files moved block by block between the tool and one device over the UDP
// command transport (transport code 0xF1, device port 25008). Sending classes build their payload in
// DoPacking; receiving classes are made by the registry from the code of a device's frame and decode
// it in DoParse, which returns false when the payload is too short for its fixed fields (the result
// then reads 255, as for a payload the class refuses). Multi-byte integers are big-endian; digests are
// the 16 raw MD5 bytes. Messages are not thread-safe; each belongs to the TUDPCmd that carries it.

#define KERNO_FT_FIELD(Type, Name)                                                                 \
protected:                                                                                         \
    Type F##Name{};                                                                                \
                                                                                                   \
public:                                                                                            \
    const Type &Name() const { return F##Name; }                                                   \
    void set##Name(const Type &aValue) { F##Name = aValue; }

namespace kerno {

class TParseManager;

// The resource ID of a plain file addressed by directory and name.
inline constexpr qint32 FTNamedFileResID = 8888;
// What a receiving class puts into its result when the payload fails its own checks.
inline constexpr quint8 FTParseFailed = 255;
// Bytes of a file name sent in a download request (other than for ResID 8888).
inline constexpr int FTNameBytes = 44;

// Registers the file transfer messages under "S" (sent) and "R" (received), in the fixed order.
void RegisterFTParseClasses(TParseManager &manager);

// The name record of ResID 8888: {"dir":..,"name":..} without white space, in the system code page,
// followed by one 0x00 byte.
QByteArray ftNameRecord(const QString &dirName, const QString &fileName);

// ---- sent by the tool ---------------------------------------------------------------------------

// 30 01: announce a file.
class TParse_FT_DOWNLOAD_REQ_S : public TParse<TParse_FT_DOWNLOAD_REQ_S>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint32, TotalLen)
    KERNO_FT_FIELD(qint32, PackLen)
    KERNO_FT_FIELD(QByteArray, MD5Str)
    // For ResIDs other than 8888 the byte-string file name, of which the first 44 bytes travel.
    KERNO_FT_FIELD(QByteArray, FileName)
    KERNO_FT_FIELD(QByteArray, DirName)
public:
    void DoPacking() override;
};

// 30 02: one block of the file.
class TParse_FT_DOWNLOAD_TRANS_S : public TParse<TParse_FT_DOWNLOAD_TRANS_S>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(qint32, PackNo)
    KERNO_FT_FIELD(qint32, PackLen)
    KERNO_FT_FIELD(QByteArray, PackData)
public:
    void DoPacking() override;
};

// A payload of the ResID alone.
template <class Derived>
class TFTResIDOnly_S : public TParse<Derived>
{
    KERNO_FT_FIELD(qint32, ResID)
public:
    void DoPacking() override;
};

// 30 03: all blocks sent.
class TParse_FT_DOWNLOAD_END_S : public TFTResIDOnly_S<TParse_FT_DOWNLOAD_END_S> {};
// 30 04: abandon the download.
class TParse_FT_DOWNLOAD_CANCEL_S : public TFTResIDOnly_S<TParse_FT_DOWNLOAD_CANCEL_S> {};
// 31 04: abandon the upload.
class TParse_FT_Upload_CANCEL_S : public TFTResIDOnly_S<TParse_FT_Upload_CANCEL_S> {};
// 30 12: which firmware the device holds for a resource ID.
class TParse_FT_Upgrade_CheckVersion_S : public TFTResIDOnly_S<TParse_FT_Upgrade_CheckVersion_S> {};

// 31 01: ask the device to send a file.
class TParse_FT_UPLOAD_REQ_S : public TParse<TParse_FT_UPLOAD_REQ_S>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(QByteArray, FileName)
    KERNO_FT_FIELD(QByteArray, DirName)
public:
    void DoPacking() override;
};

// 31 02: ask for one block.
class TParse_FT_Upload_TRANS_S : public TParse<TParse_FT_Upload_TRANS_S>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(qint32, PackNo)
    KERNO_FT_FIELD(qint32, PackLen)
public:
    void DoPacking() override;
};

// 31 03: upload finished; RetCode 0 when the tool's digest check passed, 1 when it failed.
class TParse_FT_Upload_END_S : public TParse<TParse_FT_Upload_END_S>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, RetCode)
public:
    void DoPacking() override;
};

// 31 05: does the device hold this resource.
class TParse_FT_QUERY_S : public TParse<TParse_FT_QUERY_S>
{
    KERNO_FT_FIELD(qint32, ResID)
public:
    void DoPacking() override;
};

// 30 11: install the transferred firmware and reboot.
class TParse_FT_Upgrade_Reboot_S : public TParse<TParse_FT_Upgrade_Reboot_S>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint32, FirmSize)
    KERNO_FT_FIELD(qint32, PackLen)
    KERNO_FT_FIELD(QByteArray, FirmMD5)
public:
    void DoPacking() override;
};

// The tool's answers when a device pushes a file; not registered, the sender sets the code (30 81).
class TParse_FT_Relpy_Download_S : public TParse<TParse_FT_Relpy_Download_S>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, Agree)
    KERNO_FT_FIELD(qint32, PackLen)
public:
    void DoPacking() override;
};

template <class Derived>
class TFTResIDRetCode_S : public TParse<Derived>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, RetCode)
public:
    void DoPacking() override;
};

// 30 82 and 30 83, set by the sender.
class TParse_FT_Relpy_TRANS_S : public TFTResIDRetCode_S<TParse_FT_Relpy_TRANS_S> {};
class TParse_FT_Relpy_END_S : public TFTResIDRetCode_S<TParse_FT_Relpy_END_S> {};

// ---- received from the device ---------------------------------------------------------------------

// 30 81: Agree 0 accepts the file.
class TParse_FT_DOWNLOAD_REQ_R : public TParse<TParse_FT_DOWNLOAD_REQ_R>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, Agree)
    KERNO_FT_FIELD(qint32, PackLen)
public:
    bool DoParse() override;
};

// ResID and a result code (0 = success).
template <class Derived>
class TFTResIDRetCode_R : public TParse<Derived>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, RetCode)
public:
    bool DoParse() override;
};

class TParse_FT_DOWNLOAD_TRANS_R : public TFTResIDRetCode_R<TParse_FT_DOWNLOAD_TRANS_R> {};
class TParse_FT_DOWNLOAD_END_R : public TFTResIDRetCode_R<TParse_FT_DOWNLOAD_END_R> {};
class TParse_FT_DOWNLOAD_CANCEL_R : public TFTResIDRetCode_R<TParse_FT_DOWNLOAD_CANCEL_R> {};
class TParse_FT_Upload_CANCEL_R : public TFTResIDRetCode_R<TParse_FT_Upload_CANCEL_R> {};
class TParse_FT_Upgrade_Reboot_R : public TFTResIDRetCode_R<TParse_FT_Upgrade_Reboot_R> {};
// 30 13, sent by the device unasked when an upgrade finished.
class TParse_FT_Upgrade_Finished_R : public TFTResIDRetCode_R<TParse_FT_Upgrade_Finished_R> {};

// 31 83: its arrival is the acknowledgement.
class TParse_FT_Upload_END_R : public TParse<TParse_FT_Upload_END_R>
{
    KERNO_FT_FIELD(qint32, ResID)
public:
    bool DoParse() override;
};

// 31 81: the file the device will send. Unless the device agrees (RetCode 0) with a full payload,
// RetCode reads 255 and nothing after it is decoded.
class TParse_FT_UPLOAD_REQ_R : public TParse<TParse_FT_UPLOAD_REQ_R>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, RetCode)
    KERNO_FT_FIELD(quint32, TotalLen)
    KERNO_FT_FIELD(qint32, PackLen)
    KERNO_FT_FIELD(QByteArray, MD5Str)
    KERNO_FT_FIELD(QString, FileName)
public:
    bool DoParse() override;
};

// 31 82: one block. The block is taken only with RetCode 0 and a payload of exactly PackLen + 7 bytes;
// otherwise RetCode reads 255 and PackData is empty.
class TParse_FT_Upload_TRANS_R : public TParse<TParse_FT_Upload_TRANS_R>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, RetCode)
    KERNO_FT_FIELD(qint32, PackNo)
    KERNO_FT_FIELD(qint32, PackLen)
    KERNO_FT_FIELD(QByteArray, PackData)
public:
    bool DoParse() override;
};

// 31 85: RetState 0 when the device holds the resource; digest and time are meaningful only then.
// ResTime is local date-time without any time-zone shift of the device's seconds since 1970.
class TParse_FT_QUERY_R : public TParse<TParse_FT_QUERY_R>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, RetState)
    KERNO_FT_FIELD(QByteArray, MD5str)
    KERNO_FT_FIELD(QDateTime, ResTime)
public:
    bool DoParse() override;
};

// 30 92: the firmware the device holds.
class TParse_FT_Upgrade_CheckVersion_R : public TParse<TParse_FT_Upgrade_CheckVersion_R>
{
    KERNO_FT_FIELD(qint32, ResID)
    KERNO_FT_FIELD(quint8, RetCode)
    KERNO_FT_FIELD(QString, Version)
    KERNO_FT_FIELD(quint32, Length)
    KERNO_FT_FIELD(QByteArray, MD5Str)
public:
    bool DoParse() override;
};

} // namespace kerno

#undef KERNO_FT_FIELD
