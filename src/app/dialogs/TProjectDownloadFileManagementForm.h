#pragma once

#include "app/TBaseForm.h"

class QPushButton;
class QTableView;

namespace kerno {

class ProjectConfigListModel;
class TProjectFileConfig;
class TProjectFileManager;

// "Project Download File Management": the saved download sets by project name and remark, with Add,
// Edit and Delete. Every change is written to the manager's list file at once. "Edit" needs a row,
// "Delete" a checked row (it deletes every checked set and asks nothing).
class TProjectDownloadFileManagementForm : public TBaseForm
{
    Q_OBJECT

public:
    // manager must outlive the dialog.
    explicit TProjectDownloadFileManagementForm(TProjectFileManager &manager, QWidget *parent = nullptr);

    QTableView *grid() const { return m_grid; }
    ProjectConfigListModel *model() const { return m_model; }
    QPushButton *addButton() const { return m_btnAdd; }
    QPushButton *editButton() const { return m_btnEdit; }
    QPushButton *deleteButton() const { return m_btnDelete; }
    QPushButton *closeButton() const { return m_btnClose; }

private:
    void add();
    void edit();
    void deleteChecked();
    void saveList();
    void focusConfig(const TProjectFileConfig *config);
    void updateButtons();

    TProjectFileManager &m_manager;
    ProjectConfigListModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnEdit = nullptr;
    QPushButton *m_btnDelete = nullptr;
    QPushButton *m_btnClose = nullptr;
};

} // namespace kerno
