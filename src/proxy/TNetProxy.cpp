/*
 * Manages one session with a proxy, over a direct TCP transfer or a cloud transfer built by a
 * process-wide factory, and turns device operations into proxy commands. Each operation packs a
 * request message into a TTCPCmd through buildCmd. It then either waits on sendSync and accepts
 * the answer only when its message is exactly the expected reply class, or hands the command to
 * sendAsync with a receiver and message identifier. Every operation first checks Connected.
 * Connect builds a new transfer each time, and the last constructed proxy is published as
 * CurrentNetProxy.
 */
#include "proxy/TNetProxy.h"

#include "common/Address.h"
#include "common/Text.h"
#include "project/DeviceNumber.h"
#include "project/TDevice.h"
#include "protocol/TLocalTCPCmdTransfer.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpControlMessages.h"
#include "protocol/TcpQueryMessages.h"

#include <atomic>
#include <mutex>

namespace kerno {

namespace {

// Every request here, the login included, uses this command code; the sub-code selects the
// operation.
constexpr quint8 kDeviceCmd = 0x02;
// Time-outs in milliseconds: plain requests, then shell and path operations, then backup and
// restore.
constexpr qint32 kTimeout = 5000;
constexpr qint32 kLongTimeout = 10000;
constexpr qint32 kBackupTimeout = 60000;
// A WriteParam value whose echo WriteParam does not compare with what was written.
const QByteArray kDefaultValue = QByteArrayLiteral("Default_Value");
const QByteArray kSucc = QByteArrayLiteral("Succ");

// Set by each constructor and cleared only by the destructor of the proxy it still names.
std::atomic<TNetProxy *> g_currentNetProxy{nullptr};

// g_cloudLock guards the factory returned below, a function-local static built on first use.
std::mutex g_cloudLock;
TCloudTransferFactory &cloudFactory()
{
    static TCloudTransferFactory factory;
    return factory;
}

// The command around a request message: code, a fresh ID, reply mode and time-out; the message is
// packed and stays attached as the command's Parse.
std::unique_ptr<TTCPCmd> buildCmd(TTCPCmdTransfer &aTransfer, quint8 aSubCode, std::unique_ptr<TBaseParse> aMsg,
                                  qint32 aMultiReturn, qint32 aTimeOut, qint32 aMultiType = 0)
{
    auto cmd = std::make_unique<TTCPCmd>();
    cmd->setCmdCode(kDeviceCmd);
    cmd->setSubCode(aSubCode);
    cmd->setCmdID(aTransfer.NextCmdID());
    cmd->setWantReturn(true);
    cmd->setMultiReturn(aMultiReturn);
    cmd->setMultiType(aMultiType);
    cmd->setSendState(tssWait);
    // The message is packed before its bytes are copied into the command, and only then moved into
    // it, since aMsg is empty after the move.
    aMsg->DoPacking();
    cmd->setCmdData(aMsg->CmdData());
    cmd->setTimeOut(aTimeOut);
    cmd->setParse(std::move(aMsg));
    return cmd;
}

// The reply's message when it is exactly of class R (a subclass is another kind of reply).
template <class R>
const R *replyAs(const TTCPCmd *aReply)
{
    // A missing reply, a reply without a message, or one of another class gives nullptr, which
    // every caller treats as failure.
    if (!aReply || !aReply->Parse() || aReply->Parse()->parseClass() != parseClassOf<R>())
        return nullptr;
    return static_cast<const R *>(aReply->Parse());
}

} // namespace

TNetProxy *CurrentNetProxy()
{
    return g_currentNetProxy.load();
}

TNetProxy::TNetProxy()
{
    g_currentNetProxy.store(this);
}

TNetProxy::~TNetProxy()
{
    // The transfer is stopped before it is destroyed.
    Disconnect();
    FTransfer.reset();
    // A newer session may already have taken the reference; it must not lose it.
    TNetProxy *self = this;
    g_currentNetProxy.compare_exchange_strong(self, nullptr);
}

void TNetProxy::setCloudTransferFactory(TCloudTransferFactory aFactory)
{
    std::lock_guard guard(g_cloudLock);
    // Replacing the factory affects only later Connect calls; an existing transfer keeps running.
    cloudFactory() = std::move(aFactory);
}

bool TNetProxy::cloudTransferAvailable()
{
    std::lock_guard guard(g_cloudLock);
    // True only when a factory with a create function is installed.
    return bool(cloudFactory().create);
}

// ---- connection ------------------------------------------------------------------------------------

bool TNetProxy::Connect()
{
    m_connectError.clear();
    // Refused while connected: a live session is not replaced, and the caller disconnects first.
    if (Connected()) {
        m_connectError = QStringLiteral("The session is already connected.");
        return false;
    }
    // A new connection always gets a new transfer; the old one is stopped first.
    Disconnect();
    FTransfer.reset();

    if (FConnectType == pctCloud) {
        TCloudTransferFactory factory;
        {
            std::lock_guard guard(g_cloudLock);
            // The factory is copied under the lock and create runs after the lock is released, so
            // create may itself call cloudTransferAvailable or setCloudTransferFactory.
            factory = cloudFactory();
        }
        if (!factory.create) {
            m_connectError = QStringLiteral("Cloud links are not available in this build yet.");
            return false;
        }
        FTransfer = factory.create(*this);
        if (!FTransfer) {
            m_connectError = QStringLiteral("The cloud link could not be set up.");
            return false;
        }
        FTransfer->setConnectTimeout(m_connectTimeout);
        if (!FTransfer->Connect()) {
            m_connectError = QStringLiteral("The relay server %1:%2 cannot be reached.")
                                 .arg(toText(FCloudServer))
                                 .arg(FCloudPort);
            return false;
        }
        return true;
    }

    // A direct link always uses a local transfer to the proxy's address and port.
    auto transfer = std::make_unique<TLocalTCPCmdTransfer>();
    transfer->setDestIP(FProxyIP);
    transfer->setDestPort(FProxyPort);
    transfer->setConnectTimeout(m_connectTimeout);
    FTransfer = std::move(transfer);
    if (!FTransfer->Connect()) {
        m_connectError = QStringLiteral("The proxy %1:%2 cannot be reached.").arg(toText(FProxyIP)).arg(FProxyPort);
        return false;
    }
    return true;
}

void TNetProxy::Disconnect()
{
    if (FTransfer)
        FTransfer->Disconnect();
}

TLoginOutcome TNetProxy::LoginOutcome(qint32 timeoutMs)
{
    if (!Connected())
        return TLoginOutcome::loNotConnected;
    // Built by hand rather than with buildCmd, because the body is packed directly and no message
    // object is attached.
    TTCPCmd cmd;
    cmd.setCmdCode(kDeviceCmd);
    cmd.setSubCode(0x02);
    cmd.setCmdID(FTransfer->NextCmdID());
    cmd.setWantReturn(true);
    cmd.setMultiReturn(1);
    cmd.setTimeOut(timeoutMs);
    cmd.setSendState(tssWait);
    // The transfer's trace writes only the header of this request: the body holds the password.
    cmd.setCmdData(packLoginBody(computerName().left(30), toText(FAccount), toText(FPassword)));
    const TTCPCmd *answer = sendSync(cmd);
    if (!answer)
        return TLoginOutcome::loNoAnswer;
    // Any answer other than a successful login reply, including one of another class, counts as
    // refused; loNoAnswer only means sendSync gave nothing.
    const auto *reply = replyAs<TParse_TCP_Login_R>(answer);
    return reply && reply->Succ() ? TLoginOutcome::loAccepted : TLoginOutcome::loRefused;
}

bool TNetProxy::Connected() const
{
    // Both must hold: an open transport in any state other than the five listed counts as
    // disconnected.
    if (!FTransfer || !FTransfer->Connected())
        return false;
    switch (FTransfer->State()) {
    case ttsConnected:
    case ttsLoging:
    case ttsLogined:
    case ttsBinding:
    case ttsWorking:
        return true;
    default:
        return false;
    }
}

bool TNetProxy::ProxyBreaked() const
{
    // Only cloud sessions can report a broken proxy. The hook is copied under g_cloudLock and
    // called outside it; without a hook the answer is false.
    if (FConnectType != pctCloud || !FTransfer)
        return false;
    std::function<bool(const TTCPCmdTransfer &)> breaked;
    {
        std::lock_guard guard(g_cloudLock);
        breaked = cloudFactory().proxyBreaked;
    }
    return breaked && breaked(*FTransfer);
}

bool TNetProxy::IsSendBusy() const
{
    return FTransfer && FTransfer->IsSendBusy();
}

void TNetProxy::CancelCurrentCmd()
{
    if (FTransfer)
        FTransfer->CancelCurrentCmd();
}

std::unique_ptr<TTCPCmd> TNetProxy::PickCmd()
{
    // While disconnected, the transfer is not asked and nothing is returned.
    return Connected() ? FTransfer->PickProxyCmd() : nullptr;
}

std::unique_ptr<TTCPCmd> TNetProxy::PickSpCmd(const QByteArray &CmdCode)
{
    return Connected() ? FTransfer->PickSPProxyCmd(CmdCode) : nullptr;
}

std::unique_ptr<TTCPCmd> TNetProxy::PickProxyCmdByFilterFunc(const TCmdFilterFunc &FilterFunc, void *RefObj)
{
    if (!Connected() || !FilterFunc)
        return nullptr;
    // The transfer takes the reference object first and the filter second.
    return FTransfer->PickProxyCmdByFilterFunc(RefObj, FilterFunc);
}

TDeviceType TNetProxy::DevType() const
{
    return GetDeviceTypeByNbr(FBD_RM_MS_Nbr);
}

std::unique_ptr<TDevice> TNetProxy::ToDevice() const
{
    // Builds a device record of the proxy itself from its numbers, address, type and serial.
    auto device = std::make_unique<TDevice>();
    device->setBD_Nbr(BD_Nbr());
    device->setRM_Nbr(RM_Nbr());
    device->setMS_Nbr(MS_Nbr());
    device->setIP_Addr(FProxyIP);
    device->setDeviceType(DevType());
    device->setMFG_SN(FMFG_SN);
    return device;
}

template <class TReply>
bool TNetProxy::applyReply(quint8 aSubCode, std::unique_ptr<TBaseParse> aMsg, TDevice &Device)
{
    // One reply within kTimeout is awaited; Device is changed only when that reply is of class
    // TReply and reports success.
    auto cmd = buildCmd(*FTransfer, aSubCode, std::move(aMsg), 1, kTimeout);
    const auto *reply = replyAs<TReply>(sendSync(*cmd));
    if (!reply || !reply->Succ())
        return false;
    reply->ApplyToDevice(Device);
    return true;
}

TTCPCmd *TNetProxy::sendSync(TTCPCmd &cmd)
{
    // A null result means no answer came; callers pass it straight to replyAs, which maps it to
    // failure.
    return FTransfer->SyncSendCmd(cmd);
}

bool TNetProxy::sendAsync(std::unique_ptr<TTCPCmd> cmd, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    // Receiver and message identifier are set before ownership of the command passes to the
    // transfer.
    cmd->setMsgHandle(MsgHandle);
    cmd->setMsgID(MsgID);
    return FTransfer->AsyncSendCmd(std::move(cmd));
}

// ---- synchronous device operations -------------------------------------------------------------------

bool TNetProxy::LoadDeviceInfo(TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetInfo_S>();
    msg->setDev_Nbrs(Device.BD_RM_MSStr());
    // Sub-code 0x05 with the device's number text; LookupDeviceIP and ASynGetDeviceInfo send the
    // same request with other reply counts.
    return applyReply<TParse_TCP_GetInfo_R>(0x05, std::move(msg), Device);
}

bool TNetProxy::LoadDeviceInfo2(TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetInfo2_S>();
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->setIP(Device.IP_Addr());
    return applyReply<TParse_TCP_GetInfo2_R>(0x0B, std::move(msg), Device);
}

bool TNetProxy::LoadDeviceAllInfo(TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetDevAllInfo_S>();
    // The all-info request carries the number, serial and address together.
    msg->AddDev(Device.BD_RM_MSStr(), Device.MFG_SN(), Device.IP_Addr());
    return applyReply<TParse_TCP_GetDevALlInfo_R>(0x15, std::move(msg), Device);
}

bool TNetProxy::LoadDeviceAbout(TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_About_S>();
    msg->setIP(Device.IP_Addr());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    return applyReply<TParse_TCP_About_R>(0x04, std::move(msg), Device);
}

bool TNetProxy::LoadDeviceInfoByMFG_SN(TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetInfoByMFG_SN_S>();
    msg->AddMFG_SN(Device.MFG_SN());
    // The device is looked up by serial, and the reply fills it in.
    return applyReply<TParse_TCP_GetInfoByMFG_SN_R>(0x11, std::move(msg), Device);
}

std::unique_ptr<TDevice> TNetProxy::GetDeviceInfoByMFG_SN(const QByteArray &MFG_SN)
{
    if (!Connected())
        return nullptr;
    auto msg = std::make_unique<TParse_TCP_GetInfoByMFG_SN_S>();
    msg->AddMFG_SN(MFG_SN);
    auto cmd = buildCmd(*FTransfer, 0x11, std::move(msg), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_GetInfoByMFG_SN_R>(sendSync(*cmd));
    if (!reply || !reply->Succ())
        return nullptr;
    // Unlike LoadDeviceInfoByMFG_SN, this builds a new device from the reply instead of filling an
    // existing one.
    return reply->ToDevice();
}

bool TNetProxy::GetDeviceVersion(TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetVersion_S>();
    msg->AddMFG_SN(Device.MFG_SN());
    // The version request names the device by serial only.
    return applyReply<TParse_TCP_GetVersion_R>(0x14, std::move(msg), Device);
}

int TNetProxy::LookupDeviceIP(TDevice &Device)
{
    if (!Connected())
        return -1;
    auto msg = std::make_unique<TParse_TCP_GetInfo_S>();
    msg->setDev_Nbrs(Device.BD_RM_MSStr());
    // Two replies are asked for and the count minus one is returned: two replies give 1, one gives
    // 0, and none gives -1, the same value as when not connected.
    auto cmd = buildCmd(*FTransfer, 0x05, std::move(msg), 2, kTimeout);
    sendSync(*cmd);
    const int count = cmd->MultiReturnCount();
    // The first reply is applied to Device only when both replies came.
    if (count == 2) {
        const std::unique_ptr<TTCPCmd> first = cmd->PickReturnCmd();
        const auto *reply = replyAs<TParse_TCP_GetInfo_R>(first.get());
        if (reply && reply->Succ())
            reply->ApplyToDevice(Device);
    }
    return count - 1;
}

bool TNetProxy::RebootDevice(const TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_Reboot_S>();
    // Reboot names the device by address, number and serial, and succeeds on the reply's Succ
    // flag.
    msg->setIP(Device.IP_Addr());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->setMFG_SN(Device.MFG_SN());
    auto cmd = buildCmd(*FTransfer, 0x03, std::move(msg), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_Reboot_R>(sendSync(*cmd));
    return reply && reply->Succ();
}

bool TNetProxy::RingDevice(const TDevice &Device, const QString &msgText)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_Ring_S>();
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->setIP(Device.IP_Addr());
    msg->setMFG_SN(Device.MFG_SN());
    msg->setMsg(msgText);
    auto cmd = buildCmd(*FTransfer, 0x0C, std::move(msg), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_Ring_R>(sendSync(*cmd));
    // Success here means the reply's status text equals Succ, not its Succ flag.
    return reply && reply->RetStatus() == kSucc;
}

bool TNetProxy::ProgramDeviceNbr(TDevice &Device, const QByteArray &New_Device_Nbr, const QByteArray &New_Local_Nbr,
                                 const QByteArray &New_Global_Nbr, const QByteArray &New_Name, const QString &New_Name2)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_ProgramDevNbr_S>();
    // The new numbers and names go into the request, while the device is found by its current
    // address and serial.
    msg->setDev_Nbr(New_Device_Nbr);
    msg->setLocal_Nbr(New_Local_Nbr);
    msg->setGlobal_Nbr(New_Global_Nbr);
    msg->setName(New_Name);
    msg->setName2(New_Name2);
    msg->setIP(Device.IP_Addr());
    msg->setMFG_SN(Device.MFG_SN());
    auto cmd = buildCmd(*FTransfer, 0x0D, std::move(msg), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_ProgramDevNbr_R>(sendSync(*cmd));
    if (!reply || reply->RetStatus() != kSucc)
        return false;
    // The reply, not the requested values, updates Device.
    reply->ApplyToDevice(Device);
    return true;
}

bool TNetProxy::ProgramDeviceIP(const TDevice &Device, const QByteArray &New_IP_Type, const QByteArray &New_IP_Addr,
                                const QByteArray &New_IP_Mask, const QByteArray &New_IP_Gateway)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_ProgramDevIP_S>();
    msg->setIP_Type(New_IP_Type);
    msg->setIP_Address(New_IP_Addr);
    msg->setIP_Mask(New_IP_Mask);
    msg->setIP_Gateway(New_IP_Gateway);
    // Only the serial identifies the device here; its current address is not sent.
    msg->setMFG_SN(Device.MFG_SN());
    auto cmd = buildCmd(*FTransfer, 0x12, std::move(msg), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_ProgramDevIP_R>(sendSync(*cmd));
    return reply && reply->RetStatus() == kSucc;
}

bool TNetProxy::ReadParam(const TDevice &Device, const QByteArray &ParamID, QByteArray &ParamValue)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_ReadParam_S>();
    msg->setIP(Device.IP_Addr());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->AddParam(ParamID);
    auto cmd = buildCmd(*FTransfer, 0x07, std::move(msg), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_ReadParam_R>(sendSync(*cmd));
    // A successful reply with an empty parameter list still fails.
    if (!reply || reply->RetStatus() != kSucc || reply->Params().empty())
        return false;
    // Only the first parameter of the reply is read.
    ParamValue = reply->Params().front()->Value();
    return true;
}

bool TNetProxy::WriteParam(const TDevice &Device, const QByteArray &ParamID, const QByteArray &Value,
                           QByteArray &retValue)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_WriteParam_S>();
    msg->setIP(Device.IP_Addr());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->AddParam(ParamID, Value);
    auto cmd = buildCmd(*FTransfer, 0x08, std::move(msg), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_WriteParam_R>(sendSync(*cmd));
    if (!reply || reply->RetStatus() != kSucc || reply->Params().empty())
        return false;
    const TParamCommItem &item = *reply->Params().front();
    // retValue is set from the first item before the checks below, so it holds the device's value
    // even when false is returned.
    retValue = item.Value();
    // For Default_Value, a successful reply is enough. Any other value must come back with the
    // same ID and value: writing 5 and reading back 5 gives true, while reading back 4 gives false
    // with retValue 4.
    if (Value == kDefaultValue)
        return true;
    return item.ParamID() == ParamID && item.Value() == Value;
}

bool TNetProxy::RestoreAllParam(const TDevice &Device)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_RestoreAllParam_S>();
    msg->setIP(Device.IP_Addr());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    auto cmd = buildCmd(*FTransfer, 0x09, std::move(msg), 1, kTimeout);
    // Restoring all parameters needs only the address and number; success is judged by the status
    // text.
    const auto *reply = replyAs<TParse_TCP_RestoreAllParam_R>(sendSync(*cmd));
    return reply && reply->RetStatus() == kSucc;
}

bool TNetProxy::LoadDeviceLanState(TDevice &Device)
{
    QByteArray value;
    // The state is read with an empty parameter ID.
    if (!ReadParam(Device, QByteArray(), value))
        return false;
    // An unreadable state text leaves the block all "-"; the device did answer, so this succeeds.
    (void)Device.ExtractLanState(value);
    return true;
}

bool TNetProxy::LoadDeviceWanState(TDevice &Device)
{
    // As for the LAN state, an unreadable text still succeeds once the device has answered.
    QByteArray value;
    if (!ReadParam(Device, QByteArray(), value))
        return false;
    (void)Device.ExtractWanState(value);
    return true;
}

bool TNetProxy::SendShellCmd(const TDevice &Device, const QString &cmdStr)
{
    QByteArray status;
    // The status is discarded.
    return SendShellCmd(Device, cmdStr, status);
}

bool TNetProxy::SendShellCmd(const TDevice &Device, const QString &cmdStr, QByteArray &aStatus)
{
    // Cleared first, so a failed call leaves no status from an earlier one.
    aStatus.clear();
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_Shell_REQ>();
    msg->setIP_Addr(Device.IP_Addr());
    msg->setDeviceNbr(Device.BD_RM_MSStr());
    msg->setMFG_SN(Device.MFG_SN());
    msg->setShellCmd(cmdStr);
    // Shell commands get the ten-second time-out.
    auto cmd = buildCmd(*FTransfer, 0x1A, std::move(msg), 1, kLongTimeout, 0);
    const auto *reply = replyAs<TParse_TCP_Shell_RSP>(sendSync(*cmd));
    if (reply)
        aStatus = reply->Succ();
    // True whenever a shell reply arrived, whatever status it carries; callers read aStatus for
    // the outcome.
    return reply != nullptr;
}

namespace {

// Download and cancel send the same message; only the operator field differs, empty for a download
// and CANCEL for a cancel.
std::unique_ptr<TParse_TCP_DownlaodResLink_S> resLinkMsg(const TDevice &Device, const QByteArray &Server,
                                                         const QByteArray &Code, const QByteArray &Operator)
{
    auto msg = std::make_unique<TParse_TCP_DownlaodResLink_S>();
    msg->setIP(Device.IP_Addr());
    msg->setMFG_SN(Device.MFG_SN());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->setServer(Server);
    msg->setCode(Code);
    msg->setDownloadOperator(Operator);
    return msg;
}

} // namespace

bool TNetProxy::DownloadRemoteResLink(const TDevice &Device, const QByteArray &Server, const QByteArray &Code)
{
    if (!Connected())
        return false;
    auto cmd = buildCmd(*FTransfer, 0x13, resLinkMsg(Device, Server, Code, QByteArray()), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_DownlaodResLink_R>(sendSync(*cmd));
    return reply && reply->Succ();
}

bool TNetProxy::CancelRemoteDownload(const TDevice &Device, const QByteArray &Server, const QByteArray &Code)
{
    if (!Connected())
        return false;
    auto cmd = buildCmd(*FTransfer, 0x13, resLinkMsg(Device, Server, Code, QByteArrayLiteral("CANCEL")), 1, kTimeout);
    const auto *reply = replyAs<TParse_TCP_DownlaodResLink_R>(sendSync(*cmd));
    return reply && reply->Succ();
}

// ---- asynchronous device operations ------------------------------------------------------------------

bool TNetProxy::ASynGetDeviceInfo(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetInfo_S>();
    msg->setDev_Nbrs(Device.BD_RM_MSStr());
    // Asynchronous requests pass -1 as the reply count here; replies go to MsgHandle under MsgID.
    return sendAsync(buildCmd(*FTransfer, 0x05, std::move(msg), -1, kTimeout), MsgHandle, MsgID);
}

bool TNetProxy::ASynGetDeviceVersion(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetVersion_S>();
    msg->AddMFG_SN(Device.MFG_SN());
    return sendAsync(buildCmd(*FTransfer, 0x14, std::move(msg), -1, kTimeout), MsgHandle, MsgID);
}

bool TNetProxy::ASyncLoadDeviceAllInfo(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_GetDevAllInfo_S>();
    msg->AddDev(Device.BD_RM_MSStr(), Device.MFG_SN(), Device.IP_Addr());
    return sendAsync(buildCmd(*FTransfer, 0x15, std::move(msg), -1, kTimeout), MsgHandle, MsgID);
}

bool TNetProxy::ASyncRebootDevice(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_Reboot_S>();
    msg->setIP(Device.IP_Addr());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->setMFG_SN(Device.MFG_SN());
    return sendAsync(buildCmd(*FTransfer, 0x03, std::move(msg), -1, kTimeout), MsgHandle, MsgID);
}

bool TNetProxy::ASyncDownloadRemoteResLink(const TDevice &Device, const QByteArray &Server, const QByteArray &Code,
                                           TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    return sendAsync(buildCmd(*FTransfer, 0x13, resLinkMsg(Device, Server, Code, QByteArray()), -1, kTimeout),
                     MsgHandle, MsgID);
}

bool TNetProxy::ASyncBackup(const TDevice &Device, qint32 BakSelect, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_Backup_REQ>();
    msg->AddDev(Device.BD_RM_MSStr(), Device.MFG_SN(), BakSelect, Device.IP_Addr());
    // Backup and restore use a reply count of 0 and the 60-second time-out.
    return sendAsync(buildCmd(*FTransfer, 0x17, std::move(msg), 0, kBackupTimeout), MsgHandle, MsgID);
}

bool TNetProxy::ASyncRestore(const TDevice &Device, qint32 BakSelect, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_Restore_REQ>();
    msg->AddDev(Device.BD_RM_MSStr(), Device.MFG_SN(), BakSelect, Device.IP_Addr());
    return sendAsync(buildCmd(*FTransfer, 0x18, std::move(msg), 0, kBackupTimeout), MsgHandle, MsgID);
}

bool TNetProxy::PathOp(const TDevice &Device, const QByteArray &Operation, const QByteArray &path,
                       const QByteArray &newpath, TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return false;
    auto msg = std::make_unique<TParse_TCP_PathOp_Req>();
    msg->setIP(Device.IP_Addr());
    msg->setDev_Nbr(Device.BD_RM_MSStr());
    msg->setMFG_SN(Device.MFG_SN());
    msg->setOperation(Operation);
    msg->setPath(path);
    msg->setNewPath(newpath);
    // Path operations ask for 3 replies, with reply mode 1 and the ten-second time-out.
    return sendAsync(buildCmd(*FTransfer, 0x19, std::move(msg), 3, kLongTimeout, 1), MsgHandle, MsgID);
}

void TNetProxy::CheckDevices(const QByteArray &IP, const QByteArray &Dev_Nbr, TTCPCmdReceiver *MsgHandle,
                             quint32 MsgID)
{
    if (!Connected())
        return;
    auto msg = std::make_unique<TParse_TCP_DevAddrCheck_S>();
    msg->setIP(IP);
    msg->setDev_Nbr(Dev_Nbr);
    // The send result is dropped: CheckDevices reports nothing to its caller.
    sendAsync(buildCmd(*FTransfer, 0x0A, std::move(msg), -1, kTimeout), MsgHandle, MsgID);
}

void TNetProxy::R8012_Scan(TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return;
    // The scan and cache requests send a message with no fields set.
    sendAsync(buildCmd(*FTransfer, 0x06, std::make_unique<TParse_TCP_R8012_S>(), -1, kTimeout), MsgHandle, MsgID);
}

void TNetProxy::R8012_ScanNew(TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return;
    sendAsync(buildCmd(*FTransfer, 0x0E, std::make_unique<TParse_TCP_R8012_Scan_New_S>(), -1, kTimeout), MsgHandle,
              MsgID);
}

void TNetProxy::R8012_GetCache(TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return;
    sendAsync(buildCmd(*FTransfer, 0x0F, std::make_unique<TParse_TCP_R8012_Get_Cache_S>(), -1, kTimeout), MsgHandle,
              MsgID);
}

void TNetProxy::R8012_CheckCache(TTCPCmdReceiver *MsgHandle, quint32 MsgID)
{
    if (!Connected())
        return;
    sendAsync(buildCmd(*FTransfer, 0x10, std::make_unique<TParse_TCP_R8012_Check_Cache_S>(), -1, kTimeout),
              MsgHandle, MsgID);
}

} // namespace kerno
