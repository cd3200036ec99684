/*
 * Reads hand-edited text files. The bytes are decoded by their byte-order mark when there is one,
 * and by the system code page otherwise. The text is then cut into lines at any of the three
 * line-break forms. readTextFileLines runs the steps in this order and returns an error text when
 * opening or reading fails.
 */
#include "i18n/TextFileLines.h"

#include "common/Text.h"

#include <QFile>
#include <QStringDecoder>

namespace kerno {

QString decodeTextFileBytes(const QByteArray &bytes)
{
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        // The decoder drops the byte-order mark itself.
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    return toText(bytes);
}

QStringList splitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF is taken as one break, so it does not give an empty line between CR and LF.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // Text after the last break becomes the final line: "a\r\nb\n" gives ["a", "b"], "a\n\nb"
    // gives ["a", "", "b"], and empty text gives no lines.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

Result<QStringList> readTextFileLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::failure(
            QStringLiteral("%1: cannot be opened (%2)").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll itself does not report failure, so the device's error state is checked after it.
    if (file.error() != QFileDevice::NoError)
        return Result<QStringList>::failure(
            QStringLiteral("%1: cannot be read (%2)").arg(fileName, file.errorString()));
    return splitTextLines(decodeTextFileBytes(bytes));
}

} // namespace kerno
