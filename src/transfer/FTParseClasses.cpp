/*
 * Packs and parses the payloads of the file transfer messages and registers each class under its
 * two-byte code. Small helpers write and read big-endian integers of 1, 2 and 4 bytes. Each
 * DoPacking builds a fresh QByteArray and stores it in FCmdData, and each DoParse reads FCmdData
 * at fixed offsets. Every read is preceded by a size check covering it, because readU8 does no
 * bounds checking of its own.
 */
#include "transfer/FTParseClasses.h"

#include "common/Text.h"
#include "protocol/TParseManager.h"

#include <nlohmann/json.hpp>

namespace kerno {

namespace {

// Keeps only the low 8 bits of value.
void appendU8(QByteArray &out, quint32 value)
{
    out.append(char(value & 0xFF));
}

// Only the low 16 bits travel, whatever the field holds.
void appendU16(QByteArray &out, quint32 value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// High half first: 0x01020304 becomes bytes 01 02 03 04.
void appendU32(QByteArray &out, quint32 value)
{
    appendU16(out, value >> 16);
    appendU16(out, value & 0xFFFF);
}

// The caller must have checked the size. The quint8 cast stops bytes above 0x7F from being
// sign-extended.
quint32 readU8(const QByteArray &in, qsizetype at)
{
    return quint8(in.at(at));
}

quint32 readU16(const QByteArray &in, qsizetype at)
{
    return readU8(in, at) << 8 | readU8(in, at + 1);
}

quint32 readU32(const QByteArray &in, qsizetype at)
{
    // Bytes 00 01 51 80 read as 0x00015180, which is 86400.
    return readU16(in, at) << 16 | readU16(in, at + 2);
}

// Device text is cut from a fixed position and loses everything of code 32 or below at both ends.
QByteArray trimControl(QByteArray text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Strips spaces, NUL padding and other control bytes, but not those inside the text: "V1.2"
    // followed by NUL bytes gives "V1.2", and an all-blank field gives an empty result.
    while (begin < end && quint8(text.at(begin)) <= 32)
        ++begin;
    while (end > begin && quint8(text.at(end - 1)) <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Seconds since 1970-01-01 00:00:00 as a local date-time, without a time-zone shift.
QDateTime resTimeOf(quint32 seconds)
{
    // 90061 seconds is 1 day and 3661 seconds, so 1970-01-02 01:01:01. The date-time is built
    // directly from these parts, with no UTC conversion.
    const QDate date = QDate(1970, 1, 1).addDays(seconds / 86400);
    const quint32 rest = seconds % 86400;
    return QDateTime(date, QTime(int(rest / 3600), int(rest / 60 % 60), int(rest % 60)));
}

} // namespace

QByteArray ftNameRecord(const QString &dirName, const QString &fileName)
{
    // ordered_json keeps "dir" before "name", and dump() without an indent writes no spaces, e.g.
    // {"dir":"log","name":"a.txt"}.
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["dir"] = dirName.toStdString();
    record["name"] = fileName.toStdString();
    const std::string text = record.dump();
    QByteArray out = toBytes(QString::fromStdString(text));
    // The terminating 0x00 is part of the record on the wire.
    out.append('\0');
    return out;
}

void RegisterFTParseClasses(TParseManager &manager)
{
    // The command byte comes first, then the sub-code. A received reply carries its request's
    // sub-code with 0x80 set, e.g. 01 becomes 81.
    const auto code = [](quint8 cmd, quint8 sub) {
        const char bytes[2] = {char(cmd), char(sub)};
        return QByteArray(bytes, 2);
    };
    const QString S = QStringLiteral("S");
    const QString R = QStringLiteral("R");
    manager.AddParseClass<TParse_FT_DOWNLOAD_REQ_S>(S, code(0x30, 0x01));
    manager.AddParseClass<TParse_FT_DOWNLOAD_REQ_R>(R, code(0x30, 0x81));
    manager.AddParseClass<TParse_FT_DOWNLOAD_TRANS_S>(S, code(0x30, 0x02));
    manager.AddParseClass<TParse_FT_DOWNLOAD_TRANS_R>(R, code(0x30, 0x82));
    manager.AddParseClass<TParse_FT_DOWNLOAD_END_S>(S, code(0x30, 0x03));
    manager.AddParseClass<TParse_FT_DOWNLOAD_END_R>(R, code(0x30, 0x83));
    manager.AddParseClass<TParse_FT_DOWNLOAD_CANCEL_S>(S, code(0x30, 0x04));
    manager.AddParseClass<TParse_FT_DOWNLOAD_CANCEL_R>(R, code(0x30, 0x84));
    manager.AddParseClass<TParse_FT_UPLOAD_REQ_S>(S, code(0x31, 0x01));
    manager.AddParseClass<TParse_FT_UPLOAD_REQ_R>(R, code(0x31, 0x81));
    manager.AddParseClass<TParse_FT_Upload_TRANS_S>(S, code(0x31, 0x02));
    manager.AddParseClass<TParse_FT_Upload_TRANS_R>(R, code(0x31, 0x82));
    manager.AddParseClass<TParse_FT_Upload_END_S>(S, code(0x31, 0x03));
    manager.AddParseClass<TParse_FT_Upload_END_R>(R, code(0x31, 0x83));
    manager.AddParseClass<TParse_FT_Upload_CANCEL_S>(S, code(0x31, 0x04));
    manager.AddParseClass<TParse_FT_Upload_CANCEL_R>(R, code(0x31, 0x84));
    manager.AddParseClass<TParse_FT_QUERY_S>(S, code(0x31, 0x05));
    manager.AddParseClass<TParse_FT_QUERY_R>(R, code(0x31, 0x85));
    manager.AddParseClass<TParse_FT_Upgrade_Reboot_S>(S, code(0x30, 0x11));
    manager.AddParseClass<TParse_FT_Upgrade_Reboot_R>(R, code(0x30, 0x91));
    manager.AddParseClass<TParse_FT_Upgrade_CheckVersion_S>(S, code(0x30, 0x12));
    manager.AddParseClass<TParse_FT_Upgrade_CheckVersion_R>(R, code(0x30, 0x92));
    // The finished notice answers no request, so it is registered under R with the sub-code 0x13.
    manager.AddParseClass<TParse_FT_Upgrade_Finished_R>(R, code(0x30, 0x13));
}

// ---- sent ---------------------------------------------------------------------------------------

void TParse_FT_DOWNLOAD_REQ_S::DoPacking()
{
    // Layout: ResID (2), TotalLen (4), PackLen (2), the digest as stored, then the name.
    QByteArray out;
    appendU16(out, quint32(FResID));
    appendU32(out, FTotalLen);
    appendU16(out, quint32(FPackLen));
    out.append(FMD5Str);
    // Only ResID 8888 sends the JSON name record. Other IDs send up to 44 raw bytes of FileName
    // without padding, so a shorter name gives a shorter payload, and DirName is not sent.
    if (FResID == FTNamedFileResID)
        out.append(ftNameRecord(toText(FDirName), toText(FFileName)));
    else
        out.append(FFileName.left(FTNameBytes));
    FCmdData = out;
}

void TParse_FT_DOWNLOAD_TRANS_S::DoPacking()
{
    // A six-byte header precedes the block. PackLen is sent as set, not taken from the size of
    // PackData.
    QByteArray out;
    appendU16(out, quint32(FResID));
    appendU16(out, quint32(FPackNo));
    appendU16(out, quint32(FPackLen));
    out.append(FPackData);
    FCmdData = out;
}

template <class Derived>
void TFTResIDOnly_S<Derived>::DoPacking()
{
    QByteArray out;
    appendU16(out, quint32(FResID));
    this->FCmdData = out;
}

template class TFTResIDOnly_S<TParse_FT_DOWNLOAD_END_S>;
template class TFTResIDOnly_S<TParse_FT_DOWNLOAD_CANCEL_S>;
template class TFTResIDOnly_S<TParse_FT_Upload_CANCEL_S>;
template class TFTResIDOnly_S<TParse_FT_Upgrade_CheckVersion_S>;

void TParse_FT_UPLOAD_REQ_S::DoPacking()
{
    QByteArray out;
    appendU16(out, quint32(FResID));
    // Other ResIDs send only the two ResID bytes.
    if (FResID == FTNamedFileResID)
        out.append(ftNameRecord(toText(FDirName), toText(FFileName)));
    FCmdData = out;
}

void TParse_FT_Upload_TRANS_S::DoPacking()
{
    // A block request carries no data; the device answers with the block (31 82).
    QByteArray out;
    appendU16(out, quint32(FResID));
    appendU16(out, quint32(FPackNo));
    appendU16(out, quint32(FPackLen));
    FCmdData = out;
}

void TParse_FT_Upload_END_S::DoPacking()
{
    QByteArray out;
    appendU16(out, quint32(FResID));
    appendU8(out, FRetCode);
    FCmdData = out;
}

void TParse_FT_QUERY_S::DoPacking()
{
    QByteArray out;
    // A fixed 0x01 byte precedes the ResID, which is why TParse_FT_QUERY_R reads its ResID at
    // offset 1.
    appendU8(out, 0x01);
    appendU16(out, quint32(FResID));
    FCmdData = out;
}

void TParse_FT_Upgrade_Reboot_S::DoPacking()
{
    QByteArray out;
    // Same header layout as the download request, without a name.
    appendU16(out, quint32(FResID));
    appendU32(out, FFirmSize);
    appendU16(out, quint32(FPackLen));
    out.append(FFirmMD5);
    FCmdData = out;
}

void TParse_FT_Relpy_Download_S::DoPacking()
{
    QByteArray out;
    // Five bytes, the layout TParse_FT_DOWNLOAD_REQ_R reads at offsets 0, 2 and 3.
    appendU16(out, quint32(FResID));
    appendU8(out, FAgree);
    appendU16(out, quint32(FPackLen));
    FCmdData = out;
}

template <class Derived>
void TFTResIDRetCode_S<Derived>::DoPacking()
{
    QByteArray out;
    appendU16(out, quint32(FResID));
    appendU8(out, FRetCode);
    this->FCmdData = out;
}

template class TFTResIDRetCode_S<TParse_FT_Relpy_TRANS_S>;
template class TFTResIDRetCode_S<TParse_FT_Relpy_END_S>;

// ---- received -----------------------------------------------------------------------------------

bool TParse_FT_DOWNLOAD_REQ_R::DoParse()
{
    const QByteArray &in = FCmdData;
    // Fields are filled only as far as the payload reaches: under 2 bytes ResID is 0, under 3
    // Agree is 255, and under 5 PackLen keeps its earlier value.
    FResID = in.size() >= 2 ? qint32(readU16(in, 0)) : 0;
    FAgree = in.size() >= 3 ? quint8(readU8(in, 2)) : FTParseFailed;
    // A 3-byte payload with Agree 1 returns false and keeps 1; with Agree 0 it returns false and
    // Agree reads 255.
    if (in.size() < 5) {
        // A refusal stays the device's own code; an agreement without its block size is no agreement.
        if (FAgree == 0)
            FAgree = FTParseFailed;
        return false;
    }
    FPackLen = qint32(readU16(in, 3));
    return true;
}

template <class Derived>
bool TFTResIDRetCode_R<Derived>::DoParse()
{
    const QByteArray &in = this->FCmdData;
    FResID = in.size() >= 2 ? qint32(readU16(in, 0)) : 0;
    // Bytes after the third are ignored.
    if (in.size() < 3) {
        FRetCode = FTParseFailed;
        return false;
    }
    FRetCode = quint8(readU8(in, 2));
    return true;
}

template class TFTResIDRetCode_R<TParse_FT_DOWNLOAD_TRANS_R>;
template class TFTResIDRetCode_R<TParse_FT_DOWNLOAD_END_R>;
template class TFTResIDRetCode_R<TParse_FT_DOWNLOAD_CANCEL_R>;
template class TFTResIDRetCode_R<TParse_FT_Upload_CANCEL_R>;
template class TFTResIDRetCode_R<TParse_FT_Upgrade_Reboot_R>;
template class TFTResIDRetCode_R<TParse_FT_Upgrade_Finished_R>;

bool TParse_FT_Upload_END_R::DoParse()
{
    // ResID keeps its earlier value when the payload is short.
    if (FCmdData.size() < 2)
        return false;
    FResID = qint32(readU16(FCmdData, 0));
    return true;
}

bool TParse_FT_UPLOAD_REQ_R::DoParse()
{
    const QByteArray &in = FCmdData;
    FResID = in.size() >= 2 ? qint32(readU16(in, 0)) : 0;
    FRetCode = in.size() >= 3 ? quint8(readU8(in, 2)) : FTParseFailed;
    // A refusal and a short agreement both leave RetCode at 255, so the device's own refusal code
    // is not kept; only the return value tells them apart.
    if (FRetCode != 0 || in.size() < 25) {
        const bool refused = in.size() >= 3 && FRetCode != 0;
        FRetCode = FTParseFailed;
        return refused; // a refusal is a well-formed reply; a short one is not
    }
    // TotalLen is at 3, PackLen at 7, the digest at 9..24 and the name from 25, at most 44 bytes;
    // a 25-byte payload gives an empty name.
    FTotalLen = readU32(in, 3);
    FPackLen = qint32(readU16(in, 7));
    FMD5Str = in.mid(9, 16);
    FFileName = toText(trimControl(in.mid(25, FTNameBytes)));
    return true;
}

bool TParse_FT_Upload_TRANS_R::DoParse()
{
    const QByteArray &in = FCmdData;
    // Cleared first, so a rejected block never leaves data from an earlier parse.
    FPackData.clear();
    if (in.size() < 7) {
        FResID = in.size() >= 2 ? qint32(readU16(in, 0)) : 0;
        FRetCode = FTParseFailed;
        return false;
    }
    FResID = qint32(readU16(in, 0));
    FRetCode = quint8(readU8(in, 2));
    FPackNo = qint32(readU16(in, 3));
    FPackLen = qint32(readU16(in, 5));
    // PackLen 512 needs exactly 519 bytes. A mismatch or a non-zero code returns true with RetCode
    // 255, since the header itself was readable.
    if (FRetCode != 0 || in.size() != FPackLen + 7) {
        FRetCode = FTParseFailed;
        return true;
    }
    FPackData = in.mid(7, FPackLen);
    return true;
}

bool TParse_FT_QUERY_R::DoParse()
{
    const QByteArray &in = FCmdData;
    // Byte 0 is skipped, matching the 0x01 byte that TParse_FT_QUERY_S puts before the ResID.
    FResID = in.size() >= 3 ? qint32(readU16(in, 1)) : 0;
    FRetState = in.size() >= 4 ? quint8(readU8(in, 3)) : FTParseFailed;
    // Needs 24 bytes: state at 3, digest at 4..19, seconds at 20..23. A short payload keeps a
    // non-zero state, since a resource that is not held needs no digest.
    if (in.size() < 24) {
        if (FRetState == 0)
            FRetState = FTParseFailed; // "held" without digest and time
        return false;
    }
    FMD5str = in.mid(4, 16);
    FResTime = resTimeOf(readU32(in, 20));
    return true;
}

bool TParse_FT_Upgrade_CheckVersion_R::DoParse()
{
    const QByteArray &in = FCmdData;
    FResID = in.size() >= 2 ? qint32(readU16(in, 0)) : 0;
    FRetCode = in.size() >= 3 ? quint8(readU8(in, 2)) : FTParseFailed;
    // Needs 41 bytes: the code at 2, the version at 3..20 (18 bytes, trimmed), the length at
    // 21..24 and the digest at 25..40.
    if (in.size() < 41) {
        if (FRetCode == 0)
            FRetCode = FTParseFailed; // success without version, size and digest
        return false;
    }
    FVersion = toText(trimControl(in.mid(3, 18)));
    FLength = readU32(in, 21);
    FMD5Str = in.mid(25, 16);
    return true;
}

} // namespace kerno
