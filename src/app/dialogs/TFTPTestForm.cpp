/*
 * Builds the FTP test dialog around one FtpTestUpload member, which does the transfer. The form
 * itself only validates input, fills Params and reacts to the upload's signals. startUpload checks
 * the local file, remote name, server and user in that order and stops at the first problem, then
 * starts the upload. progressChanged drives the bar and finished delivers the outcome to
 * uploadFinished. updateButtons ties Start, Stop and Browse to isRunning, and reject and
 * closeEvent refuse to close while an upload runs, so the dialog never goes away during a
 * transfer.
 */
#include "app/dialogs/TFTPTestForm.h"

#include "app/MessageBoxes.h"
#include "app/dialogs/FileChooser.h"
#include "common/Text.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kerno {

TFTPTestForm::TFTPTestForm(const QString &server, const QString &user, QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("FTPTestForm"));
    setWindowTitle(QStringLiteral("Test FTP Upload"));

    auto edit = [this](const char *name, const QString &text) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    m_edFile = edit("edFile", {});
    m_edFile->setMinimumWidth(300);
    m_btnBrowse = new QToolButton(this);
    m_btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    m_btnBrowse->setText(QStringLiteral("..."));
    m_btnBrowse->setAccessibleName(QStringLiteral("Browse for the file to upload"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_edFile, 1);
    fileRow->addWidget(m_btnBrowse);
    m_edFtpFile = edit("edFtpFile", defaultFtpFileName());
    m_edServer = edit("edServer", server);
    m_edServer->setToolTip(QStringLiteral("Name or address of the FTP server, with \":port\" when it is not 21"));
    m_edUser = edit("edUser", user);
    // The password field starts empty and shows only mask characters.
    m_edPassword = edit("edPassword", {});
    m_edPassword->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("File Name"), fileRow);
    form->addRow(QStringLiteral("FTP File Name"), m_edFtpFile);
    form->addRow(QStringLiteral("Server"), m_edServer);
    form->addRow(QStringLiteral("User Name"), m_edUser);
    form->addRow(QStringLiteral("Password"), m_edPassword);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("pbUpload"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setAccessibleName(QStringLiteral("Upload progress"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    m_status->setWordWrap(true);

    m_btnStart = new QPushButton(QStringLiteral("Start"), this);
    m_btnStart->setObjectName(QStringLiteral("btnStart"));
    m_btnStart->setDefault(true);
    m_btnStop = new QPushButton(QStringLiteral("Stop"), this);
    m_btnStop->setObjectName(QStringLiteral("btnStop"));
    m_btnStop->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnStart);
    buttons->addWidget(m_btnStop);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(m_btnBrowse, &QToolButton::clicked, this, &TFTPTestForm::browse);
    connect(m_btnStart, &QPushButton::clicked, this, &TFTPTestForm::startUpload);
    // Stop goes straight to the upload object; the end of the upload still arrives through
    // finished.
    connect(m_btnStop, &QPushButton::clicked, &m_upload, &FtpTestUpload::stop);
    // Progress values go directly into the bar, whose range is 0 to 100.
    connect(&m_upload, &FtpTestUpload::progressChanged, m_progress, &QProgressBar::setValue);
    connect(&m_upload, &FtpTestUpload::finished, this, &TFTPTestForm::uploadFinished);
    // Nothing is running yet, so Start and Browse start enabled and Stop disabled.
    updateButtons();
}

void TFTPTestForm::updateButtons()
{
    const bool running = m_upload.isRunning();
    m_btnStart->setEnabled(!running);
    m_btnStop->setEnabled(running);
    m_btnBrowse->setEnabled(!running);
}

void TFTPTestForm::browse()
{
    // The chooser opens at the current text; an empty result, such as a cancelled chooser, leaves
    // the field unchanged.
    const QString chosen = chooseExistingFile(this, filter(), {}, m_edFile->text());
    if (!chosen.isEmpty())
        m_edFile->setText(chosen);
}

void TFTPTestForm::startUpload()
{
    // Guards every path into a second start, not just the Start button, which is already disabled
    // while running.
    if (m_upload.isRunning())
        return;
    const QString file = m_edFile->text().trimmed();
    if (file.isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please select the file to upload."));
        return;
    }
    const QFileInfo info(file);
    // Example: a folder path or an unreadable file stops here, before any connection is attempted.
    if (!info.isFile() || !info.isReadable()) {
        ShowErrorAndAbort(QStringLiteral("The file %1 cannot be read.").arg(file));
        return;
    }
    const QString ftpName = m_edFtpFile->text().trimmed();
    if (ftpName.isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please input the FTP file name."));
        return;
    }
    // The name is stored in the login folder; a path would write elsewhere on the server.
    if (ftpName.contains(QLatin1Char('/')) || ftpName.contains(QLatin1Char('\\')) || ftpName == QLatin1String("..")) {
        ShowErrorAndAbort(QStringLiteral("The FTP file name must be a plain file name."));
        return;
    }
    // parseServer yields a host and port pair, or a message that is shown as it stands.
    const auto server = FtpTestUpload::parseServer(m_edServer->text());
    if (!server) {
        ShowErrorAndAbort(server.error());
        return;
    }
    // The user name is trimmed, while the password below is taken exactly as typed.
    const QString user = m_edUser->text().trimmed();
    if (user.isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Please input the user name."));
        return;
    }

    FtpTestUpload::Params params;
    params.server = server->first;
    params.port = server->second;
    params.user = toBytes(user);
    params.password = toBytes(m_edPassword->text());
    params.file = file;
    params.remoteName = toBytes(ftpName);
    // The bar is reset so that a previous run's 100 does not show at the start of a new upload.
    m_progress->setValue(0);
    m_status->setText(QStringLiteral("Uploading %1 to %2 ...").arg(info.fileName(), m_edServer->text().trimmed()));
    m_upload.start(std::move(params));
    // Stop becomes enabled and Start and Browse disabled once the upload reports itself running.
    updateButtons();
}

void TFTPTestForm::uploadFinished(FtpTestUpload::Outcome outcome, const QString &error)
{
    // Rereads isRunning for the ended upload, so Start and Browse come back and Stop is disabled.
    updateButtons();
    switch (outcome) {
    case FtpTestUpload::Outcome::Succeeded:
        // Success sets the bar to 100 whatever the last progress value was.
        m_progress->setValue(100);
        m_status->setText(QStringLiteral("Upload succeeded."));
        break;
    // A stop only resets the bar and the status; it shows no error box.
    case FtpTestUpload::Outcome::Aborted:
        m_progress->setValue(0);
        m_status->setText(QStringLiteral("Upload stopped."));
        break;
    // Both failure outcomes reset the bar, put the error in the status line and also show it in a
    // message box.
    case FtpTestUpload::Outcome::LoginFailed:
        m_progress->setValue(0);
        m_status->setText(QStringLiteral("Login failed: %1").arg(error));
        ShowError(QStringLiteral("The FTP server refused the login or cannot be reached: %1").arg(error));
        break;
    case FtpTestUpload::Outcome::Failed:
        m_progress->setValue(0);
        m_status->setText(QStringLiteral("Upload failed: %1").arg(error));
        ShowError(QStringLiteral("The upload failed: %1").arg(error));
        break;
    }
}

void TFTPTestForm::reject()
{
    // Escape and the Close path are ignored silently while an upload runs.
    if (m_upload.isRunning())
        return;
    TBaseForm::reject();
}

void TFTPTestForm::closeEvent(QCloseEvent *event)
{
    if (m_upload.isRunning()) {
        // Ignoring the event keeps the window open when it is closed from the title bar during an
        // upload.
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

} // namespace kerno
