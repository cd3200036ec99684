#pragma once

#include <QString>
#include <QStringList>

namespace kerno {

// The column names of a parameter table, from its "key=," line.
class TParamColumnDesc
{
public:
    // Parses a column line: blanks and tabs are removed, the rest is split at commas (quotes keep
    // commas) and a first cell "key=" is dropped. Replaces the columns held before.
    void ConvertFromCVSStr(const QString &line);

    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    const QStringList &Columns() const { return FColumns; }
    // 0-based position of the first column equal to name (case-sensitive), -1 when absent.
    int GetColumnIndex(const QString &name) const { return static_cast<int>(FColumns.indexOf(name)); }

    // The column names the loader understands.
    static const QStringList &knownColumns();

private:
    QStringList FColumns;
};

} // namespace kerno
