#pragma once

#include "protocol/TTCPCmdTransfer.h"

namespace kerno {

// The transfer to a proxy on the local network: plain command frames on the TCP connection, no
// login or binding phase at this level (the login request is an ordinary command of the session).
class TLocalTCPCmdTransfer : public TTCPCmdTransfer
{
public:
    TLocalTCPCmdTransfer() = default;
    ~TLocalTCPCmdTransfer() override;

    bool SendData(const QByteArray &data) override;
    // A checksum mismatch or a length field below the header size drops the whole buffer (peers
    // rely on it: there is no resynchronisation).
    int CutCmdStr(QByteArray &buffer, QByteArray &cmdStr) override;
    QByteArray GetPackStr(const QByteArray &cmdStr) override;
    QByteArray GetHeartbeatStr() override;
    QByteArray GetSendCmdStr(TTCPCmd &cmd) override;
    QByteArray GetCancelCmdStr(TTCPCmd &cmd) override;
    bool IsHeartbeatReturn(const QByteArray &cmdStr) override;
    // Connects and sets State to ttsWorking (also after a failure, when Connected stays false).
    bool Connect() override;
};

} // namespace kerno
