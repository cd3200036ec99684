/*
 * Maps device types and check results to the fixed texts used by grids and files, and reads type
 * texts and reply codes back.
 */
#include "project/DeviceType.h"

namespace kerno {

QByteArray DeviceTypeToStr(TDeviceType aType)
{
    switch (aType) {
    case dtCGL: return QByteArrayLiteral("CGL");
    case dtCDS: return QByteArrayLiteral("CDS");
    case dtDS: return QByteArrayLiteral("DS");
    case dtGL: return QByteArrayLiteral("GL");
    case dtIM: return QByteArrayLiteral("IM");
    case dtVM: return QByteArrayLiteral("VM");
    case dtOS: return QByteArrayLiteral("OS");
    case dtIPC: return QByteArrayLiteral("IPC");
    // dtUnknown, and any value outside the enum, falls through to "Unknown". StrToDeviceType reads
    // that back as dtUnknown through its last fallback, and every other name reads back as its own
    // type.
    case dtUnknown: break;
    }
    return QByteArrayLiteral("Unknown");
}

TDeviceType StrToDeviceType(const QByteArray &aName)
{
    if (aName == "CGL")
        return dtCGL;
    if (aName == "CDS")
        return dtCDS;
    if (aName == "DS")
        return dtDS;
    // "GD" and "IOC" are the names older planning tools wrote.
    if (aName == "GL" || aName == "GD")
        return dtGL;
    if (aName == "IM")
        return dtIM;
    if (aName == "VM")
        return dtVM;
    if (aName == "OS")
        return dtOS;
    if (aName == "IPC" || aName == "IOC")
        return dtIPC;
    return dtUnknown;
}

// Only codes 1 to 4 have a type. Any other code, an empty one included, gives "AC", which
// StrToDeviceType does not know.
QByteArray DevTypeCodeToStr(const QByteArray &aCode)
{
    if (aCode == "1")
        return QByteArrayLiteral("IM");
    if (aCode == "2")
        return QByteArrayLiteral("OS");
    if (aCode == "3")
        return QByteArrayLiteral("DS");
    if (aCode == "4")
        return QByteArrayLiteral("GL");
    return QByteArrayLiteral("AC");
}

QByteArray CheckChangeTypeStr(TDeviceCheckChangeType aType)
{
    switch (aType) {
    case dcctNone: break;
    case dcctNew: return QByteArrayLiteral("New");
    case dcctOffline: return QByteArrayLiteral("Offline");
    case dcctChanged: return QByteArrayLiteral("Changed");
    }
    return QByteArrayLiteral("None");
}

} // namespace kerno
