#pragma once

#include "app/TBaseForm.h"

#include <QList>

#include <vector>

class QPushButton;
class QTableView;

namespace kerno {

class ModelLinkAssignModel;
class TDevice;
class TDownloadLinkFile;
class TDownloadLinkFileManager;

// "Select Download Files": one row per device model of a download; the button of a row's "File" cell
// (or Enter on it) picks that model's link file. OK needs a link file for every model.
class TModelLinkFileAssignForm : public TBaseForm
{
    Q_OBJECT

public:
    // The devices are read here only (their models); manager must outlive the dialog.
    TModelLinkFileAssignForm(const TDownloadLinkFileManager &manager, const std::vector<const TDevice *> &devices,
                             QWidget *parent = nullptr);

    // The chosen link files in row order, one per model; not owned (the manager keeps them).
    QList<TDownloadLinkFile *> LinkFiles() const;

    // Opens the link file selection for a row, as its button does.
    void chooseFor(int row);

    QTableView *grid() const { return m_grid; }
    ModelLinkAssignModel *model() const { return m_model; }
    QPushButton *okButton() const { return m_btnOK; }
    QPushButton *cancelButton() const { return m_btnCancel; }

private:
    void okClicked();

    const TDownloadLinkFileManager &m_manager;
    ModelLinkAssignModel *m_model = nullptr;
    QTableView *m_grid = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
