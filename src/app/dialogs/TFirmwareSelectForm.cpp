/*
 * Builds a modal dialog that pairs a device model, picked from the built-in model list, with a
 * firmware file path picked through a file chooser. The combo box keeps each model's raw bytes as
 * item data, and GetModelType returns those bytes rather than the shown text. Only browse writes
 * the read-only path field. okClicked accepts only while that field is non-empty, so after
 * Accepted GetFirmwareFileName is never empty.
 */
#include "app/dialogs/TFirmwareSelectForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/FileChooser.h"
#include "common/Text.h"
#include "project/TDevModelList.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kerno {

TFirmwareSelectForm::TFirmwareSelectForm(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("FirmwareSelectForm"));
    setWindowTitle(QStringLiteral("Select Firmware"));

    m_cbModel = new QComboBox(this);
    m_cbModel->setObjectName(QStringLiteral("cbModel"));
    // The shown text is toText(model), but the bytes themselves go in as the item's user data for
    // GetModelType.
    for (const QByteArray &model : TDevModelList::builtInModels())
        m_cbModel->addItem(toText(model), model);
    // With no built-in models the combo stays empty, and GetModelType then returns an empty array
    // from the invalid current data.
    m_cbModel->setCurrentIndex(0);

    // Set only through the chooser; a full path may be longer than the 50 characters typed names get.
    m_edFirmware = new QLineEdit(this);
    m_edFirmware->setObjectName(QStringLiteral("edFirmware"));
    m_edFirmware->setReadOnly(true);
    m_edFirmware->setMinimumWidth(320);
    m_btnBrowse = new QToolButton(this);
    m_btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_btnBrowse->setText(QStringLiteral("..."));
    m_btnBrowse->setAccessibleName(QStringLiteral("Browse for the firmware file"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_edFirmware, 1);
    fileRow->addWidget(m_btnBrowse);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Device Model"), m_cbModel);
    form->addRow(QStringLiteral("Firmware"), fileRow);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter presses OK, so it passes through the empty-path check in okClicked instead of
    // accepting at once.
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(m_btnBrowse, &QToolButton::clicked, this, &TFirmwareSelectForm::browse);
    connect(m_btnOK, &QPushButton::clicked, this, &TFirmwareSelectForm::okClicked);
    // Cancel rejects directly and skips every check.
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QByteArray TFirmwareSelectForm::GetModelType() const
{
    return m_cbModel->currentData().toByteArray();
}

QString TFirmwareSelectForm::GetFirmwareFileName() const
{
    return m_edFirmware->text();
}

void TFirmwareSelectForm::browse()
{
    // The current path is handed to the chooser together with the filter string and a *.zip
    // pattern.
    const QString chosen = chooseExistingFile(this, filter(), QStringLiteral("*.zip"), m_edFirmware->text());
    // An empty result keeps the previous path instead of clearing it.
    if (!chosen.isEmpty())
        m_edFirmware->setText(chosen);
}

void TFirmwareSelectForm::okClicked()
{
    // Only emptiness is tested here; the file is not checked again.
    if (m_edFirmware->text().isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please select firmware file"));
        return;
    }
    accept();
}

} // namespace kerno
