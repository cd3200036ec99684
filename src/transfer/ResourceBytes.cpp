/*
 * Returns nothing when the stream is unreadable, cannot seek to 0, or a seekable device yields
 * fewer bytes than its size.
 */
#include "transfer/ResourceBytes.h"

namespace kerno {

std::optional<QByteArray> ReadResourceBytes(QIODevice &stream)
{
    if (!stream.isOpen() || !stream.isReadable())
        return std::nullopt;
    if (!stream.isSequential() && !stream.seek(0))
        return std::nullopt;
    QByteArray bytes = stream.readAll();
    if (!stream.isSequential() && bytes.size() != stream.size())
        return std::nullopt;
    return bytes;
}

} // namespace kerno
