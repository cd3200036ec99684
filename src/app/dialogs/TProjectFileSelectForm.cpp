/*
 * Edits one project configuration: its project name, its remark, two item grids and one package
 * path. The firmware and custom resource grids each hold pairs of file name and model type. The
 * grids work on copies of the config's items, so the config stays untouched until save. save
 * gathers the widgets into a ProjectConfigDraft and passes it, with m_config (null for a new set),
 * to storeProjectConfig. On success the stored pointer becomes Config() and the dialog accepts; on
 * failure the error is shown and the dialog stays open. updateButtons keeps each Delete button
 * enabled only while its grid has a checked row.
 */
#include "app/dialogs/TProjectFileSelectForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/FileChooser.h"
#include "app/dialogs/GridSetup.h"
#include "app/dialogs/TCusResourceFileSelForm.h"
#include "app/dialogs/TFirmwareSelectForm.h"
#include "app/models/DownloadSetModels.h"
#include "project/DownloadSetRules.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace kerno {

namespace {

// With autoDefault off, only Save, which is set as default, answers Enter in a field.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// Each item is copied by value, so the grids can add and remove rows without touching the config
// before save; an empty list gives an empty vector.
std::vector<TProjectFileItem> copyItems(const std::vector<std::unique_ptr<TProjectFileItem>> &items)
{
    std::vector<TProjectFileItem> copies;
    for (const auto &item : items)
        copies.push_back(*item);
    return copies;
}

} // namespace

TProjectFileSelectForm::TProjectFileSelectForm(TProjectFileManager &manager, TProjectFileConfig *config,
                                               QWidget *parent)
    : TBaseForm(parent), m_manager(manager), m_config(config)
{
    setObjectName(QStringLiteral("ProjectFileSelectForm"));
    setWindowTitle(QStringLiteral("Project Files Download Management"));

    m_edProject = new QLineEdit(this);
    m_edProject->setObjectName(QStringLiteral("edProject"));
    m_edRemark = new QLineEdit(this);
    m_edRemark->setObjectName(QStringLiteral("edRemark"));
    auto *names = new QFormLayout;
    names->addRow(QStringLiteral("Project"), m_edProject);
    names->addRow(QStringLiteral("Remark"), m_edRemark);

    // Builds one grid and wraps it with its Add and Delete buttons in a group box. The grid
    // pointer is written through the reference, so m_gridFirmware and m_gridCustom are set by the
    // calls below.
    auto makeGrid = [this](const char *name, ProjectFileItemsModel *model, const QString &title,
                           QPushButton *add, QPushButton *del, QTableView *&grid) {
        grid = new QTableView(this);
        grid->setObjectName(QLatin1String(name));
        grid->setModel(model);
        setupDialogGrid(grid, ProjectFileItemsModel::ColumnSelected);
        // The stretch moves from the last column to the File column, while Model keeps a fixed 120
        // pixels.
        grid->horizontalHeader()->setStretchLastSection(false);
        grid->horizontalHeader()->setSectionResizeMode(ProjectFileItemsModel::ColumnFile, QHeaderView::Stretch);
        grid->horizontalHeader()->resizeSection(ProjectFileItemsModel::ColumnModel, 120);
        grid->setAccessibleName(title);
        auto *box = new QGroupBox(title, this);
        auto *buttons = new QVBoxLayout;
        buttons->addWidget(add);
        buttons->addWidget(del);
        buttons->addStretch();
        auto *row = new QHBoxLayout(box);
        row->addWidget(grid, 1);
        row->addLayout(buttons);
        return box;
    };
    m_firmware = new ProjectFileItemsModel(QStringLiteral("Firmware"), this);
    m_custom = new ProjectFileItemsModel(QStringLiteral("Resource Name"), this);
    m_btnFirmwareAdd = makeButton(this, "btnFirmwareAdd", QStringLiteral("Add"));
    m_btnFirmwareDelete = makeButton(this, "btnFirmwareDelete", QStringLiteral("Delete"));
    m_btnCustomAdd = makeButton(this, "btnCustomAdd", QStringLiteral("Add"));
    m_btnCustomDelete = makeButton(this, "btnCustomDelete", QStringLiteral("Delete"));
    QGroupBox *firmwareBox = makeGrid("gridFirmware", m_firmware, QStringLiteral("Firmware"), m_btnFirmwareAdd,
                                      m_btnFirmwareDelete, m_gridFirmware);
    QGroupBox *customBox = makeGrid("gridCustom", m_custom, QStringLiteral("Custom Resource"), m_btnCustomAdd,
                                    m_btnCustomDelete, m_gridCustom);

    m_edPackage = new QLineEdit(this);
    m_edPackage->setObjectName(QStringLiteral("edPackage"));
    m_edPackage->setReadOnly(true);
    m_btnPackageClear = new QToolButton(this);
    m_btnPackageClear->setObjectName(QStringLiteral("btnPackageClear"));
    m_btnPackageClear->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    m_btnPackageClear->setToolTip(QStringLiteral("Clear"));
    m_btnPackageClear->setAccessibleName(QStringLiteral("Clear the device resource file"));
    m_btnPackageBrowse = new QToolButton(this);
    m_btnPackageBrowse->setObjectName(QStringLiteral("btnPackageBrowse"));
    m_btnPackageBrowse->setText(QStringLiteral("..."));
    m_btnPackageBrowse->setAccessibleName(QStringLiteral("Browse for the device resource file"));
    auto *packageRow = new QHBoxLayout;
    packageRow->addWidget(m_edPackage, 1);
    packageRow->addWidget(m_btnPackageClear);
    packageRow->addWidget(m_btnPackageBrowse);
    auto *packageForm = new QFormLayout;
    packageForm->addRow(QStringLiteral("Device Resource"), packageRow);

    m_btnSave = makeButton(this, "btnSave", QStringLiteral("Save"));
    m_btnSave->setDefault(true);
    m_btnCancel = makeButton(this, "btnCancel", QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnSave);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(names);
    layout->addWidget(firmwareBox, 1);
    layout->addWidget(customBox, 1);
    layout->addLayout(packageForm);
    layout->addLayout(buttons);
    resize(640, 560);

    connect(m_btnFirmwareAdd, &QPushButton::clicked, this, &TProjectFileSelectForm::addFirmware);
    connect(m_btnCustomAdd, &QPushButton::clicked, this, &TProjectFileSelectForm::addCustom);
    // Delete acts on the checked rows, not on the current one.
    connect(m_btnFirmwareDelete, &QPushButton::clicked, this, [this] { m_firmware->removeChecked(); });
    connect(m_btnCustomDelete, &QPushButton::clicked, this, [this] { m_custom->removeChecked(); });
    connect(m_firmware, &ProjectFileItemsModel::checksChanged, this, &TProjectFileSelectForm::updateButtons);
    connect(m_custom, &ProjectFileItemsModel::checksChanged, this, &TProjectFileSelectForm::updateButtons);
    // Clear empties the path directly, and save then stores the set without a package path.
    connect(m_btnPackageClear, &QToolButton::clicked, m_edPackage, &QLineEdit::clear);
    connect(m_btnPackageBrowse, &QToolButton::clicked, this, &TProjectFileSelectForm::browsePackage);
    connect(m_btnSave, &QPushButton::clicked, this, &TProjectFileSelectForm::save);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // A new set starts with empty fields. updateButtons then runs explicitly so the Delete buttons
    // match the loaded rows.
    if (m_config)
        loadConfig(*m_config);
    updateButtons();
}

void TProjectFileSelectForm::loadConfig(const TProjectFileConfig &config)
{
    m_edProject->setText(config.Project());
    m_edRemark->setText(config.Remark());
    m_firmware->setItems(copyItems(config.FirmwareList()));
    m_custom->setItems(copyItems(config.CusResourceList()));
    // A config without a resource item shows an empty package path.
    m_edPackage->setText(config.ResourceItem() ? config.ResourceItem()->FFileName : QString());
}

void TProjectFileSelectForm::updateButtons()
{
    // Reads the check state of each row through data() and stops at the first Checked; e.g. rows
    // unchecked, checked, unchecked give true at row 1.
    auto anyChecked = [](const ProjectFileItemsModel *model) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->data(model->index(row, ProjectFileItemsModel::ColumnSelected), Qt::CheckStateRole).toInt()
                == Qt::Checked)
                return true;
        }
        return false;
    };
    m_btnFirmwareDelete->setEnabled(anyChecked(m_firmware));
    m_btnCustomDelete->setEnabled(anyChecked(m_custom));
}

void TProjectFileSelectForm::addFirmware()
{
    TFirmwareSelectForm form(this);
    // A cancelled dialog adds nothing; an accepted one has a non-empty file name, because of its
    // own OK check.
    if (form.exec() != QDialog::Accepted)
        return;
    // The item is built as {file name, model type}, the same order addCustom uses.
    m_firmware->append({form.GetFirmwareFileName(), form.GetModelType()});
}

void TProjectFileSelectForm::addCustom()
{
    TCusResourceFileSelForm form(this);
    if (form.exec() != QDialog::Accepted)
        return;
    m_custom->append({form.GetResourceFileName(), form.GetModelType()});
}

void TProjectFileSelectForm::browsePackage()
{
    // An empty result keeps the previous package path.
    const QString chosen = chooseExistingFile(this, packageFilter(), QStringLiteral("*.zip"), m_edPackage->text());
    if (!chosen.isEmpty())
        m_edPackage->setText(chosen);
}

void TProjectFileSelectForm::save()
{
    ProjectConfigDraft draft;
    draft.project = m_edProject->text();
    draft.remark = m_edRemark->text();
    draft.firmware = m_firmware->items();
    draft.custom = m_custom->items();
    draft.package = m_edPackage->text();
    // storeProjectConfig both checks and writes the draft; m_config being null makes it a new set.
    const Result<TProjectFileConfig *> stored = storeProjectConfig(m_manager, m_config, draft);
    if (!stored) {
        ShowErrorAndAbort(stored.error());
        return;
    }
    // m_saved is set only on success, so Config() stays null after Cancel or after failed saves.
    m_saved = stored.value();
    accept();
}

} // namespace kerno
