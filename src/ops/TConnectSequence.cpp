/*
 * Makes a logged-in session, either to a proxy on the LAN or through a cloud relay, and records
 * how the attempt ended as a cause, a user text and, for the cloud, a numeric code. ConnectLocal
 * and ConnectCloud build a TNetProxy, connect it, then wait for the login or the bind. They call
 * progress before each step and check for an abort between steps. While a session waits,
 * AbortAttachment registers it with the shared TConnectAbort, so abort() on another thread can
 * disconnect it. On success the caller owns the session; for any other cause the session is
 * destroyed and null is returned.
 */
#include "ops/TConnectSequence.h"

#include "common/Text.h"
#include "proxy/CloudTransferRegistration.h"
#include "proxy/TCloudMessages.h"
#include "proxy/TCloudTCPCmdTransfer.h"

#include <QHostAddress>
#include <QHostInfo>

#include <chrono>
#include <thread>

namespace kerno {

namespace {

// How often the bind wait looks at the relay transfer, which announces no state changes. The wait
// runs on the service's thread (or the command line's), never on the user-interface thread.
constexpr auto kBindPoll = std::chrono::milliseconds(10);
// Beyond the relay transfer's own phase limits, so that only a transfer that stopped working at all
// ends the wait this way.
constexpr qint64 kBindSafetyMarginMs = 2000;

} // namespace

// An IPv4 literal is returned as written. An IPv6 literal gives an empty result without a lookup.
// Any other non-empty name is looked up with QHostInfo::fromName, which blocks, and the first IPv4
// address found is returned. An empty result is how the caller sees a failure.
QByteArray TConnectSequence::ResolveServer(const QByteArray &server)
{
    const QString name = toText(server).trimmed();
    QHostAddress literal;
    if (literal.setAddress(name))
        return literal.protocol() == QAbstractSocket::IPv4Protocol ? name.toLatin1() : QByteArray();
    if (name.isEmpty())
        return {};
    const QHostInfo info = QHostInfo::fromName(name);
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString().toLatin1();
    }
    return {};
}

namespace {

// "proxy at 127.0.0.2:8900". The proxy's number is left out: the command line does not know it, and
// both programs give the same sentence for the same attempt.
QString lanPlace(const TLocalTarget &target)
{
    return QStringLiteral("proxy at %1:%2").arg(toText(target.IP)).arg(target.Port);
}

QString relayPlace(const TCloudTarget &target)
{
    return QStringLiteral("%1:%2").arg(toText(target.Server).trimmed()).arg(target.Port);
}

// Detaches the session being made from the abort when the attempt is over, whatever the outcome.
class AbortAttachment
{
public:
    // The caller supplies the attach function. The constructor registers the session with the
    // abort and the destructor registers null, so a later abort() cannot reach a session that has
    // been handed over or destroyed. With no abort, neither does anything.
    AbortAttachment(TConnectAbort *abort, TNetProxy *proxy, void (*attach)(TConnectAbort &, TNetProxy *))
        : m_abort(abort), m_attach(attach)
    {
        if (m_abort)
            m_attach(*m_abort, proxy);
    }
    ~AbortAttachment()
    {
        if (m_abort)
            m_attach(*m_abort, nullptr);
    }
    AbortAttachment(const AbortAttachment &) = delete;
    AbortAttachment &operator=(const AbortAttachment &) = delete;

private:
    TConnectAbort *m_abort;
    void (*m_attach)(TConnectAbort &, TNetProxy *);
};

} // namespace

// ---- abort -----------------------------------------------------------------------------------------

void TConnectAbort::abort()
{
    // The flag is set before the lock is taken, and attach reads it under the lock. So if attach
    // runs after this line, it disconnects the new session itself, and no abort can fall between
    // the two calls.
    m_aborted.store(true);
    std::lock_guard guard(m_lock);
    // Releases a login waiting for its answer and stops the relay transfer's phases.
    if (m_proxy)
        m_proxy->Disconnect();
}

void TConnectAbort::attach(TNetProxy *proxy)
{
    std::lock_guard guard(m_lock);
    m_proxy = proxy;
    if (m_proxy && m_aborted.load())
        m_proxy->Disconnect();
}

// ---- texts -----------------------------------------------------------------------------------------

QString connectCauseText(TConnectCause cause, const TLocalTarget &target)
{
    const QString proxy = lanPlace(target);
    switch (cause) {
    case TConnectCause::ccConnected:
        return {};
    case TConnectCause::ccNoTcpConnection:
        return QStringLiteral("The %1 does not accept a connection. Check that the proxy is on and reachable "
                              "from this computer, then connect again.")
            .arg(proxy);
    case TConnectCause::ccLoginTimeout:
        return QStringLiteral("The %1 accepted the connection but did not answer the login. Restart the proxy "
                              "or try again later.")
            .arg(proxy);
    case TConnectCause::ccLoginRefused:
        return QStringLiteral("The %1 refused the login of account %2. Check the account and its password and "
                              "connect again.")
            .arg(proxy, toText(target.Account));
    case TConnectCause::ccCancelled:
        return QStringLiteral("The connection to the %1 was given up before it was made.").arg(proxy);
    // Causes that only the cloud path produces fall here.
    default:
        return QStringLiteral("The %1 could not be connected. Connect again.").arg(proxy);
    }
}

QString connectCauseText(TConnectCause cause, const TCloudTarget &target, int bindCode)
{
    const QString relay = relayPlace(target);
    const QString account = toText(target.Acct);
    const QString proxy = toText(target.ProxyID);
    switch (cause) {
    case TConnectCause::ccConnected:
        return {};
    case TConnectCause::ccResolveFailed:
        return QStringLiteral("The cloud server name %1 does not resolve to an IPv4 address. Check the "
                              "name and the network settings of this computer.")
            .arg(toText(target.Server).trimmed());
    case TConnectCause::ccNoTcpConnection:
        return QStringLiteral("The cloud server %1 does not accept a connection. Check the server address "
                              "and port, then connect again.")
            .arg(relay);
    case TConnectCause::ccLoginTimeout:
    case TConnectCause::ccRelayLoginTimeout:
        return QStringLiteral("The cloud server %1 did not answer the login of cloud account %2. Check the "
                              "server address and port or try again later.")
            .arg(relay, account);
    case TConnectCause::ccLoginRefused:
    case TConnectCause::ccRelayLoginRefused:
        return QStringLiteral("The cloud server %1 refused the login of cloud account %2. Check the account "
                              "and its password and connect again.")
            .arg(relay, account);
    case TConnectCause::ccUnknownProxy:
        return QStringLiteral("The cloud server %1 does not know proxy %2. Check the proxy ID and connect "
                              "again.")
            .arg(relay, proxy);
    case TConnectCause::ccProxyPasswordRefused:
        return QStringLiteral("The cloud server %1 refused the password of proxy %2. Check the proxy "
                              "password and connect again.")
            .arg(relay, proxy);
    case TConnectCause::ccProxyOffline:
        // The placeholders are out of order in the text; %1 is still filled with the relay and %2
        // with the proxy.
        return QStringLiteral("Proxy %2 is offline at the cloud server %1. Check that the proxy is on and "
                              "has its internet link, then connect again.")
            .arg(relay, proxy);
    case TConnectCause::ccBindTimeout:
        return QStringLiteral("The cloud server %1 did not bind proxy %2 in time. Try again later.")
            .arg(relay, proxy);
    case TConnectCause::ccBindRefused:
        return QStringLiteral("The cloud server %1 refused to bind proxy %2 (code %3). Ask the cloud "
                              "operator what the code means.")
            .arg(relay, proxy)
            .arg(bindCode);
    case TConnectCause::ccRelayClosed:
        return QStringLiteral("The cloud server %1 closed the link before proxy %2 was bound. Try again "
                              "later.")
            .arg(relay, proxy);
    case TConnectCause::ccPasswordTooLong:
        return QStringLiteral("The %1 password is longer than the %2 bytes the cloud server takes; nothing "
                              "was sent. Check the password and connect again.")
            .arg(cloudPassFits(target.AcctPass) ? QStringLiteral("proxy") : QStringLiteral("cloud account"))
            .arg(kCloudPassSize);
    case TConnectCause::ccCancelled:
        return QStringLiteral("The connection to proxy %2 through the cloud server %1 was given up before "
                              "it was made.")
            .arg(relay, proxy);
    }
    // Reached only for a value that is not one of the listed causes.
    return {};
}

int cloudCodeOf(TConnectCause cause, int errorCode)
{
    switch (cause) {
    case TConnectCause::ccNoTcpConnection:
        return -1;
    case TConnectCause::ccRelayLoginRefused:
        return -2;
    case TConnectCause::ccUnknownProxy:
        return -3;
    case TConnectCause::ccProxyPasswordRefused:
        return -4;
    case TConnectCause::ccProxyOffline:
        return -5;
    case TConnectCause::ccBindTimeout:
        return -6;
    case TConnectCause::ccBindRefused:
        // A bind refusal passes the relay's own error code through; every cause not listed here,
        // relay login timeout included, gives 0.
        return errorCode;
    default:
        return 0;
    }
}

// ---- the sequence ----------------------------------------------------------------------------------

std::unique_ptr<TNetProxy> TConnectSequence::ConnectLocal(const TLocalTarget &target, TConnectOutcome &outcome,
                                                          const Progress &progress) const
{
    // The outcome is reset first, so nothing from an earlier attempt stays in fields this attempt
    // does not set.
    outcome = {};
    outcome.address = target.IP;
    auto finish = [&](TConnectCause cause) {
        outcome.cause = cause;
        outcome.text = connectCauseText(cause, target);
    };
    if (aborted()) {
        finish(TConnectCause::ccCancelled);
        return nullptr;
    }
    auto proxy = std::make_unique<TNetProxy>();
    proxy->setConnectType(pctLocal);
    proxy->setProxyIP(target.IP);
    proxy->setProxyPort(target.Port);
    proxy->setMFG_SN(target.MFG_SN);
    proxy->setBD_RM_MS_Nbr(target.BD_RM_MS_Nbr);
    proxy->setAccount(target.Account);
    proxy->setPassword(target.Password);
    proxy->setConnectTimeout(m_limits.tcpConnectMs);

    if (progress)
        progress(TConnectStep::csConnecting);
    if (!proxy->Connect()) {
        // abort() disconnects a pending connect, so a failure after an abort counts as a cancel
        // and not as an unreachable proxy.
        finish(aborted() ? TConnectCause::ccCancelled : TConnectCause::ccNoTcpConnection);
        return nullptr;
    }
    TLoginOutcome login = TLoginOutcome::loNotConnected;
    {
        AbortAttachment attachment(m_abort, proxy.get(),
                                   [](TConnectAbort &a, TNetProxy *p) { a.attach(p); });
        if (progress)
            progress(TConnectStep::csLoggingIn);
        // Blocks for up to loginMs. The attachment scope ends right after this call, so the abort
        // is detached before the outcome is read.
        login = proxy->LoginOutcome(m_limits.loginMs);
    }
    // An abort during the login overrides whatever the login reported, even an accepted one, and
    // the session is dropped.
    if (aborted()) {
        finish(TConnectCause::ccCancelled);
        return nullptr;
    }
    switch (login) {
    case TLoginOutcome::loAccepted:
        finish(TConnectCause::ccConnected);
        return proxy;
    case TLoginOutcome::loRefused:
        finish(TConnectCause::ccLoginRefused);
        return nullptr;
    case TLoginOutcome::loNoAnswer:
    case TLoginOutcome::loNotConnected:
        // Connected, then nothing: a dropped link before the login counts as no answer too.
        finish(TConnectCause::ccLoginTimeout);
        return nullptr;
    }
    return nullptr;
}

std::unique_ptr<TNetProxy> TConnectSequence::ConnectCloud(const TCloudTarget &target, TConnectOutcome &outcome,
                                                          const Progress &progress) const
{
    outcome = {};
    int errorCode = 0;
    auto finish = [&](TConnectCause cause) {
        outcome.cause = cause;
        outcome.cloudCode = cloudCodeOf(cause, errorCode);
        // The code in the text is shifted from the relay's code: an errorCode of -7 shows as 5.
        // cloudCode keeps the raw -7.
        outcome.text = connectCauseText(cause, target, cause == TConnectCause::ccBindRefused ? -errorCode - 2 : 0);
    };
    if (aborted()) {
        finish(TConnectCause::ccCancelled);
        return nullptr;
    }
    // Cut to its field, a password could only be refused as a wrong one (a remembered one may be
    // longer than the connect dialog lets through).
    if (!cloudPassFits(target.AcctPass) || !cloudPassFits(target.ProxyPass)) {
        finish(TConnectCause::ccPasswordTooLong);
        return nullptr;
    }
    if (progress)
        progress(TConnectStep::csResolving);
    const QByteArray address = ResolveServer(target.Server);
    if (address.isEmpty()) {
        finish(aborted() ? TConnectCause::ccCancelled : TConnectCause::ccResolveFailed);
        return nullptr;
    }
    // The resolved address is recorded even when a later step fails, so the outcome names what was
    // tried.
    outcome.address = address;
    if (aborted()) {
        finish(TConnectCause::ccCancelled);
        return nullptr;
    }
    // The relay transfer plugs into the session at run time; a program that has not done so yet
    // gets the standard one.
    if (!TNetProxy::cloudTransferAvailable())
        registerCloudTransfer();

    auto proxy = std::make_unique<TNetProxy>();
    proxy->setConnectType(pctCloud);
    proxy->setCloudServer(address);
    proxy->setCloudPort(target.Port);
    proxy->setCloudAcct(target.Acct);
    proxy->setCloudAcctPass(target.AcctPass);
    proxy->setCloudProxyID(target.ProxyID);
    proxy->setCloudProxyPass(target.ProxyPass);
    proxy->setConnectTimeout(m_limits.tcpConnectMs);

    if (progress)
        progress(TConnectStep::csConnecting);
    if (!proxy->Connect()) {
        finish(aborted() ? TConnectCause::ccCancelled : TConnectCause::ccNoTcpConnection);
        return nullptr;
    }
    TConnectCause cause = TConnectCause::ccCancelled;
    {
        AbortAttachment attachment(m_abort, proxy.get(),
                                   [](TConnectAbort &a, TNetProxy *p) { a.attach(p); });
        // errorCode is filled only when the relay reports a bind failure; otherwise it stays 0.
        cause = waitForBind(*proxy, progress, errorCode);
    }
    // As with the local login, an abort seen after the wait overrides any cause, success included.
    if (aborted())
        cause = TConnectCause::ccCancelled;
    finish(cause);
    if (cause != TConnectCause::ccConnected)
        return nullptr;
    return proxy;
}

TConnectCause TConnectSequence::waitForBind(TNetProxy &proxy, const Progress &progress, int &errorCode) const
{
    // A session whose transfer is not the relay kind cannot bind, so this counts as the relay
    // closing.
    auto *relay = dynamic_cast<TCloudTCPCmdTransfer *>(proxy.Transfer());
    if (!relay)
        return TConnectCause::ccRelayClosed;
    if (progress)
        progress(TConnectStep::csLoggingIn);
    const qint64 limitMs = m_limits.bindMs > 0
                               ? m_limits.bindMs
                               : 2LL * TCloudTCPCmdTransfer::PhaseTries * relay->PhaseTimeout() + kBindSafetyMarginMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool binding = false;
    // The bind may be over before the first look: its notice still comes, in its place.
    auto enterBinding = [&] {
        if (!binding && progress)
            progress(TConnectStep::csBinding);
        binding = true;
    };
    for (;;) {
        if (aborted())
            return TConnectCause::ccCancelled;
        // Read before the state: the transfer records a refusal before it sees the link close, so
        // a closed link with no final state here is the relay closing without an answer.
        const bool closed = !relay->Connected() || relay->PhaseLinkClosed();
        // Success is checked first, so a bind that finished before the link dropped still counts
        // as connected.
        if (relay->Binded()) {
            enterBinding();
            return TConnectCause::ccConnected;
        }
        const TTCPCmdTransferState state = relay->State();
        switch (state) {
        case ttsLoginFail:
            return TConnectCause::ccRelayLoginRefused;
        case ttsLoginTimeout:
            return TConnectCause::ccRelayLoginTimeout;
        case ttsBindFail:
            enterBinding();
            errorCode = relay->ErrorCode();
            switch (errorCode) {
            // These four codes map to their own causes, and cloudCodeOf maps those causes back to
            // the same numbers, so cloudCode equals the relay's code for them.
            case -3:
                return TConnectCause::ccUnknownProxy;
            case -4:
                return TConnectCause::ccProxyPasswordRefused;
            case -5:
                return TConnectCause::ccProxyOffline;
            case -6:
                return TConnectCause::ccBindTimeout;
            default:
                return TConnectCause::ccBindRefused;
            }
        case ttsBindTimeout:
            enterBinding();
            return TConnectCause::ccBindTimeout;
        case ttsNetBreak:
        case ttsDisconnect:
            return TConnectCause::ccRelayClosed;
        // These states only mark progress; the loop keeps polling until a final state, a closed
        // link or the deadline.
        case ttsLogined:
        case ttsBinding:
            enterBinding();
            break;
        default:
            break;
        }
        // The link was closed before this pass and no final state was found, so the relay hung up
        // without an answer.
        if (closed)
            return TConnectCause::ccRelayClosed;
        if (std::chrono::steady_clock::now() >= deadline)
            return binding ? TConnectCause::ccBindTimeout : TConnectCause::ccRelayLoginTimeout;
        std::this_thread::sleep_for(kBindPoll);
    }
}

} // namespace kerno
