#pragma once

#include <QIODevice>
#include <QStringDecoder>

#include <cstdio>

namespace kerno::cli {

// stdout or stderr of kerno as a device for a QTextStream. Much of what kerno prints came from
// devices, the proxy or files (names, versions, codes, listings), so every control character
// except tab and line breaks is written as a visible \xHH: an escape sequence in a device name
// cannot repaint the installer's terminal or forge a line that seems to come from kerno. The
// progress bars, which are kerno's own escape sequences, are written beside this device.
class TerminalOutput : public QIODevice
{
public:
    // aFile is not owned and must stay open while the device is used.
    explicit TerminalOutput(std::FILE *aFile);

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 len) override;

private:
    std::FILE *m_file;
    // Stateful: a character cut between two writes is completed by the next one.
    QStringDecoder m_decoder{QStringConverter::Utf8};
};

} // namespace kerno::cli
