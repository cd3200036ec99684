/*
 * Implements package verify. It runs TResVerifier::CheckFile on one existing file, then reports
 * whether the file was accepted, its verdict and its resource number. For accepted firmware
 * packages it also reports the device fields read by the verifier. ResType and the firmware
 * getters are read after CheckFile. In JSON mode a refusal is printed in the object and is also
 * reported through fail with ExitFailed.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/Commands.h"
#include "common/Text.h"
#include "project/TResVerifier.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

using json = nlohmann::ordered_json;

// Maps the four known types to labels. Any other type value gives "unknown".
QString verdictText(TResType aType)
{
    switch (aType) {
    case rtR8000: return QStringLiteral("resource table package");
    case rtR8100: return QStringLiteral("custom resource package");
    case rtR8200: return QStringLiteral("firmware package");
    case rtCustom: return QStringLiteral("custom package described in JSON");
    default: return QStringLiteral("unknown");
    }
}

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    // Relies on the minimum of one positional set in packageVerifyCommand.
    const QString fileName = aArgs.positional.first();
    if (!QFileInfo(fileName).isFile())
        return aContext.fail(ExitFailed, QStringLiteral("The package %1 does not exist.").arg(fileName));

    TResVerifier verifier;
    const bool accepted = verifier.CheckFile(fileName);
    const TResType type = verifier.ResType();
    // Device details are printed only for an accepted rtR8200 package. After a refusal, the type
    // is not used for output at all.
    const bool firmware = accepted && type == rtR8200;

    if (aContext.json()) {
        json result;
        result["file"] = jsonText(fileName);
        result["accepted"] = accepted;
        if (accepted) {
            result["verdict"] = jsonText(verdictText(type));
            result["resource_number"] = ResTypeID(type);
            if (firmware) {
                result["device_type"] = jsonText(toText(verifier.DevType()));
                result["app_code"] = jsonText(toText(verifier.AppCode()));
                result["app_version"] = jsonText(toText(verifier.AppVer()));
                result["code_info"] = jsonText(toText(verifier.CodeInfo()));
                result["code_size"] = verifier.CodeSize();
            }
        } else {
            // The JSON reason is ErrorText as it stands, possibly empty. The fallback text applies
            // only to the message below.
            result["reason"] = jsonText(verifier.ErrorText());
        }
        aContext.printJson(result);
    } else if (accepted) {
        QTextStream &out = aContext.out();
        out << "Accepted: " << verdictText(type) << "\n";
        out << "Resource number: " << ResTypeID(type) << "\n";
        if (firmware) {
            out << "Device type: " << toText(verifier.DevType()) << "\n";
            out << "Application code: " << toText(verifier.AppCode()) << "\n";
            out << "Version: " << toText(verifier.AppVer()) << "\n";
            out << "Code info: " << toText(verifier.CodeInfo()) << "\n";
            out << "Code size: " << verifier.CodeSize() << "\n";
        }
    }
    // Text mode prints nothing on stdout for a refusal. For example, the reason "Bad header."
    // becomes "The package X was refused: Bad header." on the failure path.
    if (!accepted) {
        QString reason = verifier.ErrorText();
        if (reason.isEmpty())
            reason = QStringLiteral("it is no resource package");
        if (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char('!')))
            reason.chop(1);
        return aContext.fail(ExitFailed, QStringLiteral("The package %1 was refused: %2.").arg(fileName, reason));
    }
    return ExitDone;
}

} // namespace

// Registers package verify with exactly one FILE.zip argument.
CliCommand packageVerifyCommand()
{
    CliCommand command;
    command.path = QStringList{QStringLiteral("package"), QStringLiteral("verify")};
    command.arguments = QStringLiteral("FILE.zip");
    command.summary = QStringLiteral("Check what a resource package is before it is sent to devices.");
    command.help = QStringLiteral(
        "Prints the verdict (resource table package, custom resource package, firmware package or custom\n"
        "package described in JSON) and its resource number; for firmware also the device type, the\n"
        "application code and version.\n"
        "Exit code 1 when the package is refused; the reason goes to stderr.");
    command.minPositional = 1;
    command.maxPositional = 1;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
