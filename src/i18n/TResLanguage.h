#pragma once

#include "common/Result.h"
#include "i18n/LanguageLoadWarning.h"
#include "i18n/TResLanguageItem.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kerno {

// One label language file "ResLanguage.<key>": its lines in file order and its key.
class TResLanguage
{
public:
    // Reads the file; the key becomes the file name's extension without the dot. Fails, leaving the
    // language empty, when the file cannot be read. Lines whose quotes do not close are still taken
    // (the open field runs to the end of the line) and reported in warnings when one is given.
    Result<void> LoadFromFile(const QString &FileName, LanguageLoadWarnings *warnings = nullptr);

    // Builds the items from lines already decoded; fileName only names the file in warnings.
    void LoadFromLines(const QStringList &lines, const QString &fileName = QString(),
                       LanguageLoadWarnings *warnings = nullptr);

    const QString &Lang_Prefix() const { return FLang_Prefix; }
    void setLang_Prefix(const QString &v) { FLang_Prefix = v; }

    int Count() const { return static_cast<int>(FItems.size()); }
    // Null for an index out of range. The language keeps ownership.
    const TResLanguageItem *GetItems(int index) const;
    // The value of the first item whose key equals label exactly; empty when there is none.
    QString GetValues(const QString &label) const;

    void addItem(std::unique_ptr<TResLanguageItem> item) { FItems.push_back(std::move(item)); }

    // The item built from one line of a language file (trimmed; split at commas, quotes keep commas).
    static std::unique_ptr<TResLanguageItem> parseLine(const QString &line, bool *wellFormed = nullptr);

private:
    const TResLanguageItem *findItem(const QString &label) const;

    std::vector<std::unique_ptr<TResLanguageItem>> FItems;
    QString FLang_Prefix;

    friend class TResLanguageManager;
};

} // namespace kerno
