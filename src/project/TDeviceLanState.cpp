/*
 * Fills each of the six wired fields, byte and text alike, with a single dash.
 */
#include "project/TDeviceLanState.h"

namespace kerno {

void TDeviceLanState::Clear()
{
    const QByteArray dash("-");
    FIPMask = dash;
    FActType = QStringLiteral("-");
    FIPGateway = dash;
    FLinkState = QStringLiteral("-");
    FIPAddr = dash;
    FMac = dash;
}

} // namespace kerno
