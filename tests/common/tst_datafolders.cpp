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
    void init() { qunsetenv("KERNO_HOME"); }
    void cleanup() { qunsetenv("KERNO_HOME"); }

    void besideTheProgramWhenWritable()
    {
        QTemporaryDir program;
        QCOMPARE(DataFolders::home(program.path()), QDir::cleanPath(program.path()));
        QCOMPARE(DataFolders::sub(program.path(), QStringLiteral("Lib")), program.path() + QStringLiteral("/Lib"));
        // The write probe must not leave anything behind.
        QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);
    }

    void kernoHomeWins()
    {
        QTemporaryDir program, other;
        qputenv("KERNO_HOME", other.path().toLocal8Bit());
        QCOMPARE(DataFolders::home(program.path()), QDir::cleanPath(other.path()));
    }

    void userFolderWhenProgramFolderIsReadOnly()
    {
        QTemporaryDir program;
        QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::ExeOwner);
        if (DataFolders::isWritableFolder(program.path()))
            QSKIP("running as a user that ignores permission bits (root)");
        const QString home = DataFolders::home(program.path());
        QVERIFY(home != QDir::cleanPath(program.path()));
        QVERIFY(home.endsWith(QStringLiteral("/Kerno-Device")));
        QFile::setPermissions(program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void userFolderWhenInstalled_data()
    {
        QTest::addColumn<QString>("programDir");
        QTest::newRow("/usr/bin") << QStringLiteral("/usr/bin");
        QTest::newRow("/usr/local/bin/") << QStringLiteral("/usr/local/bin/");
    }

    // Root can write to /usr/bin; an installed program must still keep its data in the user's
    // folder, which follows XDG_DATA_HOME.
    void userFolderWhenInstalled()
    {
        QFETCH(QString, programDir);
        QTemporaryDir xdg;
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

    void missingFolderIsNotWritable() { QVERIFY(!DataFolders::isWritableFolder(QStringLiteral("/nonexistent/kerno"))); }
};

QTEST_GUILESS_MAIN(TestDataFolders)
#include "tst_datafolders.moc"
