/*
 * Starts the program in one of two ways. A request for help or version is answered by a
 * console-only application, which prints and exits. Any other command line builds the graphical
 * application and the shared application objects, and registers cloud transfer. It then creates
 * the main window and a connect workflow that the window starts through a callback, and runs the
 * event loop.
 */
#include "app/AppObjects.h"
#include "app/TMainForm.h"
#include "app/UserKeyStore.h"
#include "app/dialogs/TConnectWorkflow.h"
#include "proxy/CloudTransferRegistration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

namespace {

// Both start paths call this right after creating their application object, so the help text, the
// version output and the window all carry the same name and version.
void setNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Kerno-Device"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KERNO_VERSION));
}

// --help and --version are answered by a core application, so that they work where no display is
// (a packaging check, a terminal over ssh); a window system is only opened to start the window.
bool asksForInformation(int argc, char *argv[])
{
    // Each argument after the program name must equal an option exactly. An option joined with a
    // value or with other letters (for example -hv) is not matched, so such a command line starts
    // the window.
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

int answerInformation(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setNames();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Kerno-Device, the engineering tool for IP intercom sites: connects to a proxy device on the\n"
        "local network or through a cloud relay, scans the site and works on its devices.\n"
        "\n"
        "Data and settings live in the folder named by KERNO_HOME, else beside the program when that\n"
        "folder can be written (a portable copy), else in $XDG_DATA_HOME/Kerno-Device\n"
        "(~/.local/share/Kerno-Device). The command line tool is kerno (see kerno --help)."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Window-system options (-platform, -style, ...) are not ours to refuse here.
    parser.parse(app.arguments());
    // showVersion() prints the version and ends the process, so showHelp is reached only when no
    // version was asked. showHelp(0) also ends the process with exit code 0, so the return below
    // is not reached in practice.
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    parser.showHelp(0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The check runs before any QApplication exists, so help or version never opens a display
    // connection.
    if (asksForInformation(argc, argv))
        return answerInformation(argc, argv);

    QApplication app(argc, argv);
    setNames();
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kerno.KernoDevice"));

    kerno::AppObjects::Options options;
    options.programDir = QCoreApplication::applicationDirPath();
    // Only the secret-service flag is taken from the key store's environment options.
    options.useSecretService = kerno::UserKeyStore::optionsFromEnvironment().useSecretService;
    kerno::AppObjects objects(options);
    kerno::registerCloudTransfer();

    kerno::TMainForm mainForm(objects);
    kerno::TConnectWorkflow::Options connectOptions = kerno::TConnectWorkflow::Options::fromEnvironment();
    // The environment options are read first, then their cloud part is replaced by the defaults
    // stored under the objects' home folder.
    connectOptions.cloud = kerno::TCloudConnectDefaults::load(objects.home());
    kerno::TConnectWorkflow workflow(mainForm, objects.setting(), objects.connectDefaults(), connectOptions);
    // The window runs the workflow only through this callback, which captures it by reference, so
    // the workflow must stay alive in this scope while the event loop runs.
    mainForm.setConnectWorkflow([&workflow] { workflow.RunConnectWorkflow(); });
    mainForm.show();
    return app.exec();
}
