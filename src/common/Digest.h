#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace kerno {

// MD5 (RFC 1321) digests. The raw form is the 16 bytes that travel in file transfer messages; the text
// form is 32 lower-case hexadecimal digits.
QByteArray md5(const QByteArray &bytes);
QString md5Hex(const QByteArray &bytes);
QString digestText(const QByteArray &rawDigest);

// The stream from position 0 to its end (a sequential device: from where it stands). The stream is
// left at its end. Fails when the device is not open for reading or a read fails.
Result<QByteArray> md5OfStream(QIODevice &stream);
Result<QString> md5HexOfStream(QIODevice &stream);

// The whole file. A file that cannot be opened or read is a failure naming the file, never the digest
// of empty input.
Result<QByteArray> md5OfFile(const QString &fileName);
Result<QString> md5HexOfFile(const QString &fileName);

} // namespace kerno
