#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace kerno {

// Decimal digits padded with leading zeros to at least width; a longer number is never cut.
// A negative number keeps its sign in front of the padded digits ("-005").
QString zeroPadded(qint64 value, int width);

// Two upper-case hexadecimal digits per byte, no separators: the form of traffic lines in the log.
QString hexDump(const QByteArray &bytes);

// True when every character is an ASCII digit; true for the empty string.
bool isDigitsOnly(const QString &text);
bool isDigitsOnly(const QByteArray &bytes);

// The trimmed text as a decimal integer (an optional sign allowed), else defaultValue.
int intOrDefault(const QString &text, int defaultValue);
int intOrDefault(const QByteArray &bytes, int defaultValue);

} // namespace kerno
