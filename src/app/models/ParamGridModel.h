#pragma once

#include "params/ParamSessionTypes.h"

#include <QAbstractItemModel>

#include <vector>

namespace kerno {

// The parameter editor's property grid: one category row per parameter group (0 to 4), each with
// one child row per shown parameter, and two columns, the caption and the value. A value row shows
// what the device answered (or "Error" / nothing after a failed read) and is editable once read; an
// edit is not stored here but offered through valueEdited, and the row shows the outcome the editor
// reports back with showValue. The items belong to the parameter table library. User-interface
// thread only.
class ParamGridModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { ColumnCaption, ColumnValue, ColumnCount };
    enum Role {
        KindRole = Qt::UserRole,   // ParamRowKind as int; -1 on a category row
        StateRole,                 // RowState as int
        RowRole,                   // the row's position in rows()
        SpinMinimumRole,
        SpinMaximumRole,
        ListEntriesRole,           // QVariantList of ints
        MaxLengthRole,             // text rows; 0 means no limit
    };
    enum class RowState { Unread, Reading, Read, ReadFailed, Writing };
    Q_ENUM(RowState)

    explicit ParamGridModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Replaces every row (values not read yet); an empty list clears the grid.
    void setRows(std::vector<ParamSessionRow> rows);
    const std::vector<ParamSessionRow> &rows() const { return m_rows; }
    bool hasEditorRows() const;

    // The model index of rows()[row] in the given column, and back; -1 for an invalid index.
    QModelIndex indexOfRow(int row, int column = ColumnCaption) const;
    int rowOf(const QModelIndex &index) const;

    RowState state(int row) const { return m_state.at(size_t(row)); }
    void setState(int row, RowState state);
    // Shows the outcome of a read or write: text (already in the row's display form) and state.
    void showValue(int row, const QString &text, RowState state);
    QString shownText(int row) const { return m_text.at(size_t(row)); }

signals:
    // The installer changed a value row to typed (the text of a text row, the decimal form of the
    // integer of a spin or list row).
    void valueEdited(int row, const QString &typed);

private:
    // Categories: their positions in m_rows; children of category c: m_children[c].
    std::vector<ParamSessionRow> m_rows;
    std::vector<int> m_categories;
    std::vector<std::vector<int>> m_children;
    std::vector<int> m_parentOf;   // category number of each row (-1 for categories)
    std::vector<int> m_childPos;   // position under its category (or of the category itself)
    std::vector<QString> m_text;
    std::vector<RowState> m_state;
};

} // namespace kerno
