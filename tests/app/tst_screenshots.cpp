#include "support_AppFixture.h"

#include "app/TMainForm.h"
#include "app/TSetting.h"
#include "app/dialogs/TSettingForm.h"

#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTest>

using namespace kerno;
using namespace kerno::test;

// Renders the main window and the Options dialog offscreen. With KERNO_SCREENSHOT_DIR set the images
// are written there (docs/screenshots is refreshed that way); otherwise the test only checks that the
// windows render.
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
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
