/*
 * Lists the link files that LinkFileSelectModel builds from the manager for one model, and lets
 * the user pick one. The grid's current index is the choice. OK and a double click both run
 * okClicked, which accepts only when that index maps to a link file. A caller that sees Accepted
 * therefore gets a non-null SelectedLinkFile().
 */
#include "app/dialogs/TDownloadLinkFileSelectForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/GridSetup.h"
#include "app/models/DownloadSetModels.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kerno {

TDownloadLinkFileSelectForm::TDownloadLinkFileSelectForm(const TDownloadLinkFileManager &manager,
                                                         const QByteArray &model, QWidget *parent)
    : TBaseForm(parent)
{
    setObjectName(QStringLiteral("DownloadLinkFileSelectForm"));
    setWindowTitle(QStringLiteral("Select Link Files"));

    m_model = new LinkFileSelectModel(manager, model, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("gridLinkFiles"));
    m_grid->setModel(m_model);
    setupDialogGrid(m_grid);
    m_grid->setAccessibleName(QStringLiteral("Link files"));

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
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
    resize(420, 320);

    connect(m_btnOK, &QPushButton::clicked, this, &TDownloadLinkFileSelectForm::okClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, &TDownloadLinkFileSelectForm::okClicked);
}

TDownloadLinkFile *TDownloadLinkFileSelectForm::SelectedLinkFile() const
{
    // With no current row the index is invalid and its row is -1; the model maps the row to a link
    // file or null.
    return m_model->linkFileAt(m_grid->currentIndex().row());
}

void TDownloadLinkFileSelectForm::okClicked()
{
    // Without a current link file an error is shown, and the dialog stays open instead of
    // accepting.
    if (!SelectedLinkFile()) {
        ShowErrorAndAbort(QStringLiteral("Please select one file"));
        return;
    }
    accept();
}

} // namespace kerno
