#pragma once

#include "app/TBaseForm.h"

class QPushButton;
class QTableView;

namespace kerno {

class LinkFileListModel;
class TDevModelList;
class TDownloadLinkFile;
class TDownloadLinkFileManager;

// "Resource Link File Management": the link files by model, server, code and remark, with Add, Edit
// and Delete (asked first). In select mode a "Select" button closes the dialog with the focused
// link file.
class TDownloadLinkFileManagerForm : public TBaseForm
{
    Q_OBJECT

public:
    // manager and models must outlive the dialog.
    TDownloadLinkFileManagerForm(TDownloadLinkFileManager &manager, const TDevModelList &models,
                                 QWidget *parent = nullptr);

    void setSelectMode(bool selectMode);
    bool selectMode() const { return m_selectMode; }
    // The link file of the focused row (owned by the manager), or null.
    TDownloadLinkFile *SelectedLinkFile() const;

    QTableView *grid() const { return m_grid; }
    LinkFileListModel *model() const { return m_model; }
    QPushButton *addButton() const { return m_btnAdd; }
    QPushButton *editButton() const { return m_btnEdit; }
    QPushButton *deleteButton() const { return m_btnDelete; }
    QPushButton *selectButton() const { return m_btnSelect; }
    QPushButton *closeButton() const { return m_btnClose; }

private:
    void add();
    void edit();
    void deleteFocused();
    void selectClicked();
    void focusLinkFile(const TDownloadLinkFile *link);
    void updateButtons();

    TDownloadLinkFileManager &m_manager;
    const TDevModelList &m_models;
    bool m_selectMode = false;
    LinkFileListModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnEdit = nullptr;
    QPushButton *m_btnDelete = nullptr;
    QPushButton *m_btnSelect = nullptr;
    QPushButton *m_btnClose = nullptr;
};

} // namespace kerno
