/*
 * Converts between the system code page and UTF-16, and makes outside text printable by escaping
 * control characters. The two conversions are stateless, so each call stands alone. escapeControls
 * first scans for the first character that needs escaping and returns the input unchanged if there
 * is none; otherwise it copies the clean prefix and rebuilds the rest.
 */
#include "common/Text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kerno {

QString toText(const QByteArray &bytes)
{
    // Stateless: a byte string cut in the middle of a character must not leak state into the next call.
    QStringDecoder decoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

QByteArray toBytes(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

namespace {

bool isEscaped(char16_t c)
{
    // The tab is the only C0 control kept as is, so 0x1B (escape) is replaced and 0x09 is not.
    // Characters from 0xA0 up are never escaped.
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c <= 0x9F);
}

} // namespace

QString escapeControls(const QString &text, bool keepLineBreaks)
{
    const auto needs = [&](qsizetype i) {
        const char16_t c = text.at(i).unicode();
        if (!isEscaped(c))
            return false;
        // A carriage return is kept only when a line feed follows it, so a lone CR is still
        // escaped even with keepLineBreaks.
        if (keepLineBreaks && (c == u'\n' || (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')))
            return false;
        return true;
    };
    qsizetype first = 0;
    while (first < text.size() && !needs(first))
        ++first;
    // Fast path: with nothing to escape, the caller gets its own string back and nothing is
    // copied.
    if (first == text.size())
        return text;
    QString out = text.left(first);
    out.reserve(text.size() + 16);
    for (qsizetype i = first; i < text.size(); ++i) {
        if (needs(i)) {
            static constexpr char hex[] = "0123456789ABCDEF";
            const char16_t c = text.at(i).unicode();
            out += QLatin1String("\\x");
            // Every escaped code is at most 0x9F, so two hex digits always hold it; escape 0x1B
            // becomes "\x1B".
            out += QLatin1Char(hex[(c >> 4) & 0xF]);
            out += QLatin1Char(hex[c & 0xF]);
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace kerno
