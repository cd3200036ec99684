#pragma once

#include "sim/lib/SimFrame.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kerno::sim {

// Cuts frames out of the byte stream the tool sends. A frame whose length field is below the
// header size or whose checksum does not match is a framing error: the whole buffer is thrown
// away (there is no start marker to resynchronise on) and the error is reported once.
class SimFrameReader
{
public:
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }

    // The next complete frame, or nothing when more bytes are needed or the buffer was dropped;
    // in the latter case *error says why.
    std::optional<SimFrame> next(QString *error);

    qsizetype buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
};

} // namespace kerno::sim
