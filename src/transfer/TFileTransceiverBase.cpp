#include "transfer/TFileTransceiverBase.h"

#include "protocol/TBaseParse.h"
#include "protocol/TBaseUDPCmdTransfer.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TUDPCmdTransferManager.h"
#include "protocol/UdpCmdIDCounter.h"

namespace kerno {

TFileTransceiverBase::~TFileTransceiverBase()
{
    Close();
}

bool TFileTransceiverBase::Open()
{
    FTransfer = UDPCmdTransferManager().GetTransfer(FLocalPort);
    return FTransfer != nullptr;
}

bool TFileTransceiverBase::Open(TBaseUDPCmdTransfer *transfer)
{
    FTransfer = transfer;
    return FTransfer != nullptr;
}

std::unique_ptr<TUDPCmd> TFileTransceiverBase::makeCmd(std::unique_ptr<TBaseParse> parse, quint8 code,
                                                       quint8 subCode, const QByteArray &IP, bool wantReturn,
                                                       qint32 timeOut, quint16 cmdID) const
{
    // A reply to a device-pushed file answers under the device's ID; every request takes a fresh one.
    const quint16 id = cmdID != 0 ? cmdID : newUdpCmdID();
    parse->setCmdCode(code);
    parse->setSubCode(subCode);
    parse->setDestIP(IP);
    parse->setCmdID(id);
    parse->DoPacking();

    auto cmd = std::make_unique<TUDPCmd>();
    cmd->setCmdCode(code);
    cmd->setSubCode(subCode);
    cmd->setCmdData(parse->CmdData());
    cmd->setCmdID(id);
    cmd->setWantReturn(wantReturn);
    // Devices answer a repeated file transfer request with the same result (a block taken twice is
    // kept once): a lost result is asked for again. The upgrade-and-reboot opts out.
    cmd->setRepeatable(wantReturn);
    cmd->setTimeOut(timeOut);
    cmd->setReplyTimeOut(m_replyTimeOut);
    cmd->setIP(IP);
    cmd->setParse(std::move(parse));
    return cmd;
}

bool TFileTransceiverBase::sendBlocking(TUDPCmd &cmd, const QByteArray &IP) const
{
    return FTransfer && FTransfer->SendCmd(FTTransCode, cmd, FRemotePort, IP);
}

} // namespace kerno
