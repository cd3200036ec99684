/*
 * Holds the tool's settings in memory and maps them to and from the XML settings file. The
 * constructor resets the defaults, then loads. LoadSettingFromData overwrites only the fields
 * whose element the file holds, so absent elements keep the values already present. SaveSetting
 * writes the whole document built by SettingData. The two passwords go through protectPassword and
 * unprotectPassword with the UserKeyStore key, and AppSetting returns whatever pointer
 * setAppSetting installed.
 */
#include "app/TSetting.h"

#include "app/SecretProtector.h"
#include "app/UserKeyStore.h"
#include "common/Numbers.h"
#include "common/Text.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <pugixml.hpp>

#include <limits>
#include <sstream>

namespace kerno {

namespace {

// The pointer AppSetting returns. It is not owned here and is changed only by setAppSetting.
TSetting *g_appSetting = nullptr;

// pugixml gives an empty value for a missing attribute, so an absent field reads as an empty
// string rather than an error.
QString attrText(const pugi::xml_node &node, const char *name)
{
    return QString::fromUtf8(node.attribute(name).value());
}

QByteArray attrBytes(const pugi::xml_node &node, const char *name)
{
    return toBytes(attrText(node, name));
}

void setAttr(pugi::xml_node &node, const char *name, const QString &value)
{
    node.append_attribute(name).set_value(value.toUtf8().constData());
}

void setAttr(pugi::xml_node &node, const char *name, const QByteArray &value)
{
    setAttr(node, name, toText(value));
}

} // namespace

// Defaults come first, so every field the file lacks, or a file that fails to load, keeps its
// default.
TSetting::TSetting(const QString &fileName, UserKeyStore *keys) : FFileName(fileName), m_keys(keys)
{
    setDefaults();
    LoadSetting();
}

// For example, folder "/home/u/cfg" gives "/home/u/cfg/Kerno-Device.cfg".
QString TSetting::fileNameIn(const QString &folder)
{
    return QDir(folder).filePath(DefaultFileName);
}

// Mirrors the in-class initialisers. Loading never resets fields on its own, so a reload onto
// changed values needs this call first.
void TSetting::setDefaults()
{
    FAutoScanInterval = 10;
    FEnableAutoScan = true;
    FLastProxyMFG_SN.clear();
    FLastProxyIP.clear();
    FLastProxyBD_RM_MS_Nbr.clear();
    FLastProxyPass.clear();
    FLastProxyAcct.clear();
    FGridRowHeight = 30;
    FGridHeaderHeight = 30;
    FLastConnectType.clear();
    FLastCloudAcctPass.clear();
    FLastCloudAcct.clear();
    FLastCloudPort = 0;
    FLastCloudAddr.clear();
}

// A missing or unreadable file only records NoFile. Fields keep what they held, and no file is
// created here.
void TSetting::LoadSetting()
{
    QFile file(FFileName);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        m_loadState = LoadState::NoFile;
        return;
    }
    LoadSettingFromData(file.readAll());
}

void TSetting::LoadSettingFromData(const QByteArray &content)
{
    pugi::xml_document doc;
    // The explicit size means the content need not be null-terminated. A parse failure records
    // NotXml and leaves every field unchanged.
    if (!doc.load_buffer(content.constData(), static_cast<size_t>(content.size()))) {
        m_loadState = LoadState::NotXml;
        return;
    }
    const pugi::xml_node root = doc.child("Settings");
    const pugi::xml_attribute fileType = root.attribute("FileType");
    // Without a Settings root, the null node's attribute is null too. Either way the file is
    // rejected before any field is touched.
    if (!root || !fileType || QString::fromUtf8(fileType.value()) != FileType) {
        m_loadState = LoadState::WrongFileType;
        return;
    }
    // Set before the fields are read because nothing after this point fails the load; a bad value
    // falls back per field.
    m_loadState = LoadState::Loaded;

    if (const pugi::xml_node autoScan = root.child("AutoScan")) {
        // Only the exact text "1" enables the scan. An absent attribute or "true" reads as
        // disabled, whereas a missing AutoScan element keeps the current value.
        FEnableAutoScan = attrText(autoScan, "EnableAutoScan") == QLatin1String("1");
        FAutoScanInterval = intOrDefault(attrText(autoScan, "AutoScanInterval"), 10);
    }

    if (const pugi::xml_node last = root.child("LastProxy")) {
        FLastProxyIP = attrBytes(last, "LastProxyIP");
        FLastProxyMFG_SN = attrBytes(last, "LastProxyMFG_SN");
        // The device number is stored under the attribute LastProxyDev_Nbr rather than under the
        // field's name; SettingData writes the same attribute.
        FLastProxyBD_RM_MS_Nbr = attrBytes(last, "LastProxyDev_Nbr");
        FLastProxyPass = unprotectPassword(attrBytes(last, "LastProxyPass"));
        FLastProxyAcct = attrBytes(last, "LastProxyAcct");
        // The presence of LastConnectType marks a file written with the cloud fields. Its absence
        // clears them and assumes a local connection.
        if (!last.attribute("LastConnectType")) {
            // A file from before cloud connections existed.
            FLastCloudAddr.clear();
            FLastCloudAcct.clear();
            FLastCloudAcctPass.clear();
            FLastCloudPort = 0;
            FLastConnectType = QByteArrayLiteral("Local");
        } else {
            FLastCloudAcct = attrBytes(last, "LastCloudAcct");
            FLastCloudAcctPass = unprotectPassword(attrBytes(last, "LastCloudAcctPass"));
            FLastConnectType = attrBytes(last, "LastConnectType");
            FLastCloudAddr = attrBytes(last, "LastCloudAddr");
            // Not a port number at all: no port remembered, rather than a wrapped one.
            const int port = intOrDefault(attrText(last, "LastCloudPort"), 0);
            // For example, "8080" gives 8080, while "70000" (above 65535) or "-1" gives 0.
            FLastCloudPort = (port >= 0 && port <= std::numeric_limits<quint16>::max())
                                 ? static_cast<quint16>(port) : 0;
        }
    }

    if (const pugi::xml_node grid = root.child("Grid")) {
        FGridHeaderHeight = intOrDefault(attrText(grid, "HeaderHeight"), 30);
        FGridRowHeight = intOrDefault(attrText(grid, "RowHeight"), 30);
    }
}

// Every field is written on every save, LastConnectType included, so a saved file is always read
// back through the cloud branch of LoadSettingFromData.
QByteArray TSetting::SettingData() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Settings");
    setAttr(root, "FileType", FileType);

    pugi::xml_node autoScan = root.append_child("AutoScan");
    // Written as "1" or "0" to match the exact "1" test on loading.
    setAttr(autoScan, "EnableAutoScan", QString(FEnableAutoScan ? QStringLiteral("1") : QStringLiteral("0")));
    setAttr(autoScan, "AutoScanInterval", QString::number(FAutoScanInterval));

    pugi::xml_node last = root.append_child("LastProxy");
    setAttr(last, "LastProxyIP", FLastProxyIP);
    setAttr(last, "LastProxyMFG_SN", FLastProxyMFG_SN);
    setAttr(last, "LastProxyDev_Nbr", FLastProxyBD_RM_MS_Nbr);
    // An empty password, or one with no usable key, is written as an empty attribute and never in
    // clear.
    setAttr(last, "LastProxyPass", protectPassword(FLastProxyPass));
    setAttr(last, "LastProxyAcct", FLastProxyAcct);
    setAttr(last, "LastCloudAcct", FLastCloudAcct);
    setAttr(last, "LastCloudAcctPass", protectPassword(FLastCloudAcctPass));
    setAttr(last, "LastConnectType", FLastConnectType);
    setAttr(last, "LastCloudAddr", FLastCloudAddr);
    setAttr(last, "LastCloudPort", QString::number(FLastCloudPort));

    pugi::xml_node grid = root.append_child("Grid");
    setAttr(grid, "HeaderHeight", QString::number(FGridHeaderHeight));
    setAttr(grid, "RowHeight", QString::number(FGridRowHeight));

    std::ostringstream out;
    doc.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = out.str();
    return QByteArray(text.data(), qsizetype(text.size()));
}

Result<void> TSetting::SaveSetting() const
{
    const QByteArray text = SettingData();

    // QSaveFile writes to a temporary file and replaces FFileName only on commit, so a failed
    // write leaves the previous file as it was.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        return Result<void>::failure(QStringLiteral("Cannot write %1: %2").arg(FFileName, file.errorString()));
    file.write(text);
    if (!file.commit())
        return Result<void>::failure(QStringLiteral("Cannot write %1: %2").arg(FFileName, file.errorString()));
    return {};
}

QByteArray TSetting::protectPassword(const QByteArray &plain) const
{
    // Empty input gives empty output, and so does the lack of a key store or of a key.
    if (plain.isEmpty() || !m_keys)
        return {};
    const auto key = m_keys->key();
    if (!key)
        return {};
    return SecretProtector(key.value()).protect(plain);
}

QByteArray TSetting::unprotectPassword(const QByteArray &stored) const
{
    // Files of old versions hold the password in clear: taken as it stands.
    if (stored.isEmpty() || !SecretProtector::isEnvelope(stored))
        return stored;
    // An envelope that does not open (another user's key, a lost key, damage) is no password: sent
    // to a proxy as one it could only fail, and it would show the envelope in the password fields.
    if (!m_keys)
        return {};
    const auto key = m_keys->key();
    if (!key)
        return {};
    // A failed unprotect, like a missing key, gives an empty password.
    return SecretProtector(key.value()).unprotect(stored).value_or(QByteArray());
}

TSetting &AppSetting()
{
    // Code that may run before start-up installs the settings should test hasAppSetting first.
    Q_ASSERT(g_appSetting);
    return *g_appSetting;
}

bool hasAppSetting()
{
    return g_appSetting != nullptr;
}

void setAppSetting(TSetting *setting)
{
    // Stores the pointer without taking ownership. Passing null uninstalls it, after which
    // hasAppSetting is false.
    g_appSetting = setting;
}

} // namespace kerno
