/*
 * Shared command helpers: loading a project file with a one-sentence error, a one-line device
 * summary for text output, and converting a QString to a JSON string.
 */
#include "cli/CliHelpers.h"

#include "common/Text.h"
#include "project/TDevice.h"
#include "project/TProject.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace kerno::cli {

// On failure this returns null and sets aError. The loader's message gets a closing period if it
// lacks one, so it reads as a sentence for fail.
std::unique_ptr<TProject> loadProjectFile(const QString &aFileName, QString &aError)
{
    if (!QFileInfo(aFileName).isFile()) {
        aError = QStringLiteral("The project file %1 does not exist.").arg(aFileName);
        return nullptr;
    }
    auto project = std::make_unique<TProject>();
    const TProjectLoadResult loaded = project->LoadFromFile(aFileName);
    if (!loaded) {
        aError = loaded.Error.endsWith(QLatin1Char('.')) ? loaded.Error : loaded.Error + QLatin1Char('.');
        return nullptr;
    }
    return project;
}

QString deviceLine(const TDevice &aDevice)
{
    // Empty name, serial number or address fields show as "-", and the type is padded to 7
    // characters, so that successive lines keep their columns aligned.
    const auto orDash = [](const QString &aText) { return aText.isEmpty() ? QStringLiteral("-") : aText; };
    return QStringLiteral("%1  %2 %3  SN %4  IP %5")
        .arg(toText(aDevice.BD_RM_MSDisp()), toText(aDevice.DeviceTypeStr()).leftJustified(7),
             orDash(aDevice.Name()), orDash(toText(aDevice.MFG_SN())), orDash(toText(aDevice.IP_Addr())));
}

nlohmann::ordered_json jsonText(const QString &aText)
{
    // The text goes into JSON as UTF-8 bytes.
    return aText.toUtf8().toStdString();
}

} // namespace kerno::cli
