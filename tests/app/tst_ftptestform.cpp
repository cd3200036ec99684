// "Test FTP Upload" against a real FTP server (Debian's pyftpdlib on 127.0.0.1): the upload, a
// refused or unreachable login, Stop in mid-upload, the window that will not close while uploading,
// and the checks before anything is sent.
#include "support_FtpServer.h"
#include "support_ModalDriver.h"

#include "app/dialogs/TFTPTestForm.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kerno;
using namespace kerno::test;

namespace {

// The credentials the test server accepts; the upload tests type kPass, while loginFailures types
// a different password so the login is refused.
const QByteArray kUser = "installer";
const QByteArray kPass = "s3cret";
// A two-minute ceiling for every QTRY wait on network work: the upload, the error box after a
// failed login, and the first progress before Stop.
constexpr int kUploadLimitMs = 120000;

// Seeding the generator with the size makes equal sizes give the same bytes on every run. Each
// byte comes from bounded(256), so it covers 0 to 255, and a byte-for-byte comparison on the
// server side catches any altered or missing byte.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(size);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// File, server and user are set directly. The password is typed as key clicks into the focused
// field, so it arrives the way a user's typing would.
void fill(TFTPTestForm &form, const QString &file, const QString &server, const QString &user, const QString &pass)
{
    form.fileEdit()->setText(file);
    form.serverEdit()->setText(server);
    form.userEdit()->setText(user);
    form.passwordEdit()->setFocus();
    QTest::keyClicks(form.passwordEdit(), pass);
}

} // namespace

// Qt calls init before every test function, so each test writes its files into a fresh temporary
// directory.
class TestFtpTestForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void uploadsTheFileWithProgress();
    void loginFailures_data();
    void loginFailures();
    void stopInMidUploadAndNoCloseMeanwhile();
    void checksBeforeSending_data();
    void checksBeforeSending();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FtpServer> m_server;
};

// Replacing the pointer deletes the previous QTemporaryDir, and with it the files the last test
// wrote.
void TestFtpTestForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// Returns an empty string when the file cannot be opened or the write is short; the Stop test
// checks for that before it goes on.
QString TestFtpTestForm::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

void TestFtpTestForm::uploadsTheFileWithProgress()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    const QByteArray content = randomBytes(50000);
    const QString file = writeFile(QStringLiteral("res.zip"), content);

    TFTPTestForm form(QStringLiteral("127.0.0.1:%1").arg(server.port()), QString::fromLatin1(kUser));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.userEdit()->text(), QString::fromLatin1(kUser));
    QVERIFY(form.passwordEdit()->text().isEmpty());
    QVERIFY(!form.stopButton()->isEnabled());
    // Armed before the click, because the click opens the file dialog and only returns once that
    // dialog is answered.
    chooseFileInNextDialog(file);
    QTest::mouseClick(form.browseButton(), Qt::LeftButton);
    QCOMPARE(form.fileEdit()->text(), file);
    form.passwordEdit()->setFocus();
    QTest::keyClicks(form.passwordEdit(), QString::fromLatin1(kPass));

    // Attached before Start so that every progress change during the upload is recorded.
    QSignalSpy progress(form.progressBar(), &QProgressBar::valueChanged);
    QTest::mouseClick(form.startButton(), Qt::LeftButton);
    // The form reports uploading as soon as the click returns, so the transfer runs asynchronously
    // while Start and Stop swap their enabled states.
    QVERIFY(form.isUploading());
    QVERIFY(!form.startButton()->isEnabled());
    QVERIFY(form.stopButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!form.isUploading(), kUploadLimitMs);
    QCOMPARE(form.statusLabel()->text(), QStringLiteral("Upload succeeded."));
    QCOMPARE(form.progressBar()->value(), 100);
    QVERIFY(!progress.isEmpty());
    QVERIFY(form.startButton()->isEnabled());
    QVERIFY(!form.stopButton()->isEnabled());
    // The FTP file name was never set, so the upload lands under the form's default name "987100";
    // the other tests rely on the same default.
    QCOMPARE(server.fileBytes(QStringLiteral("987100")), content);

    // Again under another name: the window is ready for the next test.
    form.ftpFileEdit()->setText(QStringLiteral("second.bin"));
    // Nothing is retyped: the file, server, user and password kept from the first upload are
    // enough for a second one.
    QTest::mouseClick(form.startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.isUploading(), kUploadLimitMs);
    QCOMPARE(server.fileBytes(QStringLiteral("second.bin")), content);
}

void TestFtpTestForm::loginFailures_data()
{
    QTest::addColumn<bool>("listening");
    QTest::newRow("wrong password") << true;
    QTest::newRow("nothing listening") << false;
}

// Both rows must lead to the same error box. With listening, a running server refuses the wrong
// password; without it, the form dials FtpServer::closedPort(), where nothing answers.
void TestFtpTestForm::loginFailures()
{
    QFETCH(bool, listening);
    REQUIRE_FTP_SERVER();
    FtpServer server;
    quint16 port = FtpServer::closedPort();
    if (listening) {
        QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
        port = server.port();
    }
    const QString file = writeFile(QStringLiteral("res.zip"), randomBytes(1000));
    TFTPTestForm form({}, {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    fill(form, file, QStringLiteral("127.0.0.1:%1").arg(port), QString::fromLatin1(kUser), QStringLiteral("wrong"));
    // The handle's seen, title and text are filled in when the next modal box appears. The box
    // arrives only after the failed connection, hence the QTRY wait on seen.
    auto box = answerNextBox();
    QTest::mouseClick(form.startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(box->seen, kUploadLimitMs);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QVERIFY2(box->text.startsWith(QStringLiteral("The FTP server refused the login or cannot be reached")),
             qPrintable(box->text));
    // The password typed never appears in what the window shows.
    QVERIFY(!box->text.contains(QStringLiteral("wrong")));
    QVERIFY(form.statusLabel()->text().startsWith(QStringLiteral("Login failed")));
    QCOMPARE(form.progressBar()->value(), 0);
    QVERIFY(!form.isUploading());
    // Only a running server can be asked whether anything was stored after the refused login.
    if (listening)
        QVERIFY(!server.exists(QStringLiteral("987100")));
}

void TestFtpTestForm::stopInMidUploadAndNoCloseMeanwhile()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    // Some thousands of pieces: far more than can go between the first progress and the click.
    const QString file = writeFile(QStringLiteral("big.zip"), randomBytes(48 * 1024 * 1024));
    // An empty path means writeFile could not write the 48 MiB (50331648 bytes) file.
    QVERIFY(!file.isEmpty());

    TFTPTestForm form({}, {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    fill(form, file, QStringLiteral("127.0.0.1:%1").arg(server.port()), QString::fromLatin1(kUser),
         QString::fromLatin1(kPass));
    QTest::mouseClick(form.startButton(), Qt::LeftButton);
    QVERIFY(form.isUploading());
    // While uploading, close() returns false and the window stays up; Escape, which would normally
    // close a dialog, is refused as well.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());

    // Waits for either the first progress or the end of the upload. The next check tells the two
    // apart, so an upload that finished too fast fails with a clear message instead of pressing
    // Stop on an idle form.
    QTRY_VERIFY_WITH_TIMEOUT(form.progressBar()->value() > 0 || !form.isUploading(), kUploadLimitMs);
    QVERIFY2(form.isUploading(), "the upload ended before Stop could be pressed");
    QTest::mouseClick(form.stopButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.isUploading(), kUploadLimitMs);
    QCOMPARE(form.statusLabel()->text(), QStringLiteral("Upload stopped."));
    QCOMPARE(form.progressBar()->value(), 0);
    // The server keeps only the part sent before Stop, so the stored file is shorter than the 48
    // MiB source.
    QVERIFY(server.fileBytes(QStringLiteral("987100")).size() < 48 * 1024 * 1024);
    // Once the upload has stopped, the close request is accepted.
    QVERIFY(form.close());
}

// In each row exactly one field is wrong and the others are valid. A lone space counts as empty
// for the FTP name and server, and "%1" in a message stands for the full local path.
void TestFtpTestForm::checksBeforeSending_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("ftpName");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << "" << "987100" << "127.0.0.1" << "u" << "Please select the file to upload.";
    // gone.zip is never written into the temporary directory, so this file cannot be read.
    QTest::newRow("missing file") << "gone.zip" << "987100" << "127.0.0.1" << "u" << "The file %1 cannot be read.";
    QTest::newRow("no ftp name") << "res.zip" << " " << "127.0.0.1" << "u" << "Please input the FTP file name.";
    QTest::newRow("path as ftp name") << "res.zip" << "../x" << "127.0.0.1" << "u"
                                      << "The FTP file name must be a plain file name.";
    QTest::newRow("no server") << "res.zip" << "987100" << " " << "u" << "Please input the FTP server.";
    // 99999 is above 65535, so the port check rejects it even though it is a number.
    QTest::newRow("bad port") << "res.zip" << "987100" << "127.0.0.1:99999" << "u"
                              << "The port of the FTP server must be a number from 1 to 65535.";
    QTest::newRow("no user") << "res.zip" << "987100" << "127.0.0.1" << "" << "Please input the user name.";
}

void TestFtpTestForm::checksBeforeSending()
{
    QFETCH(QString, file);
    QFETCH(QString, ftpName);
    QFETCH(QString, server);
    QFETCH(QString, user);
    QFETCH(QString, message);
    // res.zip exists for every row, so only the fault the row names can trigger a message.
    writeFile(QStringLiteral("res.zip"), "PK");
    // An empty file column stays empty rather than becoming the temporary directory's path, so the
    // "no file" check sees an empty field.
    const QString path = file.isEmpty() ? QString() : m_dir->filePath(file);
    TFTPTestForm form({}, {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    fill(form, path, server, user, QStringLiteral("pw"));
    form.ftpFileEdit()->setText(ftpName);
    auto box = answerNextBox();
    QTest::mouseClick(form.startButton(), Qt::LeftButton);
    // Checked without waiting: the validation box is shown and answered within the click itself.
    QVERIFY(box->seen);
    // For "missing file" the expected text becomes "The file <dir>/gone.zip cannot be read." with
    // the same path that was typed into the file field.
    QCOMPARE(box->text, message.contains(QLatin1String("%1")) ? message.arg(path) : message);
    QVERIFY(!form.isUploading());
    QVERIFY(form.startButton()->isEnabled());
}

QTEST_MAIN(TestFtpTestForm)
#include "tst_ftptestform.moc"
