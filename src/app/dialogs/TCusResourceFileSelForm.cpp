/*
 * Builds a dialog that pairs a device model, picked from the built-in model list, with the path of
 * a custom resource package. The model combo keeps each model's raw bytes as item data, and
 * GetModelType returns those bytes. The path field is read-only and only the browse chooser fills
 * it; GetResourceFileName returns it as shown. OK accepts only once a path is set and Cancel
 * rejects, so a caller reads the two getters after exec() reports the dialog accepted.
 */
#include "app/dialogs/TCusResourceFileSelForm.h"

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

TCusResourceFileSelForm::TCusResourceFileSelForm(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("CusResourceFileSelForm"));
    setWindowTitle(QStringLiteral("Select Custom Resource File"));

    m_cbModel = new QComboBox(this);
    m_cbModel->setObjectName(QStringLiteral("cbModel"));
    // Each item shows the model as text but keeps the original bytes as its data, so GetModelType
    // hands back the bytes unchanged rather than a re-encoding of the shown text.
    for (const QByteArray &model : TDevModelList::builtInModels())
        m_cbModel->addItem(toText(model), model);
    // The first built-in model is the preselected choice; with an empty model list there is no
    // current item and GetModelType yields an empty byte array.
    m_cbModel->setCurrentIndex(0);

    // Set only through the chooser; a full path may be longer than the 50 characters typed names get.
    m_edFile = new QLineEdit(this);
    m_edFile->setObjectName(QStringLiteral("edFile"));
    m_edFile->setReadOnly(true);
    m_edFile->setMinimumWidth(320);
    m_btnBrowse = new QToolButton(this);
    m_btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_btnBrowse->setText(QStringLiteral("..."));
    m_btnBrowse->setAccessibleName(QStringLiteral("Browse for the custom resource file"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_edFile, 1);
    fileRow->addWidget(m_btnBrowse);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Device Model"), m_cbModel);
    form->addRow(QStringLiteral("Custom Resource"), fileRow);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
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

    connect(m_btnBrowse, &QToolButton::clicked, this, &TCusResourceFileSelForm::browse);
    connect(m_btnOK, &QPushButton::clicked, this, &TCusResourceFileSelForm::okClicked);
    // Cancel rejects at once, with no check of the fields.
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QByteArray TCusResourceFileSelForm::GetModelType() const
{
    return m_cbModel->currentData().toByteArray();
}

QString TCusResourceFileSelForm::GetResourceFileName() const
{
    return m_edFile->text();
}

void TCusResourceFileSelForm::browse()
{
    // The chooser opens at the current path with the class filter and "*.zip" as the default
    // extension; an empty result, as from a cancelled chooser, leaves the earlier path in place.
    const QString chosen = chooseExistingFile(this, filter(), QStringLiteral("*.zip"), m_edFile->text());
    if (!chosen.isEmpty())
        m_edFile->setText(chosen);
}

void TCusResourceFileSelForm::okClicked()
{
    // The message is the one this dialog has always shown.
    if (m_edFile->text().isEmpty()) {
        // Returning here leaves the dialog open, so the only way to accept it is with a path set.
        ShowErrorAndAbort(QStringLiteral("Please select firmware file"));
        return;
    }
    accept();
}

} // namespace kerno
