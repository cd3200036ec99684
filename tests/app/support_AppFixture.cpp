/*
 * Supports the application tests. AppHome points KERNO_HOME and Qt's standard paths at a temporary
 * directory and reads or writes files there. SimProxy starts a simulated site on a free local port
 * and connects a TMainForm's session to its proxy. RecordingWorkspace notes each command it
 * receives and, when asked, keeps it. Objects created after an AppHome find their files in its
 * directory.
 */
#include "support_AppFixture.h"

#include "app/TMainForm.h"
#include "ops/TSessionService.h"
#include "sim/lib/SimSiteGenerator.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <optional>

namespace kerno::test {

AppHome::AppHome()
{
    // Test mode sends QStandardPaths to test locations, so a run does not touch the user's real
    // settings.
    QStandardPaths::setTestModeEnabled(true);
    qputenv("KERNO_HOME", m_dir.path().toLocal8Bit());
}

AppObjects::Options AppHome::options() const
{
    AppObjects::Options options;
    options.programDir = m_dir.path();
    options.useSecretService = false;
    options.keyFile = keyFile();
    return options;
}

void AppHome::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(QDir(m_dir.path()).filePath(name));
    // A file that cannot be opened is silently left unwritten.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray AppHome::readFile(const QString &name) const
{
    QFile file(QDir(m_dir.path()).filePath(name));
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SimProxy::SimProxy()
{
    sim::SimConfig config;
    // Port 0 lets the system pick a free port; host->port() then reports the one chosen.
    config.port = 0;
    config.password = kPassword;
    host = std::make_unique<sim::SimHost>(config, sim::SimSiteGenerator::generate(8, 4));
    // A failed start is only warned about; connect then fails on its own.
    if (const auto started = host->start(); !started)
        qWarning("sim: %s", qPrintable(started.error()));
}

QByteArray SimProxy::number() const
{
    return host->site().proxy()->number;
}

bool SimProxy::connect(TMainForm &form)
{
    TLocalTarget target;
    target.IP = "127.0.0.1";
    target.Port = host->port();
    target.BD_RM_MS_Nbr = number();
    target.MFG_SN = host->site().proxy()->serial;
    target.Account = "admin";
    target.Password = kPassword;
    std::optional<TConnectOutcome> outcome;
    form.Session().ConnectLocal(target, &form, [&](const TConnectOutcome &o) { outcome = o; });
    // ConnectLocal answers through the callback, so the event loop runs here for up to 20 s until
    // an outcome arrives.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000) || !outcome->ok())
        return false;
    // The session is attached only after a successful connect.
    form.AttachSession();
    return true;
}

void RecordingWorkspace::ProcCmdReceived(std::unique_ptr<TTCPCmd> &cmd)
{
    note("ProcCmdReceived");
    // Keeping a command moves it out, leaving the caller's pointer empty.
    if (m_log->keepCommands)
        m_log->kept.push_back(std::move(cmd));
}

} // namespace kerno::test
