#include "support_AppFixture.h"

#include "app/TMainForm.h"
#include "app/TSetting.h"
#include "app/dialogs/TProxySearchForm.h"
#include "app/dialogs/TSettingForm.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QTabWidget>
#include <QTest>

using namespace kerno;
using namespace kerno::test;

// Renders the main window, its help box, the Options dialog and "Select a proxy" after a search that
// found nothing, offscreen. With KERNO_SCREENSHOT_DIR set the images are written there
// (docs/screenshots is refreshed that way); otherwise the test only checks that the windows render.
class TestScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void grabWindows();

private:
    void keep(QWidget &widget, const QString &name);
};

void TestScreenshots::keep(QWidget &widget, const QString &name)
{
    const QImage image = widget.grab().toImage();
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 100 && image.height() > 100);
    const QString dir = qEnvironmentVariable("KERNO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(image.save(QDir(dir).filePath(name)));
    }
}

void TestScreenshots::grabWindows()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm::Options options;
    options.openResServer = false;
    options.fillWorkArea = false;
    TMainForm main(objects, options);
    main.resize(900, 560);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    keep(main, QStringLiteral("main-window.png"));

    TSettingForm form(AppSetting());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    keep(form, QStringLiteral("options-auto-scan.png"));
    form.findChild<QTabWidget *>()->setCurrentIndex(1);
    keep(form, QStringLiteral("options-grid.png"));

    // "Select a proxy" after a search nobody answered: the hint and the address field.
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    TMulticastOptions nobody;
    nobody.interfaceAddress = "127.0.0.1";
    nobody.port = probe.localPort();
    probe.close();
    TProxySearchForm search(nobody, "admin", "secret", 8900);
    search.setSearchMs(200);
    search.show();
    QVERIFY(QTest::qWaitForWindowExposed(&search));
    QTRY_VERIFY_WITH_TIMEOUT(search.hint()->isVisible(), 10000);
    keep(search, QStringLiteral("connect-select-proxy-none-found.png"));
    search.reject();

    // F1 in the main window.
    bool grabbed = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || grabbed)
            return;
        grabbed = true;
        keep(*box, QStringLiteral("help.png"));
        box->accept();
    });
    poll.start();
    main.ShowHelp();
    QVERIFY(grabbed);
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
