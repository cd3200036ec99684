/*
 * Writes and reads local date-times as digit text that no locale changes, and builds the
 * separator-free stamps for file names; what dateTimeText writes for a four-digit year parses
 * back, minus milliseconds.
 */
#include "common/DateTimeText.h"

#include "common/Numbers.h"

#include <QRegularExpression>

namespace kerno {

QString dateTimeText(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    // Built from numbers, not QDateTime::toString, so that no locale can change the digits.
    const QDate d = value.date();
    QString text = zeroPadded(d.year(), 4) + QLatin1Char('-') + zeroPadded(d.month(), 2)
                   + QLatin1Char('-') + zeroPadded(d.day(), 2);
    const QTime t = value.time();
    // Compares milliseconds too: 00:00:00.500 is not midnight and is written with " 00:00:00"
    // after the date.
    if (t == QTime(0, 0))
        return text;
    text += QLatin1Char(' ') + zeroPadded(t.hour(), 2) + QLatin1Char(':') + zeroPadded(t.minute(), 2)
            + QLatin1Char(':') + zeroPadded(t.second(), 2);
    return text;
}

Result<QDateTime> parseDateTimeText(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?: +(\\d{1,2}):(\\d{1,2}):(\\d{1,2}))?$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = pattern.match(trimmed);
    // The error quotes the text as given, before trimming.
    const QString error = QStringLiteral("'%1' is not a valid date and time").arg(text);
    if (!m.hasMatch())
        return Result<QDateTime>::failure(error);
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    QTime time(0, 0);
    // The time group is optional; when it did not take part its captures are empty and the time
    // stays midnight.
    if (m.lastCapturedIndex() >= 4 && !m.captured(4).isEmpty())
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // The pattern only checks digit counts, so a month of 13 or an hour of 24 is refused here.
    if (!date.isValid() || !time.isValid())
        return Result<QDateTime>::failure(error);
    QDateTime value(date, time);
    if (!value.isValid()) // a local time skipped by a daylight-saving change
        return Result<QDateTime>::failure(error);
    return value;
}

QString timestampDigits(const QDateTime &value)
{
    const QDate d = value.date();
    const QTime t = value.time();
    // Fixed width, so for four-digit years the stamps sort as text in time order.
    return zeroPadded(d.year(), 4) + zeroPadded(d.month(), 2) + zeroPadded(d.day(), 2)
           + zeroPadded(t.hour(), 2) + zeroPadded(t.minute(), 2) + zeroPadded(t.second(), 2)
           + zeroPadded(t.msec(), 3);
}

QString timestampDigits()
{
    return timestampDigits(QDateTime::currentDateTime());
}

} // namespace kerno
