#pragma once

#include "i18n/LanguageLoadWarning.h"
#include "i18n/TResLanguage.h"

#include <QString>

#include <memory>
#include <vector>

namespace kerno {

// The label languages of the application and the current one. One instance is created at start-up
// and filled from the "Lib" folder; it is used from the user-interface thread only.
class TResLanguageManager
{
public:
    // Loads every ordinary file "ResLanguage.*" of LibPath (in name order), then makes "ENU" current,
    // or the first language loaded when there is no ENU. Files that cannot be read are skipped and
    // noted in loadWarnings(); a missing folder leaves the manager empty.
    void LoadFromPath(const QString &LibPath);

    // Loads one file and appends it; false (with a warning) when it cannot be read.
    bool addFile(const QString &fileName);
    // Appends a language built elsewhere (tests, languages made in memory).
    void addLanguage(std::unique_ptr<TResLanguage> language);

    // Every loaded language whose key equals Language without regard to case becomes current in turn,
    // so the last one in load order wins; with no match the current language stays.
    void SetLanguage(const QString &Language);

    // The value of the first item of the current language whose key equals Lang_Label exactly;
    // DefValue when there is no current language, no such item, or its value is empty.
    QString GetLabelValue(const QString &Lang_Label, const QString &DefValue) const;

    const TResLanguage *CurrLanguage() const { return FCurrLanguage; }
    int Count() const { return static_cast<int>(FResLanguages.size()); }
    const TResLanguage *language(int index) const;

    const LanguageLoadWarnings &loadWarnings() const { return m_loadWarnings; }
    void clear();

private:
    std::vector<std::unique_ptr<TResLanguage>> FResLanguages;
    const TResLanguage *FCurrLanguage = nullptr; // one of FResLanguages, not owned separately
    LanguageLoadWarnings m_loadWarnings;
};

} // namespace kerno
