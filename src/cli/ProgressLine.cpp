#include "cli/ProgressLine.h"

#include <cstdio>

namespace kerno::cli {

namespace {
constexpr qint64 kRedrawMs = 100;
}

void ProgressLine::show(const QString &aText)
{
    if (!m_enabled)
        return;
    if (m_shown && m_lastDraw.isValid() && m_lastDraw.elapsed() < kRedrawMs)
        return;
    // Carriage return, the text, then erase what a longer earlier text left to the right.
    std::fprintf(stderr, "\r%s\033[K", aText.toLocal8Bit().constData());
    std::fflush(stderr);
    m_shown = true;
    m_lastDraw.start();
}

void ProgressLine::clear()
{
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}

} // namespace kerno::cli
