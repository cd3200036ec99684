#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// Byte strings (protocol fields, numbers, serials, addresses, files on disk) are in the system code
// page; text (names, everything shown) is UTF-16. Every crossing between the two goes through this
// pair so that the whole program agrees on one code page.
QString toText(const QByteArray &bytes);
QByteArray toBytes(const QString &text);

} // namespace kerno
