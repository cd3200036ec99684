/*
 * Lets the user pick one saved project configuration for a download. SelectedConfig maps the
 * grid's current row to the config the manager owns. Management opens
 * TProjectDownloadFileManagementForm on the same manager and then refills the model. Both OK and a
 * double click go through okClicked, which accepts only when the current row maps to a config.
 */
#include "app/dialogs/TProjectDownloadFileSelectForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/GridSetup.h"
#include "app/dialogs/TProjectDownloadFileManagementForm.h"
#include "app/models/DownloadSetModels.h"
#include "project/TProjectFileManager.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kerno {

TProjectDownloadFileSelectForm::TProjectDownloadFileSelectForm(TProjectFileManager &manager, QWidget *parent)
    : TBaseForm(parent), m_manager(manager)
{
    setObjectName(QStringLiteral("ProjectDownloadFileSelectForm"));
    setWindowTitle(QStringLiteral("Select Project File"));

    m_model = new ProjectConfigListModel(m_manager, false, this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("gridProjects"));
    m_grid->setModel(m_model);
    // No selection column is passed here, unlike the management grid.
    setupDialogGrid(m_grid);
    m_grid->setAccessibleName(QStringLiteral("Project download files"));

    auto button = [this](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    m_btnManagement = button("btnManagement", QStringLiteral("Management"));
    m_btnOK = button("btnOK", QStringLiteral("OK"));
    // OK is the only default button, because the factory turns autoDefault off on the others, so
    // Enter means OK.
    m_btnOK->setDefault(true);
    m_btnCancel = button("btnCancel", QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnManagement);
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(buttons);
    resize(520, 380);

    connect(m_btnManagement, &QPushButton::clicked, this, &TProjectDownloadFileSelectForm::openManagement);
    connect(m_btnOK, &QPushButton::clicked, this, &TProjectDownloadFileSelectForm::okClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The pressed row has already become current by the double click, so okClicked checks and
    // accepts that row.
    connect(m_grid, &QTableView::doubleClicked, this, &TProjectDownloadFileSelectForm::okClicked);
}

TProjectFileConfig *TProjectDownloadFileSelectForm::SelectedConfig() const
{
    // okClicked treats a null result as no selection.
    return m_model->configAt(m_grid->currentIndex().row());
}

void TProjectDownloadFileSelectForm::openManagement()
{
    {
        TProjectDownloadFileManagementForm management(m_manager, this);
        management.exec();
    }
    // Sets may have gone: the old rows must not be touched again.
    m_model->refill();
}

void TProjectDownloadFileSelectForm::okClicked()
{
    if (!SelectedConfig()) {
        ShowErrorAndAbort(QStringLiteral("Please select project download file"));
        return;
    }
    accept();
}

} // namespace kerno
