/*
 * Packs and parses the payloads of the relay's login, bind, heartbeat, wrapped-command and notify
 * messages, with helpers for little-endian 16-bit fields and fixed-size zero-padded text. Each
 * sending class builds CmdData in DoPacking. Each receiving class first checks a minimum payload
 * size in DoParse, returning false before reading anything when the payload is shorter, and then
 * reads fields at fixed offsets.
 */
#include "proxy/TCloudMessages.h"

#include "proxy/TCloudTCPParseManager.h"

namespace kerno {

namespace {

void appendLe16(QByteArray &out, quint16 value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

quint16 le16(const QByteArray &data, qsizetype offset)
{
    return static_cast<quint16>(static_cast<quint8>(data[offset])
                                | (static_cast<quint8>(data[offset + 1]) << 8));
}

bool isBlankOrControl(char c)
{
    // Bytes 0x00 to 0x20, so zero padding, the space and control characters all count as blank.
    return static_cast<quint8>(c) <= 0x20;
}

} // namespace

QByteArray cloudPaddedText(const QByteArray &value, int size)
{
    QByteArray out = value.left(size);
    // Never negative for a non-negative size, since left() already cut the value to at most size
    // bytes; a 3-byte value with size 16 gets 13 zero bytes.
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

QByteArray cloudTrimmedText(const QByteArray &field)
{
    qsizetype start = 0;
    qsizetype end = field.size();
    // An all-blank field, such as a slot of pure zero padding, comes back empty.
    while (start < end && isBlankOrControl(field[start]))
        ++start;
    while (end > start && isBlankOrControl(field[end - 1]))
        --end;
    return field.mid(start, end - start);
}

QList<QByteArray> cloudSplitAccountText(const QByteArray &text)
{
    QList<QByteArray> items;
    QByteArray current;
    bool inItem = false;   // something (even an empty quoted value) belongs to the current item
    bool inQuotes = false;
    bool afterColon = false; // a ":" opens an item even when nothing follows it
    // Example: user:pass pre gives user, pass and pre. a:b: gives a, b and an empty last item,
    // because afterColon keeps the trailing colon's item. Two quotes alone give one empty item.
    for (const char c : text) {
        if (c == '"') {
            inQuotes = !inQuotes;
            inItem = true;
            continue;
        }
        if (inQuotes) {
            current.append(c);
            continue;
        }
        if (c == ':') {
            items.append(current);
            current.clear();
            inItem = false;
            afterColon = true;
            continue;
        }
        if (isBlankOrControl(c)) {
            if (inItem) {
                items.append(current);
                current.clear();
                inItem = false;
                afterColon = false;
            }
            continue;
        }
        current.append(c);
        inItem = true;
    }
    if (inItem || afterColon)
        items.append(current);
    return items;
}

TBaseCloudTCPParse::TBaseCloudTCPParse(TParseClass parseClass)
    : TBaseParse(parseClass), FCmdCode(CloudParseManager().GetParseClassCode(parseClass))
{
}

// ---- login ------------------------------------------------------------------------------------

void TCloudParse_TCP_Login_S::DoPacking()
{
    // Layout, 52 bytes: login flag (2), account (32), password (16), then a 16-bit zero.
    QByteArray data;
    appendLe16(data, FLogin);
    data.append(cloudPaddedText(FAcct, kCloudAcctSize));
    data.append(cloudPaddedText(FPass, kCloudPassSize));
    appendLe16(data, 0);
    FCmdData = data;
}

bool TCloudParse_TCP_Login_R::DoParse()
{
    // A reply is 54 bytes: account at 2, password at 34 and the result at 52; the two bytes at 50
    // are not read.
    if (FCmdData.size() < 54)
        return false;
    FLogin = le16(FCmdData, 0);
    FAcct = cloudTrimmedText(FCmdData.mid(2, kCloudAcctSize));
    FPass = cloudTrimmedText(FCmdData.mid(34, kCloudPassSize));
    FRet = le16(FCmdData, 52);
    return true;
}

// ---- bind -------------------------------------------------------------------------------------

void TCloudParse_TCP_BindProxy_S::DoPacking()
{
    QByteArray data;
    appendLe16(data, FBind);
    data.append(cloudPaddedText(FProxyID, kCloudAcctSize));
    data.append(cloudPaddedText(FPass, kCloudPassSize));
    appendLe16(data, 1);
    FCmdData = data;
}

bool TCloudParse_TCP_BindProxy_R::DoParse()
{
    if (FCmdData.size() < 54)
        return false;
    FBind = le16(FCmdData, 0);
    FProxyID = cloudTrimmedText(FCmdData.mid(2, kCloudAcctSize));
    FPass = cloudTrimmedText(FCmdData.mid(34, kCloudPassSize));
    FRet = le16(FCmdData, 52);
    // The upload account, password and prefix follow the fixed part as text. With fewer than three
    // items all three are left empty, and the reply still counts as parsed.
    const QList<QByteArray> items = cloudSplitAccountText(FCmdData.mid(54));
    if (items.size() < 3) {
        FFTPAcct.clear();
        FFTPPass.clear();
        FFTPFilePre.clear();
    } else {
        FFTPAcct = items[0];
        FFTPPass = items[1];
        FFTPFilePre = items[2];
    }
    return true;
}

// ---- heartbeat --------------------------------------------------------------------------------

void TCloudParse_TCP_HeartBeat_S::DoPacking()
{
    QByteArray data;
    // The 32-bit identifier goes most significant byte first, unlike the 16-bit fields, followed
    // by a 16-bit zero: 6 bytes.
    data.append(static_cast<char>(FID >> 24));
    data.append(static_cast<char>((FID >> 16) & 0xFF));
    data.append(static_cast<char>((FID >> 8) & 0xFF));
    data.append(static_cast<char>(FID & 0xFF));
    appendLe16(data, 0);
    FCmdData = data;
}

bool TCloudParse_TCP_HeartBeat_R::DoParse()
{
    if (FCmdData.size() < 6)
        return false;
    FID = le16(FCmdData, 0);
    return true;
}

// ---- wrapped commands -------------------------------------------------------------------------

void TCloudParse_TCP_TransCmd_S::DoPacking()
{
    QByteArray data;
    appendLe16(data, FCmdType);
    data.append(FOrgCmdStr);
    FCmdData = data;
}

bool TCloudParse_TCP_TransCmd_R::DoParse()
{
    if (FCmdData.size() < 2)
        return false;
    FCmdType = le16(FCmdData, 0);
    // Everything after the 2-byte type is the inner frame, possibly empty.
    FOrgCmdStr = FCmdData.mid(2);
    return true;
}

bool TCloudParse_TCP_Notify_R::DoParse()
{
    if (FCmdData.size() < 4)
        return false;
    // Code bytes 01 01 read the same in either byte order.
    FNotifyCode = le16(FCmdData, 0);
    FNotifyData = le16(FCmdData, 2);
    return true;
}

} // namespace kerno
