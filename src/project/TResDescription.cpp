/*
 * Parses a description file into TResDescription: splitLines turns the bytes into lines, then each
 * required section header is looked up and the line after it is taken as its value. A description
 * whose first line is "{" returns at once with IsJSON set and every other field left empty.
 */
#include "project/TResDescription.h"

#include <QList>

#include <optional>

namespace kerno {

namespace {

QList<QByteArray> splitLines(QByteArray content)
{
    // The UTF-8 byte-order mark is stripped so that the first line compares exactly.
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    QList<QByteArray> lines = content.split('\n');
    for (QByteArray &line : lines) {
        // Accepts both "\n" and "\r\n" line endings.
        if (line.endsWith('\r'))
            line.chop(1);
    }
    // A final line ending does not start another line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The value line after the first line that is exactly `section`; none when the section is absent
// or is the last line.
std::optional<QByteArray> sectionValue(const QList<QByteArray> &lines, const char *section)
{
    // Only the first occurrence counts, and the header must match exactly, so " [App Ver]" is not
    // found.
    const qsizetype at = lines.indexOf(QByteArray(section));
    if (at < 0 || at + 1 >= lines.size())
        return std::nullopt;
    return lines.at(at + 1);
}

} // namespace

Result<TResDescription> TResDescription::parse(const QByteArray &content)
{
    const QList<QByteArray> lines = splitLines(content);
    TResDescription desc;
    // The JSON check comes after the mark is removed, and it skips the required sections entirely.
    if (!lines.isEmpty() && lines.first() == "{") {
        desc.IsJSON = true;
        return desc;
    }

    static const char *const required[] = {"[Device type]", "[Code info]", "[Code size]", "[App Code]",
                                           "[App Ver]"};
    QByteArray values[5];
    for (int i = 0; i < 5; ++i) {
        auto value = sectionValue(lines, required[i]);
        if (!value) {
            return Result<TResDescription>::failure(
                QStringLiteral("The description has no value for %1").arg(QString::fromLatin1(required[i])));
        }
        values[i] = *value;
    }
    desc.DevType = values[0];
    desc.CodeInfo = values[1];
    bool isNumber = false;
    // Only the code size is trimmed; it is read as decimal, so " 1024 " gives 1024 while "0x100"
    // gives 0 instead of failing.
    const uint size = values[2].trimmed().toUInt(&isNumber, 10);
    desc.CodeSize = isNumber ? size : 0;
    desc.AppCode = values[3];
    desc.AppVer = values[4];
    // "[Res Code]" is optional and may also stand on the last line without causing an error.
    desc.ResCode = sectionValue(lines, "[Res Code]").value_or(QByteArray());
    return desc;
}

} // namespace kerno
