/*
 * Lists the manager's saved project configurations in a grid with a selection column and edits
 * them through TProjectFileSelectForm. add, edit and deleteChecked each update the model, refocus
 * the affected row and write the list at once with SaveDefault. A failed save is only reported and
 * does not undo the change. updateButtons runs on every model change and on every change of the
 * current index, so Edit follows whether rows exist and Delete follows whether any are checked.
 */
#include "app/dialogs/TProjectDownloadFileManagementForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/GridSetup.h"
#include "app/dialogs/TProjectFileSelectForm.h"
#include "app/models/DownloadSetModels.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kerno {

TProjectDownloadFileManagementForm::TProjectDownloadFileManagementForm(TProjectFileManager &manager, QWidget *parent)
    : TBaseForm(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("ProjectDownloadFileManagementForm"));
    setWindowTitle(QStringLiteral("Project Download File Management"));

    m_model = new ProjectConfigListModel(m_manager, true, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("gridProjects"));
    m_grid->setModel(m_model);
    // The selection column is passed here so the grid setup can treat it apart from the text
    // columns.
    setupDialogGrid(m_grid, ProjectConfigListModel::ColumnSelected);
    m_grid->setAccessibleName(QStringLiteral("Project download files"));

    // Shared factory: with autoDefault off, no button becomes the default on focus, so Enter in
    // the grid presses nothing.
    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_btnAdd = button("btnAdd", QStringLiteral("Add"));
    m_btnEdit = button("btnEdit", QStringLiteral("Edit"));
    m_btnDelete = button("btnDelete", QStringLiteral("Delete"));
    m_btnClose = button("btnClose", QStringLiteral("Close"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnAdd);
    buttons->addWidget(m_btnEdit);
    buttons->addWidget(m_btnDelete);
    buttons->addStretch();
    buttons->addWidget(m_btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(560, 420);

    connect(m_btnAdd, &QPushButton::clicked, this, &TProjectDownloadFileManagementForm::add);
    connect(m_btnEdit, &QPushButton::clicked, this, &TProjectDownloadFileManagementForm::edit);
    connect(m_btnDelete, &QPushButton::clicked, this, &TProjectDownloadFileManagementForm::deleteChecked);
    // Close accepts, because every change has already been written and nothing is left to commit.
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        // A double click on the check column is left for toggling; anywhere else it edits the
        // current row.
        if (index.column() != ProjectConfigListModel::ColumnSelected)
            edit();
    });
    // Together these signals cover checking, insertion, removal and refill, so the button states
    // never lag behind the rows.
    connect(m_model, &ProjectConfigListModel::checksChanged, this, &TProjectDownloadFileManagementForm::updateButtons);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TProjectDownloadFileManagementForm::updateButtons);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TProjectDownloadFileManagementForm::updateButtons);
    connect(m_model, &QAbstractItemModel::modelReset, this, &TProjectDownloadFileManagementForm::updateButtons);
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TProjectDownloadFileManagementForm::updateButtons);

    // The first row starts current, so Edit works without a click.
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, ProjectConfigListModel::ColumnProject));
    updateButtons();
}

void TProjectDownloadFileManagementForm::updateButtons()
{
    // Edit needs only some row, because edit() falls back to row 0 when none is current.
    m_btnEdit->setEnabled(m_model->rowCount() > 0);
    m_btnDelete->setEnabled(!m_model->checkedConfigs().isEmpty());
}

void TProjectDownloadFileManagementForm::focusConfig(const TProjectFileConfig *config)
{
    const int row = m_model->rowOf(config);
    if (row >= 0)
        m_grid->setCurrentIndex(m_model->index(row, ProjectConfigListModel::ColumnProject));
}

void TProjectDownloadFileManagementForm::saveList()
{
    // A failed write shows its error, but the change stays in the model and the manager.
    if (auto saved = m_manager.SaveDefault(); !saved)
        ShowError(saved.error());
}

void TProjectDownloadFileManagementForm::add()
{
    TProjectFileSelectForm editor(m_manager, nullptr, this);
    // Cancel, or an accept without a stored config, leaves the list and the file untouched.
    if (editor.exec() != QDialog::Accepted || !editor.Config())
        return;
    // The new set's row is not known in advance, so focusConfig finds it again by pointer after
    // the sorted insert.
    m_model->insertSorted(editor.Config());
    focusConfig(editor.Config());
    saveList();
    updateButtons();
}

void TProjectDownloadFileManagementForm::edit()
{
    int row = m_grid->currentIndex().row();
    // With no current index the first row is used; the null check below ends the call when no
    // config maps to the row.
    if (row < 0 && m_model->rowCount() > 0)
        row = 0;
    TProjectFileConfig *config = m_model->configAt(row);
    if (!config)
        return;
    TProjectFileSelectForm editor(m_manager, config, this);
    if (editor.exec() != QDialog::Accepted)
        return;
    // The rows are rebuilt because the edit may change what they show or their order; the set is
    // then found again by its pointer.
    m_model->refill();
    focusConfig(config);
    saveList();
    updateButtons();
}

void TProjectDownloadFileManagementForm::deleteChecked()
{
    const QList<TProjectFileConfig *> checked = m_model->checkedConfigs();
    QStringList failures;
    for (auto it = checked.crbegin(); it != checked.crend(); ++it) {
        TProjectFileConfig *config = *it;
        // The row is dropped before DeleteConfig, so the model holds no pointer to a config the
        // manager may destroy.
        m_model->removeConfig(config);
        if (auto deleted = m_manager.DeleteConfig(config); !deleted) {
            // A set whose file could not be removed is still the manager's: show it again.
            const auto &configs = m_manager.Configs();
            // Only pointer identity is compared here, so config is read again only once it is
            // known to be owned still.
            if (std::any_of(configs.begin(), configs.end(), [config](const auto &c) { return c.get() == config; }))
                m_model->insertSorted(config);
            // Errors are collected so that one failure does not stop the remaining deletions; they
            // are shown together, one per line.
            failures << deleted.error();
        }
    }
    updateButtons();
    // The list is written once after all deletions, even when some of them failed.
    saveList();
    if (!failures.isEmpty())
        ShowError(failures.join(QLatin1Char('\n')));
}

} // namespace kerno
