/*
 * Lets the user pick how to reach a proxy: the last one, an automatic LAN search, a manual LAN
 * search or a cloud proxy, with an optional LAN login. The constructor builds four radio buttons
 * that share optionClicked. When the remembered connection is incomplete, it disables "last" and
 * selects the automatic search. okClicked checks the login only for the automatic search, records
 * the choice as a number from 1 to 4 and accepts. The caller reads Option, UserName and Password
 * afterwards.
 */
#include "app/dialogs/TSelectConnectOptionForm.h"

#include "app/MessageBoxes.h"
#include "app/TSetting.h"
#include "common/Text.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kerno {

TSelectConnectOptionForm::TSelectConnectOptionForm(const TSetting &setting, const QByteArray &factoryUser,
                                                   const QByteArray &factoryPassword, QWidget *parent)
    : TBaseForm(parent)
{
    setObjectName(QStringLiteral("SelectConnectOptionForm"));
    setWindowTitle(QStringLiteral("Select connect option"));
    // No system menu buttons: the dialog is left with OK or Cancel only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // Each radio button is built the same way, and a click on any of them runs optionClicked.
    auto make = [this](const char *name, const QString &caption) {
        auto *rb = new QRadioButton(caption, this);
        rb->setObjectName(QLatin1String(name));
        connect(rb, &QRadioButton::clicked, this, &TSelectConnectOptionForm::optionClicked);
        return rb;
    };
    m_rbLast = make("rbLast", QStringLiteral("Use Proxy in lastest connection"));
    m_rbAuto = make("rbAuto", QStringLiteral("Auto select a local proxy and rescan"));
    m_rbManual = make("rbManual", QStringLiteral("Select and scan local proxy by manual"));
    m_rbCloud = make("rbCloud", QStringLiteral("Use a cloud proxy"));
    m_rbLast->setChecked(true);

    m_edUser = new QLineEdit(toText(factoryUser), this);
    m_edUser->setObjectName(QStringLiteral("edUser"));
    m_edPassword = new QLineEdit(toText(factoryPassword), this);
    m_edPassword->setObjectName(QStringLiteral("edPassword"));
    m_edPassword->setEchoMode(QLineEdit::Password);

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnOK, &QPushButton::clicked, this, &TSelectConnectOptionForm::okClicked);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    for (QRadioButton *rb : {m_rbLast, m_rbAuto, m_rbManual, m_rbCloud})
        layout->addWidget(rb);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("User Name"), m_edUser);
    form->addRow(QStringLiteral("Password"), m_edPassword);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    // An incomplete remembered connection makes the automatic search the starting choice and
    // disables the "last" option.
    if (!lastConnectionUsable(setting)) {
        m_rbAuto->setChecked(true);
        m_rbLast->setEnabled(false);
    }
    // Run once so the login fields match the starting choice.
    optionClicked();
}

// A cloud connection needs an IP, a password and an account; a local one also needs the serial and
// the number. Any other type, including an empty one, is unusable.
bool TSelectConnectOptionForm::lastConnectionUsable(const TSetting &s)
{
    if (s.LastConnectType() == "Cloud")
        return !s.LastProxyIP().isEmpty() && !s.LastProxyPass().isEmpty() && !s.LastProxyAcct().isEmpty();
    if (s.LastConnectType() == "Local")
        return !s.LastProxyIP().isEmpty() && !s.LastProxyMFG_SN().isEmpty() && !s.LastProxyBD_RM_MS_Nbr().isEmpty()
               && !s.LastProxyPass().isEmpty() && !s.LastProxyAcct().isEmpty();
    return false;
}

QByteArray TSelectConnectOptionForm::UserName() const
{
    return toBytes(m_edUser->text().trimmed());
}

QByteArray TSelectConnectOptionForm::Password() const
{
    return toBytes(m_edPassword->text().trimmed());
}

void TSelectConnectOptionForm::optionClicked()
{
    // The login fields are disabled only for the cloud choice.
    const bool lan = !m_rbCloud->isChecked();
    m_edUser->setEnabled(lan);
    m_edPassword->setEnabled(lan);
}

void TSelectConnectOptionForm::okClicked()
{
    // Only the automatic search requires a login; the manual search, last and cloud options pass
    // with empty fields.
    if (m_rbAuto->isChecked()) {
        if (m_edUser->text().trimmed().isEmpty()) {
            ShowErrorAndAbort(QStringLiteral("Please input proxy account!"));
            return;
        }
        if (m_edPassword->text().trimmed().isEmpty()) {
            ShowErrorAndAbort(QStringLiteral("Please input proxy password"));
            return;
        }
    }
    // Last gives 1, Auto 2 and Manual 3. Anything else gives 4, which can only be Cloud because
    // the four buttons share a parent and exclude each other.
    m_option = m_rbLast->isChecked() ? 1 : m_rbAuto->isChecked() ? 2 : m_rbManual->isChecked() ? 3 : 4;
    accept();
}

} // namespace kerno
