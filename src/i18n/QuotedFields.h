#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kerno {

// One line cut at a separator where a field may be enclosed in double quotes to hold the separator;
// inside quotes a doubled quote stands for one quote. Fields are returned as written (blanks kept),
// without their enclosing quotes.
struct QuotedFields
{
    QStringList fields;
    // A quote was opened and never closed: the last field runs to the end of the line.
    bool unterminatedQuote = false;
    // Text stood between a closing quote and the next separator; it was kept after the field.
    bool textAfterQuote = false;

    bool wellFormed() const { return !unterminatedQuote && !textAfterQuote; }
};

QuotedFields splitQuotedFields(QStringView line, QChar separator = u',');

} // namespace kerno
