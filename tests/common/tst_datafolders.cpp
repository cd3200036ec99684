/*
 * Checks where DataFolders puts the program's data. KERNO_HOME wins first; next comes the program
 * folder, when it can be written to and is not a system folder; otherwise the data goes to
 * Kerno-Device under XDG_DATA_HOME. home() returns the chosen folder, and sub() appends a child
 * name to it. isWritableFolder() and isSystemProgramFolder() are the checks that home() is tested
 * against. Each test sets the environment it depends on before it calls them.
 */
#include "common/DataFolders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace kerno;

class TestDataFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // KERNO_HOME overrides every other rule, so a value left in the shell running the tests would
    // make the program-folder cases fail.
    void init() { qunsetenv("KERNO_HOME"); }
    void cleanup()
    {
        // Both variables are cleared after each test, since userFolderWhenProgramFolderIsUnusable
        // sets XDG_DATA_HOME without putting it back.
        qunsetenv("KERNO_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    void besideTheProgramWhenWritable()
    {
        QTemporaryDir program;
        QCOMPARE(DataFolders::home(program.path()), QDir::cleanPath(program.path()));
        // sub() joins the child name with a forward slash onto whatever folder home() picked.
        QCOMPARE(DataFolders::sub(program.path(), QStringLiteral("Lib")), program.path() + QStringLiteral("/Lib"));
        // The write probe must not leave anything behind.
        QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);
    }

    void kernoHomeWins()
    {
        QTemporaryDir program, other;
        // The program folder here is writable, so getting the other folder proves the variable is
        // checked before the program folder.
        qputenv("KERNO_HOME", other.path().toLocal8Bit());
        QCOMPARE(DataFolders::home(program.path()), QDir::cleanPath(other.path()));
    }

    // A program folder that cannot take the data folders sends them to the user's data folder. Root
    // ignores permission bits, so the cases that hold for every user put a file where the folder is.
    void userFolderWhenProgramFolderIsUnusable_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("file in its place") << "file";
        QTest::newRow("below a file") << "below file";
        QTest::newRow("missing") << "missing";
        QTest::newRow("read-only") << "read-only";
    }
    void userFolderWhenProgramFolderIsUnusable()
    {
        QFETCH(QString, kind);
        QTemporaryDir scratch, userData;
        qputenv("XDG_DATA_HOME", userData.path().toLocal8Bit());
        QString program = scratch.filePath(QStringLiteral("program"));
        if (kind == QLatin1String("file") || kind == QLatin1String("below file")) {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a folder");
            file.close();
            // A path under a regular file can never be created, unlike the missing row, where only
            // the folder itself is absent.
            if (kind == QLatin1String("below file"))
                program += QStringLiteral("/bin");
        } else if (kind == QLatin1String("read-only")) {
            QVERIFY(QDir().mkpath(program));
            // The owner keeps read and execute but loses write, so the folder can be listed but
            // the write probe cannot create anything in it.
            QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
            if (DataFolders::isWritableFolder(program)) {
                // Write permission goes back before skipping, so the temporary folder can still be
                // removed.
                QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("running as a user that ignores permission bits (root); the other rows hold");
            }
        }
        QVERIFY(!DataFolders::isWritableFolder(program));
        const QString expected = QDir::cleanPath(userData.path() + QStringLiteral("/Kerno-Device"));
        QCOMPARE(DataFolders::home(program), expected);
        QCOMPARE(DataFolders::sub(program, QStringLiteral("Lib")), expected + QStringLiteral("/Lib"));
        // Restores write access for the read-only row, whose temporary folder could otherwise not
        // be deleted.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void userFolderWhenInstalled_data()
    {
        QTest::addColumn<QString>("programDir");
        QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin");
        // A trailing separator must not keep the path from being recognised as a system folder.
        QTest::newRow("/usr/local/bin/") << QStringLiteral("/usr/local/bin/");
    }

    // Root can write to /usr/bin; an installed program must still keep its data in the user's
    // folder, which follows XDG_DATA_HOME.
    void userFolderWhenInstalled()
    {
        QFETCH(QString, programDir);
        QTemporaryDir xdg;
        // The previous value is put back before any check, because a failing check returns at
        // once; isNull tells an unset variable apart from an empty one.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", xdg.path().toLocal8Bit());
        const QString home = DataFolders::home(programDir);
        if (saved.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved);
        QVERIFY(DataFolders::isSystemProgramFolder(programDir));
        QCOMPARE(home, QDir::cleanPath(xdg.path()) + QStringLiteral("/Kerno-Device"));
    }

    // A path whose parent folders are all absent counts as not writable.
    void missingFolderIsNotWritable() { QVERIFY(!DataFolders::isWritableFolder(QStringLiteral("/nonexistent/kerno"))); }
};

QTEST_GUILESS_MAIN(TestDataFolders)
#include "tst_datafolders.moc"
