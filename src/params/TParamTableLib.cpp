#include "params/TParamTableLib.h"

#include <QDir>
#include <QFileInfo>

namespace kerno {

void TParamTableLib::clear()
{
    FParamTables.clear();
    m_loadWarnings.clear();
}

void TParamTableLib::LoadFromPath(const QString &LibPath)
{
    // The name filter matches without regard to case, as the file search on Windows does; hidden
    // files are left out as the search for normal and archive files leaves them out.
    const QFileInfoList files = QDir(LibPath).entryInfoList({QStringLiteral("*.ptf")}, QDir::Files,
                                                            QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : files)
        AddFile(info.filePath());
}

TParamTable *TParamTableLib::AddFile(const QString &FileName)
{
    auto table = std::make_unique<TParamTable>();
    const TParamTable::LoadOutcome outcome = table->LoadFromFile(FileName);
    m_loadWarnings.append(table->loadWarnings());
    if (outcome == TParamTable::LoadOutcome::Unreadable || table->ItemCount() == 0)
        return nullptr;
    FParamTables.push_back(std::move(table));
    return FParamTables.back().get();
}

TParamTable *TParamTableLib::addTable(std::unique_ptr<TParamTable> table)
{
    if (!table || table->ItemCount() == 0)
        return nullptr;
    m_loadWarnings.append(table->loadWarnings());
    FParamTables.push_back(std::move(table));
    return FParamTables.back().get();
}

TParamTable *TParamTableLib::FindTableByVersion(const QByteArray &version) const
{
    for (const auto &table : FParamTables)
        if (table->Version() == version)
            return table.get();
    return nullptr;
}

} // namespace kerno
