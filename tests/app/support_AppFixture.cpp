#include "support_AppFixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace kerno::test {

AppHome::AppHome()
{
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
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QByteArray AppHome::readFile(const QString &name) const
{
    QFile file(QDir(m_dir.path()).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::unique_ptr<TTCPCmd> ScriptedLink::PickCmd()
{
    if (m_state->pending.empty())
        return nullptr;
    auto cmd = std::move(m_state->pending.front());
    m_state->pending.pop_front();
    return cmd;
}

void RecordingWorkspace::ProcCmdReceived(std::unique_ptr<TTCPCmd> &cmd)
{
    note("ProcCmdReceived");
    if (m_log->keepCommands)
        m_log->kept.push_back(std::move(cmd));
}

} // namespace kerno::test
