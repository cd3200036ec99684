/*
 * Keeps one process-wide log file that two kinds of lines go to, each gated by its own switch:
 * event lines (WriteLog) need the file to be open, and trace lines (WriteTraceLog) need tracing to
 * be on. Every public method takes m_lock, and writeLine runs only under it. Each line is stamped,
 * escaped by formatLine and written in the system code page. The free functions at the end forward
 * to instance().
 */
#include "common/TraceLog.h"

#include "common/Numbers.h"
#include "common/Text.h"

#include <QTime>

namespace kerno {

TraceLog &TraceLog::instance()
{
    // The function-local static is built once, on the first call, and that start-up is safe across
    // threads by the language rules.
    static TraceLog log;
    return log;
}

Result<void> TraceLog::OpenLogFile(const QString &fileName)
{
    std::lock_guard guard(m_lock);
    m_logOpen = false;
    // The old file is closed before the new one is tried, so a failed open leaves no file and the
    // log closed.
    m_file.reset();
    auto file = std::make_unique<QFile>(fileName);
    // Unbuffered: each line reaches the file at once, so a crash keeps everything up to it.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return Result<void>::failure(
            QStringLiteral("Cannot create the log file %1: %2").arg(fileName, file->errorString()));
    // The flag is set only after the open succeeded, so WriteLog never sees m_logOpen with no
    // file.
    m_file = std::move(file);
    m_logOpen = true;
    return {};
}

void TraceLog::CloseLogFile()
{
    std::lock_guard guard(m_lock);
    m_logOpen = false;
    m_file.reset();
}

void TraceLog::SetTraceEnabled(bool enabled)
{
    std::lock_guard guard(m_lock);
    m_traceEnabled = enabled;
}

bool TraceLog::isOpen() const
{
    std::lock_guard guard(m_lock);
    return m_logOpen;
}

bool TraceLog::traceEnabled() const
{
    std::lock_guard guard(m_lock);
    return m_traceEnabled;
}

void TraceLog::WriteLog(const QString &text)
{
    std::lock_guard guard(m_lock);
    if (m_logOpen)
        writeLine(text);
}

void TraceLog::WriteTraceLog(const QString &text)
{
    std::lock_guard guard(m_lock);
    // This gate ignores m_logOpen; writeLine's own null check is what stops a write with no file.
    if (m_traceEnabled)
        writeLine(text);
}

QString TraceLog::formatLine(const QTime &time, const QString &text)
{
    // At 09:05:03.007 the text "hi" becomes "09:05:03:007  hi\r\n". escapeControls also turns any
    // line break inside the text into \x0A or \x0D, so one call always gives exactly one line.
    return zeroPadded(time.hour(), 2) + QLatin1Char(':') + zeroPadded(time.minute(), 2)
           + QLatin1Char(':') + zeroPadded(time.second(), 2) + QLatin1Char(':')
           + zeroPadded(time.msec(), 3) + QLatin1String("  ") + escapeControls(text) + QLatin1String("\r\n");
}

void TraceLog::writeLine(const QString &text)
{
    // Tracing can be on while no file is open (switched on first, or the file failed to open).
    if (!m_file)
        return;
    // Each line is written as soon as it is formatted, under the caller's lock, so lines from
    // different threads never mix.
    m_file->write(toBytes(formatLine(QTime::currentTime(), text)));
}

void WriteLog(const QString &text) { TraceLog::instance().WriteLog(text); }
void WriteTraceLog(const QString &text) { TraceLog::instance().WriteTraceLog(text); }
Result<void> OpenLogFile(const QString &fileName) { return TraceLog::instance().OpenLogFile(fileName); }
void CloseLogFile() { TraceLog::instance().CloseLogFile(); }
void SetTraceEnabled(bool enabled) { TraceLog::instance().SetTraceEnabled(enabled); }

} // namespace kerno
