/*
 * Owns every loaded language and points at the current one. LoadFromPath finds the language files
 * in a folder, loads each through addFile (which collects warnings in one shared list), then picks
 * the current language by key with a fallback to the first. GetLabelValue looks up a label in the
 * current language, falling back to a default.
 */
#include "i18n/TResLanguageManager.h"

#include <QDir>
#include <QFileInfo>

namespace kerno {

void TResLanguageManager::clear()
{
    // The pointer into FResLanguages is cleared together with the vector it points into, so it
    // never outlives its target.
    FCurrLanguage = nullptr;
    FResLanguages.clear();
    m_loadWarnings.clear();
}

bool TResLanguageManager::addFile(const QString &fileName)
{
    auto language = std::make_unique<TResLanguage>();
    const auto loaded = language->LoadFromFile(fileName, &m_loadWarnings);
    if (!loaded) {
        m_loadWarnings.append({fileName, 0, QStringLiteral("skipped: %1").arg(loaded.error())});
        return false;
    }
    FResLanguages.push_back(std::move(language));
    return true;
}

void TResLanguageManager::addLanguage(std::unique_ptr<TResLanguage> language)
{
    if (language)
        FResLanguages.push_back(std::move(language));
}

void TResLanguageManager::LoadFromPath(const QString &LibPath)
{
    QDir dir(LibPath);
    // The name filter matches without regard to case, as the file search on Windows does.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("ResLanguage.*")}, QDir::Files,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : files)
        addFile(info.filePath());
    SetLanguage(QStringLiteral("ENU"));
    // If no language has the key ENU and nothing was current before, the first language in name
    // order becomes current.
    if (!FCurrLanguage && !FResLanguages.empty())
        FCurrLanguage = FResLanguages.front().get();
}

void TResLanguageManager::SetLanguage(const QString &Language)
{
    for (const auto &language : FResLanguages)
        if (language->Lang_Prefix().compare(Language, Qt::CaseInsensitive) == 0)
            FCurrLanguage = language.get();
}

QString TResLanguageManager::GetLabelValue(const QString &Lang_Label, const QString &DefValue) const
{
    if (!FCurrLanguage)
        return DefValue;
    const TResLanguageItem *item = FCurrLanguage->findItem(Lang_Label);
    // An empty value counts as missing, so a file can leave a label blank and the built-in default
    // is shown.
    if (!item || item->Lang_Value().isEmpty())
        return DefValue;
    return item->Lang_Value();
}

const TResLanguage *TResLanguageManager::language(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FResLanguages[size_t(index)].get();
}

} // namespace kerno
