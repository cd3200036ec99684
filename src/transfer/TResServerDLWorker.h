#pragma once

#include "transfer/TFWInfo.h"
#include "transfer/TResServerWorker.h"

#include <QByteArray>

namespace kerno {

class TFWFile;
class TFWManager;

// The firmware protocol of the resource server: a device asks for a firmware by its six-digit code,
// reads it in blocks of 1024 bytes and closes the exchange. Every record starts with the 12-byte
// header Tfs_cmd_head (command, code, code_enum, resid); integers are little-endian.
//
// TCP carries a stream, not messages: a request may arrive in pieces and several may arrive in one
// read. The worker keeps what it received and answers each request once it is complete, in order.
// A command number it does not know is skipped as a bare header.
class TResServerDLWorker : public TResServerWorker
{
public:
    // Tfs_cmd_head and the record sizes.
    static constexpr int HeadSize = 12;
    static constexpr quint16 CmdCodeReq = 0x6001;
    static constexpr quint16 CmdCodeRsp = 0x6002;
    static constexpr quint16 CmdDataReq = 0x6003;
    static constexpr quint16 CmdDataRsp = 0x6004;
    static constexpr quint16 CmdOverReq = 0x6005;
    static constexpr quint16 CmdOverRsp = 0x6006;
    static constexpr int DataReqSize = 16;
    static constexpr int CodeRspSize = 108; // Tfs_rsp_fmware_code
    static constexpr int DataRspSize = 1048; // Tfs_rsp_fmware_data
    static constexpr int OverRspSize = 16; // Tfs_rsp_fmware_over
    static constexpr quint32 BlockSize = 1024;
    static constexpr int FileNameSize = 64;
    static constexpr int RecvBufSize = 2048;

    // store is a back reference, not owned; it must outlive every worker (and so the server).
    TResServerDLWorker(TResWorkThread *aWorkThread, const QHostAddress &addr, int Socket, TFWManager *store);
    ~TResServerDLWorker() override;

    // The worker class to give TResServer::setWorkClass.
    static WorkClass workClass(TFWManager &store);

    void DoOnDataReady() override;
    void StartWork() override;
    void OnSocketError() override;
    void CheckTimeout() override;
    void DoOnWriteReady() override;
    quint64 NextTimeoutTick() const override;
    bool wantsRead() const override;

    const QByteArray &Code() const { return FCode; }
    bool holdsFirmware() const { return FFWFile != nullptr; }

private:
    void serve();
    void processRequests();
    void onCodeRequest(const char *request);
    void onDataRequest(const char *request);
    void onOverRequest(const char *request);
    void releaseFirmware();
    quint64 idleTimeout() const;

    TFWManager *m_store; // back reference, not owned
    QByteArray FRecvBuf;
    TFWFile *FFWFile = nullptr; // a reference taken from m_store while held
    QByteArray FCode;
    quint16 FLastCodeEnum = 0;
    TFWInfo FLastFWInfo;
    quint32 m_lastBlkTotal = 0;
};

} // namespace kerno
