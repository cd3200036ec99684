#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace kerno {
class TDevice;
class TProject;
} // namespace kerno

namespace kerno::cli {

// Reads a design project file; on failure aError holds one sentence naming the file and the fault.
std::unique_ptr<TProject> loadProjectFile(const QString &aFileName, QString &aError);

// One line for a device in the text output: display number, type, name, serial, address.
QString deviceLine(const TDevice &aDevice);

// A QString as a JSON string value (UTF-8).
nlohmann::ordered_json jsonText(const QString &aText);

} // namespace kerno::cli
