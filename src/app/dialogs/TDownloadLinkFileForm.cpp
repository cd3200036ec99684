/*
 * Builds the link file editor: a model chooser filled from the device model list, three
 * length-limited text fields, and Save and Cancel buttons. The constructor either loads an
 * existing link file into the fields or starts a new one on the first model with the default
 * remark. Save gathers the fields into a draft and passes it, together with the original link file
 * or null, to storeLinkFile. Only a successful store records the result and accepts, so LinkFile()
 * stays null after Cancel or a failed save.
 */
#include "app/dialogs/TDownloadLinkFileForm.h"

#include "app/MessageBoxes.h"
#include "common/Text.h"
#include "project/DownloadSetRules.h"
#include "project/TDevModelList.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kerno {

TDownloadLinkFileForm::TDownloadLinkFileForm(TDownloadLinkFileManager &manager, const TDevModelList &models,
                                             TDownloadLinkFile *linkFile, QWidget *parent)
    : TBaseForm(parent), m_manager(manager), m_linkFile(linkFile)
{
    setObjectName(QStringLiteral("DownloadLinkFileForm"));
    setWindowTitle(QStringLiteral("Resource Link File"));

    m_cbModel = new QComboBox(this);
    m_cbModel->setObjectName(QStringLiteral("cbModel"));
    // The display text is converted, but the raw QByteArray is kept as item data, so save reads
    // back the exact model bytes rather than converted text.
    for (const QByteArray &model : models.Models())
        m_cbModel->addItem(toText(model), model);

    auto edit = [this](const char *name, int maxLength) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(maxLength);
        return e;
    };
    m_edServer = edit("edServer", ServerMaxLength);
    m_edCode = edit("edCode", CodeMaxLength);
    m_edRemark = edit("edRemark", RemarkMaxLength);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Model"), m_cbModel);
    form->addRow(QStringLiteral("Server"), m_edServer);
    form->addRow(QStringLiteral("Code"), m_edCode);
    form->addRow(QStringLiteral("Remark"), m_edRemark);

    m_btnSave = new QPushButton(QStringLiteral("Save"), this);
    m_btnSave->setObjectName(QStringLiteral("btnSave"));
    m_btnSave->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnSave);
    buttons->addWidget(m_btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    setMinimumWidth(380);

    if (m_linkFile) {
        // findData matches the stored bytes and gives -1 when this link file's model is not in the
        // list.
        int at = m_cbModel->findData(m_linkFile->ModelType());
        // A model the list no longer names is still this file's model: offer it rather than quietly
        // changing the model on save.
        if (at < 0) {
            m_cbModel->addItem(toText(m_linkFile->ModelType()), m_linkFile->ModelType());
            // The appended item is the last one, so its index is count() - 1.
            at = m_cbModel->count() - 1;
        }
        m_cbModel->setCurrentIndex(at);
        // The limits are for typing: a longer value written by another tool is shown whole, not cut
        // (and then saved cut) by the editor.
        const auto show = [](QLineEdit *edit, const QString &text) {
            // Example: with the server limit of 50 and a stored 64-character server, the limit
            // rises to 64 and setText keeps every character; a 20-character value leaves the limit
            // at 50.
            edit->setMaxLength(qMax(edit->maxLength(), int(text.size())));
            edit->setText(text);
        };
        show(m_edServer, toText(m_linkFile->Server()));
        show(m_edCode, toText(m_linkFile->Code()));
        show(m_edRemark, toText(m_linkFile->Remark()));
    } else {
        // With an empty model list nothing becomes current, and save then puts an empty model in
        // the draft.
        m_cbModel->setCurrentIndex(0);
        m_edRemark->setText(toText(defaultLinkFileRemark()));
    }

    connect(m_btnSave, &QPushButton::clicked, this, &TDownloadLinkFileForm::save);
    // Cancel leaves m_saved untouched, so LinkFile() stays null.
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Converts each field's text back to bytes for the draft; m_linkFile being null tells
// storeLinkFile to create a link file rather than change one.
void TDownloadLinkFileForm::save()
{
    LinkFileDraft draft;
    draft.model = m_cbModel->currentData().toByteArray();
    draft.server = toBytes(m_edServer->text());
    draft.code = toBytes(m_edCode->text());
    draft.remark = toBytes(m_edRemark->text());
    const Result<TDownloadLinkFile *> stored = storeLinkFile(m_manager, m_linkFile, draft);
    // On failure the message is shown and the dialog stays open with the typed values, and m_saved
    // is not set.
    if (!stored) {
        ShowErrorAndAbort(stored.error());
        return;
    }
    // For an edit this is the returned pointer; callers read it through LinkFile() after exec.
    m_saved = stored.value();
    accept();
}

} // namespace kerno
