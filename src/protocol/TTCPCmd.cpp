/*
 * Holds one command of the TCP link and the steps the transfer applies to it. A received frame is
 * decoded by setCmdStr and then parsed through the registry, by BuildReturnParse for replies or by
 * BuildRecvParse for unasked frames. A multi-packet reply is fed pack by pack to AddPartPackStr
 * until IsAllPackRet holds, and BuildPackReturn then joins it into ReturnCmd. Mode-2 replies
 * collect under FLock. The notify methods hand replies, and at completion the request itself, to
 * the command's receiver.
 */
#include "protocol/TTCPCmd.h"

#include "protocol/FrameMatch.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmdReceiver.h"

namespace kerno {

namespace {

// Replies, relayed notifications and other unasked frames are registered under separate prefixes,
// so one code can map to a different class in each role.
const QString kReplyKey = QStringLiteral("TR");
const QString kNotificationKey = QStringLiteral("PT");
const QString kUnaskedKey = QStringLiteral("R");

constexpr quint8 kRelayedCode = 0x03;
constexpr quint8 kRelayedSubCode = 0x01;
// A pack frame holds its pack number and total at bytes 10 and 11, and its body starts at byte 12.
constexpr qsizetype kPackHeadSize = 12;

QByteArray codeBytes(quint8 code, quint8 subCode)
{
    QByteArray bytes(2, Qt::Uninitialized);
    bytes[0] = static_cast<char>(code);
    bytes[1] = static_cast<char>(subCode);
    return bytes;
}

} // namespace

TTCPCmd::TTCPCmd() = default;

TTCPCmd::~TTCPCmd() = default;

QByteArray TTCPCmd::CmdStr() const
{
    return encodeFrame(FCmdCode, FSubCode, FCmdID, FCmdData);
}

bool TTCPCmd::setCmdStr(const QByteArray &frame)
{
    if (frame.size() < kFrameHeaderSize)
        return false;
    const auto byte = [&frame](qsizetype i) { return static_cast<quint8>(frame.at(i)); };
    FCmdCode = byte(0);
    FSubCode = byte(1);
    // Big-endian: ID bytes 12 34 give 0x1234 (18 * 256 + 52 = 4660).
    FCmdID = static_cast<quint16>(byte(2) * 256 + byte(3));
    FRspID = byte(4) * 256 + byte(5);
    // Everything after the header: a frame of exactly the header size gives an empty body.
    FCmdData = frame.mid(kFrameHeaderSize);
    return true;
}

QByteArray TTCPCmd::CancelCmdStr() const
{
    return encodeFrame(FCmdCode, FSubCode, 0, {});
}

QByteArray TTCPCmd::CmdCodeStr() const
{
    return codeBytes(FCmdCode, FSubCode);
}

bool TTCPCmd::parseWith(TParseClass parseClass)
{
    // Replaces any earlier message. The fields are copied in before DoParse reads them, and FParse
    // stays set even when DoParse fails.
    FParse = parseClass->create();
    FParse->setCmdCode(FCmdCode);
    FParse->setSubCode(FSubCode);
    FParse->setCmdID(FCmdID);
    FParse->setCmdData(FCmdData);
    return FParse->DoParse();
}

bool TTCPCmd::BuildReturnParse(const TParseManager &manager)
{
    const TParseClass parseClass = manager.GetParseClass(kReplyKey, CmdCodeStr());
    if (!parseClass)
        return true;
    return parseWith(parseClass);
}

bool TTCPCmd::BuildReturnParse()
{
    return BuildReturnParse(ParseManager());
}

bool TTCPCmd::BuildRecvParse(const TParseManager &manager)
{
    TParseClass parseClass = nullptr;
    if (FCmdCode == kRelayedCode && FSubCode == kRelayedSubCode) {
        // The proxy wraps a device's notification: the device's own code leads the body.
        if (FCmdData.size() < 3)
            return true;
        // The command is rewritten to the device's code and body, so PickSPProxyCmd filters by the
        // device's code.
        FCmdCode = static_cast<quint8>(FCmdData.at(0));
        FSubCode = static_cast<quint8>(FCmdData.at(1));
        FCmdData.remove(0, 2);
        parseClass = manager.GetParseClass(kNotificationKey, CmdCodeStr());
    } else {
        parseClass = manager.GetParseClass(kUnaskedKey, CmdCodeStr());
    }
    if (!parseClass)
        return true;
    if (!parseWith(parseClass)) {
        // Unlike a reply, a failed unasked parse drops the message, and BuildRecvCmd then discards
        // the whole frame.
        FParse.reset();
        return false;
    }
    return true;
}

bool TTCPCmd::BuildRecvParse()
{
    return BuildRecvParse(ParseManager());
}

void TTCPCmd::AddMultiReturnCmd(std::unique_ptr<TTCPCmd> retCmd)
{
    if (!retCmd)
        return;
    // The worker adds replies here while the caller may pick or count them on its own thread.
    std::lock_guard lock(FLock);
    FMuiltiRetCmdList.push_back(std::move(retCmd));
}

std::unique_ptr<TTCPCmd> TTCPCmd::PickReturnCmd()
{
    std::lock_guard lock(FLock);
    if (FMuiltiRetCmdList.empty())
        return nullptr;
    std::unique_ptr<TTCPCmd> first = std::move(FMuiltiRetCmdList.front());
    FMuiltiRetCmdList.erase(FMuiltiRetCmdList.begin());
    return first;
}

int TTCPCmd::MultiReturnCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<int>(FMuiltiRetCmdList.size());
}

void TTCPCmd::AddPartPackStr(const QByteArray &PackStr)
{
    if (PackStr.size() < kPackHeadSize)
        return;
    const qint32 n = static_cast<quint8>(PackStr.at(10));
    const qint32 t = static_cast<quint8>(PackStr.at(11));
    // With a total of 3, packs 1, 2 and 3 are accepted. A first pack numbered 2, a repeated pack,
    // a changed total, or a first pack announcing total 0 is dropped, and the state stays
    // unchanged.
    const bool inOrder = FCurrPackNo == -1 || n == FCurrPackNo + 1;
    const bool sameTotal = FTotalPack == -1 || t == FTotalPack;
    const bool startsAtOne = FCurrPackNo != -1 || n == 1;
    const bool totalKnown = FTotalPack != -1 || t != 0;
    if (!(inOrder && sameTotal && startsAtOne && totalKnown))
        return;
    FCurrPackNo = n;
    FTotalPack = t;
    // Only the latest header is kept, so the joined reply takes its code, ID and response ID from
    // the last pack.
    FTmpPackHead = PackStr.left(kFrameHeaderSize);
    // Each pack's 12-byte head is skipped, so only the bodies are joined.
    FTmpPackStr.append(QByteArrayView(PackStr).sliced(kPackHeadSize));
}

bool TTCPCmd::IsAllPackRet() const
{
    // Packs that stop short leave this false, and the command then waits for the transfer's
    // time-out.
    return FCurrPackNo != -1 && FCurrPackNo == FTotalPack;
}

bool TTCPCmd::BuildPackReturn(const TParseManager &manager)
{
    if (FTmpPackHead.isEmpty())
        return false;
    auto joined = std::make_unique<TTCPCmd>();
    // The last pack's length and checksum describe that pack alone, so they are not checked here.
    joined->setCmdStr(FTmpPackHead + FTmpPackStr);
    // BuildReturnParse fails only when a registered class's DoParse fails; an unregistered code
    // still gives a ReturnCmd, with no Parse.
    if (!joined->BuildReturnParse(manager))
        return false;
    FReturnCmd = std::move(joined);
    return true;
}

bool TTCPCmd::BuildPackReturn()
{
    return BuildPackReturn(ParseManager());
}

void TTCPCmd::NotifySended(std::unique_ptr<TTCPCmd> retCmd)
{
    if (FMsgHandle)
        FMsgHandle->postCmdMessage(FMsgID, nullptr, std::move(retCmd), false);
}

void TTCPCmd::NotifyCompletion(std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd)
{
    if (!cmd)
        return;
    // Read first: the receiver may free the command as soon as it has it.
    TTCPCmdReceiver *receiver = cmd->FMsgHandle;
    const quint32 msgID = cmd->FMsgID;
    if (receiver)
        receiver->postCmdMessage(msgID, std::move(cmd), std::move(retCmd), true);
}

} // namespace kerno
