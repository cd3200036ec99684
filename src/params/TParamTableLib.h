#pragma once

#include "params/ParamLoadWarning.h"
#include "params/TParamTable.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace kerno {

// The parameter tables known to the program, one per table file. One library exists per process,
// filled from the "Lib" folder at start-up; it is used from the user-interface thread only.
class TParamTableLib
{
public:
    // Loads every file "*.ptf" of LibPath (in name order) with AddFile.
    void LoadFromPath(const QString &LibPath);

    // Loads one file and appends its table. A file that holds no parameters or cannot be read is
    // not added; its problems go to loadWarnings(). Returns the table added (owned by the library)
    // or null.
    TParamTable *AddFile(const QString &FileName);
    // Appends a table built elsewhere; ignored when it holds no parameters.
    TParamTable *addTable(std::unique_ptr<TParamTable> table);

    // The first table whose Version equals version exactly, or null; two tables of one version may
    // both be loaded, the earlier one wins.
    TParamTable *FindTableByVersion(const QByteArray &version) const;

    int Count() const { return static_cast<int>(FParamTables.size()); }
    const std::vector<std::unique_ptr<TParamTable>> &Tables() const { return FParamTables; }

    // Everything an installer should fix in the files loaded so far, with file and line.
    const ParamLoadWarnings &loadWarnings() const { return m_loadWarnings; }
    void clear();

private:
    std::vector<std::unique_ptr<TParamTable>> FParamTables;
    ParamLoadWarnings m_loadWarnings;
};

} // namespace kerno
