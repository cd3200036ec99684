/*
 * Provides the table models of the download-set windows. These are a checkable or plain list of
 * project configurations, the checkable file items of one configuration, a checkable list of link
 * files, a one-column chooser of one model's link files, and a table pairing each model with a
 * chosen link file. The list models hold pointers taken from their managers in sorted order. Next
 * to them is a list of checks that each reset, insert and remove keeps the same length. Checks
 * live in the Selected column and change only through setData; the two project models also emit
 * checksChanged when their checked set may have changed.
 */
#include "app/models/DownloadSetModels.h"

#include "common/Text.h"
#include "project/DownloadSetRules.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

#include <QFileInfo>

namespace kerno {

namespace {

// Turns a bool into the value the check-state role expects.
QVariant checkState(bool checked)
{
    return checked ? Qt::Checked : Qt::Unchecked;
}

bool isCheckValue(const QVariant &value)
{
    // Only Qt::Checked counts as checked; a partially checked value, or one that does not convert
    // to an int, reads as unchecked.
    return value.toInt() == Qt::Checked;
}

} // namespace

// ---- ProjectConfigListModel -----------------------------------------------------------------------

ProjectConfigListModel::ProjectConfigListModel(const TProjectFileManager &manager, bool checkable, QObject *parent)
    : QAbstractTableModel(parent), m_manager(manager), m_checkable(checkable)
{
    // The rows are filled at once, so the model starts with every configuration unchecked.
    refill();
}

int ProjectConfigListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ProjectConfigListModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // Without check boxes the Selected column is hidden; columnAt and columnIndex convert between
    // view sections and Column values with an offset of one.
    return m_checkable ? ColumnCount : ColumnCount - 1;
}

ProjectConfigListModel::Column ProjectConfigListModel::columnAt(int section) const
{
    // In a plain list, section 0 stands for Column value 1, section 1 for value 2, and so on.
    return Column(m_checkable ? section : section + 1);
}

int ProjectConfigListModel::columnIndex(Column column) const
{
    if (m_checkable)
        return column;
    // Gives -1 for Selected in a plain list, since that column has no section there.
    return column == ColumnSelected ? -1 : column - 1;
}

QVariant ProjectConfigListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TProjectFileConfig *config = m_rows.at(index.row());
    const Column column = columnAt(index.column());
    // ConfigRole hands out the row's configuration as a void pointer, answered for any column
    // before the column checks below.
    if (role == ConfigRole)
        return QVariant::fromValue(static_cast<void *>(m_rows.at(index.row())));
    if (role == Qt::CheckStateRole && column == ColumnSelected)
        return checkState(m_checked.at(index.row()));
    if (role == Qt::DisplayRole) {
        if (column == ColumnProject)
            return config->Project();
        if (column == ColumnRemark)
            return config->Remark();
    }
    // The tooltip of an invalid configuration is given on every column of its row.
    if (role == Qt::ToolTipRole && !config->Valid())
        return tr("Some files of this download set are missing from the disk.");
    return {};
}

bool ProjectConfigListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != Qt::CheckStateRole || columnAt(index.column()) != ColumnSelected)
        return false;
    // Any other role, column or index is refused above, so only the check box can be changed
    // through a view.
    m_checked[index.row()] = isCheckValue(value);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checksChanged();
    return true;
}

Qt::ItemFlags ProjectConfigListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && columnAt(index.column()) == ColumnSelected)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ProjectConfigListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Sections beyond the shown columns fall back to the base header, so a plain list has no
    // caption for its hidden column.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (columnAt(section)) {
    case ColumnSelected:
        return QStringLiteral("Selected");
    case ColumnProject:
        return QStringLiteral("Project");
    case ColumnRemark:
        return QStringLiteral("Remark");
    case ColumnCount:
        break;
    }
    return {};
}

void ProjectConfigListModel::refill()
{
    beginResetModel();
    // The rows are rebuilt in the sorted order taken from the manager and every check is cleared;
    // the reset makes views drop their indexes.
    m_rows = sortedProjectConfigs(m_manager);
    m_checked = QList<bool>(m_rows.size(), false);
    endResetModel();
    emit checksChanged();
}

int ProjectConfigListModel::insertSorted(TProjectFileConfig *config)
{
    // The insert position is looked up by the shared rule over the rows as they stand, and the new
    // row index is returned.
    const QList<const TProjectFileConfig *> sorted(m_rows.begin(), m_rows.end());
    const int row = projectConfigInsertPos(sorted, *config);
    beginInsertRows({}, row, row);
    m_rows.insert(row, config);
    // The new row starts unchecked; the checked set is unchanged, so checksChanged is not emitted.
    m_checked.insert(row, false);
    endInsertRows();
    return row;
}

void ProjectConfigListModel::removeConfig(const TProjectFileConfig *config)
{
    const int row = rowOf(config);
    // A configuration that is not in the list is ignored.
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    m_checked.removeAt(row);
    endRemoveRows();
    // The removed row may have been checked, so checksChanged is emitted either way.
    emit checksChanged();
}

TProjectFileConfig *ProjectConfigListModel::configAt(int row) const
{
    // An out-of-range row gives null.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int ProjectConfigListModel::rowOf(const TProjectFileConfig *config) const
{
    // Rows are found by pointer identity with a linear scan.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i) == config)
            return i;
    }
    return -1;
}

QList<TProjectFileConfig *> ProjectConfigListModel::checkedConfigs() const
{
    QList<TProjectFileConfig *> list;
    // Checked configurations come back in row order.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_checked.at(i))
            list << m_rows.at(i);
    }
    return list;
}

bool ProjectConfigListModel::isChecked(int row) const
{
    return row >= 0 && row < m_checked.size() && m_checked.at(row);
}

// ---- ProjectFileItemsModel ------------------------------------------------------------------------

ProjectFileItemsModel::ProjectFileItemsModel(const QString &fileCaption, QObject *parent)
    : QAbstractTableModel(parent), m_fileCaption(fileCaption)
{
}

int ProjectFileItemsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

int ProjectFileItemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProjectFileItemsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TProjectFileItem &item = m_items.at(size_t(index.row()));
    switch (index.column()) {
    case ColumnSelected:
        if (role == Qt::CheckStateRole)
            return checkState(m_checked.at(index.row()));
        break;
    case ColumnFile:
        if (role == Qt::DisplayRole)
            return QFileInfo(item.FFileName).fileName();
        if (role == Qt::ToolTipRole)
            return QFileInfo::exists(item.FFileName) ? item.FFileName : tr("%1 (missing)").arg(item.FFileName);
        break;
    case ColumnModel:
        if (role == Qt::DisplayRole)
            return toText(item.FDeviceModel);
        break;
    default:
        break;
    }
    return {};
}

bool ProjectFileItemsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != Qt::CheckStateRole || index.column() != ColumnSelected)
        return false;
    m_checked[index.row()] = isCheckValue(value);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit checksChanged();
    return true;
}

Qt::ItemFlags ProjectFileItemsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == ColumnSelected)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant ProjectFileItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColumnSelected:
        return QStringLiteral("Selected");
    case ColumnFile:
        return m_fileCaption;
    case ColumnModel:
        return QStringLiteral("Model");
    default:
        return {};
    }
}

void ProjectFileItemsModel::setItems(const std::vector<TProjectFileItem> &items)
{
    beginResetModel();
    m_items = items;
    // Every item starts unchecked after the items are copied in, and checksChanged follows the
    // reset.
    m_checked = QList<bool>(qsizetype(m_items.size()), false);
    endResetModel();
    emit checksChanged();
}

void ProjectFileItemsModel::append(const TProjectFileItem &item)
{
    const int row = int(m_items.size());
    beginInsertRows({}, row, row);
    m_items.push_back(item);
    // An appended item starts unchecked, so the checked set is unchanged and no checksChanged is
    // emitted.
    m_checked.append(false);
    endInsertRows();
}

int ProjectFileItemsModel::removeChecked()
{
    int removed = 0;
    // Rows are removed from the end so that the indexes of rows not yet visited stay valid: with
    // rows 1 and 3 of 5 checked, row 3 goes first, then row 1.
    for (int row = int(m_items.size()) - 1; row >= 0; --row) {
        if (!m_checked.at(row))
            continue;
        beginRemoveRows({}, row, row);
        m_items.erase(m_items.begin() + row);
        m_checked.removeAt(row);
        endRemoveRows();
        ++removed;
    }
    // checksChanged is emitted only when something was removed; the count removed is returned.
    if (removed)
        emit checksChanged();
    return removed;
}

// ---- LinkFileListModel ----------------------------------------------------------------------------

LinkFileListModel::LinkFileListModel(const TDownloadLinkFileManager &manager, QObject *parent)
    : QAbstractTableModel(parent), m_manager(manager)
{
    refill();
}

int LinkFileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LinkFileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LinkFileListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TDownloadLinkFile *link = m_rows.at(index.row());
    if (role == LinkFileRole)
        return QVariant::fromValue(static_cast<void *>(m_rows.at(index.row())));
    if (role == Qt::CheckStateRole && index.column() == ColumnSelected)
        return checkState(m_checked.at(index.row()));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColumnModel:
        return toText(link->ModelType());
    case ColumnServer:
        return toText(link->Server());
    case ColumnCode:
        return toText(link->Code());
    case ColumnRemark:
        return toText(link->Remark());
    default:
        return {};
    }
}

bool LinkFileListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || role != Qt::CheckStateRole || index.column() != ColumnSelected)
        return false;
    // Checking a link file emits only dataChanged; this model has no checksChanged.
    m_checked[index.row()] = isCheckValue(value);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags LinkFileListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == ColumnSelected)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant LinkFileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColumnSelected:
        return QStringLiteral("Selected");
    case ColumnModel:
        return QStringLiteral("Model");
    case ColumnServer:
        return QStringLiteral("Server");
    case ColumnCode:
        return QStringLiteral("Code");
    case ColumnRemark:
        return QStringLiteral("Remark");
    default:
        return {};
    }
}

void LinkFileListModel::refill()
{
    beginResetModel();
    m_rows = sortedLinkFiles(m_manager);
    // A refill clears every check.
    m_checked = QList<bool>(m_rows.size(), false);
    endResetModel();
}

int LinkFileListModel::insertSorted(TDownloadLinkFile *link)
{
    const QList<const TDownloadLinkFile *> sorted(m_rows.begin(), m_rows.end());
    const int row = linkFileInsertPos(sorted, *link);
    beginInsertRows({}, row, row);
    m_rows.insert(row, link);
    m_checked.insert(row, false);
    endInsertRows();
    return row;
}

void LinkFileListModel::removeLinkFile(const TDownloadLinkFile *link)
{
    const int row = rowOf(link);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    m_checked.removeAt(row);
    endRemoveRows();
}

void LinkFileListModel::updateInPlace(const TDownloadLinkFile *link)
{
    const int row = rowOf(link);
    // A link file still at its place is redrawn across all its columns; placeAgain moves one whose
    // place in the order may have changed.
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1), {Qt::DisplayRole});
}

int LinkFileListModel::placeAgain(TDownloadLinkFile *link)
{
    // Removing and then inserting puts the link file where the sort rule places it now. Its check
    // is cleared, and the new row is returned.
    removeLinkFile(link);
    return insertSorted(link);
}

TDownloadLinkFile *LinkFileListModel::linkFileAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

int LinkFileListModel::rowOf(const TDownloadLinkFile *link) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i) == link)
            return i;
    }
    return -1;
}

// ---- LinkFileSelectModel --------------------------------------------------------------------------

LinkFileSelectModel::LinkFileSelectModel(const TDownloadLinkFileManager &manager, const QByteArray &model,
                                         QObject *parent)
    : QAbstractTableModel(parent), m_rows(linkFilesOfModel(manager, model))
{
}

int LinkFileSelectModel::rowCount(const QModelIndex &parent) const
{
    // The rows are fixed when the model is built from the manager's link files of one model; later
    // changes to the manager do not show here.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LinkFileSelectModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant LinkFileSelectModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole)
        return m_rows.at(index.row())->GetDisplayName();
    return {};
}

QVariant LinkFileSelectModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only section 0 of the horizontal header has a caption; any other request falls back to the
    // base header.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0)
        return QStringLiteral("File");
    return QAbstractTableModel::headerData(section, orientation, role);
}

TDownloadLinkFile *LinkFileSelectModel::linkFileAt(int row) const
{
    // An out-of-range row gives null.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

// ---- ModelLinkAssignModel -------------------------------------------------------------------------

ModelLinkAssignModel::ModelLinkAssignModel(const QList<QByteArray> &models, QObject *parent)
    : QAbstractTableModel(parent), m_models(models), m_links(models.size(), nullptr)
{
}

int ModelLinkAssignModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_models.size());
}

int ModelLinkAssignModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ModelLinkAssignModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role != Qt::DisplayRole)
        return {};
    if (index.column() == ColumnModel)
        return toText(m_models.at(index.row()));
    // Every column other than the model column shows the assigned link file's name, or an empty
    // text while none is assigned.
    const TDownloadLinkFile *link = m_links.at(index.row());
    return link ? link->GetDisplayName() : QString();
}

QVariant ModelLinkAssignModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == ColumnModel)
        return QStringLiteral("Model");
    if (section == ColumnFile)
        return QStringLiteral("File");
    return {};
}

void ModelLinkAssignModel::setLinkFile(int row, TDownloadLinkFile *link)
{
    // Out-of-range rows are ignored; a null link clears the row's assignment.
    if (row < 0 || row >= m_links.size())
        return;
    m_links[row] = link;
    // Only the file cell of that row is reported as changed.
    emit dataChanged(index(row, ColumnFile), index(row, ColumnFile), {Qt::DisplayRole});
}

int ModelLinkAssignModel::firstUnassigned() const
{
    // Gives the first model still without a link file, or -1 when every model has one.
    for (int i = 0; i < m_links.size(); ++i) {
        if (!m_links.at(i))
            return i;
    }
    return -1;
}

} // namespace kerno
