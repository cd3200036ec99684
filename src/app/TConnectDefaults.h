#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// The values that prefill the connect dialogs: the devices' factory login. They are configuration, not
// code: an installer whose devices ship with another factory password edits "ConnectDefaults.ini" in
// the data folder ([Connect] FactoryUser=..., FactoryPassword=...). The settings file holds no keys for
// them. A missing file or key gives the built-in defaults below.
//
// The same file names the server and account the FTP test window starts with ([FtpTest] Server=...,
// User=...; the server may carry ":port"). No password is read for it: the installer types it.
class TConnectDefaults
{
public:
    static inline const QString FileName = QStringLiteral("ConnectDefaults.ini");

    TConnectDefaults() = default;

    // Reads folder + "/ConnectDefaults.ini" when present.
    void load(const QString &folder);

    const QByteArray &FactoryUser() const { return m_factoryUser; }
    const QByteArray &FactoryPassword() const { return m_factoryPassword; }
    const QString &FtpTestServer() const { return m_ftpTestServer; }
    const QString &FtpTestUser() const { return m_ftpTestUser; }

private:
    QByteArray m_factoryUser = QByteArrayLiteral("admin");
    QByteArray m_factoryPassword;
    QString m_ftpTestServer;
    QString m_ftpTestUser;
};

} // namespace kerno
