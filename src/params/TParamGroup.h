#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace kerno {

class TParamItem;

// A group of parameters shown together. The items belong to the table; a group only points at them,
// and one item may be in several groups.
class TParamGroup
{
public:
    const QByteArray &GroupID() const { return FGroupID; }
    void setGroupID(const QByteArray &v) { FGroupID = v; }
    // Not filled by the loader: the editor names groups through the label languages.
    const QString &GroupName() const { return FGroupName; }
    void setGroupName(const QString &v) { FGroupName = v; }

    int ItemCount() const { return static_cast<int>(FParamItems.size()); }
    // Null for an index out of range.
    TParamItem *GetItems(int index) const
    {
        return index >= 0 && index < ItemCount() ? FParamItems[size_t(index)] : nullptr;
    }
    void addItem(TParamItem *item) { FParamItems.push_back(item); }

private:
    std::vector<TParamItem *> FParamItems; // owned by the table
    QByteArray FGroupID;
    QString FGroupName;
};

} // namespace kerno
