#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kerno {

// Library files (label languages, parameter tables) are edited by hand on Windows machines: a
// byte-order mark selects UTF-8, UTF-16 or UTF-32, anything else is read in the system code page.
// Lines end at CR LF, LF or a lone CR; the final line break adds no empty line.
QString decodeTextFileBytes(const QByteArray &bytes);
QStringList splitTextLines(const QString &text);

// Reads and decodes a whole file. Fails with a text naming the file when it cannot be opened or read.
Result<QStringList> readTextFileLines(const QString &fileName);

} // namespace kerno
