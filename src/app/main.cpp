#include "app/AppObjects.h"
#include "app/TMainForm.h"
#include "app/UserKeyStore.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kerno-Device"));
    QApplication::setApplicationVersion(QStringLiteral(KERNO_VERSION));

    kerno::AppObjects::Options options;
    options.programDir = QCoreApplication::applicationDirPath();
    options.useSecretService = kerno::UserKeyStore::optionsFromEnvironment().useSecretService;
    kerno::AppObjects objects(options);

    kerno::TMainForm mainForm(objects);
    mainForm.show();
    return app.exec();
}
