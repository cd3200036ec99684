// Renders the download set, link file, chooser and FTP test windows offscreen with sample content.
// With KERNO_SCREENSHOT_DIR set the images are written there (docs/screenshots is refreshed that
// way); otherwise the test only checks that the windows render.
#include "app/dialogs/TCusResourceFileSelForm.h"
#include "app/dialogs/TDownloadLinkFileForm.h"
#include "app/dialogs/TDownloadLinkFileManagerForm.h"
#include "app/dialogs/TDownloadLinkFileSelectForm.h"
#include "app/dialogs/TFTPTestForm.h"
#include "app/dialogs/TFirmwareSelectForm.h"
#include "app/dialogs/TModelLinkFileAssignForm.h"
#include "app/dialogs/TProjectDownloadFileManagementForm.h"
#include "app/dialogs/TProjectDownloadFileSelectForm.h"
#include "app/dialogs/TProjectFileSelectForm.h"
#include "project/DownloadSetRules.h"
#include "project/TDevModelList.h"
#include "project/TDevice.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileManager.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace kerno;

// The single test slot writes sample projects and link files to disk, then opens each dialog in
// its own block so every form is destroyed before the next one is built.
class TestSetScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void grabWindows();

private:
    void keep(QWidget &widget, const QString &name);
};

// The widget is shown and the code waits until it is exposed, so grab() captures painted content
// rather than an empty surface.
void TestSetScreenshots::keep(QWidget &widget, const QString &name)
{
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    const QImage image = widget.grab().toImage();
    QVERIFY(!image.isNull());
    // The smallest windows (the two choosers) are about 100 pixels high.
    QVERIFY(image.width() > 200 && image.height() > 60);
    const QString dir = qEnvironmentVariable("KERNO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(image.save(QDir(dir).filePath(name)));
    }
    // The widget is hidden again before its block ends, so only one window is on screen at a time.
    widget.hide();
}

void TestSetScreenshots::grabWindows()
{
    // Every project, link file and zip written below lives under this folder, which QTemporaryDir
    // removes when the test ends.
    QTemporaryDir home;
    // The lambda writes only the two bytes "PK" to the named file and returns its path. Calling it
    // again with the same name rewrites the same file.
    auto zip = [&home](const QString &name) {
        const QString path = home.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("PK");
        return path;
    };
    // The loop stores three drafts, two of them for "Harbour Tower" with different remarks. Each
    // draft names two firmware files, one custom resource and one package, and each must store
    // successfully so the project forms have rows to show.
    TProjectFileManager projects(home.path());
    for (const auto &[project, remark] : {std::pair{"Harbour Tower", "phase 1"}, {"Harbour Tower", "phase 2"},
                                          {"Park Villas", "V1.20240305"}}) {
        ProjectConfigDraft draft;
        draft.project = QString::fromLatin1(project);
        draft.remark = QString::fromLatin1(remark);
        draft.firmware = {{zip(QStringLiteral("IM-KernoM1-V2.3.zip")), "KernoM1"},
                          {zip(QStringLiteral("DS-KernoM2-V1.8.zip")), "KernoM2"}};
        draft.custom = {{zip(QStringLiteral("ring-tones.zip")), "KernoM1"}};
        draft.package = zip(QStringLiteral("site-resources.zip"));
        QVERIFY(storeProjectConfig(projects, nullptr, draft).ok());
    }
    // There are two KernoM1 link files on different servers and one for KernoM2.
    TDownloadLinkFileManager links(home.path());
    TDevModelList models;
    for (const auto &[model, server, code, remark] :
         {std::tuple{"KernoM1", "192.168.1.20", "100231", "V1.20240305"}, {"KernoM2", "192.168.1.20", "100232", "V1.20240305"},
          {"KernoM1", "10.8.0.4", "200117", "site-b"}})
        QVERIFY(storeLinkFile(links, nullptr, {model, server, code, remark}).ok());

    {
        TProjectDownloadFileManagementForm form(projects);
        // Row 1 is ticked through the grid's model with CheckStateRole, so the picture shows a
        // checked row.
        form.grid()->model()->setData(form.grid()->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
        keep(form, QStringLiteral("project-download-file-management.png"));
    }
    {
        TProjectDownloadFileSelectForm form(projects);
        keep(form, QStringLiteral("select-project-file.png"));
    }
    {
        // front() needs a non-empty Configs list; the three stores above guarantee one.
        TProjectFileSelectForm form(projects, projects.Configs().front().get());
        keep(form, QStringLiteral("project-files-download-management.png"));
    }
    {
        TFirmwareSelectForm form;
        form.fileField()->setText(zip(QStringLiteral("IM-KernoM1-V2.3.zip")));
        keep(form, QStringLiteral("select-firmware.png"));
    }
    {
        TCusResourceFileSelForm form;
        form.fileField()->setText(zip(QStringLiteral("ring-tones.zip")));
        keep(form, QStringLiteral("select-custom-resource-file.png"));
    }
    {
        TDownloadLinkFileManagerForm form(links, models);
        keep(form, QStringLiteral("resource-link-file-management.png"));
    }
    {
        TDownloadLinkFileForm form(links, models, nullptr);
        form.serverEdit()->setText(QStringLiteral("192.168.1.20"));
        form.codeEdit()->setText(QStringLiteral("100233"));
        keep(form, QStringLiteral("resource-link-file.png"));
    }
    {
        // Two of the link files stored above are for "KernoM1".
        TDownloadLinkFileSelectForm form(links, "KernoM1");
        keep(form, QStringLiteral("select-link-files.png"));
    }
    {
        TDevice m1;
        m1.setDeviceModel("KernoM1");
        TDevice m2;
        m2.setDeviceModel("KernoM2");
        // The two devices carry different models, so the form has one entry for each.
        TModelLinkFileAssignForm form(links, {&m1, &m2});
        form.chooseFor(-1);
        keep(form, QStringLiteral("select-download-files.png"));
    }
    {
        TFTPTestForm form(QStringLiteral("ftp.example.net"), QStringLiteral("installer"));
        form.fileEdit()->setText(zip(QStringLiteral("site-resources.zip")));
        // The bar is set to 40 by hand so the image shows partial progress.
        form.progressBar()->setValue(40);
        keep(form, QStringLiteral("test-ftp-upload.png"));
    }
}

QTEST_MAIN(TestSetScreenshots)
#include "tst_setscreenshots.moc"
