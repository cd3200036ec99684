#pragma once

#include "app/TBaseForm.h"

class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;

namespace kerno {

class ProjectFileItemsModel;
class TProjectFileConfig;
class TProjectFileManager;

// "Project Files Download Management": edits one download set (project name, remark, firmware per
// model, custom resources per model, one resource package for every model). "Save" checks the set and
// writes it (a new set to a new file in the manager's folder, added to the manager); a set that fails
// a check or cannot be written stays as it was and the dialog stays open.
class TProjectFileSelectForm : public TBaseForm
{
    Q_OBJECT

public:
    static QString packageFilter() { return QStringLiteral("Device Resource File(*.zip)|*.zip|All File|*.*"); }

    // config: the set to edit, or null for a new one. Both must outlive the dialog.
    TProjectFileSelectForm(TProjectFileManager &manager, TProjectFileConfig *config, QWidget *parent = nullptr);

    // The set written by "Save" (the edited one, or the new one the manager now owns); null before.
    TProjectFileConfig *Config() const { return m_saved; }

    QLineEdit *projectEdit() const { return m_edProject; }
    QLineEdit *remarkEdit() const { return m_edRemark; }
    QTableView *firmwareGrid() const { return m_gridFirmware; }
    QTableView *customGrid() const { return m_gridCustom; }
    ProjectFileItemsModel *firmwareModel() const { return m_firmware; }
    ProjectFileItemsModel *customModel() const { return m_custom; }
    QPushButton *firmwareAddButton() const { return m_btnFirmwareAdd; }
    QPushButton *firmwareDeleteButton() const { return m_btnFirmwareDelete; }
    QPushButton *customAddButton() const { return m_btnCustomAdd; }
    QPushButton *customDeleteButton() const { return m_btnCustomDelete; }
    QLineEdit *packageEdit() const { return m_edPackage; }
    QToolButton *packageClearButton() const { return m_btnPackageClear; }
    QToolButton *packageBrowseButton() const { return m_btnPackageBrowse; }
    QPushButton *saveButton() const { return m_btnSave; }
    QPushButton *cancelButton() const { return m_btnCancel; }

private:
    void loadConfig(const TProjectFileConfig &config);
    void addFirmware();
    void addCustom();
    void browsePackage();
    void save();
    void updateButtons();

    TProjectFileManager &m_manager;
    TProjectFileConfig *m_config;       // being edited; null for a new set
    TProjectFileConfig *m_saved = nullptr;

    QLineEdit *m_edProject = nullptr;
    QLineEdit *m_edRemark = nullptr;
    ProjectFileItemsModel *m_firmware = nullptr;
    ProjectFileItemsModel *m_custom = nullptr;
    QTableView *m_gridFirmware = nullptr;
    QTableView *m_gridCustom = nullptr;
    QPushButton *m_btnFirmwareAdd = nullptr;
    QPushButton *m_btnFirmwareDelete = nullptr;
    QPushButton *m_btnCustomAdd = nullptr;
    QPushButton *m_btnCustomDelete = nullptr;
    QLineEdit *m_edPackage = nullptr;
    QToolButton *m_btnPackageClear = nullptr;
    QToolButton *m_btnPackageBrowse = nullptr;
    QPushButton *m_btnSave = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
