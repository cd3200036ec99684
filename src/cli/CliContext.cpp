#include "cli/CliContext.h"

#include "cli/CliCommand.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace kerno::cli {

bool CliContext::showsProgress() const
{
    return !json() && ::isatty(STDERR_FILENO) == 1;
}

int CliContext::fail(ExitCode aCode, const QString &aSentence)
{
    m_out.flush();
    m_err << aSentence << Qt::endl;
    return aCode;
}

void CliContext::warn(const QString &aSentence)
{
    m_out.flush();
    m_err << aSentence << Qt::endl;
}

int CliContext::usageError(const QString &aSentence)
{
    return fail(ExitUsage, QStringLiteral("%1 Run kerno %2 --help for its usage.").arg(aSentence, m_command.name()));
}

void CliContext::printJson(const nlohmann::ordered_json &aValue)
{
    const std::string text = aValue.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    m_out << QString::fromUtf8(text.data(), qsizetype(text.size())) << '\n';
    m_out.flush();
}

} // namespace kerno::cli
