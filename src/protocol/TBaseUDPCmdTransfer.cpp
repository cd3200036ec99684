/*
 * Holds the parts all UDP command transports share: tracing of datagrams, which builds its text
 * only when tracing is on, and the notice-taking SynSendCmd that a transport giving no notices
 * falls back to.
 */
#include "protocol/TBaseUDPCmdTransfer.h"

#include "common/Numbers.h"
#include "common/TraceLog.h"

#include <QString>

namespace kerno {

TBaseUDPCmdTransfer::~TBaseUDPCmdTransfer() = default;

bool TBaseUDPCmdTransfer::tracing()
{
    return TraceLog::instance().traceEnabled();
}

void TBaseUDPCmdTransfer::traceTraffic(const char *direction, const QByteArray &address, const QByteArray &datagram)
{
    if (tracing())
        WriteTraceLog(QLatin1String(direction) + QString::fromLatin1(address) + QLatin1Char(' ') + hexDump(datagram));
}

bool TBaseUDPCmdTransfer::SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                                     TSynCmdNotice Notice)
{
    Q_UNUSED(Notice);
    return SynSendCmd(TransCode, Cmd, DestPort, DestIP);
}

} // namespace kerno
