#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

const char *const kUsage =
    "Usage: kerno [--proxy HOST[:PORT] --account NAME | --cloud HOST[:PORT] --cloud-account NAME\n"
    "             --proxy-id ID] [--json] [--trace FILE] COMMAND [ARGS...]\n"
    "\n"
    "Engineering tool for IP intercom sites, on the command line.\n"
    "\n"
    "Options:\n"
    "  --help       Show this help.\n"
    "  --version    Show the version.\n"
    "\n"
    "Commands arrive with the proxy session; none is available in this build yet.\n";

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kerno"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KERNO_VERSION));
    const QStringList args = app.arguments().mid(1);
    QTextStream out(stdout);
    if (args.contains(QStringLiteral("--version"))) {
        out << "kerno " << KERNO_VERSION << "\n";
        return 0;
    }
    if (args.isEmpty() || args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << kUsage;
        return 0;
    }
    QTextStream(stderr) << "Unknown command: " << args.first() << ". Run kerno --help for the commands.\n";
    return 2;
}
