/*
 * Shows a flat list of session rows as a two-level tree of categories and their parameters.
 * setRows splits the rows and builds per-row lookup tables: each row's category number and its
 * position under that category, plus its shown text and state. Indexes carry the category number
 * in their internal id, so index, parent and rowOf move between tree positions and flat row
 * numbers without pointers. Edits are not stored: setData only emits valueEdited, and a row
 * changes only when the editor calls setState or showValue, which repaint both of its columns.
 */
#include "app/models/ParamGridModel.h"

#include "params/ParamEditRules.h"
#include "params/TParamItem.h"

#include <QFont>

namespace kerno {

namespace {

// Internal ids: 0 for a category index, category number + 1 for a parameter index.
constexpr quintptr kCategoryId = 0;

} // namespace

ParamGridModel::ParamGridModel(QObject *parent) : QAbstractItemModel(parent) {}

// hasIndex checks row and column against rowCount and columnCount first. A top-level index's row
// is the category number, and a child stores that number + 1 as its id. For rows [C0, P1, P2, C3,
// P4], P4 becomes row 0 under category 1 with id 2.
QModelIndex ParamGridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, kCategoryId);
    // A parameter index is never a parent, so the tree is only two levels deep.
    if (parent.internalId() != kCategoryId)
        return {};
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex ParamGridModel::parent(const QModelIndex &child) const
{
    // Category indexes, whose id is 0, are top level; a child's id minus 1 gives its category's
    // top-level row, in column 0.
    if (!child.isValid() || child.internalId() == kCategoryId)
        return {};
    return createIndex(int(child.internalId() - 1), 0, kCategoryId);
}

int ParamGridModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_categories.size());
    // Only column 0 of a category has children, as Qt tree views expect.
    if (parent.column() != 0 || parent.internalId() != kCategoryId)
        return 0;
    return int(m_children.at(size_t(parent.row())).size());
}

int ParamGridModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// For the example rows, category index row 1 gives m_categories[1] = 3, and the child with id 2 at
// row 0 gives m_children[1][0] = 4.
int ParamGridModel::rowOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    if (index.internalId() == kCategoryId)
        return m_categories.at(size_t(index.row()));
    return m_children.at(size_t(index.internalId() - 1)).at(size_t(index.row()));
}

QModelIndex ParamGridModel::indexOfRow(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    // A category's m_childPos holds its category number, which is also its top-level row.
    const int category = m_parentOf.at(size_t(row));
    if (category < 0)
        return createIndex(m_childPos.at(size_t(row)), column, kCategoryId);
    return createIndex(m_childPos.at(size_t(row)), column, quintptr(category) + 1);
}

QVariant ParamGridModel::data(const QModelIndex &index, int role) const
{
    // RowRole is answered for every valid index. A category row shows its caption only in the
    // caption column, and bold in both columns.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = rowOf(index);
    const ParamSessionRow &r = m_rows.at(size_t(row));
    if (role == RowRole)
        return row;
    if (r.isCategory()) {
        if (role == KindRole)
            return -1;
        if (role == Qt::DisplayRole && index.column() == ColumnCaption)
            return r.caption;
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    const TParamItem &item = *r.item;
    switch (role) {
    case Qt::DisplayRole:
        // The value column is empty until showValue gives the row its text.
        return index.column() == ColumnCaption ? r.caption : m_text.at(size_t(row));
    case Qt::EditRole:
        return index.column() == ColumnValue ? m_text.at(size_t(row)) : r.caption;
    case Qt::ToolTipRole:
        // The tooltip adds the parameter id to the caption, with the id read as Latin-1.
        return QStringLiteral("%1 (%2)").arg(r.caption, QString::fromLatin1(item.ParamID()));
    case KindRole:
        return int(r.kind);
    case StateRole:
        return int(m_state.at(size_t(row)));
    case SpinMinimumRole:
        // The editor limits for spin, list and text rows come from ParamEditRules for the row's
        // item.
        return ParamEditRules::spinMinimum(item);
    case SpinMaximumRole:
        return ParamEditRules::spinMaximum(item);
    case ListEntriesRole: {
        QVariantList entries;
        for (int value : ParamEditRules::listEntries(item))
            entries << value;
        return entries;
    }
    case MaxLengthRole:
        return ParamEditRules::textMaxLength(item);
    default:
        return {};
    }
}

bool ParamGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only edit-role changes to cells that flags marks editable get through. The edit returns true
    // without storing anything; the cell keeps its old text until the editor reports back through
    // showValue.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    emit valueEdited(rowOf(index), value.toString());
    return true;
}

Qt::ItemFlags ParamGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int row = rowOf(index);
    const ParamSessionRow &r = m_rows.at(size_t(row));
    // Category rows can be selected but never edited.
    if (r.isCategory())
        return f;
    f |= Qt::ItemNeverHasChildren;
    const RowState state = m_state.at(size_t(row));
    // A value can be changed once the device was asked for it, and not while a write is on its way.
    if (index.column() == ColumnValue && r.kind != ParamRowKind::Label
        && (state == RowState::Read || state == RowState::ReadFailed))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ParamGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractItemModel::headerData(section, orientation, role);
    if (section == ColumnCaption)
        return QStringLiteral("Parameter");
    if (section == ColumnValue)
        return QStringLiteral("Value");
    return {};
}

void ParamGridModel::setRows(std::vector<ParamSessionRow> rows)
{
    // The reset brackets the rebuild, so views drop every old index before the lookup tables
    // change.
    beginResetModel();
    m_rows = std::move(rows);
    m_categories.clear();
    m_children.clear();
    m_parentOf.assign(m_rows.size(), -1);
    m_childPos.assign(m_rows.size(), 0);
    m_text.assign(m_rows.size(), QString());
    m_state.assign(m_rows.size(), RowState::Unread);
    // For [C0, P1, P2, C3, P4], the loop gives m_categories {0, 3}, m_children {{1, 2}, {4}},
    // m_parentOf {-1, 0, 0, -1, 1} and m_childPos {0, 0, 1, 1, 0}.
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[size_t(i)].isCategory()) {
            m_childPos[size_t(i)] = int(m_categories.size());
            m_categories.push_back(i);
            m_children.emplace_back();
            continue;
        }
        // A parameter before any category has nowhere to go; the rows always start with one.
        if (m_categories.empty())
            continue;
        const int category = int(m_categories.size()) - 1;
        m_parentOf[size_t(i)] = category;
        m_childPos[size_t(i)] = int(m_children.back().size());
        m_children.back().push_back(i);
    }
    endResetModel();
}

bool ParamGridModel::hasEditorRows() const
{
    // True as soon as any row is a parameter rather than a category.
    for (const ParamSessionRow &r : m_rows)
        if (!r.isCategory())
            return true;
    return false;
}

void ParamGridModel::setState(int row, RowState state)
{
    // An out-of-range row, or a state that is already set, emits nothing.
    if (row < 0 || row >= int(m_rows.size()) || m_state[size_t(row)] == state)
        return;
    m_state[size_t(row)] = state;
    const QModelIndex first = indexOfRow(row, ColumnCaption);
    // One dataChanged covers both columns, because the state also changes the value cell's flags.
    emit dataChanged(first, indexOfRow(row, ColumnValue));
}

void ParamGridModel::showValue(int row, const QString &text, RowState state)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    // Only rows whose text or state changed are repainted.
    if (m_text[size_t(row)] == text && m_state[size_t(row)] == state)
        return;
    m_text[size_t(row)] = text;
    m_state[size_t(row)] = state;
    emit dataChanged(indexOfRow(row, ColumnCaption), indexOfRow(row, ColumnValue));
}

} // namespace kerno
