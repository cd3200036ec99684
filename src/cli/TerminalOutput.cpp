/*
 * Decodes each write as UTF-8, escapes its control characters and writes the bytes to the C stream
 * at once.
 */
#include "cli/TerminalOutput.h"

#include "common/Text.h"

namespace kerno::cli {

TerminalOutput::TerminalOutput(std::FILE *aFile) : m_file(aFile)
{
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TerminalOutput::writeData(const char *data, qint64 len)
{
    const QString text = m_decoder.decode(QByteArrayView(data, len));
    const QByteArray bytes = escapeControls(text, true).toUtf8();
    if (!bytes.isEmpty() && std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file) != size_t(bytes.size()))
        return -1;
    std::fflush(m_file);
    // Counts all input as taken, whatever length the escaping produced.
    return len;
}

} // namespace kerno::cli
