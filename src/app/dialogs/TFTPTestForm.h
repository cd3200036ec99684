#pragma once

#include "app/TBaseForm.h"
#include "transfer/FtpTestUpload.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace kerno {

// "Test FTP Upload": uploads one file to an FTP server as cloud downloads do, to check the server and
// account. The upload runs off the user-interface thread; the bar follows it. Server and user name
// start from the installer's configuration; the password is never prefilled. The window cannot be
// closed while an upload runs ("Stop" first).
class TFTPTestForm : public TBaseForm
{
    Q_OBJECT

public:
    static QString filter() { return QStringLiteral("Resource File|*.zip|All File|*.*"); }
    static QString defaultFtpFileName() { return QStringLiteral("987100"); }

    TFTPTestForm(const QString &server, const QString &user, QWidget *parent = nullptr);

    bool isUploading() const { return m_upload.isRunning(); }

    QLineEdit *fileEdit() const { return m_edFile; }
    QToolButton *browseButton() const { return m_btnBrowse; }
    QLineEdit *ftpFileEdit() const { return m_edFtpFile; }
    QLineEdit *serverEdit() const { return m_edServer; }
    QLineEdit *userEdit() const { return m_edUser; }
    QLineEdit *passwordEdit() const { return m_edPassword; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *startButton() const { return m_btnStart; }
    QPushButton *stopButton() const { return m_btnStop; }

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void browse();
    void startUpload();
    void uploadFinished(FtpTestUpload::Outcome outcome, const QString &error);
    void updateButtons();

    FtpTestUpload m_upload;
    QLineEdit *m_edFile = nullptr;
    QToolButton *m_btnBrowse = nullptr;
    QLineEdit *m_edFtpFile = nullptr;
    QLineEdit *m_edServer = nullptr;
    QLineEdit *m_edUser = nullptr;
    QLineEdit *m_edPassword = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_btnStart = nullptr;
    QPushButton *m_btnStop = nullptr;
};

} // namespace kerno
