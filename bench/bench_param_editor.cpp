// Loading a device's 200 parameters: the blocking parameter session on the calling thread (as the
// window once did on its own thread) against the parameter editor, which asks through the session
// service and fills rows as the answers come back. Both run against kerno-sim on loopback. The
// counters give the wall time of a whole load and, for the editor, the longest the calling thread's
// event loop went without running a 1 ms heartbeat timer (for the blocking load that is the load).
#include "app/models/DeviceParameterEditor.h"
#include "app/models/ParamGridModel.h"
#include "ops/TSessionService.h"
#include "params/TParamSession.h"
#include "params/TParamTableLib.h"
#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TcpRegistration.h"
#include "proxy/TNetProxy.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

using namespace kerno;
using namespace kerno::sim;

namespace {

// The number of parameter rows written into the table and the group below; the editor benchmark
// checks readsDone against it.
constexpr int kParams = 200;
const QByteArray kVersion = "PT-BENCH-200";
const QByteArray kPassword = "bench";

// Builds one simulated site, gives its third device a version parameter and kParams numbered
// parameters, writes a matching parameter table into a temporary Lib directory and loads it, then
// starts the simulator; both benchmarks read the port back through sim->port().
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<SimHost> sim;
    SimDevice device;
    TParamTableLib lib;

    Fixture()
    {
        RegisterTCPParseClasses(ParseManager());
        SimConfig config;
        config.port = 0;
        config.password = kPassword;
        SimSite site = SimSiteGenerator::generate(6, 11);
        // at(2) throws if the generated site has fewer than three devices.
        SimDevice &d = site.devices().at(2);
        // The device's value for 1200 equals the default column of the table's 1200 row, so both
        // carry kVersion.
        d.params["1200"] = {kVersion, kVersion};
        QByteArray table = "[TABLE_KEY_NAME]\r\nkey=,paraId,name,effective,property,valueType,editType,min,max,default\r\n"
                           "max=,,,,,,,,,\r\n[TABLE_KEY_VALUE]\r\n";
        table += "value=,1200,Version,1,1,1,0,,," + kVersion + ",\r\n";
        QByteArray members;
        // For i = 150 the id is "3150", its device value is "50" (i % 100), and its table row has
        // min 0, max 1000, default 0.
        for (int i = 0; i < kParams; ++i) {
            const QByteArray id = QByteArray::number(3000 + i);
            members += (i ? " " : "") + id;
            d.params[id] = {QByteArray::number(i % 100), "0"};
            table += "value=," + id + ",P" + id + ",1,3,0,0,0,1000,0,\r\n";
        }
        // Group 1134 holds the space-separated member ids, "3000 3001 … 3199", in its default
        // column.
        table += "value=,1134,Group1,0,0,1,0,,," + members + ",\r\n";
        // The copy is taken here because site is moved into SimHost below, after which d no longer
        // refers to a usable device.
        device = d;
        const QString libDir = dir.filePath(QStringLiteral("Lib"));
        QDir().mkpath(libDir);
        QFile file(libDir + QStringLiteral("/bench.ptf"));
        // A failed open is not reported; the library then loads from a directory without the
        // table.
        if (file.open(QIODevice::WriteOnly))
            file.write(table);
        file.close();
        lib.LoadFromPath(libDir);
        sim = std::make_unique<SimHost>(config, std::move(site));
        (void)sim->start();
    }

    // Each call builds a new record from the copied device's number, serial and IP, so every
    // editor can take ownership of its own.
    std::unique_ptr<TDevice> record() const
    {
        auto r = std::make_unique<TDevice>();
        r->setBD_RM_MSStr(device.number);
        r->setMFG_SN(device.serial);
        r->setIP_Addr(device.ip);
        return r;
    }
};

Fixture &fixture()
{
    // Built once on first use, inside RunSpecifiedBenchmarks, so after main has created the
    // QCoreApplication; both benchmarks share it.
    static Fixture f;
    return f;
}

void BM_ParamLoad_Blocking(benchmark::State &state)
{
    Fixture &f = fixture();
    TNetProxy proxy;
    proxy.setProxyIP("127.0.0.1");
    proxy.setProxyPort(f.sim->port());
    proxy.setAccount("admin");
    proxy.setPassword(kPassword);
    if (!proxy.Connect() || !proxy.Login()) {
        state.SkipWithError("no session with the simulator");
        return;
    }
    auto device = f.record();
    for (auto _ : state) {
        // A new session each iteration over the same logged-in proxy.
        TParamSession session(f.lib, nullptr, [&proxy] { return &proxy; });
        session.SetDevice(device.get());
        if (session.loadTable() != ParamLoadResult::Loaded || session.readAll() != 0) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
}
BENCHMARK(BM_ParamLoad_Blocking)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParamLoad_Editor(benchmark::State &state)
{
    Fixture &f = fixture();
    TSessionService service;
    TLocalTarget target;
    target.IP = "127.0.0.1";
    target.Port = f.sim->port();
    target.Account = "admin";
    target.Password = kPassword;
    // The callback may run before ConnectLocal returns; the loop is only entered while no answer
    // has come, since a quit before exec would be lost.
    std::optional<bool> connected;
    QEventLoop wait;
    QObject context;
    service.ConnectLocal(target, &context, [&](const TConnectOutcome &o) {
        connected = o.ok();
        wait.quit();
    });
    if (!connected)
        wait.exec();
    // value_or(false) treats a loop that ended without an answer as a failed connection.
    if (!connected.value_or(false)) {
        state.SkipWithError("no session with the simulator");
        return;
    }
    // Kept across all iterations, so the counter is the worst gap of the whole run, not of the
    // last load.
    qint64 worstGapNs = 0;
    for (auto _ : state) {
        DeviceParameterEditor editor(service, f.lib, nullptr, QString(), f.record());
        QEventLoop loop;
        QObject::connect(&editor, &DeviceParameterEditor::loadFinished, &loop, &QEventLoop::quit);
        QElapsedTimer sinceTick;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        // With a 1 ms interval, a gap of 40 ms means the event loop ran nothing else for about 40
        // ms.
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            worstGapNs = std::max(worstGapNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        heartbeat.start(1);
        // Started before LoadParameters, so any blocking inside that call counts in the first gap.
        sinceTick.start();
        editor.LoadParameters();
        loop.exec();
        heartbeat.stop();
        if (editor.readsDone() != kParams) {
            state.SkipWithError("the load failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kParams);
    // Nanoseconds to milliseconds.
    state.counters["ui_worst_gap_ms"] = double(worstGapNs) / 1e6;
}
BENCHMARK(BM_ParamLoad_Editor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Created before any benchmark runs, as the event loops, timers and the fixture's sockets need
    // an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
