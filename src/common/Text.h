#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// Byte strings (protocol fields, numbers, serials, addresses, files on disk) are in the system code
// page; text (names, everything shown) is UTF-16. Every crossing between the two goes through this
// pair so that the whole program agrees on one code page.
QString toText(const QByteArray &bytes);
QByteArray toBytes(const QString &text);

// Text from outside (devices, proxies, files) made safe to show on a terminal or to write into a
// log: every control character (U+0000 to U+001F, U+007F to U+009F) but the tab becomes the visible
// escape \xHH, so no escape sequence reaches the terminal and no log line is forged. With
// keepLineBreaks a line feed (and the carriage return of a CR LF pair) stays, for whole outputs
// whose lines are meant.
QString escapeControls(const QString &text, bool keepLineBreaks = false);

} // namespace kerno
