#pragma once

#include "params/ParamLoadWarning.h"
#include "params/TParamColumnDesc.h"
#include "params/TParamGroup.h"
#include "params/TParamItem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kerno {

// One parameter table file (".ptf"): the parameters of one firmware generation, their five groups
// and the version the table carries in parameter 1200.
class TParamTable
{
public:
    // How a load ended. Only a file read to its end gets groups and a version.
    enum class LoadOutcome {
        Complete,      // the walk reached the end of the file
        Stopped,       // a "[TABLE_KEY_NAME]" without its "key=," and "max=," lines stopped the read
        Unreadable,    // the file could not be opened or read
    };

    // Reads a table file; the byte-order mark selects UTF-8 or UTF-16, else the system code page.
    // Everything an installer should fix is added to loadWarnings() with the file and line.
    LoadOutcome LoadFromFile(const QString &FileName);
    // The same walk over lines already decoded; fileName only names the file in warnings.
    LoadOutcome LoadFromLines(const QStringList &lines, const QString &fileName = QString());

    // First item whose ParamID equals ParamID exactly, or null. The table keeps ownership.
    TParamItem *FindParamByID(const QByteArray &ParamID) const;

    const QByteArray &Version() const { return FVersion; }
    const std::vector<std::unique_ptr<TParamItem>> &Items() const { return FParamItems; }
    const std::vector<std::unique_ptr<TParamGroup>> &Groups() const { return FParamGroups; }
    const TParamColumnDesc &ColumnDesc() const { return *FColumnDesc; }
    int ItemCount() const { return static_cast<int>(FParamItems.size()); }
    int GroupCount() const { return static_cast<int>(FParamGroups.size()); }
    // Null for an index out of range.
    const TParamGroup *group(int index) const;

    const QString &fileName() const { return m_fileName; }
    const ParamLoadWarnings &loadWarnings() const { return m_loadWarnings; }

    // The parameter whose default value is the table's version.
    static QByteArray versionParamID() { return QByteArrayLiteral("1200"); }
    // The three parameters whose defaults list the members of group groupNumber (1 to 5).
    static QList<QByteArray> groupParamIDs(int groupNumber);
    static constexpr int GroupCountFixed = 5;

private:
    void buildGroups();
    void warn(int line, const QString &message);

    std::vector<std::unique_ptr<TParamGroup>> FParamGroups;
    std::vector<std::unique_ptr<TParamItem>> FParamItems;
    std::unique_ptr<TParamColumnDesc> FColumnDesc = std::make_unique<TParamColumnDesc>();
    QByteArray FVersion;
    QString m_fileName;
    ParamLoadWarnings m_loadWarnings;
};

} // namespace kerno
