#pragma once

#include "common/Result.h"

#include <QDateTime>
#include <QString>

namespace kerno {

// "yyyy-MM-dd HH:mm:ss" whatever the user's locale; a time of exactly midnight (00:00:00.000) is
// written as the date alone, which is also what devices send. An invalid value gives "".
QString dateTimeText(const QDateTime &value);

// Reads both forms written above (surrounding blanks ignored; one-digit fields accepted) as local
// time. Anything else, or a date or time that does not exist, is a failure with the text in the error.
Result<QDateTime> parseDateTimeText(const QString &text);

// Year 4 digits, month, day, hour, minute, second 2 digits each, milliseconds 3, no separators:
// the stamp used in generated file names.
QString timestampDigits(const QDateTime &value);
QString timestampDigits();

} // namespace kerno
