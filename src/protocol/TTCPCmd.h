#pragma once

#include "protocol/TBaseParse.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

class TParseManager;
class TTCPCmdReceiver;

enum TTCPCmdSendState : int {
    tssNone,       // no command / finished and released
    tssWait,       // created, not yet handed to the transfer
    tssPlaced,     // handed to the transfer, waiting to be sent
    tssSended,     // sent, waiting for a reply
    tssReturn,     // completed
    tssMoreReturn, // never entered
    tssTimeout,    // no reply in time, or the link broke
    tssError,      // the send failed
};

// One command on the TCP link: a request placed by a caller, or a frame received from the proxy.
// It is handed between the caller's thread and the transfer's worker thread; SendState is atomic so
// that polling it is safe and a state change publishes the fields written before it. Only the
// collected replies are guarded by FLock.
class TTCPCmd
{
public:
    TTCPCmd();
    ~TTCPCmd();
    TTCPCmd(const TTCPCmd &) = delete;
    TTCPCmd &operator=(const TTCPCmd &) = delete;

    // The encoded frame. Empty when the body does not fit a frame (more than kMaxFrameBody bytes):
    // the length field would wrap and break the stream, so such a command cannot be sent.
    QByteArray CmdStr() const;
    // Decodes a frame into the command. A string shorter than 10 bytes leaves the command unchanged
    // (returns false). Length and checksum are not checked here; the frame cutter checks them.
    bool setCmdStr(const QByteArray &frame);
    // The cancel frame of this command: its code and sub-code, ID 0, no body.
    QByteArray CancelCmdStr() const;
    // Code and sub-code as two bytes.
    QByteArray CmdCodeStr() const;

    // Parses the command as the reply to a request: looks up "TR" + code + sub-code. Returns true
    // when no class is registered (Parse stays null) or DoParse succeeds; false when DoParse fails,
    // with Parse set to the partly filled message.
    bool BuildReturnParse(const TParseManager &manager);
    bool BuildReturnParse();
    // Parses the command as an unasked frame (a relayed notification 03 01 is unwrapped first and
    // looked up under "PT"; anything else under "R"). Returns true when no class is registered
    // (Parse stays null) or DoParse succeeds; false when DoParse fails, and Parse is then null.
    bool BuildRecvParse(const TParseManager &manager);
    bool BuildRecvParse();

    // Collected replies (reply mode 2). Thread-safe.
    void AddMultiReturnCmd(std::unique_ptr<TTCPCmd> retCmd);
    std::unique_ptr<TTCPCmd> PickReturnCmd();
    int MultiReturnCount() const;

    // Multi-packet reassembly: one call per received pack frame; packs must arrive in order from 1,
    // all announcing the same total, or they are ignored.
    void AddPartPackStr(const QByteArray &PackStr);
    bool IsAllPackRet() const;
    // Builds ReturnCmd from the accepted packs. Returns false (ReturnCmd stays null) when no pack was
    // accepted or the joined reply fails to parse.
    bool BuildPackReturn(const TParseManager &manager);
    bool BuildPackReturn();

    // Tells the receiver of an asynchronous command about one reply that does not end the exchange
    // (the request stays with the transfer). Does nothing but free retCmd when there is no receiver.
    void NotifySended(std::unique_ptr<TTCPCmd> retCmd);
    // The completion notice: cmd itself passes to its receiver with the last reply (or none). Both
    // are freed when cmd has no receiver.
    static void NotifyCompletion(std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd);

    bool WantReturn() const { return FWantReturn; }
    void setWantReturn(bool value) { FWantReturn = value; }
    quint8 CmdCode() const { return FCmdCode; }
    void setCmdCode(quint8 value) { FCmdCode = value; }
    quint8 SubCode() const { return FSubCode; }
    void setSubCode(quint8 value) { FSubCode = value; }
    quint16 CmdID() const { return FCmdID; }
    void setCmdID(quint16 value) { FCmdID = value; }
    qint32 TimeOut() const { return FTimeOut; }
    void setTimeOut(qint32 value) { FTimeOut = value; }
    // Owned by this command; null when there is no reply.
    TTCPCmd *ReturnCmd() const { return FReturnCmd.get(); }
    void setReturnCmd(std::unique_ptr<TTCPCmd> value) { FReturnCmd = std::move(value); }
    std::unique_ptr<TTCPCmd> takeReturnCmd() { return std::move(FReturnCmd); }
    const QByteArray &CmdData() const { return FCmdData; }
    void setCmdData(const QByteArray &value) { FCmdData = value; }
    TTCPCmdSendState SendState() const { return FSendState.load(); }
    void setSendState(TTCPCmdSendState value) { FSendState.store(value); }
    qint32 MultiReturn() const { return FMultiReturn; }
    void setMultiReturn(qint32 value) { FMultiReturn = value; }
    qint32 RspID() const { return FRspID; }
    void setRspID(qint32 value) { FRspID = value; }
    // Owned by this command; null when nothing parsed the frame.
    TBaseParse *Parse() const { return FParse.get(); }
    void setParse(std::unique_ptr<TBaseParse> value) { FParse = std::move(value); }
    std::unique_ptr<TBaseParse> takeParse() { return std::move(FParse); }
    // Not owned; must outlive the command's asynchronous exchange.
    TTCPCmdReceiver *MsgHandle() const { return FMsgHandle; }
    void setMsgHandle(TTCPCmdReceiver *value) { FMsgHandle = value; }
    quint32 MsgID() const { return FMsgID; }
    void setMsgID(quint32 value) { FMsgID = value; }
    qint32 MultiType() const { return FMultiType; }
    void setMultiType(qint32 value) { FMultiType = value; }
    qint32 CurrPackNo() const { return FCurrPackNo; }
    qint32 TotalPack() const { return FTotalPack; }

private:
    bool parseWith(TParseClass parseClass);

    bool FWantReturn = false;
    quint8 FCmdCode = 0;
    quint8 FSubCode = 0;
    quint16 FCmdID = 0;
    qint32 FTimeOut = 5000;
    std::unique_ptr<TTCPCmd> FReturnCmd;
    QByteArray FCmdData;
    std::atomic<TTCPCmdSendState> FSendState{tssWait};
    qint32 FMultiReturn = 1;
    qint32 FRspID = 0;
    std::unique_ptr<TBaseParse> FParse;
    std::vector<std::unique_ptr<TTCPCmd>> FMuiltiRetCmdList;
    mutable std::mutex FLock;
    TTCPCmdReceiver *FMsgHandle = nullptr;
    quint32 FMsgID = 0;
    qint32 FMultiType = 0;
    qint32 FCurrPackNo = -1;
    qint32 FTotalPack = -1;
    QByteArray FTmpPackStr;
    QByteArray FTmpPackHead;
};

} // namespace kerno
