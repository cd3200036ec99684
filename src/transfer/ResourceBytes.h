#pragma once

#include <QByteArray>
#include <QIODevice>

#include <optional>

namespace kerno {

// The whole content of a resource stream, read from its start when it can seek; nothing when the
// stream is not open for reading or a file gave fewer bytes than its size (a short read must never be
// sent, or digested, as the resource).
std::optional<QByteArray> ReadResourceBytes(QIODevice &stream);

} // namespace kerno
