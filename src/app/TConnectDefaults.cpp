/*
 * Overrides the built-in connect defaults from an INI file in the given folder. When the file is
 * missing, every value stays as constructed.
 */
#include "app/TConnectDefaults.h"

#include "common/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kerno {

void TConnectDefaults::load(const QString &folder)
{
    const QString path = QDir(folder).filePath(FileName);
    if (!QFileInfo::exists(path))
        return;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Connect"));
    // Each factory key is guarded by contains(), so an absent key keeps the built-in value instead
    // of turning it empty.
    if (ini.contains(QStringLiteral("FactoryUser")))
        m_factoryUser = toBytes(ini.value(QStringLiteral("FactoryUser")).toString());
    if (ini.contains(QStringLiteral("FactoryPassword")))
        m_factoryPassword = toBytes(ini.value(QStringLiteral("FactoryPassword")).toString());
    ini.endGroup();
    ini.beginGroup(QStringLiteral("FtpTest"));
    // The FTP test values are read even when absent, which gives empty strings. Surrounding
    // whitespace is trimmed.
    m_ftpTestServer = ini.value(QStringLiteral("Server")).toString().trimmed();
    m_ftpTestUser = ini.value(QStringLiteral("User")).toString().trimmed();
    ini.endGroup();
}

} // namespace kerno
