/*
 * Decodes the fixed 234-byte identity record into device fields by fixed offsets. Text fields are
 * cut out and trimmed, three fields are read as 4-byte integers, and the name and remark texts go
 * through toText.
 */
#include "proxy/TDeviceInfo.h"

#include "common/Address.h"
#include "common/Text.h"

namespace kerno {

namespace {

// Fields are padded with zero bytes or blanks: everything up to and including the blank is cut
// from both ends.
QByteArray trimmedField(const QByteArray &record, int offset, int size)
{
    QByteArray field = record.mid(offset, size);
    qsizetype begin = 0;
    qsizetype end = field.size();
    // Any byte up to 0x20 counts as padding: AB followed by two zero bytes gives AB, and a field
    // of nothing but padding gives an empty array.
    while (begin < end && quint8(field.at(begin)) <= 0x20)
        ++begin;
    while (end > begin && quint8(field.at(end - 1)) <= 0x20)
        --end;
    return field.mid(begin, end - begin);
}

} // namespace

void TDeviceInfo::DoParse(const QByteArray &record)
{
    QByteArray r = record.left(RecordSize);
    if (r.size() < RecordSize)
        r.append(QByteArray(RecordSize - r.size(), '\0'));

    FMFG_SN = trimmedField(r, 0, 13);
    FBD_RM_MS_Nbr = trimmedField(r, 13, 11);
    FLocal_Nbr = trimmedField(r, 24, 7);
    FGlobal_Nbr = trimmedField(r, 31, 11);
    FIP_Type = trimmedField(r, 42, 7);
    FIP_Addr = trimmedField(r, 49, 16);
    FIP_Mask = trimmedField(r, 65, 16);
    FIP_Gateway = trimmedField(r, 81, 16);
    // Bytes 97 to 100, between the gateway and the name, are not read; the type is set, not
    // decoded.
    FDeviceType = dtIM;
    FName = toText(trimmedField(r, 101, 21));
    FName2 = toText(trimmedField(r, 122, 41));
    FVirtual_Device = int(bytesToUint32(r, 163));
    FRemark = toText(trimmedField(r, 167, 21));
    FIPNodeID = int(bytesToUint32(r, 188));
    FDT_Addr = int(bytesToUint32(r, 192));
    FLocalSip = trimmedField(r, 196, 33);
    FMonCode = trimmedField(r, 229, 5);
}

} // namespace kerno
