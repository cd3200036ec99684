#pragma once

#include "project/DeviceType.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Rules of the ten-digit device number BD_RM_MS: building (4 digits), room (4 digits), master/slave
// (2 digits). Building "0000" is the site common area, room "0000" a building's common area.
namespace kerno {

inline constexpr int DeviceNbrLength = 10;

// The place and kind a number stands for. A value that is not ten characters long gives dtUnknown;
// so does one whose MS part is not a decimal number (it cannot be placed anywhere).
TDeviceType GetDeviceTypeByNbr(const QByteArray &aNbr);

// Checks a number typed by the installer. Returns true when the number is INVALID and then sets
// aMessage to the text to show ("The length of BD_RM_MS_Nbr must be 10" or
// "Invalid BD_RM_MS_Nbr! <number>"); returns false with an empty message for a valid number.
bool ValidateDeviceNbr(const QByteArray &aNbr, QString &aMessage);

// "0001 0101(01)": building, a blank, room, MS in parentheses.
QByteArray DeviceNbrDisp(const QByteArray &aBD, const QByteArray &aRM, const QByteArray &aMS);

// The ten digits of a number typed either way: "0001010101", or the display form above (blanks
// anywhere, as copied from a list). Empty when the text is neither.
std::optional<QByteArray> DeviceNbrFromText(const QString &aText);

// The door-station number a device of this type and MS number has when none is stored. Empty
// when the type needs the MS number and it is not a decimal integer.
std::optional<int> DerivedDSNbr(TDeviceType aType, const QByteArray &aMS_Nbr);

} // namespace kerno
