// UDP commands through the cloud tunnel: the tool's relay transfer, kerno-sim's relay and its
// simulated devices on UDP, all on loopback. Queries, downloads with digest checks, several
// transfers sharing the relay's one-frame slot, devices that stay silent, answers that match no
// request, and which transport the UDP transfer list hands out.
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TUDPCmdTransfer.h"
#include "protocol/TUDPCmdTransferManager.h"
#include "protocol/TcpRegistration.h"
#include "protocol/UdpDatagramSocket.h"
#include "proxy/CloudUDPLink.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TCloudUDPCmdTransfer.h"
#include "proxy/TNetProxy.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/relay/SimRelay.h"
#include "sim/udp/SimUdpSite.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloader.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace kerno;
using namespace kerno::sim;

namespace {

const QByteArray kCusAcct = "tunnel-installer";
const QByteArray kCusPass = "tunnel-cus-pw";
const QByteArray kProxyID = "TUNNEL-PROXY";
const QByteArray kProxyPass = "tunnel-proxy-pw";

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

QByteArray md5(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Md5);
}

void registerCloudFactory()
{
    TCloudTransferFactory factory;
    factory.create = [](const TNetProxy &aProxy) -> std::unique_ptr<TTCPCmdTransfer> {
        auto transfer = std::make_unique<TCloudTCPCmdTransfer>();
        transfer->setDestIP(aProxy.CloudServer());
        transfer->setDestPort(aProxy.CloudPort());
        transfer->setCusAcct(aProxy.CloudAcct());
        transfer->setCusPass(aProxy.CloudAcctPass());
        transfer->setProxyID(aProxy.CloudProxyID());
        transfer->setProxyPass(aProxy.CloudProxyPass());
        return transfer;
    };
    factory.proxyBreaked = [](const TTCPCmdTransfer &aTransfer) {
        const auto *cloud = dynamic_cast<const TCloudTCPCmdTransfer *>(&aTransfer);
        return cloud && cloud->ProxyBreaked();
    };
    TNetProxy::setCloudTransferFactory(std::move(factory));
}

// A resource query (0x31 0x05: marker, ResID) as a bare command.
std::unique_ptr<TUDPCmd> queryCmd(quint16 id, int resID, bool wantReturn, qint32 timeOut = 2000)
{
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->setCmdCode(0x31);
    cmd->setSubCode(0x05);
    cmd->setCmdID(id);
    QByteArray body(1, char(0x01));
    body.append(char(resID >> 8));
    body.append(char(resID & 0xFF));
    cmd->setCmdData(body);
    cmd->setWantReturn(wantReturn);
    cmd->setTimeOut(timeOut);
    return cmd;
}

// CheckSynCmdReturn forgets a command once it reports an outcome, so it must be asked once per turn
// (the QTRY macros ask once more after their loop).
TCmdStatus outcomeOf(TBaseUDPCmdTransfer &t, TUDPCmd &cmd, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const TCmdStatus status = t.CheckSynCmdReturn(cmd);
        if (status != csRetWait || timer.elapsed() > timeoutMs)
            return status;
        QTest::qWait(5);
    }
}

quint16 freeUdpPort()
{
    UdpDatagramSocket probe;
    if (!probe.bind(0x7F000001, 0, true))
        return 0;
    return probe.localPort();
}

} // namespace

class TstCloudUdp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimHost> m_sim;
    std::unique_ptr<SimRelay> m_relay;
    std::unique_ptr<SimUdpSite> m_udp;
    std::unique_ptr<TNetProxy> m_proxy;
    std::unique_ptr<TUDPCmdTransferManager> m_manager;

    QByteArray serialAt(int index) const { return m_udp->serials().at(size_t(index)); }
    QByteArray ipAt(int index) const { return m_udp->addressOf(serialAt(index)); }
    TCloudTCPCmdTransfer *cloud() const { return dynamic_cast<TCloudTCPCmdTransfer *>(m_proxy->Transfer()); }

    TBaseUDPCmdTransfer *tunnel() { return m_manager->GetTransfer(TUDPCmdTransfer::DefaultPort); }

    void setUpTransceiver(TFileTransceiver &t, int finalMs = 2000)
    {
        t.Open(tunnel());
        t.setRemotePort(m_udp->port());
        t.setReplyTimeOut(1000);
        t.setFinalTimeOut(finalMs);
    }

    std::optional<QByteArray> deviceFile(const QByteArray &serial, const QString &path) const
    {
        const auto d = m_sim->device(serial);
        if (!d)
            return std::nullopt;
        const SimFileEntry *e = d->files.find(path);
        if (!e || e->isDir)
            return std::nullopt;
        return e->content;
    }

    static bool download(TFileTransceiver &t, const QByteArray &ip, int resID, const QByteArray &data,
                         const QByteArray &name, const QByteArray &dir = {})
    {
        TResDownloader d;
        d.setTransceiver(&t);
        d.setIP(ip);
        d.setResID(quint16(resID));
        d.setFileName(name);
        d.setDirName(dir);
        d.LoadResString(data);
        while (d.DownloadProcess()) {
        }
        return d.Finished();
    }

private slots:
    void initTestCase()
    {
        RegisterFTParseClasses(ParseManager());
        RegisterTCPParseClasses(ParseManager());
        registerCloudFactory();
    }

    void init()
    {
        SimConfig cfg;
        cfg.port = 0;
        m_sim = std::make_unique<SimHost>(cfg, SimSiteGenerator::generate(8, 5));
        auto started = m_sim->start();
        QVERIFY(started.ok());

        SimRelayConfig rc;
        rc.port = 0;
        rc.udp = true;
        rc.accounts[kCusAcct] = kCusPass;
        rc.proxies[kProxyID] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.1"), started.value()};
        m_relay = std::make_unique<SimRelay>(rc);
        QVERIFY(m_relay->start().ok());
        QVERIFY(m_relay->udpPort() != 0);

        SimUdpConfig uc;
        uc.port = 0;
        uc.toolPort = m_relay->udpPort(); // the devices answer the relay, which plays the proxy
        uc.firstAddress = "127.0.0.40";
        m_udp = std::make_unique<SimUdpSite>(*m_sim, uc);
        auto udp = m_udp->start();
        QVERIFY2(udp.ok(), qPrintable(udp.error()));
        m_relay->setProxyUdpPort(kProxyID, m_udp->port());

        m_proxy = std::make_unique<TNetProxy>();
        m_proxy->setConnectType(pctCloud);
        m_proxy->setCloudServer("127.0.0.1");
        m_proxy->setCloudPort(m_relay->port());
        m_proxy->setCloudAcct(kCusAcct);
        m_proxy->setCloudAcctPass(kCusPass);
        m_proxy->setCloudProxyID(kProxyID);
        m_proxy->setCloudProxyPass(kProxyPass);
        QVERIFY2(m_proxy->Connect(), qPrintable(m_proxy->connectError()));
        QTRY_VERIFY_WITH_TIMEOUT(cloud() && cloud()->Binded(), 5000);

        m_manager = std::make_unique<TUDPCmdTransferManager>();
        m_manager->setLocalAddress("127.0.0.1");
        TNetProxy *proxy = m_proxy.get();
        installCloudUDPLink(*m_manager, [this, proxy]() -> TNetProxy * { return m_proxy ? proxy : nullptr; });
    }

    void cleanup()
    {
        if (m_manager)
            m_manager->Clear();
        m_manager.reset();
        m_proxy.reset();
        m_udp.reset();
        m_relay.reset();
        m_sim.reset();
    }

    // The cloud proxy gets the one tunnel, riding on its relay transfer; Clear lets both go.
    void managerHandsOutTunnel()
    {
        TBaseUDPCmdTransfer *first = tunnel();
        auto *tunnelled = dynamic_cast<TCloudUDPCmdTransfer *>(first);
        QVERIFY(tunnelled);
        QVERIFY(tunnelled->Running());
        QCOMPARE(tunnelled->CloudTCPCmdTransfer(), cloud());
        QCOMPARE(cloud()->UDPTransfer(), first);
        // Every port asks for the same tunnel: there is no local socket behind it.
        QCOMPARE(m_manager->GetTransfer(25010), first);
        QCOMPARE(m_manager->count(), 1);

        m_manager->Clear();
        QCOMPARE(m_manager->count(), 0);
        QVERIFY(!cloud()->UDPTransfer());
    }

    // A LAN proxy, or none at all, gets a real UDP socket on the asked port.
    void managerHandsOutLanTransport()
    {
        m_proxy->Disconnect();
        m_proxy->setConnectType(pctLocal);
        const quint16 port = freeUdpPort();
        QVERIFY(port != 0);
        auto *lan = dynamic_cast<TUDPCmdTransfer *>(m_manager->GetTransfer(port));
        QVERIFY(lan);
        QCOMPARE(lan->LocalPort(), int(port));
        m_manager->Clear();

        m_proxy.reset();
        QVERIFY(dynamic_cast<TUDPCmdTransfer *>(m_manager->GetTransfer(port)));
        m_manager->removeAll();
    }

    // The relay link's Disconnect stops the tunnel; a send then fails at once instead of touching
    // a connection that is going away.
    void disconnectStopsTunnel()
    {
        TBaseUDPCmdTransfer *t = tunnel();
        QVERIFY(t && t->Running());
        m_proxy->Disconnect();
        QVERIFY(!t->Running());
        // A minute's time-out: failing at once stands out even on a starved machine.
        auto cmd = queryCmd(41, 8001, true, 60000);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!t->SendCmd(0xF1, *cmd, m_udp->port(), ipAt(0)));
        QVERIFY(timer.elapsed() < 5000);
    }

    // A query goes through the relay to the device and its answer comes back parsed.
    void resourceQuery()
    {
        TFileTransceiver t;
        setUpTransceiver(t);
        QByteArray digest;
        QDateTime when;
        QCOMPARE(t.QueryRes(ipAt(1), 8003, digest, when), quint8(1)); // held: no
        // The relay counts a frame after writing it, so the answer may be here before the count.
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->stats().udpForwarded >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->stats().udpReturned >= 1, 10000);
    }

    void downloadWithDigest_data()
    {
        QTest::addColumn<int>("resID");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("dir");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("one byte") << 8001 << QByteArray("R8001") << QByteArray() << QStringLiteral("/res/8001/R8001") << 1;
        QTest::newRow("several blocks") << 8100 << QByteArray("custom.zip") << QByteArray()
                                        << QStringLiteral("/res/8100/custom.zip") << 7321;
        QTest::newRow("named file") << 8888 << QByteArray("notes.txt") << QByteArray("/data")
                                    << QStringLiteral("/data/notes.txt") << 2000;
    }

    // A file pushed block by block through the tunnel arrives whole, and the device's digest of it
    // (asked through the tunnel as well) is the file's.
    void downloadWithDigest()
    {
        QFETCH(int, resID);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, dir);
        QFETCH(QString, path);
        QFETCH(int, size);
        TFileTransceiver t;
        setUpTransceiver(t);
        const QByteArray data = randomBytes(size, quint32(resID + size));
        QVERIFY(download(t, ipAt(2), resID, data, name, dir));
        QCOMPARE(deviceFile(serialAt(2), path), std::optional<QByteArray>(data));
        QCOMPARE(m_udp->stats(serialAt(2)).completed, 1);
        if (resID != 8888) {
            QByteArray digest;
            QDateTime when;
            QCOMPARE(t.QueryRes(ipAt(2), resID, digest, when), quint8(0));
            QCOMPARE(digest, md5(data));
        }
    }

    // Several downloads at once share the relay's one outgoing slot: each waits for it instead of
    // losing its frame.
    void concurrentDownloads()
    {
        constexpr int kJobs = 4;
        std::vector<QByteArray> data;
        for (int i = 0; i < kJobs; ++i)
            data.push_back(randomBytes(6000 + 517 * i, quint32(90 + i)));
        std::vector<std::unique_ptr<TFileTransceiver>> transceivers;
        for (int i = 0; i < kJobs; ++i) {
            transceivers.push_back(std::make_unique<TFileTransceiver>());
            setUpTransceiver(*transceivers.back());
        }
        std::vector<QByteArray> ips;
        for (int i = 0; i < kJobs; ++i)
            ips.push_back(ipAt(i));
        std::atomic<int> done{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kJobs; ++i) {
            threads.emplace_back([&, i] {
                if (download(*transceivers[size_t(i)], ips[size_t(i)], 8100, data[size_t(i)], "job.bin"))
                    ++done;
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(done.load(), kJobs);
        for (int i = 0; i < kJobs; ++i)
            QCOMPARE(deviceFile(serialAt(i), QStringLiteral("/res/8100/job.bin")),
                     std::optional<QByteArray>(data[size_t(i)]));
    }

    // A device that answers nothing: the blocking send gives up after the command's time-out and
    // the non-blocking one reports the time-out.
    void silentDeviceTimesOut()
    {
        QVERIFY(m_udp->setFaults(serialAt(3), SimUdpFaults{.silent = true}));
        TBaseUDPCmdTransfer *t = tunnel();

        auto cmd = queryCmd(501, 8001, true, 400);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!t->SendCmd(0xF1, *cmd, m_udp->port(), ipAt(3)));
        QVERIFY(timer.elapsed() >= 380);
        QVERIFY(timer.elapsed() < 3000);
        QVERIFY(!cmd->ReturnCmd());

        // Long enough that a starved machine looks before the time-out has run out.
        auto syn = queryCmd(502, 8001, true, 1500);
        QVERIFY(t->SynSendCmd(0xF1, *syn, m_udp->port(), ipAt(3)));
        QCOMPARE(t->CheckSynCmdReturn(*syn), csRetWait);
        QCOMPARE(outcomeOf(*t, *syn, 3000), csExecTimeOut);
        // Once reported, the command is forgotten.
        QCOMPARE(t->CheckSynCmdReturn(*syn), csRetWait);

        // A command that was never sent is simply not answered yet.
        auto never = queryCmd(503, 8001, true);
        QCOMPARE(t->CheckSynCmdReturn(*never), csRetWait);

        // A request that wants no answer gets none to wait for.
        auto noAnswer = queryCmd(504, 8001, false, 60000);
        timer.restart();
        QVERIFY(!t->SendCmd(0xF1, *noAnswer, m_udp->port(), ipAt(3)));
        QVERIFY(timer.elapsed() < 5000);
    }

    // Two requests with the same ID to different devices are completed by their own device's
    // answer; an answer no request waits for goes to PickCmd.
    void answersMatchedByAddress()
    {
        TBaseUDPCmdTransfer *t = tunnel();
        auto a = queryCmd(777, 8001, true);
        auto b = queryCmd(777, 8001, true);
        QVERIFY(t->SynSendCmd(0xF1, *a, m_udp->port(), ipAt(4)));
        QVERIFY(t->SynSendCmd(0xF1, *b, m_udp->port(), ipAt(5)));
        QCOMPARE(outcomeOf(*t, *a, 3000), csReturend);
        QCOMPARE(outcomeOf(*t, *b, 3000), csReturend);
        QVERIFY(a->ReturnCmd() && b->ReturnCmd());
        QCOMPARE(a->ReturnCmd()->FromIP(), ipAt(4));
        QCOMPARE(b->ReturnCmd()->FromIP(), ipAt(5));
        QCOMPARE(a->ReturnCmd()->SubCode(), quint8(0x85));
        QVERIFY(a->ExecSucc());

        auto unasked = queryCmd(778, 8001, false);
        QVERIFY(!t->SendCmd(0xF1, *unasked, m_udp->port(), ipAt(4)));
        std::unique_ptr<TUDPCmd> picked;
        QElapsedTimer timer;
        timer.start();
        while (!(picked = t->PickCmd()) && timer.elapsed() < 3000)
            QTest::qWait(5);
        QVERIFY(picked);
        QCOMPARE(picked->CmdID(), quint16(778));
        QCOMPARE(picked->FromIP(), ipAt(4));
        QCOMPARE(picked->SubCode(), quint8(0x85));
        QVERIFY(!t->PickCmd());
    }

    // A relay identifier of 0 would let a tunnelled answer (identifier 0) complete the TCP command
    // in flight: the counter passes over it when it wraps.
    void relayIdentifierSkipsZero()
    {
        TCloudTCPCmdTransfer transfer;
        quint16 last = 0;
        for (int i = 0; i < 65535; ++i) {
            last = transfer.GetNextCloudCmdID();
            QVERIFY(last != 0);
        }
        QCOMPARE(last, quint16(65535));
        QCOMPARE(transfer.GetNextCloudCmdID(), quint16(1));
    }

    // Offsets of a tunnelled frame; shorter than 13 bytes is no frame.
    void tunnelFrameDecoding()
    {
        const QByteArray frame = TUDPCmd::buildFrame(0xF1, 0x7F00002A, 0x31, 0x85, 0x1234, QByteArray("\x01\x1F\x41", 3));
        auto cmd = TCloudUDPCmdTransfer::cmdFromTunnelFrame(frame);
        QVERIFY(cmd);
        QCOMPARE(cmd->TransCode(), quint8(0xF1));
        QCOMPARE(cmd->FromIP(), QByteArray("127.0.0.42"));
        QCOMPARE(cmd->CmdCode(), quint8(0x31));
        QCOMPARE(cmd->SubCode(), quint8(0x85));
        QCOMPARE(cmd->CmdID(), quint16(0x1234));
        QCOMPARE(cmd->CmdData(), QByteArray("\x01\x1F\x41", 3));
        QVERIFY(!TCloudUDPCmdTransfer::cmdFromTunnelFrame(frame.left(12)));
    }
};

QTEST_GUILESS_MAIN(TstCloudUdp)
#include "tst_cloud_udp.moc"
