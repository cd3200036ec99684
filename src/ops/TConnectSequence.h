#pragma once

#include "proxy/TNetProxy.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace kerno {

// Why a connection attempt ended. One table (connectCauseText) gives each cause its sentence, shared
// by `kerno` and the application; the application shows the design's own message where one exists
// (designConnectText) and the cause sentence as the detail.
enum class TConnectCause {
    ccConnected,
    ccNoTcpConnection,     // the proxy's (or relay's) port did not accept a connection
    ccLoginTimeout,        // connected, but the proxy did not answer the login
    ccLoginRefused,        // the proxy answered the login with a refusal (account or password)
    ccResolveFailed,       // the cloud server's name did not resolve to an IPv4 address
    ccRelayLoginRefused,   // relay: cloud account or password refused        (design code -2)
    ccRelayLoginTimeout,   // relay: no answer to the account login
    ccUnknownProxy,        // relay: no such proxy                           (design code -3)
    ccProxyPasswordRefused,// relay: wrong proxy password                    (design code -4)
    ccProxyOffline,        // relay: the proxy is offline                    (design code -5)
    ccBindTimeout,         // relay: no answer to the bind                   (design code -6)
    ccBindRefused,         // relay: another refusal of the bind (code given)
    ccRelayClosed,         // relay closed the link before the bind completed
    ccPasswordTooLong,     // relay: a password longer than its 16-byte field; nothing was sent
    ccCancelled,           // torn down while connecting
};

// Progress notices of a running attempt, in this order as they apply.
enum class TConnectStep { csResolving, csConnecting, csLoggingIn, csBinding };

// One set of time limits for the application and the command line.
struct TConnectLimits
{
    int tcpConnectMs = 3000;  // TCP connect to the proxy or relay
    int loginMs = 5000;       // LAN login reply (the session's command time-out)
    int bindMs = 0;           // relay login + bind; 0: the relay transfer's own phase limits
};

struct TLocalTarget
{
    QByteArray IP;
    quint16 Port = 8900;
    QByteArray MFG_SN;        // may be empty (address typed by hand, command line)
    QByteArray BD_RM_MS_Nbr;  // may be empty
    QByteArray Account;
    QByteArray Password;
};

struct TCloudTarget
{
    QByteArray Server;        // as typed (a name or an address); resolved by the sequence
    quint16 Port = 8860;
    QByteArray Acct;
    QByteArray AcctPass;
    QByteArray ProxyID;
    QByteArray ProxyPass;
};

struct TConnectOutcome
{
    TConnectCause cause = TConnectCause::ccCancelled;
    // The cause sentence (connectCauseText) for this attempt; empty on success.
    QString text;
    // The design's cloud failure code (-1 .. -6, 0 when none) for the application's message table.
    int cloudCode = 0;
    // The resolved relay address (cloud) or the proxy address (LAN).
    QByteArray address;
    bool ok() const { return cause == TConnectCause::ccConnected; }
};

// Ends a running attempt early from another thread (teardown): the attempt stops at its next step,
// a login or bind under way is released at once, and the outcome is ccCancelled. One per attempt.
class TConnectAbort
{
public:
    // Any thread; idempotent.
    void abort();
    bool aborted() const { return m_aborted.load(); }

private:
    friend class TConnectSequence;
    // The session being made (connected, not yet handed out); null when none. Disconnected at once
    // when the attempt is already aborted.
    void attach(TNetProxy *proxy);

    mutable std::mutex m_lock; // m_proxy and the disconnect made through it
    TNetProxy *m_proxy = nullptr;
    std::atomic<bool> m_aborted{false};
};

// Makes a LAN or cloud session: TCP connect, then login (LAN) or relay login and bind (cloud), each
// within TConnectLimits, telling apart every cause above. Blocks the calling thread: the command line
// calls it directly, the application only through TSessionService (on the service's thread).
// No global state: the session is returned, never published elsewhere.
class TConnectSequence
{
public:
    using Progress = std::function<void(TConnectStep)>;

    explicit TConnectSequence(TConnectLimits limits = {}) : m_limits(limits) {}

    // The first IPv4 address of a cloud server as typed (a name or an address); empty when it does
    // not resolve. Blocks on the name lookup.
    static QByteArray ResolveServer(const QByteArray &server);

    // Lets abort end the attempts of this sequence (not owned; must outlive them). Optional.
    void setAbort(TConnectAbort *abort) { m_abort = abort; }
    const TConnectLimits &limits() const { return m_limits; }

    // On success the connected (and logged-in or bound) session; null otherwise. outcome is filled
    // either way.
    std::unique_ptr<TNetProxy> ConnectLocal(const TLocalTarget &target, TConnectOutcome &outcome,
                                            const Progress &progress = {}) const;
    std::unique_ptr<TNetProxy> ConnectCloud(const TCloudTarget &target, TConnectOutcome &outcome,
                                            const Progress &progress = {}) const;

private:
    bool aborted() const { return m_abort && m_abort->aborted(); }
    // Waits for the relay transfer's final state (bound, or a failure). errorCode receives the
    // relay's code of a refused bind.
    TConnectCause waitForBind(TNetProxy &proxy, const Progress &progress, int &errorCode) const;

    TConnectLimits m_limits;
    TConnectAbort *m_abort = nullptr;
};

// The cause sentence, with what to do next ("Check the password of account admin and connect
// again."). target names the proxy or relay and account in the sentence.
QString connectCauseText(TConnectCause cause, const TLocalTarget &target);
QString connectCauseText(TConnectCause cause, const TCloudTarget &target, int bindCode = 0);
// The design's cloud failure code of a cause (-1 .. -6; 0 when the design has none). ccBindRefused
// keeps the relay's own code (errorCode, below -6).
int cloudCodeOf(TConnectCause cause, int errorCode = 0);

} // namespace kerno
