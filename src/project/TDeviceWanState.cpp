/*
 * Fills all eight wireless fields with a dash, byte fields from one shared array and text fields
 * from literals.
 */
#include "project/TDeviceWanState.h"

namespace kerno {

void TDeviceWanState::Clear()
{
    const QByteArray dash("-");
    FIPMask = dash;
    FConnect = QStringLiteral("-");
    FIPGateway = dash;
    FIPAddr = dash;
    FMac = dash;
    FSignalLevel = QStringLiteral("-");
    FSwitch = QStringLiteral("-");
    FSSID = QStringLiteral("-");
}

} // namespace kerno
