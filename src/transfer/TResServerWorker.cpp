/*
 * Holds the socket plumbing every connection shares: a non-blocking receive into a caller's
 * buffer, a queue of replies that flushOutput sends as far as the socket takes, and the
 * close-once-sent rule. Descendants append replies through reserveOutput and then call
 * flushOutput. The work thread calls DoOnWriteReady when the socket is writable again, and it asks
 * wantsRead whether to poll for input. m_output holds both sent and unsent bytes, and m_outputPos
 * marks the first unsent one.
 */
#include "transfer/TResServerWorker.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace kerno {

TResServerWorker::TResServerWorker(TResWorkThread *aWorkThread, const QHostAddress &addr, int Socket)
    : FClientSocket(Socket), FClientAddr(addr), FWorkThread(aWorkThread)
{
}

TResServerWorker::~TResServerWorker()
{
    // Qualified on purpose: the descendant part is already destroyed here, so only this class's
    // CloseWork can run anyway.
    TResServerWorker::CloseWork();
}

void TResServerWorker::CloseWork()
{
    if (FClientSocket >= 0) {
        ::close(FClientSocket);
        // -1 marks the socket closed, so a second call (the work thread's, then the destructor's)
        // does not close the number again.
        FClientSocket = -1;
    }
}

bool TResServerWorker::wantsRead() const
{
    // With 64 KiB of replies waiting, or a close pending, poll stops reporting input, so unread
    // requests stay in the kernel instead of here.
    return FClientSocket >= 0 && !m_disconnectWhenSent && pendingOutput() < MaxPendingOutput;
}

void TResServerWorker::DoOnWriteReady()
{
    flushOutput();
}

TResServerWorker::ReceiveStatus TResServerWorker::receiveAvailable(QByteArray &buffer, qsizetype maxBytes)
{
    if (FClientSocket < 0)
        return ReceiveStatus::Failed;
    ReceiveStatus status = ReceiveStatus::Nothing;
    while (maxBytes > 0) {
        // At most 16 KiB per recv: the buffer grows by the chunk and shrinks back to what arrived.
        // For example, maxBytes 2048 and 100 bytes waiting leave the buffer 100 bytes longer, and
        // the loop ends on the short read.
        const qsizetype chunk = qMin<qsizetype>(maxBytes, 16 * 1024);
        const qsizetype oldSize = buffer.size();
        buffer.resize(oldSize + chunk);
        const ssize_t got = ::recv(FClientSocket, buffer.data() + oldSize, size_t(chunk), MSG_DONTWAIT);
        buffer.resize(oldSize + qMax<qsizetype>(got, 0));
        if (got > 0) {
            status = ReceiveStatus::Received;
            maxBytes -= got;
            if (got < chunk)
                break;
            continue;
        }
        // The peer's close wins even when bytes arrived earlier in this call; those bytes stay in
        // buffer.
        if (got == 0)
            return ReceiveStatus::PeerClosed;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        // Bytes already received are still reported, so the caller handles them; the error comes
        // back on the next call.
        return status == ReceiveStatus::Received ? status : ReceiveStatus::Failed;
    }
    return status;
}

char *TResServerWorker::reserveOutput(qsizetype size)
{
    // Once everything was sent, the buffer starts over, so sent bytes do not pile up in front.
    if (m_outputPos > 0 && m_outputPos == m_output.size()) {
        m_output.resize(0); // keeps the capacity
        m_outputPos = 0;
    }
    const qsizetype oldSize = m_output.size();
    m_output.resize(oldSize + size);
    char *room = m_output.data() + oldSize;
    // Zero filling means any field a reply leaves unset goes out as zero.
    std::fill(room, room + size, '\0');
    return room;
}

bool TResServerWorker::flushOutput()
{
    while (pendingOutput() > 0 && FClientSocket >= 0) {
        const ssize_t sent = ::send(FClientSocket, m_output.constData() + m_outputPos, size_t(pendingOutput()),
                                    MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            m_outputPos += sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        // The socket is full: the rest waits for DoOnWriteReady.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // A send of 0 bytes or any other error ends the connection.
        FState = rswsError;
        return false;
    }
    if (pendingOutput() == 0) {
        m_output.resize(0);
        m_outputPos = 0;
        if (m_disconnectWhenSent && FState != rswsError)
            FState = rswsDisconnect;
    } else if (m_outputPos >= MaxPendingOutput) {
        // Sent bytes are dropped once 64 KiB of them sit before the unsent ones.
        m_output.remove(0, m_outputPos);
        m_outputPos = 0;
    }
    return FClientSocket >= 0;
}

void TResServerWorker::disconnectWhenSent()
{
    m_disconnectWhenSent = true;
    // With nothing queued, the connection ends at once.
    if (pendingOutput() == 0 && FState != rswsError)
        FState = rswsDisconnect;
}

} // namespace kerno
