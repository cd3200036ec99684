#pragma once

#include "common/Result.h"

#include <QByteArray>

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <vector>

namespace kerno {

class TDevice;

// The JSON form of a device record that the command line prints (`kerno scan --json`, the lists of
// `kerno compare`) and reads back (`kerno compare --running`): one object with exactly the keys
// "number" (the ten-digit BD_RM_MS), "mfg_sn", "ip", "mask", "gateway", "ip_type", "name", "name2",
// "type" (the type text of the device grids), "model", "boot_time", "local", "global", in that order.
// Every value is a string; text is UTF-8, byte strings go through the system code page.
nlohmann::ordered_json DeviceToJson(const TDevice &aDevice);

// Fills aDevice from one device object. "number" is required and must be ten decimal digits; the
// other keys may be absent or null (empty value); a missing "type" is inferred from the number.
// Unknown keys are ignored. On failure the error names the key and aDevice may be partly filled.
Result<void> DeviceFromJson(const nlohmann::ordered_json &aObject, TDevice &aDevice);

// Parses a JSON array of device objects into free records (the caller owns them). The error names
// the position of the offending object ("device 3", counting from 1) and the key.
Result<std::vector<std::unique_ptr<TDevice>>> DevicesFromJson(const QByteArray &aText);

} // namespace kerno
