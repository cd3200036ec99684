#pragma once

#include "protocol/TTCPCmdTransfer.h"
#include "proxy/TCloudTCPCmd.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

class TBaseUDPCmdTransfer;

// What happened to the tunnelled UDP traffic of a TCloudTCPCmdTransfer.
enum class TCloudUDPEvent {
    FrameArrived, // a tunnelled UDP frame waits for PickUDPCmd
    SlotFree,     // the pending outgoing frame went out; AsyncSendColudTCPCmd takes the next
};
// Called on the transfer's worker thread with its UDP lock held: it must return quickly (wake a
// thread, no more) and must not call back into the transfer.
using TCloudUDPNotice = std::function<void(TCloudUDPEvent)>;

// The transfer through a cloud relay: after the TCP connection it logs in with the customer
// account, binds to one proxy, then carries every device command frame wrapped in a relay frame.
// Login and bind run on the worker thread, each tried three times with PhaseTimeout (10 s) per try;
// State tells how far it got, ErrorCode why it stopped.
//
// Account, proxy identifier and passwords travel in clear inside the login and bind frames; only the
// 12-byte headers of those frames ever reach the trace log.
//
//   TCloudTCPCmdTransfer t;
//   t.setDestIP("relay.example"); t.setDestPort(8860);
//   t.setCusAcct(...); t.setCusPass(...); t.setProxyID(...); t.setProxyPass(...);
//   t.Connect();              // then wait for Binded() or a final state
class TCloudTCPCmdTransfer : public TTCPCmdTransfer
{
public:
    static constexpr quint16 DefaultPort = 8860;
    static constexpr qint32 DefaultPhaseTimeout = 10000;
    static constexpr int PhaseTries = 3;

    TCloudTCPCmdTransfer();
    ~TCloudTCPCmdTransfer() override;

    bool SendData(const QByteArray &data) override;
    int CutCmdStr(QByteArray &buffer, QByteArray &cmdStr) override;
    QByteArray GetPackStr(const QByteArray &cmdStr) override;
    QByteArray GetHeartbeatStr() override;
    QByteArray GetSendCmdStr(TTCPCmd &cmd) override;
    QByteArray GetCancelCmdStr(TTCPCmd &cmd) override;
    bool IsHeartbeatReturn(const QByteArray &cmdStr) override;
    bool IsSendCmdReturn(const QByteArray &cmdStr) override;
    bool IsProxyCmd(const QByteArray &cmdStr) override;
    std::unique_ptr<TTCPCmd> BuildReturnCmd(const QByteArray &cmdStr) override;
    std::unique_ptr<TTCPCmd> BuildRecvCmd(const QByteArray &cmdStr) override;
    void DoWork() override;
    // DestIP may be a host name: it is resolved (IPv4) before the connect, which has a time-out.
    // False without connecting when a password does not fit its field (cloudPassFits).
    bool Connect() override;
    // Says goodbye (unbind, logout) while the link is up, stops the tunnel, closes.
    void Disconnect() override;

    // The next relay identifier; 0 is skipped, since it marks frames that answer no request
    // (tunnelled UDP frames and what the proxy sends unasked).
    quint16 GetNextCloudCmdID();
    // Takes aCmd (leaving it null) when no UDP frame waits to be sent and returns true; otherwise
    // returns false and aCmd stays with the caller. Any thread.
    bool AsyncSendColudTCPCmd(std::unique_ptr<TCloudTCPCmd> &aCmd);
    // The oldest tunnelled UDP frame received (FCmdData is the inner frame), or null.
    std::unique_ptr<TCloudTCPCmd> PickUDPCmd();
    // Installs (or, with an empty one, removes) the listener of the tunnelled UDP traffic, so that
    // the tunnel waits instead of polling. Once this returns, the previous listener is not running
    // and will not be called again.
    void setUDPNotice(TCloudUDPNotice notice);
    std::unique_ptr<TCloudTCPCmd> PickTCPCmd() { return nullptr; }
    // The upload prefix followed by the next upload number, zero-padded to len - 3 digits (never
    // cut); each call takes the next number.
    QByteArray GetNextServerCode(int len);

    // Connection parameters, set before Connect.
    QByteArray ProxyID() const;
    void setProxyID(const QByteArray &value);
    QByteArray ProxyPass() const;
    void setProxyPass(const QByteArray &value);
    QByteArray CusAcct() const;
    void setCusAcct(const QByteArray &value);
    QByteArray CusPass() const;
    void setCusPass(const QByteArray &value);

    // The file-upload account handed out by the bind reply.
    QByteArray FTPPass() const;
    QByteArray FtpAcct() const;
    QByteArray FTPFilePre() const;

    // Not owned; stopped on Disconnect. Set by whichever thread first asks for a UDP transport.
    TBaseUDPCmdTransfer *UDPTransfer() const { return FUDPTransfer.load(); }
    void setUDPTransfer(TBaseUDPCmdTransfer *value) { FUDPTransfer.store(value); }

    bool Binded() const { return FBinded.load(); }
    bool Logined() const { return FLogined.load(); }
    // 0, -2 login refused, -3/-4/-5 bind refused with Ret 1/2/3, -6 bind time-out (or Ret 4),
    // below -6 bind refused with a higher Ret.
    int ErrorCode() const { return FErrorCode.load(); }
    quint16 BindErrorCode() const { return FBindErrorCode.load(); }
    // True until the bind succeeds and again once the relay reports the proxy offline.
    bool ProxyBreaked() const { return FProxyBreaked.load(); }
    // The relay closed the link (or it failed) during the login or bind phase; the phase then ends
    // only by its time-outs, so a caller waiting for the bind can stop at once.
    bool PhaseLinkClosed() const { return m_phaseReadClosed.load(); }
    qint32 PhaseTimeout() const { return m_phaseTimeout.load(); }
    void setPhaseTimeout(qint32 value) { m_phaseTimeout.store(value); }

protected:
    int WaitLimitMs(quint64 now) const override;
    bool WatchSocket() const override;

private:
    QByteArray buildFrame(TBaseCloudTCPParse &message);
    QByteArray loginFrame(quint16 login);
    QByteArray bindFrame(quint16 bind);
    // Sends a login or bind frame; only its header is traced.
    bool sendPhaseFrame(const QByteArray &frame);
    void loginStep();
    void bindStep();
    void sendPendingUDP();
    // Reads what has arrived and returns the first frame of class `code`; other frames before it
    // are dropped, bytes after it stay buffered.
    std::unique_ptr<TCloudTCPCmd> readPhaseFrame(quint16 code);
    bool phaseTimedOut(quint64 now) const;
    QByteArray innerFrame(const QByteArray &cmdStr) const;

    // The connection parameters and the upload account are read by callers while the worker fills
    // the account from the bind reply.
    QByteArray readParam(const QByteArray &field) const
    {
        std::lock_guard guard(m_paramLock);
        return field;
    }
    void writeParam(QByteArray &field, const QByteArray &value)
    {
        std::lock_guard guard(m_paramLock);
        field = value;
    }

    mutable std::mutex m_paramLock; // connection parameters and upload account
    QByteArray FProxyID;
    QByteArray FProxyPass;
    QByteArray FCusAcct;
    QByteArray FCusPass;
    std::atomic<quint16> FCloudCmdID{0};
    quint16 FCloudHeartbeatID = 0;        // worker thread only
    QByteArray FCloudRecBuffer;
    QByteArray FCloudRecvString;          // worker thread only
    std::atomic<quint16> FBindErrorCode{0};
    quint16 FExpRetCmdID = 0;             // with FLock
    quint16 FExpRetCmdCode = 0;           // not used
    int FTryCount = 0;                    // worker thread only
    mutable std::mutex m_udpLock;         // FRecvUDPCmdList, FUDPCmd, FUDPCmdSendState
    std::vector<std::unique_ptr<TCloudTCPCmd>> FRecvUDPCmdList;
    std::unique_ptr<TCloudTCPCmd> FUDPCmd;
    TTCPCmdSendState FUDPCmdSendState = tssNone;
    TCloudUDPNotice m_udpNotice;          // with m_udpLock
    QByteArray FFTPPass;
    QByteArray FFTPAcct;
    QByteArray FFTPFilePre;
    std::atomic<TBaseUDPCmdTransfer *> FUDPTransfer{nullptr};
    std::atomic<bool> FBinded{false};
    std::atomic<bool> FLogined{false};
    int FNextCode = 0;                    // with m_paramLock
    std::atomic<int> FErrorCode{0};
    std::atomic<bool> FProxyBreaked{true};
    std::atomic<qint32> m_phaseTimeout{DefaultPhaseTimeout};
    quint64 m_phaseSendTick = 0;          // worker thread only
    std::atomic<bool> m_phaseReadClosed{false};
};

} // namespace kerno
