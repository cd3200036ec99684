// The windows on a small laptop screen (1366 x 768) at 2x scaling: 683 x 384 device-independent
// pixels. Every dialog must open inside the screen and be able to shrink to it; what does not fit
// scrolls. The screen is the offscreen platform's, configured before the application starts.
#include "support_AppFixture.h"

#include "app/TMainForm.h"
#include "app/TSetting.h"
#include "app/TConnectDefaults.h"
#include "app/dialogs/TAutoProxySearchForm.h"
#include "app/dialogs/TCloudConnectForm.h"
#include "app/dialogs/TLastProxySearchForm.h"
#include "app/dialogs/TProxySearchForm.h"
#include "app/dialogs/TSelectConnectOptionForm.h"
#include "app/dialogs/TSettingForm.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>

#include <functional>
#include <memory>

using namespace kerno;
using namespace kerno::test;

namespace {

using Make = std::function<std::unique_ptr<QWidget>(AppObjects &)>;

// Discovery bound to loopback; each dialog built here gets its own copy of these options.
TMulticastOptions quietDiscovery()
{
    TMulticastOptions options;
    options.interfaceAddress = "127.0.0.1";
    options.port = 0; // a dialog here never needs an answer
    return options;
}

} // namespace

// Lets a Make be stored in a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(Make)

class TestScaling : public QObject
{
    Q_OBJECT

private slots:
    void screenIsSmall();
    void dialogsFit_data();
    void dialogsFit();
};

void TestScaling::screenIsSmall()
{
    // 1366 x 768 divided by QT_SCALE_FACTOR 2 is 683 x 384; anything else means the environment
    // set in main did not take effect.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(available.size(), QSize(683, 384));
}

void TestScaling::dialogsFit_data()
{
    QTest::addColumn<Make>("make");
    // Each row builds its window from the fresh AppObjects made for that run of dialogsFit.
    QTest::newRow("Select connect option") << Make([](AppObjects &objects) -> std::unique_ptr<QWidget> {
        return std::make_unique<TSelectConnectOptionForm>(objects.setting(), "admin", "pw");
    });
    QTest::newRow("Select a proxy") << Make([](AppObjects &) -> std::unique_ptr<QWidget> {
        return std::make_unique<TProxySearchForm>(quietDiscovery(), "admin", "pw", 8900);
    });
    QTest::newRow("Auto search proxy") << Make([](AppObjects &) -> std::unique_ptr<QWidget> {
        return std::make_unique<TAutoProxySearchForm>(quietDiscovery());
    });
    QTest::newRow("Search Last Proxy") << Make([](AppObjects &) -> std::unique_ptr<QWidget> {
        return std::make_unique<TLastProxySearchForm>(quietDiscovery(), "SN1");
    });
    QTest::newRow("Connect To Cloud") << Make([](AppObjects &) -> std::unique_ptr<QWidget> {
        TCloudConnectDefaults defaults;
        defaults.server = QStringLiteral("relay.example.net");
        return std::make_unique<TCloudConnectForm>(defaults);
    });
    QTest::newRow("Options") << Make([](AppObjects &objects) -> std::unique_ptr<QWidget> {
        return std::make_unique<TSettingForm>(objects.setting());
    });
    QTest::newRow("main window") << Make([](AppObjects &objects) -> std::unique_ptr<QWidget> {
        TMainForm::Options options;
        options.openResServer = false;
        options.rememberLayout = false;
        return std::make_unique<TMainForm>(objects, options);
    });
}

void TestScaling::dialogsFit()
{
    QFETCH(Make, make);
    // A new home and new objects for each row, so no window sees another's settings.
    AppHome home;
    AppObjects objects(home.options());
    std::unique_ptr<QWidget> window = make(objects);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = window->screen()->availableGeometry();
    // The smallest size the layout allows: the larger of the size hint and any set minimum, in
    // each direction.
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    QVERIFY2(least.width() <= available.width() && least.height() <= available.height(),
             qPrintable(QStringLiteral("needs at least %1x%2").arg(least.width()).arg(least.height())));
    // Frame geometry includes the window frame, so the whole window, frame too, must fit the
    // screen.
    const QSize opened = window->frameGeometry().size();
    QVERIFY2(opened.width() <= available.width() && opened.height() <= available.height(),
             qPrintable(QStringLiteral("opens at %1x%2").arg(opened.width()).arg(opened.height())));
    window->close();
}

int main(int argc, char *argv[])
{
    // The screen description has to be a file on disk that exists before the application starts.
    QTemporaryFile config(QDir::tempPath() + QStringLiteral("/kerno-small-screen-XXXXXX.json"));
    if (!config.open())
        return 1;
    // One screen of 1366 x 768 at a logical DPI of 96.
    config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1366, "height": 768, "logicalDpi": 96}]})");
    config.close();
    // Both variables are set before QApplication is built, because the platform and the scale
    // factor are read when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScaling test;
    // qExec is called directly rather than through QTEST_MAIN, so that the environment above is in
    // place before the application exists.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"
