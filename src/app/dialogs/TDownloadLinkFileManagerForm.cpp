/*
 * Shows the manager's link files in a table backed by LinkFileListModel and keeps that model in
 * step by hand. Add and Edit open TDownloadLinkFileForm modally and then insert, refresh or
 * re-place a row. Delete removes the row first, asks the manager to delete the file, and restores
 * the row if the manager still lists it. The grid's current index serves as the selection
 * throughout. Edit and Delete are enabled only while that index maps to a link file, and this is
 * rechecked on every model change and current-row change.
 */
#include "app/dialogs/TDownloadLinkFileManagerForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/GridSetup.h"
#include "app/dialogs/TDownloadLinkFileForm.h"
#include "app/models/DownloadSetModels.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kerno {

TDownloadLinkFileManagerForm::TDownloadLinkFileManagerForm(TDownloadLinkFileManager &manager,
                                                           const TDevModelList &models, QWidget *parent)
    : TBaseForm(parent), m_manager(manager), m_models(models)
{
    setObjectName(QStringLiteral("DownloadLinkFileManagerForm"));
    setWindowTitle(QStringLiteral("Resource Link File Management"));

    m_model = new LinkFileListModel(m_manager, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("gridLinkFiles"));
    m_grid->setModel(m_model);
    setupDialogGrid(m_grid, LinkFileListModel::ColumnSelected);
    m_grid->setAccessibleName(QStringLiteral("Resource link files"));

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_btnAdd = button("btnAdd", QStringLiteral("Add"));
    m_btnEdit = button("btnEdit", QStringLiteral("Edit"));
    m_btnDelete = button("btnDelete", QStringLiteral("Delete"));
    m_btnSelect = button("btnSelect", QStringLiteral("Select"));
    m_btnSelect->hide();
    m_btnClose = button("btnClose", QStringLiteral("Close"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnAdd);
    buttons->addWidget(m_btnEdit);
    buttons->addWidget(m_btnDelete);
    buttons->addStretch();
    buttons->addWidget(m_btnSelect);
    buttons->addWidget(m_btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(640, 420);

    connect(m_btnAdd, &QPushButton::clicked, this, &TDownloadLinkFileManagerForm::add);
    connect(m_btnEdit, &QPushButton::clicked, this, &TDownloadLinkFileManagerForm::edit);
    connect(m_btnDelete, &QPushButton::clicked, this, &TDownloadLinkFileManagerForm::deleteFocused);
    connect(m_btnSelect, &QPushButton::clicked, this, &TDownloadLinkFileManagerForm::selectClicked);
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // A double click on the ColumnSelected column does nothing; anywhere else it selects in select
    // mode and edits otherwise.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.column() != LinkFileListModel::ColumnSelected)
            m_selectMode ? selectClicked() : edit();
    });
    // All four model signals are connected, so the button state follows inserts, removals, resets
    // and in-place refreshes alike, including the restore after a failed delete.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TDownloadLinkFileManagerForm::updateButtons);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TDownloadLinkFileManagerForm::updateButtons);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDownloadLinkFileManagerForm::updateButtons);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TDownloadLinkFileManagerForm::updateButtons);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TDownloadLinkFileManagerForm::updateButtons);
    // The list opens with no link file chosen: a grid that starts with the focus makes its first row
    // current by itself.
    m_btnAdd->setFocus();
    // Sets Edit and Delete from the starting state, before any model or selection signal has
    // fired.
    updateButtons();
}

void TDownloadLinkFileManagerForm::setSelectMode(bool selectMode)
{
    m_selectMode = selectMode;
    m_btnSelect->setVisible(selectMode);
    // Every other button has autoDefault off, so in select mode Enter triggers Select.
    m_btnSelect->setDefault(selectMode);
}

TDownloadLinkFile *TDownloadLinkFileManagerForm::SelectedLinkFile() const
{
    // An invalid current index has row -1; the model resolves the row to a link file or null.
    return m_model->linkFileAt(m_grid->currentIndex().row());
}

void TDownloadLinkFileManagerForm::updateButtons()
{
    // An empty list disables Edit and Delete before the current row is even looked up.
    const bool focused = m_model->rowCount() > 0 && SelectedLinkFile() != nullptr;
    m_btnEdit->setEnabled(focused);
    m_btnDelete->setEnabled(focused);
}

void TDownloadLinkFileManagerForm::focusLinkFile(const TDownloadLinkFile *link)
{
    const int row = m_model->rowOf(link);
    // A link file that has no row leaves the current row unchanged.
    if (row >= 0)
        m_grid->setCurrentIndex(m_model->index(row, LinkFileListModel::ColumnModel));
}

void TDownloadLinkFileManagerForm::add()
{
    TDownloadLinkFileForm editor(m_manager, m_models, nullptr, this);
    // Cancel, or an accepted editor that reports no link file, leaves the list as it is.
    if (editor.exec() != QDialog::Accepted || !editor.LinkFile())
        return;
    m_model->insertSorted(editor.LinkFile());
    focusLinkFile(editor.LinkFile());
}

void TDownloadLinkFileManagerForm::edit()
{
    TDownloadLinkFile *link = SelectedLinkFile();
    if (!link)
        return;
    // Model and remark are copied before the editor runs because it writes into this same object,
    // and the copies let a change be detected afterwards.
    const QByteArray model = link->ModelType();
    const QByteArray remark = link->Remark();
    TDownloadLinkFileForm editor(m_manager, m_models, link, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    // Example: editing only the server refreshes the row where it stands, while changing the
    // remark goes through placeAgain, which may move the row.
    if (link->ModelType() == model && link->Remark() == remark)
        m_model->updateInPlace(link);
    else
        m_model->placeAgain(link);
    focusLinkFile(link);
}

void TDownloadLinkFileManagerForm::deleteFocused()
{
    TDownloadLinkFile *link = SelectedLinkFile();
    if (!link)
        return;
    if (!AskConfirm(QStringLiteral("Do you want delete this link file?")))
        return;
    // The row is dropped while link is still valid. After DeleteFile, link is only compared by
    // address until the manager is seen to still own it.
    m_model->removeLinkFile(link);
    if (auto deleted = m_manager.DeleteFile(link); !deleted) {
        // A file that could not be removed keeps its link file in the manager: show it again. (When
        // only the list file failed, the link file is gone and its row with it.)
        const auto &files = m_manager.FileList();
        // This compares addresses against the link files the manager owns; link itself is not
        // dereferenced here.
        const bool listed = std::any_of(files.begin(), files.end(), [link](const auto &f) { return f.get() == link; });
        if (listed) {
            m_model->insertSorted(link);
            focusLinkFile(link);
        }
        ShowError(deleted.error());
    }
    // After a removal the current row may now be another link file or none, so the buttons are
    // rechecked.
    updateButtons();
}

void TDownloadLinkFileManagerForm::selectClicked()
{
    // With no current link file the error is shown and the dialog stays open.
    if (!SelectedLinkFile()) {
        ShowErrorAndAbort(QStringLiteral("Please select one link file"));
        return;
    }
    accept();
}

} // namespace kerno
