/*
 * Holds one label language: its items in file order and its key, taken from the file's extension.
 * LoadFromFile reads and decodes the file through readTextFileLines, then LoadFromLines turns each
 * non-blank line into an item with parseLine, noting problems in the optional warning list.
 * Lookups scan the items in order.
 */
#include "i18n/TResLanguage.h"

#include "i18n/QuotedFields.h"
#include "i18n/TextFileLines.h"

#include <QFileInfo>

namespace kerno {

std::unique_ptr<TResLanguageItem> TResLanguage::parseLine(const QString &line, bool *wellFormed)
{
    // The whole line is trimmed before it is split, and each field is trimmed after it.
    const QuotedFields split = splitQuotedFields(QStringView(line).trimmed());
    if (wellFormed)
        *wellFormed = split.wellFormed();
    auto field = [&split](int i) {
        // Fields that are missing become empty, so "OK, Okay" gives the label "OK", the value
        // "Okay" and an empty second value; fields past the third are dropped.
        return i < split.fields.size() ? split.fields.at(i).trimmed() : QString();
    };
    return std::make_unique<TResLanguageItem>(field(0), field(1), field(2));
}

void TResLanguage::LoadFromLines(const QStringList &lines, const QString &fileName,
                                 LanguageLoadWarnings *warnings)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Blank lines are skipped, but i still counts them, so warning line numbers match the
        // file.
        if (line.trimmed().isEmpty())
            continue;
        bool wellFormed = true;
        auto item = parseLine(line, &wellFormed);
        // One line can give two warnings: one for bad quoting and one for a missing label.
        if (warnings && !wellFormed)
            warnings->append({fileName, int(i + 1),
                              QStringLiteral("a double quote is not closed or has text after it; "
                                             "the line was read as \"%1\" = \"%2\"")
                                  .arg(item->Lang_Label(), item->Lang_Value())});
        if (warnings && item->Lang_Label().isEmpty())
            warnings->append({fileName, int(i + 1), QStringLiteral("the line has no label key")});
        // Items are kept even when a warning was given, including items with an empty label.
        FItems.push_back(std::move(item));
    }
}

Result<void> TResLanguage::LoadFromFile(const QString &FileName, LanguageLoadWarnings *warnings)
{
    // The items are cleared before the read, so a failed read leaves the language with no items.
    // The prefix is set only on success.
    FItems.clear();
    const auto lines = readTextFileLines(FileName);
    if (!lines)
        return Result<void>::failure(lines.error());
    LoadFromLines(lines.value(), FileName, warnings);
    // QFileInfo::suffix is the part after the last dot, as the key of "ResLanguage.ENU" must be.
    FLang_Prefix = QFileInfo(FileName).suffix();
    return {};
}

const TResLanguageItem *TResLanguage::GetItems(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[size_t(index)].get();
}

const TResLanguageItem *TResLanguage::findItem(const QString &label) const
{
    // A linear scan with an exact, case-sensitive match; with duplicate labels the earliest line
    // wins.
    for (const auto &item : FItems)
        if (item->Lang_Label() == label)
            return item.get();
    return nullptr;
}

QString TResLanguage::GetValues(const QString &label) const
{
    const TResLanguageItem *item = findItem(label);
    return item ? item->Lang_Value() : QString();
}

} // namespace kerno
