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
    // The dump escapes U+0000 to U+001F itself; DEL and U+0080 to U+009F, which it leaves raw, get the
    // same \u form here (they can only be inside strings), so the terminal's escaping of control
    // characters never has to touch JSON and the document keeps its exact values.
    QString json = QString::fromUtf8(text.data(), qsizetype(text.size()));
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char16_t c = json.at(i).unicode();
        if (c >= 0x7F && c <= 0x9F) {
            json.replace(i, 1, QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')));
            i += 5;
        }
    }
    m_out << json << '\n';
    m_out.flush();
}

} // namespace kerno::cli
