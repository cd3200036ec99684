/*
 * Small helpers for fixed-width, hexadecimal and lenient integer text.
 */
#include "common/Numbers.h"

#include <algorithm>

namespace kerno {

QString zeroPadded(qint64 value, int width)
{
    const bool negative = value < 0;
    // Work on the magnitude as unsigned so that the smallest qint64 does not overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    if (negative)
        digits.prepend(QLatin1Char('-'));
    return digits;
}

QString hexDump(const QByteArray &bytes)
{
    // Example: the bytes 0x0A, 0xFF give "0AFF".
    return QString::fromLatin1(bytes.toHex().toUpper());
}

bool isDigitsOnly(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

bool isDigitsOnly(const QByteArray &bytes)
{
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

int intOrDefault(const QString &text, int defaultValue)
{
    bool ok = false;
    // Base 10 is fixed, so "0x10" gives the default; " 42 " gives 42, and a value beyond int's
    // range also falls back to the default.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

int intOrDefault(const QByteArray &bytes, int defaultValue)
{
    bool ok = false;
    const int value = bytes.trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

} // namespace kerno
