#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// The values that prefill the connect dialogs: the devices' factory login. They are configuration, not
// code: an installer whose devices ship with another factory password edits "ConnectDefaults.ini" in
// the data folder ([Connect] FactoryUser=..., FactoryPassword=...). The settings file holds no keys for
// them. A missing file or key gives the built-in defaults below.
class TConnectDefaults
{
public:
    static inline const QString FileName = QStringLiteral("ConnectDefaults.ini");

    TConnectDefaults() = default;

    // Reads folder + "/ConnectDefaults.ini" when present.
    void load(const QString &folder);

    const QByteArray &FactoryUser() const { return m_factoryUser; }
    const QByteArray &FactoryPassword() const { return m_factoryPassword; }

private:
    QByteArray m_factoryUser = QByteArrayLiteral("admin");
    QByteArray m_factoryPassword;
};

} // namespace kerno
