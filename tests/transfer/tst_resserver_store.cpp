// The firmware store: which folders are firmware, which codes may become paths, loading by reference.
#include "common/Digest.h"
#include "transfer/TFWManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;

namespace {

// Produces deterministic pseudo-random bytes with a linear congruential step, taking bits 16 to 23
// of the state for each byte. The same size and seed always give the same bytes, so a test can
// rebuild an expected image. For example, pattern(2500, 1) here matches the 123456 image written
// in init.
QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The seed is mixed into the starting state so that different seeds begin their sequences
    // apart.
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

// Succeeds only if the file opens and every byte is written. A short write counts as a failure.
bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A firmware folder with its image and, unless told otherwise, its text companion.
void addFirmware(const QString &store, const QString &folder, const QByteArray &image, bool withTxt = true)
{
    QVERIFY(QDir().mkpath(store + '/' + folder));
    // The image has the same name as its folder, for example FWFile/123456/123456. The companion
    // FWFile/123456/123456.txt holds "version 123456", which is 14 bytes.
    QVERIFY(writeFile(store + '/' + folder + '/' + folder, image));
    if (withTxt)
        QVERIFY(writeFile(store + '/' + folder + '/' + folder + ".txt", "version " + folder.toLatin1()));
}

} // namespace

class TestResServerStore : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test, so every test gets a fresh store. Only 123456 and 000001 are complete
    // six-digit folders. The others each break one rule: a letter, seven digits, no text
    // companion, or five digits.
    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes the last test's
        // directory.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_store = m_dir->path() + "/FWFile";
        addFirmware(m_store, "123456", pattern(2500, 1));
        addFirmware(m_store, "000001", pattern(5000, 2));
        addFirmware(m_store, "12345A", pattern(10, 3));
        addFirmware(m_store, "1234567", pattern(10, 4));
        addFirmware(m_store, "111111", pattern(10, 5), false);
        addFirmware(m_store, "12345", pattern(10, 6));
        // A six-digit file (not a folder) is no firmware either.
        QVERIFY(writeFile(m_store + "/222222", "x"));
    }

    void scanFindsOnlyCompleteSixDigitFolders()
    {
        TFWManager manager;
        manager.ScanPath(m_store);
        QList<QByteArray> codes = manager.codes();
        // Sorting makes the comparison independent of the order in which the scan lists folders.
        std::sort(codes.begin(), codes.end());
        QCOMPARE(codes, (QList<QByteArray>{"000001", "123456"}));
        // Scanning again adds nothing twice.
        manager.ScanPath(m_store);
        QCOMPARE(manager.codes().size(), 2);
    }

    void scanDefPathUsesTheFolderBesideTheProgram()
    {
        // The variable is cleared so that the test does not depend on the caller's environment.
        qunsetenv("KERNO_HOME");
        TFWManager manager;
        manager.ScanDefPath(m_dir->path());
        // QDir equality compares the resolved paths, so differences in slashes or spelling of the
        // same folder do not fail the check.
        QCOMPARE(QDir(manager.Path()), QDir(m_store));
        QVERIFY(manager.codes().contains("123456"));
    }

    // Each row is a code that GetFWFile must reject. The rows cover folders present but malformed,
    // a plain file, an absent code, parent and absolute paths, a backslash, an embedded NUL, a
    // leading blank and an empty code.
    void codesThatAreNotFirmware_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("letter") << QByteArray("12345A");
        QTest::newRow("seven digits") << QByteArray("1234567");
        QTest::newRow("five digits") << QByteArray("12345");
        QTest::newRow("no text companion") << QByteArray("111111");
        QTest::newRow("a file") << QByteArray("222222");
        QTest::newRow("unknown") << QByteArray("999999");
        QTest::newRow("parent") << QByteArray("../123");
        QTest::newRow("parent of store") << QByteArray("..");
        QTest::newRow("absolute") << QByteArray("/etc/p");
        QTest::newRow("backslash") << QByteArray("..\\123");
        // The explicit length keeps the NUL as the sixth byte, so the code has the six-character
        // length of a real one.
        QTest::newRow("embedded nul") << QByteArray("12345\0", 6);
        QTest::newRow("blank") << QByteArray(" 12345");
        QTest::newRow("empty") << QByteArray();
    }

    void codesThatAreNotFirmware()
    {
        QFETCH(QByteArray, code);
        TFWManager manager;
        manager.ScanPath(m_store);
        QCOMPARE(manager.GetFWFile(code), nullptr);
    }

    // A path through the store must not reach a firmware-like folder outside it.
    void neverLooksOutsideTheStore()
    {
        // The complete firmware 333333 sits in the temporary root, outside the scanned FWFile/sub.
        // Neither a relative path nor the bare code may reach it.
        addFirmware(m_dir->path(), "333333", pattern(100, 7));
        QVERIFY(QDir().mkpath(m_store + "/sub"));
        TFWManager manager;
        manager.ScanPath(m_store + "/sub");
        QCOMPARE(manager.GetFWFile("../333333"), nullptr);
        QCOMPARE(manager.GetFWFile("333333"), nullptr);
    }

    // Repeated requests for one code return the same object and add a holder each time. Freeing
    // one holder keeps the firmware loaded. Only the last free brings refCount to 0 and unloads
    // it.
    void loadsOnceAndUnloadsWithTheLastHolder()
    {
        TFWManager manager;
        manager.ScanPath(m_store);
        TFWFile *first = manager.GetFWFile("123456");
        QVERIFY(first);
        QVERIFY(first->ResLoaded());
        TFWFile *second = manager.GetFWFile("123456");
        QCOMPARE(second, first);
        QCOMPARE(manager.refCount("123456"), 2);

        const QByteArray image = pattern(2500, 1);
        QCOMPARE(first->BinInfo().Length(), 2500u);
        QCOMPARE(first->BinInfo().MD5Str(), md5(image));
        // The text companion is "version 123456", so its length is 14.
        QCOMPARE(first->TXTInfo().Length(), quint32(QByteArray("version 123456").size()));
        QCOMPARE(first->TXTInfo().MD5Str(), md5("version 123456"));

        manager.FreeFWRef(first);
        QVERIFY(second->ResLoaded());
        manager.FreeFWRef(second);
        QCOMPARE(manager.refCount("123456"), 0);
        // Entries stay in the list, so the pointer still names the (now unloaded) firmware.
        QVERIFY(!first->ResLoaded());
    }

    void readsSegmentsWithinTheFileOnly()
    {
        TFWManager manager;
        manager.ScanPath(m_store);
        TFWFile *file = manager.GetFWFile("123456");
        QVERIFY(file);
        const QByteArray image = pattern(2500, 1);
        QByteArray buffer(1024, '\0');
        // 2048 + 452 = 2500 ends exactly at the end of the image, so it is allowed. 453 bytes
        // would run one byte past the end.
        QVERIFY(file->ReadBinSeg(2048, 452, buffer.data()));
        QCOMPARE(buffer.left(452), image.mid(2048));
        QVERIFY(!file->ReadBinSeg(2048, 453, buffer.data()));
        // 0xFFFFFF00 + 1024 exceeds 32 bits. The request is refused rather than wrapped around to
        // a small offset.
        QVERIFY(!file->ReadBinSeg(0xFFFFFF00u, 1024, buffer.data()));
        // Bytes 8 to 13 of "version 123456" are "123456". Asking for 7 bytes would reach byte 14,
        // one past the end.
        QVERIFY(file->ReadTXTSeg(8, 6, buffer.data()));
        QCOMPARE(buffer.left(6), QByteArray("123456"));
        QVERIFY(!file->ReadTXTSeg(8, 7, buffer.data()));
        manager.FreeFWRef(file);
        // After the last free the firmware is unloaded, so even a one-byte read fails.
        QVERIFY(!file->ReadBinSeg(0, 1, buffer.data()));
    }

    void firmwareAddedAfterTheScanIsFoundWhenAskedFor()
    {
        TFWManager manager;
        manager.ScanPath(m_store);
        QCOMPARE(manager.GetFWFile("444444"), nullptr);
        // The folder is created after the scan. The request below finds it on demand without
        // another ScanPath.
        addFirmware(m_store, "444444", pattern(3000, 8));
        TFWFile *file = manager.GetFWFile("444444");
        QVERIFY(file);
        QCOMPARE(file->BinInfo().Length(), 3000u);
        manager.FreeFWRef(file);
    }

    // A firmware whose image vanished after the scan is not served, and a later try succeeds once it
    // is back.
    void unloadableFirmwareIsNotHeld()
    {
        TFWManager manager;
        manager.ScanPath(m_store);
        // With the image renamed away the load fails. Afterwards refCount stays 0, so the failed
        // attempt holds no reference. Renaming the image back lets the next request succeed.
        QVERIFY(QFile::rename(m_store + "/000001/000001", m_store + "/000001/moved"));
        QCOMPARE(manager.GetFWFile("000001"), nullptr);
        QCOMPARE(manager.refCount("000001"), 0);
        QVERIFY(QFile::rename(m_store + "/000001/moved", m_store + "/000001/000001"));
        TFWFile *file = manager.GetFWFile("000001");
        QVERIFY(file);
        manager.FreeFWRef(file);
    }

private:
    // Held by pointer so that init can replace the directory before each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_store;
};

QTEST_GUILESS_MAIN(TestResServerStore)
#include "tst_resserver_store.moc"
