#pragma once

#include "app/TBaseForm.h"

#include <QByteArray>
#include <QString>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kerno {

// The values that prefill "Connect To Cloud" (a relay server, a cloud account and its password, a
// proxy identifier and its password). They are configuration: group [Cloud] of
// "ConnectDefaults.ini" in the data folder, keys Server, Account, AccountPassword, ProxyID,
// ProxyPassword, Port. Empty when not configured.
struct TCloudConnectDefaults
{
    QString server;
    QString account;
    QString accountPassword;
    QString proxyID;
    QString proxyPassword;
    quint16 port = 8860;

    static TCloudConnectDefaults load(const QString &folder);
};

// "Connect To Cloud": the relay server and port, the customer account and the proxy to bind to.
// OK only with every text filled in; the results are the trimmed texts and the port.
class TCloudConnectForm : public TBaseForm
{
    Q_OBJECT

public:
    explicit TCloudConnectForm(const TCloudConnectDefaults &defaults, QWidget *parent = nullptr);

    QByteArray Server() const;
    quint16 Port() const;
    QByteArray Account() const;
    QByteArray AcctPassword() const;
    QByteArray ProxyID() const;
    QByteArray ProxyPassword() const;

private:
    void okClicked();

    QLineEdit *m_edAccount = nullptr;
    QLineEdit *m_edAcctPassword = nullptr;
    QLineEdit *m_edProxyID = nullptr;
    QLineEdit *m_edProxyPassword = nullptr;
    QLineEdit *m_edServer = nullptr;
    QSpinBox *m_sePort = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};

} // namespace kerno
