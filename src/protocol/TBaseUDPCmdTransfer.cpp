#include "protocol/TBaseUDPCmdTransfer.h"

namespace kerno {

TBaseUDPCmdTransfer::~TBaseUDPCmdTransfer() = default;

bool TBaseUDPCmdTransfer::SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                                     TSynCmdNotice Notice)
{
    Q_UNUSED(Notice);
    return SynSendCmd(TransCode, Cmd, DestPort, DestIP);
}

} // namespace kerno
