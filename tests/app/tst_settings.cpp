/*
 * Tests how TSetting reads and writes the XML settings file Kerno-Device.cfg, how passwords in it
 * are sealed with SecretProtector, and how UserKeyStore keeps the key. Most tests build a fresh
 * AppHome, write or save the file there, then read it back through a new TSetting. The key store
 * usually comes from fileKeys, so it uses a key file and needs no keyring. The checks cover
 * defaults on first start, a full round trip with fixed attribute order, older files and clear
 * passwords, per-field fallback on bad numbers, unreadable files left byte-for-byte untouched,
 * envelopes that do not open, key-file permissions and reuse, and ConnectDefaults.ini; the
 * secret-service test runs only when opted in.
 */
#include "support_AppFixture.h"

#include "app/AppObjects.h"
#include "app/SecretProtector.h"
#include "app/TConnectDefaults.h"
#include "app/TSetting.h"
#include "app/UserKeyStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace kerno;
using namespace kerno::test;

namespace {

// Owner read and write, nothing for group or others (the "user" bits mirror the owner's).
bool ownerOnly(const QString &path)
{
    // A file with mode 0600 passes; 0604 fails because ReadOther is among the six group and other
    // bits collected below.
    const auto perms = QFile::permissions(path);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (perms & QFileDevice::ReadOwner) && (perms & QFileDevice::WriteOwner) && !(perms & others);
}

// The key store is told to skip the secret service and keep its key in the given file, so each
// test's key lives inside its own AppHome and no keyring is needed.
UserKeyStore::Options fileKeys(const QString &path)
{
    UserKeyStore::Options options;
    options.useSecretService = false;
    options.keyFile = path;
    return options;
}

// These are the values a TSetting reports when nothing was read: auto scan on, interval 10, header
// and row height 30, every text field empty and port 0. The first-start and unreadable-file tests
// share this check.
void expectDefaults(const TSetting &s)
{
    QCOMPARE(s.EnableAutoScan(), true);
    QCOMPARE(s.AutoScanInterval(), 10);
    QCOMPARE(s.GridHeaderHeight(), 30);
    QCOMPARE(s.GridRowHeight(), 30);
    QVERIFY(s.LastProxyIP().isEmpty());
    QVERIFY(s.LastProxyMFG_SN().isEmpty());
    QVERIFY(s.LastProxyBD_RM_MS_Nbr().isEmpty());
    QVERIFY(s.LastProxyPass().isEmpty());
    QVERIFY(s.LastProxyAcct().isEmpty());
    QVERIFY(s.LastConnectType().isEmpty());
    QVERIFY(s.LastCloudAcct().isEmpty());
    QVERIFY(s.LastCloudAcctPass().isEmpty());
    QVERIFY(s.LastCloudAddr().isEmpty());
    QCOMPARE(s.LastCloudPort(), quint16(0));
}

// The earlier layout has no LastConnectType and no cloud attributes, stores the proxy password in
// clear, and pads the interval with blanks (" 25 ").
const QByteArray OldFile = R"(<?xml version="1.0"?>
<Settings FileType="Kerno-Setting">
  <AutoScan EnableAutoScan="0" AutoScanInterval=" 25 "/>
  <LastProxy LastProxyIP="192.168.1.10" LastProxyMFG_SN="SN0001" LastProxyDev_Nbr="0001000101"
             LastProxyPass="plain-old" LastProxyAcct="admin"/>
  <Grid HeaderHeight="27" RowHeight="26"/>
</Settings>
)";

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void firstStartHasDefaultsAndWritesNothing();
    void roundTripKeepsEveryFieldAndHidesPasswords();
    void fileWithoutConnectTypeIsLocalWithEmptyCloudPart();
    void unreadableFilesGiveDefaultsAndStayUntouched_data();
    void unreadableFilesGiveDefaultsAndStayUntouched();
    void badValuesFallBackPerField_data();
    void badValuesFallBackPerField();
    void missingElementsKeepDefaults();
    void envelopeThatDoesNotOpenIsNoPassword();
    void earlierFormatIsReadAndSealedAnew();
    void keyFileIsOwnerOnlyAndReused();
    void protectorRefusesTamperedEnvelopes();
    void secretServiceHoldsTheKey();
    void connectDefaultsAreConfiguration();
};

void TestSettings::firstStartHasDefaultsAndWritesNothing()
{
    AppHome home;
    AppObjects objects(home.options());
    // Building AppObjects registers the global setting, and AppSetting() must be the very object
    // that objects.setting() returns.
    QVERIFY(hasAppSetting());
    QCOMPARE(&AppSetting(), &objects.setting());
    expectDefaults(AppSetting());
    QCOMPARE(AppSetting().loadState(), TSetting::LoadState::NoFile);
    QCOMPARE(QDir::cleanPath(AppSetting().FileName()), QDir::cleanPath(home.settingsFile()));
    // Loading alone must not create the settings file.
    QVERIFY(!QFileInfo::exists(home.settingsFile()));
    // No password was stored, so no key had to be made either.
    QVERIFY(!QFileInfo::exists(home.keyFile()));
    // Every data folder is created under home, even on a first start with no settings file.
    for (const QString &folder : AppObjects::dataFolderNames())
        QVERIFY2(QFileInfo(QDir(home.path()).filePath(folder)).isDir(), qPrintable(folder));
}

void TestSettings::roundTripKeepsEveryFieldAndHidesPasswords()
{
    AppHome home;
    // The key file does not exist yet; saving the passwords below creates it, as checked after the
    // save.
    UserKeyStore keys(fileKeys(home.keyFile()));
    {
        TSetting s(home.settingsFile(), &keys);
        s.setEnableAutoScan(false);
        s.setAutoScanInterval(17);
        s.setLastProxyIP("10.0.0.7");
        s.setLastProxyMFG_SN("MFG-77");
        s.setLastProxyBD_RM_MS_Nbr("0002000301");
        s.setLastProxyPass("Secret-Proxy-Pw");
        s.setLastProxyAcct("installer");
        s.setGridHeaderHeight(26);
        s.setGridRowHeight(28);
        s.setLastConnectType("Cloud");
        s.setLastCloudAcctPass("Secret-Cloud-Pw");
        s.setLastCloudAcct("site-7");
        s.setLastCloudPort(8860);
        s.setLastCloudAddr("relay.example.test");
        QVERIFY(s.SaveSetting().ok());
    }
    // The raw saved text is read so the test can prove that neither password appears in it in
    // clear.
    const QByteArray text = home.readFile(QStringLiteral("Kerno-Device.cfg"));
    QVERIFY(!text.contains("Secret-Proxy-Pw"));
    QVERIFY(!text.contains("Secret-Cloud-Pw"));
    QVERIFY(text.contains("FileType=\"Kerno-Setting\""));
    // The attributes of "LastProxy" in their fixed order.
    const QList<QByteArray> order = {"LastProxyIP", "LastProxyMFG_SN", "LastProxyDev_Nbr", "LastProxyPass",
                                     "LastProxyAcct", "LastCloudAcct", "LastCloudAcctPass",
                                     "LastConnectType", "LastCloudAddr", "LastCloudPort"};
    // Each attribute must be found after the previous one. The leading space and trailing "=" make
    // every search match a whole attribute name. If LastProxyPass were written before
    // LastProxyMFG_SN, the search for it starting from the MFG_SN position would return -1 and
    // fail.
    qsizetype at = 0;
    for (const QByteArray &name : order) {
        const qsizetype next = text.indexOf(" " + name + "=", at);
        QVERIFY2(next > at, name.constData());
        at = next;
    }
    // The elements come in the order AutoScan, LastProxy, Grid.
    QVERIFY(text.indexOf("<AutoScan") < text.indexOf("<LastProxy"));
    QVERIFY(text.indexOf("<LastProxy") < text.indexOf("<Grid"));
    QFileInfo keyInfo(home.keyFile());
    QVERIFY(keyInfo.exists());

    // A second store on the same key file stands for the same user starting again later; it must
    // load the key the first store wrote.
    UserKeyStore sameUser(fileKeys(home.keyFile()));
    TSetting r(home.settingsFile(), &sameUser);
    QCOMPARE(r.loadState(), TSetting::LoadState::Loaded);
    QCOMPARE(r.EnableAutoScan(), false);
    QCOMPARE(r.AutoScanInterval(), 17);
    QCOMPARE(r.LastProxyIP(), QByteArray("10.0.0.7"));
    QCOMPARE(r.LastProxyMFG_SN(), QByteArray("MFG-77"));
    // The value is saved under the attribute LastProxyDev_Nbr, as the order list shows, and is
    // read back through LastProxyBD_RM_MS_Nbr.
    QCOMPARE(r.LastProxyBD_RM_MS_Nbr(), QByteArray("0002000301"));
    QCOMPARE(r.LastProxyPass(), QByteArray("Secret-Proxy-Pw"));
    QCOMPARE(r.LastProxyAcct(), QByteArray("installer"));
    QCOMPARE(r.GridHeaderHeight(), 26);
    QCOMPARE(r.GridRowHeight(), 28);
    QCOMPARE(r.LastConnectType(), QByteArray("Cloud"));
    QCOMPARE(r.LastCloudAcctPass(), QByteArray("Secret-Cloud-Pw"));
    QCOMPARE(r.LastCloudAcct(), QByteArray("site-7"));
    QCOMPARE(r.LastCloudPort(), quint16(8860));
    QCOMPARE(r.LastCloudAddr(), QByteArray("relay.example.test"));
}

void TestSettings::fileWithoutConnectTypeIsLocalWithEmptyCloudPart()
{
    AppHome home;
    home.writeFile(QStringLiteral("Kerno-Device.cfg"), OldFile);
    UserKeyStore keys(fileKeys(home.keyFile()));
    TSetting s(home.settingsFile(), &keys);
    QCOMPARE(s.loadState(), TSetting::LoadState::Loaded);
    QCOMPARE(s.EnableAutoScan(), false);
    // The blanks in " 25 " are trimmed, so the value reads as 25.
    QCOMPARE(s.AutoScanInterval(), 25);
    QCOMPARE(s.LastProxyIP(), QByteArray("192.168.1.10"));
    QCOMPARE(s.LastProxyBD_RM_MS_Nbr(), QByteArray("0001000101"));
    // A password written in clear by an old version still loads.
    QCOMPARE(s.LastProxyPass(), QByteArray("plain-old"));
    // The file loads and its LastProxy element has no LastConnectType, so the type reads as
    // "Local". A file with no LastProxy element at all gives an empty type instead (see
    // missingElementsKeepDefaults).
    QCOMPARE(s.LastConnectType(), QByteArray("Local"));
    QVERIFY(s.LastCloudAddr().isEmpty());
    QVERIFY(s.LastCloudAcct().isEmpty());
    QVERIFY(s.LastCloudAcctPass().isEmpty());
    QCOMPARE(s.LastCloudPort(), quint16(0));
    QCOMPARE(s.GridHeaderHeight(), 27);
    QCOMPARE(s.GridRowHeight(), 26);

    // Saved again, the old clear password is protected from now on.
    QVERIFY(s.SaveSetting().ok());
    // Once saved again, the clear text "plain-old" no longer appears; the password is sealed.
    QVERIFY(!home.readFile(QStringLiteral("Kerno-Device.cfg")).contains("plain-old"));
}

void TestSettings::unreadableFilesGiveDefaultsAndStayUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("state");
    // The LoadState values travel through the data table as int.
    const int notXml = int(TSetting::LoadState::NotXml);
    const int wrongType = int(TSetting::LoadState::WrongFileType);
    // The explicit length of 10 keeps the embedded NUL and control bytes in the content.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02garbage", 10) << notXml;
    // An empty file that exists reads as NotXml, not NoFile.
    QTest::newRow("empty") << QByteArray() << notXml;
    QTest::newRow("unclosed")
        << QByteArray("<Settings FileType=\"Kerno-Setting\"><AutoScan EnableAutoScan=\"0\"") << notXml;
    QTest::newRow("ini file") << QByteArray("[Settings]\nAutoScan=0\n") << notXml;
    // The next three rows are well-formed XML. A wrong FileType, a missing one, or a root other
    // than Settings all give WrongFileType, and the AutoScan values inside are ignored.
    QTest::newRow("wrong type")
        << QByteArray("<Settings FileType=\"Other\"><AutoScan EnableAutoScan=\"0\" AutoScanInterval=\"3\"/></Settings>")
        << wrongType;
    QTest::newRow("no type")
        << QByteArray("<Settings><AutoScan EnableAutoScan=\"0\" AutoScanInterval=\"3\"/></Settings>") << wrongType;
    QTest::newRow("other root")
        << QByteArray("<Config FileType=\"Kerno-Setting\"><AutoScan EnableAutoScan=\"0\"/></Config>") << wrongType;
}

void TestSettings::unreadableFilesGiveDefaultsAndStayUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(int, state);
    AppHome home;
    home.writeFile(QStringLiteral("Kerno-Device.cfg"), content);
    {
        // AppObjects lives in its own scope so it is destroyed before the file is compared.
        // Neither loading nor teardown may rewrite an unreadable file.
        AppObjects objects(home.options());
        expectDefaults(AppSetting());
        QCOMPARE(int(AppSetting().loadState()), state);
    }
    QCOMPARE(home.readFile(QStringLiteral("Kerno-Device.cfg")), content);
}

void TestSettings::badValuesFallBackPerField_data()
{
    QTest::addColumn<QByteArray>("autoScan");
    QTest::addColumn<QByteArray>("lastProxy");
    QTest::addColumn<QByteArray>("grid");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("header");
    QTest::addColumn<int>("row");
    // No numeric value here parses, so interval, port, header and row all fall back to 10, 0, 30
    // and 30. An empty RowHeight is treated the same way.
    QTest::newRow("words") << QByteArray(R"(EnableAutoScan="yes" AutoScanInterval="ten")")
                           << QByteArray(R"(LastConnectType="Cloud" LastCloudPort="eighty")")
                           << QByteArray(R"(HeaderHeight="tall" RowHeight="")") << 10 << 0 << 30 << 30;
    // 70000 is above the quint16 maximum of 65535, so the port falls back to 0. The interval 5 and
    // header 28 from the same file are still kept, which shows the fallback is per field.
    QTest::newRow("port out of range") << QByteArray(R"(AutoScanInterval="5")")
                                       << QByteArray(R"(LastConnectType="Cloud" LastCloudPort="70000")")
                                       << QByteArray(R"(HeaderHeight="28")") << 5 << 0 << 28 << 30;
    // An empty autoScan row gives an AutoScan element with no attributes, so the interval stays at
    // 10. A port of -1 also gives 0.
    QTest::newRow("negative port") << QByteArray()
                                   << QByteArray(R"(LastConnectType="Local" LastCloudPort="-1")")
                                   << QByteArray(R"(RowHeight="25")") << 10 << 0 << 30 << 25;
    // Blanks on either side of a number are trimmed before parsing, e.g. " 8860 " gives 8860.
    QTest::newRow("blanks around numbers") << QByteArray(R"(AutoScanInterval=" 7 ")")
                                           << QByteArray(R"(LastConnectType="Cloud" LastCloudPort=" 8860 ")")
                                           << QByteArray(R"(HeaderHeight=" 29" RowHeight="27 ")") << 7 << 8860 << 29 << 27;
}

void TestSettings::badValuesFallBackPerField()
{
    QFETCH(QByteArray, autoScan);
    QFETCH(QByteArray, lastProxy);
    QFETCH(QByteArray, grid);
    AppHome home;
    // For the "port out of range" row, this builds a document of the form <Settings ...><AutoScan
    // AutoScanInterval="5"/><LastProxy LastConnectType="Cloud" LastCloudPort="70000"/><Grid
    // HeaderHeight="28"/></Settings>.
    const QByteArray content = "<Settings FileType=\"Kerno-Setting\"><AutoScan " + autoScan + "/><LastProxy "
                               + lastProxy + "/><Grid " + grid + "/></Settings>";
    home.writeFile(QStringLiteral("Kerno-Device.cfg"), content);
    UserKeyStore keys(fileKeys(home.keyFile()));
    TSetting s(home.settingsFile(), &keys);
    QCOMPARE(s.loadState(), TSetting::LoadState::Loaded);
    QTEST(s.AutoScanInterval(), "interval");
    QTEST(int(s.LastCloudPort()), "port");
    QTEST(s.GridHeaderHeight(), "header");
    QTEST(s.GridRowHeight(), "row");
    // Falling back on bad values must not rewrite the file.
    QCOMPARE(home.readFile(QStringLiteral("Kerno-Device.cfg")), content);
}

void TestSettings::missingElementsKeepDefaults()
{
    AppHome home;
    // Only Grid is present; AutoScan and LastProxy are missing entirely.
    home.writeFile(QStringLiteral("Kerno-Device.cfg"),
                   R"(<Settings FileType="Kerno-Setting"><Grid HeaderHeight="25" RowHeight="26"/></Settings>)");
    UserKeyStore keys(fileKeys(home.keyFile()));
    TSetting s(home.settingsFile(), &keys);
    QCOMPARE(s.EnableAutoScan(), true);
    QCOMPARE(s.AutoScanInterval(), 10);
    // With no LastProxy element the connect type stays empty, unlike the "Local" given when
    // LastProxy exists without the attribute.
    QVERIFY(s.LastConnectType().isEmpty());
    QCOMPARE(s.GridHeaderHeight(), 25);
    QCOMPARE(s.GridRowHeight(), 26);
}

void TestSettings::envelopeThatDoesNotOpenIsNoPassword()
{
    AppHome home;
    {
        // Each user's key sits in its own file, so alice and bob hold different keys.
        UserKeyStore alice(fileKeys(home.path() + QStringLiteral("/alice.key")));
        TSetting s(home.settingsFile(), &alice);
        s.setLastProxyPass("alice-pw");
        s.setLastCloudAcctPass("alice-cloud");
        s.setLastConnectType("Cloud");
        QVERIFY(s.SaveSetting().ok());
    }
    const QByteArray text = home.readFile(QStringLiteral("Kerno-Device.cfg"));
    // 15 is the length of LastProxyPass=" (13 letters, "=" and the quote). The value runs up to
    // the next quote.
    const qsizetype start = text.indexOf("LastProxyPass=\"") + 15;
    const QByteArray stored = text.mid(start, text.indexOf('"', start) - start);
    // The file holds an envelope, not the password itself.
    QVERIFY(SecretProtector::isEnvelope(stored));

    // Another user's key: the envelope is no password (it used to be sent to the proxy as one).
    UserKeyStore bob(fileKeys(home.path() + QStringLiteral("/bob.key")));
    // Bob's store finds no file at its path and makes a new key, under which alice's envelopes do
    // not open; both passwords read as empty.
    TSetting other(home.settingsFile(), &bob);
    QVERIFY(other.LastProxyPass().isEmpty());
    QVERIFY(other.LastCloudAcctPass().isEmpty());
    // Nor without any key.
    TSetting keyless(home.settingsFile(), nullptr);
    QVERIFY(keyless.LastProxyPass().isEmpty());

    // A damaged envelope under the right key: missing too. A value without the mark stays a clear
    // password of an old version, however much it looks like Base64.
    QByteArray damaged = QByteArray::fromBase64(stored);
    // Flipping bit 0x20 of the last decoded byte damages the envelope, so it no longer opens under
    // alice's key.
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x20);
    QByteArray file = text;
    file.replace(stored, damaged.toBase64());
    // This puts a Base64 value without the envelope mark in LastCloudAcctPass and moves the
    // original envelope into an extra attribute named Old.
    file.replace("LastCloudAcctPass=\"", "LastCloudAcctPass=\"" + QByteArray("c2VjcmV0").toBase64() + "\" Old=\"");
    home.writeFile(QStringLiteral("Kerno-Device.cfg"), file);
    UserKeyStore alice(fileKeys(home.path() + QStringLiteral("/alice.key")));
    TSetting same(home.settingsFile(), &alice);
    QVERIFY(same.LastProxyPass().isEmpty());
    // A value without the envelope mark is returned unchanged, as a clear password.
    QCOMPARE(same.LastCloudAcctPass(), QByteArray("c2VjcmV0").toBase64());
}

// The earlier format (HMAC-SHA256 keystream and tag) is read, and the next save seals it anew.
void TestSettings::earlierFormatIsReadAndSealedAnew()
{
    // Made by the earlier protector with the key of 32 'k' bytes for the secret "old-format-pw".
    const QByteArray earlier = "S1AxAAECAwQFBgcICQoLDA0ODwYQ+cxQ5uUS+WyFVe+E7ZUoIuVUCNZBHESP4JYN7eGG8r5gDqpOMdjl4wpLZg==";
    const SecretProtector p(QByteArray(32, 'k'));
    QVERIFY(SecretProtector::isEnvelope(earlier));
    // value_or("?") turns a failed unprotect into a value that cannot equal the expected password.
    QCOMPARE(p.unprotect(earlier).value_or("?"), QByteArray("old-format-pw"));
    // The same envelope does not open under a different key.
    QVERIFY(!SecretProtector(QByteArray(32, 'x')).unprotect(earlier));

    AppHome home;
    QFile keyFile(home.keyFile());
    // The key file is written by hand as the Base64 of the 32 'k' bytes, with owner-only
    // permissions, so UserKeyStore loads this key instead of making one.
    QVERIFY(QDir().mkpath(QFileInfo(home.keyFile()).path()));
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(QByteArray(32, 'k').toBase64());
    keyFile.close();
    QFile::setPermissions(home.keyFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    home.writeFile(QStringLiteral("Kerno-Device.cfg"),
                   "<Settings FileType=\"Kerno-Setting\"><LastProxy LastProxyPass=\"" + earlier
                       + "\" LastConnectType=\"Local\"/></Settings>");
    UserKeyStore keys(fileKeys(home.keyFile()));
    QVERIFY(keys.key().ok());
    QCOMPARE(keys.key().value(), QByteArray(32, 'k'));
    {
        TSetting s(home.settingsFile(), &keys);
        QCOMPARE(s.LastProxyPass(), QByteArray("old-format-pw"));
        QVERIFY(s.SaveSetting().ok());
    }
    const QByteArray text = home.readFile(QStringLiteral("Kerno-Device.cfg"));
    const qsizetype start = text.indexOf("LastProxyPass=\"") + 15;
    const QByteArray stored = text.mid(start, text.indexOf('"', start) - start);
    // The new save seals the password again: the stored text differs from the earlier envelope,
    // and its decoded bytes start with "KP2".
    QVERIFY(stored != earlier);
    QVERIFY(QByteArray::fromBase64(stored).startsWith("KP2"));
    // The re-sealed envelope still opens with the same key.
    QCOMPARE(p.unprotect(stored).value_or("?"), QByteArray("old-format-pw"));
    TSetting again(home.settingsFile(), &keys);
    QCOMPARE(again.LastProxyPass(), QByteArray("old-format-pw"));
}

void TestSettings::keyFileIsOwnerOnlyAndReused()
{
    AppHome home;
    // The folders in this path do not exist yet; asking for the key must create them along with
    // the key file.
    const QString path = home.path() + QStringLiteral("/deep/folder/user.key");
    UserKeyStore first(fileKeys(path));
    const auto key = first.key();
    QVERIFY(key.ok());
    QCOMPARE(key.value().size(), SecretProtector::KeySize);
    QCOMPARE(first.source(), UserKeyStore::Source::KeyFile);
    QVERIFY(ownerOnly(path));

    // Widened by a copy: narrowed again on the next read, same key.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // A second store reads the widened file, narrows it back to owner-only and returns the same
    // key.
    UserKeyStore second(fileKeys(path));
    QCOMPARE(second.key().value(), key.value());
    QVERIFY(ownerOnly(path));

    // A damaged key file is reported, not silently replaced (that would lose every saved password).
    QFile damaged(path);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a key");
    damaged.close();
    UserKeyStore third(fileKeys(path));
    // Reading a file that holds no valid key reports an error instead of returning a key.
    QVERIFY(!third.key().ok());
}

void TestSettings::protectorRefusesTamperedEnvelopes()
{
    const SecretProtector p(QByteArray(32, 'k'));
    const QByteArray sealed = p.protect("pw");
    QCOMPARE(p.unprotect(sealed).value_or("?"), QByteArray("pw"));
    QVERIFY(p.protect("pw") != sealed); // a fresh nonce each time
    QByteArray raw = QByteArray::fromBase64(sealed);
    // Flipping the low bit of the middle decoded byte must make unprotect refuse the envelope.
    raw[raw.size() / 2] = char(raw[raw.size() / 2] ^ 1);
    QVERIFY(!p.unprotect(raw.toBase64()));
    // Text that is not an envelope, and empty input, give no value.
    QVERIFY(!p.unprotect("plain password"));
    QVERIFY(!p.unprotect(""));
    QVERIFY(!SecretProtector(QByteArray(32, 'x')).unprotect(sealed));
    // An empty secret is protected as empty, so an empty password is stored as empty and not as an
    // envelope.
    QVERIFY(p.protect("").isEmpty());
    const QByteArray longSecret(300, 'z');
    // A 300-byte secret round-trips intact.
    QCOMPARE(p.unprotect(p.protect(longSecret)).value_or(""), longSecret);
}

void TestSettings::connectDefaultsAreConfiguration()
{
    AppHome home;
    {
        AppObjects objects(home.options());
        // With no ConnectDefaults.ini, FactoryUser is "admin".
        QCOMPARE(objects.connectDefaults().FactoryUser(), QByteArray("admin"));
    }
    // The file sets only FactoryPassword; FactoryUser keeps its default "admin".
    home.writeFile(QStringLiteral("ConnectDefaults.ini"), "[Connect]\nFactoryPassword=site-default\n");
    AppObjects objects(home.options());
    QCOMPARE(objects.connectDefaults().FactoryUser(), QByteArray("admin"));
    QCOMPARE(objects.connectDefaults().FactoryPassword(), QByteArray("site-default"));
}

// Needs a running secret service (e.g. gnome-keyring under dbus-run-session); opt in with
// KERNO_TEST_SECRET_SERVICE=1 so the user's own keyring is never touched by an ordinary test run.
void TestSettings::secretServiceHoldsTheKey()
{
    if (qEnvironmentVariable("KERNO_TEST_SECRET_SERVICE") != QLatin1String("1"))
        QSKIP("KERNO_TEST_SECRET_SERVICE=1 runs this against a secret service");
    AppHome home;
    UserKeyStore::Options options;
    options.keyFile = home.keyFile();
    // The process id in the service name keeps concurrent test runs from sharing a keyring entry.
    options.service = QStringLiteral("Kerno-Device-Test-%1").arg(QCoreApplication::applicationPid());
    UserKeyStore first(options);
    const auto key = first.key();
    QVERIFY2(key.ok(), qPrintable(key.error()));
    QCOMPARE(first.source(), UserKeyStore::Source::SecretService);
    // When the key is held by the secret service, no key file is written.
    QVERIFY(!QFileInfo::exists(home.keyFile()));
    UserKeyStore second(options);
    QCOMPARE(second.key().value(), key.value());
    QCOMPARE(second.source(), UserKeyStore::Source::SecretService);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
