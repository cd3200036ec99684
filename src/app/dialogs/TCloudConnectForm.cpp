/*
 * Loads the cloud prefill from the [Cloud] group of the connect defaults file and builds the modal
 * form that shows it. The form's getters read the edits live, trimmed and converted to bytes, so
 * they only have meaning while the form exists. okClicked checks the values before accept, so an
 * accepted form has every text filled in and both passwords within the relay's limit.
 */
#include "app/dialogs/TCloudConnectForm.h"

#include "app/MessageBoxes.h"
#include "app/TConnectDefaults.h"
#include "common/Text.h"
#include "proxy/TCloudMessages.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kerno {

TCloudConnectDefaults TCloudConnectDefaults::load(const QString &folder)
{
    TCloudConnectDefaults d;
    const QString path = QDir(folder).filePath(TConnectDefaults::FileName);
    // Without the file, every field keeps its default: empty texts and port 8860.
    if (!QFileInfo::exists(path))
        return d;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Cloud"));
    d.server = ini.value(QStringLiteral("Server")).toString();
    d.account = ini.value(QStringLiteral("Account")).toString();
    d.accountPassword = ini.value(QStringLiteral("AccountPassword")).toString();
    d.proxyID = ini.value(QStringLiteral("ProxyID")).toString();
    d.proxyPassword = ini.value(QStringLiteral("ProxyPassword")).toString();
    bool ok = false;
    // A missing, non-numeric or negative port fails toUInt, and a port above 65535 is ignored; in
    // both cases the default 8860 stays, so "70000" gives 8860.
    const uint port = ini.value(QStringLiteral("Port")).toUInt(&ok);
    if (ok && port <= 65535)
        d.port = quint16(port);
    return d;
}

TCloudConnectForm::TCloudConnectForm(const TCloudConnectDefaults &defaults, QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("CloudConnectForm"));
    setWindowTitle(QStringLiteral("Connect To Cloud"));

    // Makes a named line edit prefilled with the default value; masked edits hide their text.
    auto edit = [this](const char *name, const QString &text, bool masked) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        if (masked)
            e->setEchoMode(QLineEdit::Password);
        return e;
    };
    m_edAccount = edit("edAccount", defaults.account, false);
    m_edAcctPassword = edit("edAcctPassword", defaults.accountPassword, true);
    m_edProxyID = edit("edProxyID", defaults.proxyID, false);
    m_edProxyPassword = edit("edProxyPassword", defaults.proxyPassword, true);
    m_edServer = edit("edServer", defaults.server, false);
    m_sePort = new QSpinBox(this);
    m_sePort->setObjectName(QStringLiteral("sePort"));
    // The spin range matches quint16, so the cast in Port() never wraps.
    m_sePort->setRange(0, 65535);
    m_sePort->setValue(defaults.port);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    // Enter in any field presses OK, which runs the checks rather than accepting directly.
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnOK, &QPushButton::clicked, this, &TCloudConnectForm::okClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Account"), m_edAccount);
    form->addRow(QStringLiteral("Acct Password"), m_edAcctPassword);
    form->addRow(QStringLiteral("Proxy ID"), m_edProxyID);
    form->addRow(QStringLiteral("Proxy Password"), m_edProxyPassword);
    form->addRow(QStringLiteral("Cloud Server"), m_edServer);
    form->addRow(QStringLiteral("Port"), m_sePort);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

// Texts are trimmed here, as in the emptiness check in okClicked, so a field of only spaces counts
// as empty and surrounding spaces never reach the relay.
QByteArray TCloudConnectForm::Server() const { return toBytes(m_edServer->text().trimmed()); }
quint16 TCloudConnectForm::Port() const { return quint16(m_sePort->value()); }
QByteArray TCloudConnectForm::Account() const { return toBytes(m_edAccount->text().trimmed()); }
QByteArray TCloudConnectForm::AcctPassword() const { return toBytes(m_edAcctPassword->text().trimmed()); }
QByteArray TCloudConnectForm::ProxyID() const { return toBytes(m_edProxyID->text().trimmed()); }
QByteArray TCloudConnectForm::ProxyPassword() const { return toBytes(m_edProxyPassword->text().trimmed()); }

void TCloudConnectForm::okClicked()
{
    const struct
    {
        QLineEdit *edit;
        const char *message;
    } checks[] = {
        {m_edServer, "Please input cloud server"},
        {m_edAccount, "Please input cloud account"},
        {m_edAcctPassword, "Please input cloud account password"},
        {m_edProxyID, "Please input proxy ID"},
        {m_edProxyPassword, "Please input proxy password"},
    };
    // Checks run in the order of the table, so only the first empty field is reported; the server
    // is checked first even though it is shown last.
    for (const auto &check : checks) {
        if (check.edit->text().trimmed().isEmpty()) {
            ShowErrorAndAbort(QString::fromLatin1(check.message));
            return;
        }
    }
    // The relay's login and bind carry a password in 16 bytes: a longer one would be cut and then
    // refused as a wrong password, so it is refused here, where it can be corrected.
    const struct
    {
        QLineEdit *edit;
        QByteArray value;
        const char *message;
    } lengths[] = {
        {m_edAcctPassword, AcctPassword(), "Cloud account password is too long (at most 16 bytes)"},
        {m_edProxyPassword, ProxyPassword(), "Proxy password is too long (at most 16 bytes)"},
    };
    // The password values come through the trimmed getters, so the limit applies to the bytes
    // actually sent, not to the text with its spaces.
    for (const auto &check : lengths) {
        if (!cloudPassFits(check.value)) {
            ShowErrorAndAbort(QString::fromLatin1(check.message));
            // Focus moves to the field only for length errors; an empty field is only reported.
            check.edit->setFocus();
            return;
        }
    }
    accept();
}

} // namespace kerno
