#include "cli/CmdLanSession.h"

#include "cli/CliCommand.h"
#include "cli/CliContext.h"
#include "common/Address.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpQueryMessages.h"
#include "protocol/TcpRegistration.h"
#include "proxy/TNetProxy.h"

#include <QRegularExpression>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace kerno::cli {

namespace {

constexpr quint16 kDefaultProxyPort = 8900;
// The proxy answers each reply of a listing within the command's time-out; this only bounds a
// stalled queue.
constexpr int kListingWaitMs = 15000;

void registerMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterTCPParseClasses(ParseManager()); });
}

// Reads a line from the terminal with echo off. Empty optional when stdin is not a terminal.
std::optional<QByteArray> promptPassword()
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    termios saved{};
    const bool haveTerm = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (haveTerm)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    QByteArray password = toBytes(QString::fromLocal8Bit(line.data(), qsizetype(line.size())));
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

bool isDeviceNumber(const QString &aText)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{10}$"));
    return digits.match(aText).hasMatch();
}

} // namespace

LanSession::LanSession() = default;
LanSession::~LanSession() = default;

int LanSession::open(CliContext &aContext)
{
    const ConnectionOptions &c = aContext.options().connection;
    if (!c.cloud.isEmpty() || !c.cloudAccount.isEmpty() || !c.proxyId.isEmpty())
        return aContext.fail(ExitConnect, QStringLiteral("Cloud links are not available in this build yet."));
    if (c.proxy.isEmpty())
        return aContext.usageError(QStringLiteral("kerno %1 needs --proxy HOST[:PORT].").arg(aContext.command().name()));
    if (c.account.isEmpty())
        return aContext.usageError(QStringLiteral("kerno %1 needs --account NAME.").arg(aContext.command().name()));

    QString host = c.proxy;
    quint16 port = kDefaultProxyPort;
    if (const qsizetype colon = host.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        bool ok = false;
        const uint value = host.mid(colon + 1).toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            return aContext.usageError(QStringLiteral("The port in --proxy %1 is not a number from 1 to 65535.").arg(c.proxy));
        port = quint16(value);
        host = host.left(colon);
    }
    if (!isValidIPv4(host))
        return aContext.usageError(QStringLiteral("The address in --proxy %1 is not an IPv4 address.").arg(c.proxy));

    QByteArray password;
    if (qEnvironmentVariableIsSet("KERNO_PASSWORD")) {
        password = qgetenv("KERNO_PASSWORD");
    } else if (auto typed = promptPassword()) {
        password = *typed;
    } else {
        return aContext.usageError(
            QStringLiteral("No password: set KERNO_PASSWORD or run kerno on a terminal to be asked for it."));
    }

    registerMessages();
    m_proxy = std::make_unique<TNetProxy>();
    m_proxy->setConnectType(pctLocal);
    m_proxy->setProxyIP(toBytes(host.remove(QLatin1Char(' '))));
    m_proxy->setProxyPort(port);
    m_proxy->setAccount(toBytes(c.account));
    m_proxy->setPassword(password);
    password.fill('\0');
    if (!m_proxy->Connect()) {
        return aContext.fail(ExitConnect, QStringLiteral("Cannot connect to the proxy at %1:%2.").arg(host).arg(port));
    }
    if (!m_proxy->Login()) {
        return aContext.fail(ExitConnect,
                             QStringLiteral("The proxy at %1:%2 refused the login of account %3.").arg(host).arg(port).arg(c.account));
    }
    return ExitDone;
}

std::optional<std::vector<const TDevice *>> LanSession::listDevices(bool aCache)
{
    std::vector<std::unique_ptr<TDevice>> &target = aCache ? m_cache : m_scan;
    bool &done = aCache ? m_cacheRead : m_scanned;
    if (!done) {
        target.clear();
        TCmdMessageQueue queue;
        if (aCache)
            m_proxy->R8012_GetCache(&queue, 1);
        else
            m_proxy->R8012_Scan(&queue, 1);
        bool completed = false;
        while (auto message = queue.waitMessage(kListingWaitMs)) {
            const TTCPCmd *reply = message->retCmd.get();
            // An empty frame only ends the stream; a final frame with a body still carries a device.
            if (reply && reply->Parse() && !reply->CmdData().isEmpty()) {
                const TBaseParse *parse = reply->Parse();
                if (parse->parseClass() == parseClassOf<TParse_TCP_R8012_R>()) {
                    target.push_back(static_cast<const TParse_TCP_R8012_R *>(parse)->ToDevice());
                } else if (parse->parseClass() == parseClassOf<TParse_TCP_R8012_Get_Cache_R>()) {
                    for (const auto &info : static_cast<const TParse_TCP_R8012_Get_Cache_R *>(parse)->DeviceList())
                        target.push_back(info->ToDevice());
                }
            }
            if (message->completion) {
                completed = reply != nullptr;
                break;
            }
        }
        if (!completed) {
            m_proxy->CancelCurrentCmd();
            return std::nullopt;
        }
        done = true;
    }
    std::vector<const TDevice *> list;
    list.reserve(target.size());
    for (const auto &device : target)
        list.push_back(device.get());
    return list;
}

const TDevice *LanSession::find(const std::vector<std::unique_ptr<TDevice>> &aList, const QString &aText) const
{
    const QByteArray key = toBytes(aText);
    const bool number = isDeviceNumber(aText);
    const bool address = !number && isValidIPv4(aText);
    for (const auto &device : aList) {
        if (number ? device->BD_RM_MSStr() == key
                   : address ? normalizeIPv4(device->IP_Addr()) == normalizeIPv4(key) : device->MFG_SN() == key)
            return device.get();
    }
    return nullptr;
}

std::unique_ptr<TDevice> LanSession::resolve(const QString &aText)
{
    if (listDevices(true))
        if (const TDevice *found = find(m_cache, aText))
            return found->Clone();
    if (listDevices(false))
        if (const TDevice *found = find(m_scan, aText))
            return found->Clone();
    return nullptr;
}

QString LanSession::describe(const TDevice &aDevice)
{
    return QStringLiteral("%1 (SN %2)").arg(toText(aDevice.BD_RM_MSDisp()), toText(aDevice.MFG_SN()));
}

std::unique_ptr<TDevice> openAndResolve(CliContext &aContext, LanSession &aSession, const QString &aDevice, int &aCode)
{
    aCode = aSession.open(aContext);
    if (aCode != ExitDone)
        return nullptr;
    auto device = aSession.resolve(aDevice);
    if (!device)
        aCode = aContext.fail(ExitFailed, QStringLiteral("No device %1 was found on the proxy.").arg(aDevice));
    return device;
}

} // namespace kerno::cli
