/*
 * Reads command lines from standard input without blocking the caller. next waits up to the given
 * time with poll, reads what is there and returns one queued line. On a terminal with readline
 * built in, one instance at a time installs the callback handler, and readline edits lines and
 * keeps history. Otherwise raw bytes are split on newlines and the prompt is written by hand.
 * print writes output so that the prompt, and any text being typed, appears again below it. close
 * undoes the readline setup only once.
 */
#include "cli/ShellInput.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include <poll.h>
#include <unistd.h>

#ifdef KERNO_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace kerno::cli {

namespace {

#ifdef KERNO_HAVE_READLINE
// readline calls back a plain function; this is the instance it reads for (one at a time).
ShellInput *g_reading = nullptr;
// These point into readAvailable's locals only while rl_callback_read_char runs, and are null
// otherwise.
std::deque<QByteArray> *g_editorLines = nullptr;
bool *g_editorEnd = nullptr;

// A null line means readline reached end of input. Non-empty lines go into history. The line is
// freed after copying, because readline allocates it.
void onEditorLine(char *aLine)
{
    if (!aLine) {
        *g_editorEnd = true;
        return;
    }
    if (*aLine)
        add_history(aLine);
    g_editorLines->push_back(QByteArray(aLine));
    std::free(aLine);
}
#endif

void writeAll(std::FILE *aStream, const QByteArray &aBytes)
{
    std::fwrite(aBytes.constData(), 1, std::size_t(aBytes.size()), aStream);
    std::fflush(aStream);
}

} // namespace

ShellInput::ShellInput(const QString &aPrompt) : m_prompt(aPrompt.toLocal8Bit())
{
    // Terminal mode needs both stdin and stdout to be terminals. With a pipe on either side,
    // output is written raw and no prompt is shown.
    m_terminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
#ifdef KERNO_HAVE_READLINE
    // A second instance created while another holds readline falls back to plain input.
    if (m_terminal && !g_reading) {
        g_reading = this;
        m_editor = true;
        rl_callback_handler_install(m_prompt.constData(), &onEditorLine);
    }
#endif
    // Writes the prompt only in plain terminal mode, because readline draws its own.
    showPrompt();
}

ShellInput::~ShellInput()
{
    close();
}

void ShellInput::close()
{
    // The guard lets close be called directly and again from the destructor without repeating its
    // work.
    if (m_closed)
        return;
    m_closed = true;
#ifdef KERNO_HAVE_READLINE
    if (m_editor) {
        rl_callback_handler_remove();
        g_reading = nullptr;
        m_editor = false;
    }
#endif
    // The cursor stands after a prompt; the shell's own prompt comes on the next line.
    if (m_terminal)
        writeAll(stdout, "\n");
}

void ShellInput::showPrompt()
{
    // No prompt after end of input, or while one is already showing.
    if (!m_terminal || m_editor || m_promptShown || m_end)
        return;
    writeAll(stdout, m_prompt);
    m_promptShown = true;
}

std::optional<QString> ShellInput::next(int aWaitMs)
{
    // Polls only when no line is queued. A wait of 0 returns at once. One read can queue several
    // lines, which later calls return without polling.
    if (m_lines.empty() && !m_end) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&fd, 1, aWaitMs) > 0)
            readAvailable();
    }
    if (m_lines.empty())
        return std::nullopt;
    QString line = m_lines.front();
    m_lines.pop_front();
    // Each returned line shows a fresh prompt for the next one.
    m_promptShown = false;
    showPrompt();
    return line;
}

void ShellInput::readAvailable()
{
#ifdef KERNO_HAVE_READLINE
    // One rl_callback_read_char call may complete zero or more lines, which the callback collects
    // in this local deque.
    if (m_editor) {
        std::deque<QByteArray> lines;
        g_editorLines = &lines;
        g_editorEnd = &m_end;
        rl_callback_read_char();
        g_editorLines = nullptr;
        g_editorEnd = nullptr;
        for (const QByteArray &line : lines)
            takeLine(line);
        return;
    }
#endif
    char buffer[4096];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Zero or an error ends the input, but a last line without a newline is still delivered. For
    // example, "ls" followed by end of input gives "ls".
    if (got <= 0) {
        m_end = true;
        if (!m_partial.isEmpty())
            takeLine(std::exchange(m_partial, {}));
        return;
    }
    m_partial.append(buffer, qsizetype(got));
    qsizetype newline = 0;
    // For the buffer "a\r\nb", this queues "a" and keeps "b" in m_partial until its newline
    // arrives.
    while ((newline = m_partial.indexOf('\n')) >= 0) {
        QByteArray line = m_partial.left(newline);
        m_partial.remove(0, newline + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        takeLine(line);
    }
}

void ShellInput::takeLine(const QByteArray &aLine)
{
    m_lines.push_back(QString::fromLocal8Bit(aLine));
}

void ShellInput::print(const QString &aText, bool aError)
{
    QByteArray bytes = aText.toLocal8Bit();
    std::FILE *stream = aError ? stderr : stdout;
    if (!m_terminal) {
        writeAll(stream, bytes);
        return;
    }
    // On a terminal the prompt must start a line of its own again.
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
#ifdef KERNO_HAVE_READLINE
    // Saves the typed text and cursor position, clears the edit line, writes the output, then
    // restores the prompt, the text and the cursor.
    if (m_editor) {
        const int point = rl_point;
        char *typed = rl_copy_text(0, rl_end);
        rl_save_prompt();
        rl_replace_line("", 0);
        rl_redisplay();
        std::fflush(stdout);
        writeAll(stream, bytes);
        rl_restore_prompt();
        rl_replace_line(typed, 0);
        rl_point = point;
        rl_redisplay();
        std::free(typed);
        return;
    }
#endif
    // A carriage return moves to the start of the prompt line before the output is written. The
    // prompt is then shown again after it.
    if (m_promptShown)
        writeAll(stdout, "\r");
    writeAll(stream, bytes);
    if (m_promptShown) {
        m_promptShown = false;
        showPrompt();
    }
}

} // namespace kerno::cli
