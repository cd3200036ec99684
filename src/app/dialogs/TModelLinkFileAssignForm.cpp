/*
 * Shows one grid row per device model taken from the given devices. Pressing a row's File cell
 * button, or activating the row, opens TDownloadLinkFileSelectForm for that model on the shared
 * manager. The chosen file is stored in ModelLinkAssignModel. okClicked accepts only when
 * firstUnassigned finds no empty row, so after Accepted LinkFiles holds one file for every row.
 */
#include "app/dialogs/TModelLinkFileAssignForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/ButtonCellDelegate.h"
#include "app/dialogs/GridSetup.h"
#include "app/dialogs/TDownloadLinkFileSelectForm.h"
#include "app/models/DownloadSetModels.h"
#include "common/Text.h"
#include "project/DownloadSetRules.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kerno {

TModelLinkFileAssignForm::TModelLinkFileAssignForm(const TDownloadLinkFileManager &manager,
                                                   const std::vector<const TDevice *> &devices, QWidget *parent)
    : TBaseForm(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("ModelLinkFileAssignForm"));
    setWindowTitle(QStringLiteral("Select Download Files"));

    m_model = new ModelLinkAssignModel(distinctDeviceModels(devices), this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("gridModels"));
    m_grid->setModel(m_model);
    setupDialogGrid(m_grid);
    // Cells rather than whole rows are selected, so focus can rest on the File cell that the
    // button delegate draws.
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->horizontalHeader()->resizeSection(ModelLinkAssignModel::ColumnModel, 160);
    m_grid->setAccessibleName(QStringLiteral("Link file of each device model"));
    auto *delegate = new ButtonCellDelegate(m_grid);
    m_grid->setItemDelegateForColumn(ModelLinkAssignModel::ColumnFile, delegate);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    // Neither button becomes the default on focus, so Enter in the grid reaches the activated
    // handler instead of pressing OK.
    m_btnOK->setAutoDefault(false);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(520, 320);

    // Only the row of the index is used, so a click or activation in any column picks for that
    // row's model.
    connect(delegate, &ButtonCellDelegate::buttonClicked, this,
            [this](const QModelIndex &index) { chooseFor(index.row()); });
    // Enter on a row picks its file: the grid works without a mouse.
    connect(m_grid, &QTableView::activated, this, [this](const QModelIndex &index) { chooseFor(index.row()); });
    connect(m_btnOK, &QPushButton::clicked, this, &TModelLinkFileAssignForm::okClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The first row's File cell starts current, so Enter right away picks the first model's file.
    if (m_model->rowCount() > 0)
        m_grid->setCurrentIndex(m_model->index(0, ModelLinkAssignModel::ColumnFile));
}

QList<TDownloadLinkFile *> TModelLinkFileAssignForm::LinkFiles() const
{
    return m_model->linkFiles();
}

void TModelLinkFileAssignForm::chooseFor(int row)
{
    // Guards against an invalid index, such as row -1, before modelAt is read.
    if (row < 0 || row >= m_model->rowCount())
        return;
    TDownloadLinkFileSelectForm select(m_manager, m_model->modelAt(row), this);
    // Cancelling, or accepting with nothing selected, leaves the row's earlier assignment
    // unchanged.
    if (select.exec() != QDialog::Accepted || !select.SelectedLinkFile())
        return;
    m_model->setLinkFile(row, select.SelectedLinkFile());
}

void TModelLinkFileAssignForm::okClicked()
{
    // A negative result means every row has a file. Otherwise the first empty row is named, e.g.
    // missing == 2 puts row 2's model into the message.
    const int missing = m_model->firstUnassigned();
    if (missing >= 0) {
        ShowErrorAndAbort(QStringLiteral("Please select file for model:") + toText(m_model->modelAt(missing)));
        return;
    }
    accept();
}

} // namespace kerno
