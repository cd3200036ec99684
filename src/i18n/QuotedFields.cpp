#include "i18n/QuotedFields.h"

namespace kerno {

// Walks the line once. At each field it looks past blanks for an opening quote: a quoted field
// collects characters until its closing quote, turning each doubled quote into one quote, and then
// takes any text up to the separator. An unquoted field runs to the next separator. An empty line
// gives one empty field.
QuotedFields splitQuotedFields(QStringView line, QChar separator)
{
    QuotedFields result;
    QString field;
    qsizetype i = 0;
    const qsizetype n = line.size();
    for (;;) {
        field.clear();
        // Blanks before an opening quote do not make the field unquoted: hand-edited files often
        // have "a, "b,c"" with a blank after the separator.
        qsizetype firstNonBlank = i;
        while (firstNonBlank < n && (line[firstNonBlank] == u' ' || line[firstNonBlank] == u'\t'))
            ++firstNonBlank;
        if (firstNonBlank < n && line[firstNonBlank] == u'"') {
            // The blanks before the opening quote stay in the field, as the header says, blanks
            // are kept.
            field += line.mid(i, firstNonBlank - i);
            i = firstNonBlank + 1;
            bool closed = false;
            while (i < n) {
                if (line[i] == u'"') {
                    // Inside quotes, "" stands for one literal quote and does not close the field.
                    if (i + 1 < n && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (!closed)
                result.unterminatedQuote = true;
            // Text after the closing quote is added to the field. Blanks there are kept but raise
            // no flag; anything else sets textAfterQuote.
            while (i < n && line[i] != separator) {
                if (line[i] != u' ' && line[i] != u'\t')
                    result.textAfterQuote = true;
                field += line[i++];
            }
        } else {
            while (i < n && line[i] != separator)
                field += line[i++];
        }
        result.fields.append(field);
        // A separator at the end still starts one more field, so "a," gives ["a", ""].
        if (i >= n)
            break;
        ++i; // the separator
    }
    return result;
}

} // namespace kerno
