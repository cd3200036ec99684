#pragma once

#include "project/TProjectFileItem.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>

#include <vector>

namespace kerno {

class TDownloadLinkFile;
class TDownloadLinkFileManager;
class TProjectFileConfig;
class TProjectFileManager;

// The grids of the download set and link file dialogs. Rows point at the sets and link files of the
// managers (not owned: the managers keep them, and a dialog removes a row before its set goes). The
// check boxes of the "Selected" columns are the rows' own state and start cleared. User-interface
// thread only.

// Download sets by project name and remark: "Selected", "Project", "Remark" in the management
// dialog, "Project", "Remark" in the selection dialog.
class ProjectConfigListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColumnSelected, ColumnProject, ColumnRemark, ColumnCount };
    enum Role { ConfigRole = Qt::UserRole };

    ProjectConfigListModel(const TProjectFileManager &manager, bool checkable, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Every set of the manager in order; check boxes cleared.
    void refill();
    // Inserts a set added to the manager before the first row that sorts after it; returns its row.
    int insertSorted(TProjectFileConfig *config);
    void removeConfig(const TProjectFileConfig *config);

    TProjectFileConfig *configAt(int row) const;
    int rowOf(const TProjectFileConfig *config) const;
    // The checked sets in row order.
    QList<TProjectFileConfig *> checkedConfigs() const;
    bool isChecked(int row) const;
    // Which column index shows which Column (the selection grid has no "Selected").
    int columnIndex(Column column) const;

signals:
    void checksChanged();

private:
    Column columnAt(int section) const;

    const TProjectFileManager &m_manager;
    bool m_checkable;
    QList<TProjectFileConfig *> m_rows;
    QList<bool> m_checked;
};

// The firmware or custom resource files of the set being edited: "Selected", "Firmware" or
// "Resource Name" (the file name), "Model". The rows are the editor's own copies.
class ProjectFileItemsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColumnSelected, ColumnFile, ColumnModel, ColumnCount };

    ProjectFileItemsModel(const QString &fileCaption, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void setItems(const std::vector<TProjectFileItem> &items);
    void append(const TProjectFileItem &item);
    // Removes the checked rows, last row first; returns how many went.
    int removeChecked();
    const std::vector<TProjectFileItem> &items() const { return m_items; }

signals:
    void checksChanged();

private:
    QString m_fileCaption;
    std::vector<TProjectFileItem> m_items;
    QList<bool> m_checked;
};

// Link files: "Selected", "Model", "Server", "Code", "Remark", by model, server, code and remark.
class LinkFileListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColumnSelected, ColumnModel, ColumnServer, ColumnCode, ColumnRemark, ColumnCount };
    enum Role { LinkFileRole = Qt::UserRole };

    explicit LinkFileListModel(const TDownloadLinkFileManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void refill();
    int insertSorted(TDownloadLinkFile *link);
    // Call before the link file itself goes.
    void removeLinkFile(const TDownloadLinkFile *link);
    // The link file's cells changed but its row stays where it is.
    void updateInPlace(const TDownloadLinkFile *link);
    // The link file's model or remark changed: its row moves to its sorted place; returns that row.
    int placeAgain(TDownloadLinkFile *link);

    TDownloadLinkFile *linkFileAt(int row) const;
    int rowOf(const TDownloadLinkFile *link) const;

private:
    const TDownloadLinkFileManager &m_manager;
    QList<TDownloadLinkFile *> m_rows;
    QList<bool> m_checked;
};

// The link files of one device model, by display name: one column "File".
class LinkFileSelectModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    LinkFileSelectModel(const TDownloadLinkFileManager &manager, const QByteArray &model, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    TDownloadLinkFile *linkFileAt(int row) const;

private:
    QList<TDownloadLinkFile *> m_rows;
};

// One row per device model of a download with the link file chosen for it: "Model", "File".
class ModelLinkAssignModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColumnModel, ColumnFile, ColumnCount };

    explicit ModelLinkAssignModel(const QList<QByteArray> &models, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const QByteArray &modelAt(int row) const { return m_models.at(row); }
    TDownloadLinkFile *linkFileAt(int row) const { return m_links.at(row); }
    void setLinkFile(int row, TDownloadLinkFile *link);
    // The first row without a link file, or -1.
    int firstUnassigned() const;
    // The chosen link files in row order (not owned).
    QList<TDownloadLinkFile *> linkFiles() const { return m_links; }

private:
    QList<QByteArray> m_models;
    QList<TDownloadLinkFile *> m_links;
};

} // namespace kerno
