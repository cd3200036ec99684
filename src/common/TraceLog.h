#pragma once

#include "common/Result.h"

#include <QFile>
#include <QString>

#include <memory>
#include <mutex>

namespace kerno {

// The trace log: one file that event lines (WriteLog) and command traffic lines (WriteTraceLog) are
// appended to. Every line is "HH:mm:ss:zzz", two blanks, the text, CR LF, in the system code page.
// One lock guards every write, open and close, so writers on any thread never see a file being closed
// and lines never interleave. Callers never pass secrets (passwords, login frames) to it.
class TraceLog
{
public:
    TraceLog() = default;
    TraceLog(const TraceLog &) = delete;
    TraceLog &operator=(const TraceLog &) = delete;

    // The process-wide log behind the free functions below; closed with tracing off until switched on.
    static TraceLog &instance();

    // Creates the file anew (an existing file is truncated) and turns on WriteLog. A file already open
    // is closed first. On failure the log stays closed.
    Result<void> OpenLogFile(const QString &fileName);
    void CloseLogFile();
    void SetTraceEnabled(bool enabled);

    bool isOpen() const;
    bool traceEnabled() const;

    void WriteLog(const QString &text);
    void WriteTraceLog(const QString &text);

    // The line as written, without the code page conversion; exposed for tests.
    static QString formatLine(const QTime &time, const QString &text);

private:
    void writeLine(const QString &text); // caller holds m_lock

    mutable std::mutex m_lock;
    std::unique_ptr<QFile> m_file;
    bool m_logOpen = false;
    bool m_traceEnabled = false;
};

// The process-wide log.
void WriteLog(const QString &text);
void WriteTraceLog(const QString &text);
Result<void> OpenLogFile(const QString &fileName);
void CloseLogFile();
void SetTraceEnabled(bool enabled);

} // namespace kerno
