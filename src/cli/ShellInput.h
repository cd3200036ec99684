#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <optional>

namespace kerno::cli {

// The lines an interactive shell reads from standard input, without blocking the output that comes
// meanwhile. On a terminal it shows a prompt and, when the program was built with readline, offers
// line editing and history; output printed through print() then appears above the line being typed.
// Piped input is read line by line without a prompt. One instance at a time, main thread only (the
// line editor is process-wide).
class ShellInput
{
public:
    explicit ShellInput(const QString &aPrompt);
    ~ShellInput();
    ShellInput(const ShellInput &) = delete;
    ShellInput &operator=(const ShellInput &) = delete;

    // The next complete line, waiting at most aWaitMs for it; none when no line is complete yet or
    // the input has ended (atEnd()).
    std::optional<QString> next(int aWaitMs);
    bool atEnd() const { return m_end && m_lines.empty(); }

    // Writes aText to standard output (aError: standard error) without mixing it into the line
    // being typed.
    void print(const QString &aText, bool aError = false);

    // Gives the terminal back; called by the destructor too.
    void close();

private:
    void readAvailable();
    void takeLine(const QByteArray &aLine);
    void showPrompt();

    bool m_terminal = false;
    bool m_editor = false; // the line editor is in charge of the terminal
    bool m_end = false;
    bool m_closed = false;
    bool m_promptShown = false;
    QByteArray m_prompt;
    QByteArray m_partial;
    std::deque<QString> m_lines;
};

} // namespace kerno::cli
