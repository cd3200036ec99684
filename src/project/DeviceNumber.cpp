/*
 * Splits the ten-character number into its four-digit BD, four-digit RM and two-digit MS parts.
 * From these parts it derives the device type, the validity check, the display and parsed forms,
 * and the door-station number.
 */
#include "project/DeviceNumber.h"

#include "common/Text.h"

#include <QRegularExpression>

namespace kerno {

namespace {

const QByteArray CommonNbr("0000");

// An empty value counts as all digits, which is why msValue tests for emptiness itself.
bool isDigits(const QByteArray &aValue)
{
    for (char c : aValue) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The MS part as a number; empty when it is not a decimal number.
std::optional<int> msValue(const QByteArray &aMS)
{
    if (aMS.isEmpty() || !isDigits(aMS))
        return std::nullopt;
    return aMS.toInt();
}

} // namespace

// BD and RM are only compared with "0000" here, never checked for digits. Examples: "0000000051"
// gives dtCGL, "0000000010" dtCDS, "0001000060" dtGL, "0001000005" dtDS, "0001010150" dtVM,
// "0001010170" dtOS and "0001010101" dtIM.
TDeviceType GetDeviceTypeByNbr(const QByteArray &aNbr)
{
    if (aNbr.size() != DeviceNbrLength)
        return dtUnknown;
    const QByteArray bd = aNbr.left(4);
    const QByteArray rm = aNbr.mid(4, 4);
    const std::optional<int> ms = msValue(aNbr.mid(8, 2));
    if (!ms)
        return dtUnknown;
    if (bd == CommonNbr)
        return *ms > 50 ? dtCGL : dtCDS;
    if (rm == CommonNbr)
        return *ms > 50 ? dtGL : dtDS;
    if (*ms > 50)
        return dtOS;
    return *ms == 50 ? dtVM : dtIM;
}

bool ValidateDeviceNbr(const QByteArray &aNbr, QString &aMessage)
{
    aMessage.clear();
    if (aNbr.size() != DeviceNbrLength) {
        aMessage = QStringLiteral("The length of BD_RM_MS_Nbr must be 10");
        return true;
    }
    const QString invalid = QStringLiteral("Invalid BD_RM_MS_Nbr! ") + toText(aNbr);
    if (!isDigits(aNbr)) {
        aMessage = invalid;
        return true;
    }
    const QByteArray bd = aNbr.left(4);
    const QByteArray rm = aNbr.mid(4, 4);
    const int ms = aNbr.mid(8, 2).toInt();
    // 00, 49, 50 and 99 are reserved in the common areas.
    const bool commonMsOk = ms != 0 && ms != 49 && ms != 50 && ms != 99;
    // A site common-area number also needs room "0000", and a room's MS must be 01 to 32 or 50 to
    // 72. So "0000000149" fails because of its room, and "0001010133" because of MS 33.
    bool valid;
    if (bd == CommonNbr)
        valid = rm == CommonNbr && commonMsOk;
    else if (rm == CommonNbr)
        valid = commonMsOk;
    else
        valid = (ms >= 1 && ms <= 32) || (ms >= 50 && ms <= 72);
    if (!valid) {
        aMessage = invalid;
        return true;
    }
    return false;
}

QByteArray DeviceNbrDisp(const QByteArray &aBD, const QByteArray &aRM, const QByteArray &aMS)
{
    // No padding and no check: the parts are joined exactly as given.
    return aBD + ' ' + aRM + '(' + aMS + ')';
}

std::optional<int> DerivedDSNbr(TDeviceType aType, const QByteArray &aMS_Nbr)
{
    // These types get 1 without the MS part being read, so a malformed MS is accepted for them.
    switch (aType) {
    case dtVM:
    case dtIPC:
    case dtUnknown:
        return 1;
    default:
        break;
    }
    const std::optional<int> ms = msValue(aMS_Nbr);
    if (!ms)
        return std::nullopt;
    // CGL, GL and OS have 50 taken off, so MS "53" gives 3; CDS, DS and IM keep the value, so "07"
    // gives 7.
    switch (aType) {
    case dtCGL:
    case dtGL:
    case dtOS:
        return *ms - 50;
    default:
        return *ms;
    }
}

std::optional<QByteArray> DeviceNbrFromText(const QString &aText)
{
    // Compiled once, on first use; [0-9] matches only ASCII digits, so toLatin1 below loses
    // nothing.
    static const QRegularExpression plain(QStringLiteral("^\\s*([0-9]{10})\\s*$"));
    static const QRegularExpression display(
        QStringLiteral("^\\s*([0-9]{4})\\s*([0-9]{4})\\s*\\(\\s*([0-9]{2})\\s*\\)\\s*$"));
    if (const QRegularExpressionMatch match = plain.match(aText); match.hasMatch())
        return match.captured(1).toLatin1();
    // " 0001 0101 ( 01 ) " gives "0001010101"; the MS must be exactly two digits.
    if (const QRegularExpressionMatch match = display.match(aText); match.hasMatch())
        return (match.captured(1) + match.captured(2) + match.captured(3)).toLatin1();
    return std::nullopt;
}

} // namespace kerno
