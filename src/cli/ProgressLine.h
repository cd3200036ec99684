#pragma once

#include <QElapsedTimer>
#include <QString>

namespace kerno::cli {

// One line on standard error that tells how far a long read has got ("412 devices so far"),
// redrawn in place at most ten times a second and wiped when the read ends, so that the results on
// standard output stay as they are. Does nothing when disabled (a pipe, --json).
class ProgressLine
{
public:
    explicit ProgressLine(bool aEnabled) : m_enabled(aEnabled) {}
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    void show(const QString &aText);
    void clear();

private:
    bool m_enabled;
    bool m_shown = false;
    QElapsedTimer m_lastDraw;
};

} // namespace kerno::cli
