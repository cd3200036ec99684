#include "app/AppObjects.h"
#include "app/TMainForm.h"
#include "app/UserKeyStore.h"
#include "app/dialogs/TConnectWorkflow.h"
#include "proxy/CloudTransferRegistration.h"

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
    kerno::registerCloudTransfer();

    kerno::TMainForm mainForm(objects);
    kerno::TConnectWorkflow::Options connectOptions = kerno::TConnectWorkflow::Options::fromEnvironment();
    connectOptions.cloud = kerno::TCloudConnectDefaults::load(objects.home());
    kerno::TConnectWorkflow workflow(mainForm, objects.setting(), objects.connectDefaults(), connectOptions);
    mainForm.setConnectWorkflow([&workflow] { workflow.RunConnectWorkflow(); });
    mainForm.show();
    return app.exec();
}
