#pragma once

#include "app/TBaseForm.h"

class QPushButton;
class QTableView;

namespace kerno {

class ProjectConfigListModel;
class TProjectFileConfig;
class TProjectFileManager;

// "Select Project File": picks one saved download set for a project download. "Management" opens the
// management dialog and lists the sets again afterwards. OK needs a row.
class TProjectDownloadFileSelectForm : public TBaseForm
{
    Q_OBJECT

public:
    // manager must outlive the dialog.
    explicit TProjectDownloadFileSelectForm(TProjectFileManager &manager, QWidget *parent = nullptr);

    // The set of the focused row after OK (owned by the manager), or null.
    TProjectFileConfig *SelectedConfig() const;

    QTableView *grid() const { return m_grid; }
    ProjectConfigListModel *model() const { return m_model; }
    QPushButton *managementButton() const { return m_btnManagement; }
    QPushButton *okButton() const { return m_btnOK; }
    QPushButton *cancelButton() const { return m_btnCancel; }

private:
    void openManagement();
    void okClicked();

    TProjectFileManager &m_manager;
    ProjectConfigListModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QPushButton *m_btnManagement = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
