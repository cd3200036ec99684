#include "transfer/TResServerDLWorker.h"

#include "common/Ticks.h"
#include "common/TraceLog.h"
#include "transfer/TFWFile.h"
#include "transfer/TFWManager.h"
#include "transfer/TResServer.h"
#include "transfer/TResWorkThread.h"

#include <QtEndian>

#include <cstring>

namespace kerno {

namespace {

quint16 readU16(const char *p) { return qFromLittleEndian<quint16>(p); }
quint32 readU32(const char *p) { return qFromLittleEndian<quint32>(p); }
void writeU16(char *p, quint16 v) { qToLittleEndian(v, p); }
void writeU32(char *p, quint32 v) { qToLittleEndian(v, p); }
void writeI32(char *p, qint32 v) { qToLittleEndian(v, p); }

// The response starts with the request's header under the response's command number.
void copyHead(char *response, const char *request, quint16 command)
{
    std::memcpy(response, request, TResServerDLWorker::HeadSize);
    writeU16(response, command);
}

} // namespace

TResServerDLWorker::TResServerDLWorker(TResWorkThread *aWorkThread, const QHostAddress &addr, int Socket,
                                       TFWManager *store)
    : TResServerWorker(aWorkThread, addr, Socket), m_store(store)
{
    FLastReqTick = tickCount64();
    FRecvBuf.reserve(RecvBufSize);
}

TResServerDLWorker::~TResServerDLWorker()
{
    CloseWork();
    releaseFirmware();
}

TResServerWorker::WorkClass TResServerDLWorker::workClass(TFWManager &store)
{
    TFWManager *storePtr = &store;
    return [storePtr](TResWorkThread *aWorkThread, const QHostAddress &addr, int Socket) {
        return std::make_unique<TResServerDLWorker>(aWorkThread, addr, Socket, storePtr);
    };
}

quint64 TResServerDLWorker::idleTimeout() const
{
    const TResWorkThread *thread = WorkThread();
    return thread && thread->Server() ? thread->Server()->IdleTimeout() : TResServer::DefaultIdleTimeout;
}

bool TResServerDLWorker::wantsRead() const
{
    return TResServerWorker::wantsRead() && FRecvBuf.size() < RecvBufSize;
}

void TResServerDLWorker::DoOnDataReady()
{
    const ReceiveStatus status = receiveAvailable(FRecvBuf, RecvBufSize - FRecvBuf.size());
    if (status == ReceiveStatus::Failed) {
        OnSocketError();
        return;
    }
    serve();
    if (status == ReceiveStatus::PeerClosed) {
        // The device has closed its side: answer what it sent before, then end at once rather than
        // wait for the idle limit.
        WriteLog(QStringLiteral("No data"));
        disconnectWhenSent();
    }
}

void TResServerDLWorker::DoOnWriteReady()
{
    // Requests held back while the output was full.
    serve();
}

void TResServerDLWorker::serve()
{
    // Answers go out as far as the socket takes them. When it took everything, requests still
    // buffered are answered now: with no output pending the thread would not wait for the socket to
    // become writable, and with a full receive buffer it would not wait for it to be readable either.
    // A round that took no request because the output was full must not end the loop when the flush
    // then empties the output: nothing else would wake this connection for the requests left.
    for (;;) {
        const qsizetype buffered = FRecvBuf.size();
        const bool outputWasFull = pendingOutput() >= MaxPendingOutput;
        processRequests();
        if (!flushOutput() || State() == rswsError)
            return;
        if (pendingOutput() > 0)
            return; // the socket is full: its becoming writable brings the thread back
        if (FRecvBuf.size() == buffered && !outputWasFull)
            return; // no complete request left
    }
}

void TResServerDLWorker::processRequests()
{
    qsizetype pos = 0;
    while (FRecvBuf.size() - pos >= HeadSize && pendingOutput() < MaxPendingOutput) {
        const char *request = FRecvBuf.constData() + pos;
        const quint16 command = readU16(request);
        const qsizetype size = command == CmdDataReq ? DataReqSize : HeadSize;
        if (FRecvBuf.size() - pos < size)
            break;
        switch (command) {
        case CmdCodeReq:
            onCodeRequest(request);
            break;
        case CmdDataReq:
            onDataRequest(request);
            break;
        case CmdOverReq:
            onOverRequest(request);
            break;
        default:
            break;
        }
        pos += size;
    }
    if (pos > 0)
        FRecvBuf.remove(0, pos);
}

void TResServerDLWorker::onCodeRequest(const char *request)
{
    FLastReqTick = tickCount64();
    const QByteArray code(request + 2, TFWManager::CodeLength);
    if (FFWFile && code != FCode)
        releaseFirmware();
    if (!FFWFile) {
        FFWFile = m_store ? m_store->GetFWFile(code) : nullptr;
        FCode = code;
    }

    char *response = reserveOutput(CodeRspSize);
    copyHead(response, request, CmdCodeRsp);
    if (!FFWFile) {
        writeI32(response + 12, -1);
        FLastFWInfo = TFWInfo();
        m_lastBlkTotal = 0;
        return;
    }
    const quint16 codeEnum = readU16(request + 8);
    QByteArray name = FCode;
    if (codeEnum == 1) {
        FLastFWInfo = FFWFile->TXTInfo();
        name += ".txt";
    } else {
        FLastFWInfo = FFWFile->BinInfo();
        if (codeEnum != 0)
            name += '.' + QByteArray::number(codeEnum);
    }
    FLastCodeEnum = codeEnum;
    const quint32 length = FLastFWInfo.Length();
    m_lastBlkTotal = length / BlockSize + (length % BlockSize ? 1 : 0);
    writeI32(response + 12, 0);
    writeU32(response + 16, length);
    writeU32(response + 20, BlockSize);
    writeU32(response + 24, m_lastBlkTotal);
    std::memcpy(response + 28, FLastFWInfo.MD5Str().constData(), qMin<qsizetype>(16, FLastFWInfo.MD5Str().size()));
    std::memcpy(response + 44, name.constData(), qMin<qsizetype>(FileNameSize, name.size()));
}

void TResServerDLWorker::onDataRequest(const char *request)
{
    FLastReqTick = tickCount64();
    const quint32 block = readU32(request + 12);
    char *response = reserveOutput(DataRspSize);
    copyHead(response, request, CmdDataRsp);
    if (!FFWFile) {
        writeI32(response + 12, -1);
        return;
    }
    if (block >= m_lastBlkTotal) {
        writeI32(response + 12, 0);
        writeU32(response + 16, block);
        return;
    }
    const quint32 start = block * BlockSize;
    const quint32 length = qMin(BlockSize, FLastFWInfo.Length() - start);
    const bool read = FLastCodeEnum == 1 ? FFWFile->ReadTXTSeg(start, length, response + 24)
                                         : FFWFile->ReadBinSeg(start, length, response + 24);
    if (!read) {
        std::memset(response + 24, 0, BlockSize);
        writeI32(response + 12, -1);
        return;
    }
    writeI32(response + 12, 0);
    writeU32(response + 16, block);
    writeU32(response + 20, length);
}

void TResServerDLWorker::onOverRequest(const char *request)
{
    FLastReqTick = tickCount64();
    char *response = reserveOutput(OverRspSize);
    copyHead(response, request, CmdOverRsp);
    writeI32(response + 12, FFWFile ? 0 : -1);
}

void TResServerDLWorker::CheckTimeout()
{
    if (State() == rswsDisconnect || State() == rswsError)
        return;
    if (elapsedTicks64(FLastReqTick) > idleTimeout()) {
        CloseWork();
        setState(rswsDisconnect);
    }
}

quint64 TResServerDLWorker::NextTimeoutTick() const
{
    return FLastReqTick + idleTimeout() + 1;
}

void TResServerDLWorker::OnSocketError()
{
    CloseWork();
    setState(rswsError);
}

void TResServerDLWorker::StartWork()
{
    setState(rswsConnected);
    FLastReqTick = tickCount64();
    releaseFirmware();
}

void TResServerDLWorker::releaseFirmware()
{
    if (FFWFile && m_store)
        m_store->FreeFWRef(FFWFile);
    FFWFile = nullptr;
}

} // namespace kerno
