#pragma once

#include <QByteArray>

namespace kerno {

// The member order is part of the behaviour: type inference and the door-station rule go by it, and
// the numeric values are what views and settings store.
enum TDeviceType { dtCGL, dtCDS, dtDS, dtGL, dtIM, dtVM, dtOS, dtIPC, dtUnknown };

enum TDeviceBelongType { dbtProject, dbtCommonArea, dbtBuilding, dbtBDCommonArea, dbtRoom };

enum TDeviceCheckChangeType { dcctNone, dcctNew, dcctOffline, dcctChanged };

enum TDeviceState { dsNormal, dsReboot, dsDownloading, dsOffline };

// "CGL", "CDS", "DS", "GL", "IM", "VM", "OS", "IPC", "Unknown": the type text of every device grid
// and of the project file.
QByteArray DeviceTypeToStr(TDeviceType aType);

// Exact, case-sensitive; also accepts the older names "GD" (guard unit) and "IOC" (camera). Any other
// text gives dtUnknown.
TDeviceType StrToDeviceType(const QByteArray &aName);

// The type text that a device reports in its replies ("1" IM, "2" OS, "3" DS, "4" GL, else "AC").
QByteArray DevTypeCodeToStr(const QByteArray &aCode);

// "None", "New", "Offline", "Changed".
QByteArray CheckChangeTypeStr(TDeviceCheckChangeType aType);

} // namespace kerno
