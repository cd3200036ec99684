#pragma once

// A simulated site and a transfer logged in to it over 127.0.0.1, with the small steps every link
// test repeats: build a request around a message, send it and wait, run a stream to its end, wait
// for an unasked report.

#include "protocol/TBaseParse.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TLocalTCPCmdTransfer.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpQueryMessages.h"
#include "protocol/TcpRegistration.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <QDeadlineTimer>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

namespace kerno::linktest {

inline const QByteArray kAccount = "installer";
inline const QByteArray kPassword = "link-test-pw";

inline void registerParseClassesOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterTCPParseClasses(ParseManager()); });
}

// What a stream of replies left behind: the data replies and the closing notice.
struct StreamResult
{
    std::vector<std::unique_ptr<TTCPCmd>> replies; // every notice that carried a reply, in order
    std::unique_ptr<TTCPCmd> request;              // handed back by the completion notice
    bool completed = false;                        // a completion notice came
    bool ended = false;                            // ... and it carried a reply (no time-out)

    // Replies with a body: the closing frame of a stream may be empty.
    int dataCount() const
    {
        int n = 0;
        for (const auto &r : replies)
            n += r->CmdData().isEmpty() ? 0 : 1;
        return n;
    }
    template <class R>
    std::vector<R *> parses() const
    {
        std::vector<R *> out;
        for (const auto &r : replies) {
            if (auto *p = dynamic_cast<R *>(r->Parse()); p && !r->CmdData().isEmpty())
                out.push_back(p);
        }
        return out;
    }
};

class Link
{
public:
    explicit Link(sim::SimConfig config = {}, int deviceCount = 24, quint32 seed = 11)
        : sim(withTestDefaults(std::move(config)), sim::SimSiteGenerator::generate(deviceCount, seed))
    {
        registerParseClassesOnce();
    }
    ~Link() { transfer.Disconnect(); }

    static sim::SimConfig withTestDefaults(sim::SimConfig config)
    {
        config.port = 0;
        config.account = kAccount;
        config.password = kPassword;
        return config;
    }

    bool start() { return bool(sim.start()); }
    bool connect()
    {
        transfer.setDestIP("127.0.0.1");
        transfer.setDestPort(sim.port());
        return transfer.Connect();
    }
    // The login reply's verdict; false also when no reply came.
    bool login(const QByteArray &password = kPassword)
    {
        auto cmd = command(0x02, packLoginBody(QStringLiteral("link-test"), QString::fromLatin1(kAccount),
                                               QString::fromLatin1(password)));
        TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
        auto *parse = reply ? dynamic_cast<TParse_TCP_Login_R *>(reply->Parse()) : nullptr;
        return parse && parse->Succ();
    }
    bool up() { return start() && connect() && login(); }

    std::unique_ptr<TTCPCmd> command(quint8 sub, const QByteArray &body, qint32 mode = 1,
                                     qint32 timeout = 5000)
    {
        auto cmd = std::make_unique<TTCPCmd>();
        cmd->setCmdCode(0x02);
        cmd->setSubCode(sub);
        cmd->setCmdID(transfer.NextCmdID());
        cmd->setCmdData(body);
        cmd->setWantReturn(true);
        cmd->setTimeOut(timeout);
        cmd->setMultiReturn(mode);
        return cmd;
    }
    std::unique_ptr<TTCPCmd> command(quint8 sub, TBaseParse &request, qint32 mode = 1,
                                     qint32 timeout = 5000)
    {
        request.DoPacking();
        return command(sub, request.CmdData(), mode, timeout);
    }

    // Sends synchronously for one reply; the request is kept so that the reply outlives the call.
    TTCPCmd *ask(quint8 sub, TBaseParse &request, qint32 timeout = 5000)
    {
        m_kept.push_back(command(sub, request, 1, timeout));
        return transfer.SyncSendCmd(*m_kept.back());
    }
    template <class R>
    R *askFor(quint8 sub, TBaseParse &request, qint32 timeout = 5000)
    {
        TTCPCmd *reply = ask(sub, request, timeout);
        return reply ? dynamic_cast<R *>(reply->Parse()) : nullptr;
    }

    // Sends asynchronously and collects the notices until the completion notice, or until
    // nothing has come for waitMs.
    StreamResult stream(std::unique_ptr<TTCPCmd> cmd, int waitMs = 10000)
    {
        StreamResult result;
        cmd->setMsgHandle(&queue);
        cmd->setMsgID(1025);
        if (!transfer.AsyncSendCmd(std::move(cmd)))
            return result;
        for (;;) {
            auto message = queue.waitMessage(waitMs);
            if (!message)
                return result;
            const bool carriesReply = message->retCmd != nullptr;
            if (carriesReply)
                result.replies.push_back(std::move(message->retCmd));
            if (message->completion) {
                result.completed = true;
                result.ended = carriesReply;
                result.request = std::move(message->cmd);
                return result;
            }
        }
    }
    StreamResult stream(quint8 sub, TBaseParse &request, qint32 mode = -1, qint32 timeout = 5000)
    {
        return stream(command(sub, request, mode, timeout));
    }

    // The oldest unasked frame with this code (a relayed report's inner code), waiting for it.
    std::unique_ptr<TTCPCmd> waitUnasked(const QByteArray &code, int waitMs = 3000)
    {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            if (auto cmd = transfer.PickSPProxyCmd(code))
                return cmd;
            if (deadline.hasExpired())
                return nullptr;
            QThread::msleep(5);
        }
    }

    // A device in a room (not the proxy), so that reboots and programming are allowed.
    sim::SimDevice roomDevice(int skip = 0) const
    {
        const sim::SimSite site = sim.site();
        for (const sim::SimDevice &d : site.devices()) {
            if (d.serial != site.proxySerial && sim::SimDevice::kindFromNumber(d.number) == "IM"
                && skip-- == 0)
                return d;
        }
        return {};
    }
    int onlineCount() const
    {
        int n = 0;
        const sim::SimSite site = sim.site();
        for (const sim::SimDevice &d : site.devices())
            n += d.online ? 1 : 0;
        return n;
    }

    sim::SimHost sim;
    TCmdMessageQueue queue; // outlives the transfer: notices may still come while it stops
    TLocalTCPCmdTransfer transfer;

private:
    std::vector<std::unique_ptr<TTCPCmd>> m_kept;
};

} // namespace kerno::linktest
