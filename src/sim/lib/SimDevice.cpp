/*
 * Derives a device's kind from its ten-digit number, maps that kind to a type code, and formats
 * the boot time, which is empty when unset.
 */
#include "sim/lib/SimDevice.h"

namespace kerno::sim {

QByteArray SimDevice::kindFromNumber(const QByteArray &number)
{
    if (number.size() != 10)
        return "Unknown";
    bool ok = false;
    const int ms = number.mid(8, 2).toInt(&ok);
    if (!ok)
        return "Unknown";
    // Common areas are checked first: 0000000051 gives CGL, 0001000051 gives GL and 0001000150
    // gives VM.
    if (number.left(4) == "0000")
        return ms > 50 ? "CGL" : "CDS";
    if (number.mid(4, 4) == "0000")
        return ms > 50 ? "GL" : "DS";
    if (ms > 50)
        return "OS";
    return ms == 50 ? "VM" : "IM";
}

QByteArray SimDevice::typeCodeForKind(const QByteArray &kind)
{
    if (kind == "IM" || kind == "VM")
        return "1";
    if (kind == "OS")
        return "2";
    if (kind == "DS" || kind == "CDS")
        return "3";
    if (kind == "GL" || kind == "CGL")
        return "4";
    // Any other kind, Unknown included, maps to "5".
    return "5";
}

QByteArray SimDevice::bootTimeText() const
{
    if (!bootTime.isValid())
        return {};
    return bootTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

} // namespace kerno::sim
