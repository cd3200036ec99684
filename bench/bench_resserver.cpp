// Aggregate throughput of the resource server: N devices fetching one 16 MiB firmware image at once
// over loopback, beside a plain TCP send of the same bytes to the same number of connections (the
// yardstick: what loopback TCP gives with no protocol at all).
//
// Arguments: clients, and for the server the number of data requests a device keeps in flight
// (1 = strict request and answer, as devices do it; more shows the cost of the round trips alone).
#include "transfer/TFWManager.h"
#include "transfer/TResServer.h"
#include "transfer/TResServerDLWorker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace kerno;

namespace {

// 16 MiB, or 16,384 blocks of the 1,024 bytes each block reply carries; drive's plain receive also
// counts up to this size.
constexpr qsizetype ImageSize = 16 * 1024 * 1024;
// All connections of a round are split over this many client threads, whatever the client count.
constexpr int ClientThreads = 4;
// The baseline servers use as many threads as the resource server starts with, so the comparison
// uses the same thread count.
constexpr int SenderThreads = TResServer::InitialWorkThreads;
// Six bytes copied into every request at offset 2; also the name of the store's firmware folder
// and file, so the server finds what the clients ask for.
const QByteArray Code("100200");

QByteArray makeImage()
{
    // Uninitialized is enough because the loop below writes every byte.
    QByteArray bytes(ImageSize, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < ImageSize; ++i) {
        // The seed is fixed, so every run and every caller gets the same bytes; each byte is bits
        // 16 to 23 of the state.
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

const QByteArray &image()
{
    // Built on first use only, and C++ makes that first initialization thread-safe, so answerer
    // and sender threads can all call image().
    static const QByteArray bytes = makeImage();
    return bytes;
}

// The store folder with the one firmware, made once per run.
QString storeFolder()
{
    // Static, so the folder lives until the program exits and later benchmarks find it still
    // there.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        // Layout FWFile/<Code>/<Code> for the image, with a <Code>.txt file beside it; ScanPath
        // gets the FWFile level returned below.
        const QString folder = dir.path() + "/FWFile/" + QString::fromLatin1(Code);
        QDir().mkpath(folder);
        QFile bin(folder + '/' + QString::fromLatin1(Code));
        bin.open(QIODevice::WriteOnly);
        bin.write(image());
        QFile txt(folder + '/' + QString::fromLatin1(Code) + ".txt");
        txt.open(QIODevice::WriteOnly);
        txt.write("bench");
        made = true;
    }
    return dir.path() + "/FWFile";
}

QByteArray request(quint16 command, quint32 block)
{
    // Block requests (command 0x6003) are 16 bytes with the block number at offset 12; the first
    // request is 12 bytes. Every field is little-endian: command at 0, code at 2 to 7, a fixed
    // 8200 at 10.
    QByteArray bytes(command == 0x6003 ? 16 : 12, '\0');
    qToLittleEndian(command, bytes.data());
    std::memcpy(bytes.data() + 2, Code.constData(), 6);
    qToLittleEndian(quint16(8200), bytes.data() + 10);
    if (command == 0x6003)
        qToLittleEndian(block, bytes.data() + 12);
    return bytes;
}

int connectLoopback(quint16 port)
{
    // Connects while still blocking, so a refused connect shows at once; FIONBIO below then makes
    // the socket non-blocking for drive's send and recv.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int flags = 1;
    ::ioctl(fd, FIONBIO, &flags);
    return fd;
}

// One device's connection as the client threads drive it.
struct Conn
{
    // -1 when connectLoopback failed.
    int fd = -1;
    // Bytes received but not yet parsed into whole replies; a partial reply waits here for the
    // next recv.
    QByteArray in;
    // Requests not yet sent; outPos marks how far they went, so a partial send resumes where it
    // stopped.
    QByteArray out;
    qsizetype outPos = 0;
    // Set once the 108-byte first reply has been parsed; later bytes are read as 1,048-byte block
    // replies.
    bool gotCode = false;
    quint32 total = 0;
    // nextBlock is the next block to ask for and received counts block replies, so nextBlock minus
    // received is the number of requests in flight.
    quint32 nextBlock = 0;
    quint32 received = 0;
    qint64 bytes = 0;
    bool done = false;
    // Never reset by drive, so one failure in any round stays set for runClients to report.
    bool failed = false;
};

void flush(Conn &c)
{
    // Sends until all pending bytes are gone or the socket is full; on EAGAIN or EINTR out is kept
    // and the poll loop asks for POLLOUT.
    while (c.outPos < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.constData() + c.outPos, size_t(c.out.size() - c.outPos), MSG_NOSIGNAL);
        if (n > 0) {
            c.outPos += n;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // A zero-byte send or any other error ends this connection and marks it failed.
        c.failed = c.done = true;
        return;
    }
    // Cleared only after a complete send, so the POLLOUT test in drive is false for an idle
    // connection.
    c.out.clear();
    c.outPos = 0;
}

// Drives the connections [begin, end) to the end of one fetch (fetch) or of one plain receive.
void drive(std::vector<Conn> &conns, size_t begin, size_t end, bool fetch, int window)
{
    // One receive buffer shared by the connections of this thread; each recv copies what it needs
    // out before the next.
    std::vector<char> buffer(256 * 1024);
    for (size_t i = begin; i < end; ++i) {
        Conn &c = conns[i];
        // Resets per-round state but keeps fd and failed, since the same connections are reused in
        // every round.
        c.in.clear();
        c.gotCode = false;
        c.total = c.nextBlock = c.received = 0;
        c.bytes = 0;
        c.done = false;
        if (fetch) {
            // Fetch starts with the 12-byte first request; a plain receive sends nothing and only
            // reads.
            c.out = request(0x6001, 0);
            flush(c);
        }
    }
    std::vector<pollfd> fds;
    std::vector<Conn *> live;
    for (;;) {
        fds.clear();
        live.clear();
        for (size_t i = begin; i < end; ++i) {
            Conn &c = conns[i];
            if (c.done)
                continue;
            // POLLOUT is asked for only while bytes wait to be sent; asking always would wake poll
            // on every writable socket.
            fds.push_back({c.fd, short(POLLIN | (c.outPos < c.out.size() ? POLLOUT : 0)), 0});
            live.push_back(&c);
        }
        if (live.empty())
            return;
        // Ten seconds with no event on any live connection, or a poll error, fails all of them and
        // ends the round.
        if (::poll(fds.data(), nfds_t(fds.size()), 10000) <= 0) {
            for (Conn *c : live)
                c->failed = c->done = true;
            return;
        }
        for (size_t k = 0; k < live.size(); ++k) {
            Conn &c = *live[k];
            if (fds[k].revents & POLLOUT)
                flush(c);
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // One recv per readiness; the loop comes back through poll for more.
            const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN)
                    continue;
                c.failed = c.done = true;
                continue;
            }
            // Plain mode only counts bytes; the connection is done at ImageSize.
            if (!fetch) {
                c.bytes += n;
                c.done = c.bytes >= ImageSize;
                continue;
            }
            c.in.append(buffer.data(), n);
            qsizetype pos = 0;
            if (!c.gotCode && c.in.size() >= 108) {
                // The total block count sits at offset 24 of the first reply. The window then caps
                // the requests sent up front: window 8 with 16,384 blocks sends blocks 0 to 7 now.
                c.total = qFromLittleEndian<quint32>(c.in.constData() + 24);
                c.gotCode = true;
                pos = 108;
                while (c.nextBlock < c.total && c.nextBlock < quint32(window))
                    c.out += request(0x6003, c.nextBlock++);
            }
            // Each whole 1,048-byte reply is consumed: a non-zero value at 12 marks failure, the
            // byte count at 20 is added, and one new block is requested, so the number in flight
            // stays at window until nextBlock reaches total.
            while (c.gotCode && c.in.size() - pos >= 1048) {
                if (qFromLittleEndian<qint32>(c.in.constData() + pos + 12) != 0)
                    c.failed = true;
                c.bytes += qFromLittleEndian<quint32>(c.in.constData() + pos + 20);
                ++c.received;
                pos += 1048;
                if (c.nextBlock < c.total)
                    c.out += request(0x6003, c.nextBlock++);
            }
            // Drops only the parsed bytes; a partial reply stays at the front of in.
            c.in.remove(0, pos);
            // Sends the new requests at once rather than waiting for the next POLLOUT.
            flush(c);
            if (c.gotCode && c.received == c.total)
                c.done = true;
        }
    }
}

// Runs one round on ClientThreads threads; returns the image bytes received in all.
qint64 runClients(std::vector<Conn> &conns, bool fetch, int window, bool &failed)
{
    std::vector<std::jthread> threads;
    // Rounds up: 100 connections give 25 per thread and 20 give 5, and each thread gets a disjoint
    // range, so no Conn is touched by two threads.
    const size_t per = (conns.size() + ClientThreads - 1) / ClientThreads;
    for (size_t begin = 0; begin < conns.size(); begin += per)
        threads.emplace_back([&, begin] { drive(conns, begin, qMin(begin + per, conns.size()), fetch, window); });
    // Destroying the jthreads joins them; the results below may only be read after every drive has
    // returned.
    threads.clear();
    qint64 bytes = 0;
    for (const Conn &c : conns) {
        bytes += c.bytes;
        // ORed into the caller's flag, which the caller starts at false and carries over all
        // rounds.
        failed = failed || c.failed;
    }
    return bytes;
}

void closeAll(std::vector<Conn> &conns)
{
    for (Conn &c : conns)
        ::close(c.fd);
}

void BM_ResServerFetch(benchmark::State &state)
{
    const int clients = int(state.range(0));
    const int window = int(state.range(1));
    TFWManager store;
    store.ScanPath(storeFolder());
    TResServer server;
    // Port 0 lets the system choose a free port, read back through Port() when connecting.
    server.setPort(0);
    server.setBindAddress(QHostAddress(QHostAddress::LocalHost));
    server.setWorkClass(TResServerDLWorker::workClass(store));
    // Every client connects from 127.0.0.1; on a site each device has an address of its own.
    server.setMaxConnectionsPerPeer(clients);
    if (!server.Open()) {
        state.SkipWithError("server did not open");
        return;
    }
    std::vector<Conn> conns(static_cast<size_t>(clients));
    // Connections are made once, before timing, and reused by every iteration, so connect cost is
    // not measured.
    for (Conn &c : conns)
        c.fd = connectLoopback(server.Port());
    bool failed = false;
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += runClients(conns, true, window, failed);
    // Read after the runs, so it shows the thread count the server reached under this load.
    state.counters["threads"] = server.workThreadCount();
    closeAll(conns);
    server.Close();
    // The error is set after the loop so all iterations still run.
    if (failed)
        state.SkipWithError("a fetch failed");
    state.SetBytesProcessed(bytes);
}

// The same requests answered by the least a server can do: SenderThreads threads that answer each
// request straight from the image in memory, with no store, no buffering and no checks. The rhythm
// of one 1 KiB block per request is the device protocol's; this shows what the loopback round trips
// alone allow.
void BM_MinimalAnswerServer(benchmark::State &state)
{
    const int clients = int(state.range(0));
    const int window = int(state.range(1));
    // Binds to loopback port 0, then getsockname reads back the port the system chose.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener, 1024);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<Conn> conns(static_cast<size_t>(clients));
    std::vector<int> served;
    for (Conn &c : conns) {
        c.fd = connectLoopback(ntohs(addr.sin_port));
        // Each connect is accepted before the next one, so served[i] is the server end of
        // conns[i]; accepted sockets are non-blocking.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        served.push_back(fd);
    }
    // Every answerer polls this eventfd. Nothing reads it, so one write wakes all the threads
    // blocked in poll with no timeout, and they see stop.
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> stop{false};
    std::vector<std::jthread> answerers;
    const size_t per = (served.size() + SenderThreads - 1) / SenderThreads;
    for (size_t begin = 0; begin < served.size(); begin += per) {
        answerers.emplace_back([&, begin] {
            const size_t end = qMin(begin + per, served.size());
            std::vector<pollfd> fds;
            for (size_t i = begin; i < end; ++i)
                fds.push_back({served[i], POLLIN, 0});
            fds.push_back({wake, POLLIN, 0});
            // One buffer per connection, holding a partial request until its remaining bytes
            // arrive.
            std::vector<QByteArray> pending(end - begin);
            std::vector<char> in(64 * 1024);
            QByteArray out;
            const QByteArray &img = image();
            while (!stop.load()) {
                ::poll(fds.data(), nfds_t(fds.size()), -1);
                // k + 1 skips the eventfd, which is always the last entry.
                for (size_t k = 0; k + 1 < fds.size(); ++k) {
                    if (!(fds[k].revents & POLLIN))
                        continue;
                    QByteArray &buf = pending[k];
                    const ssize_t n = ::recv(fds[k].fd, in.data(), in.size(), MSG_DONTWAIT);
                    if (n <= 0)
                        continue;
                    buf.append(in.data(), n);
                    out.clear();
                    qsizetype pos = 0;
                    // 12 bytes are needed to read the command; a block request is not handled
                    // until all 16 bytes are there.
                    while (buf.size() - pos >= 12) {
                        const quint16 cmd = qFromLittleEndian<quint16>(buf.constData() + pos);
                        const qsizetype size = cmd == 0x6003 ? 16 : 12;
                        if (buf.size() - pos < size)
                            break;
                        if (cmd == 0x6001) {
                            QByteArray rsp(108, '\0');
                            // The total is 16 MiB / 1,024 = 16,384 blocks, at the offset where
                            // drive reads it.
                            qToLittleEndian(quint32(ImageSize / 1024), rsp.data() + 24);
                            out += rsp;
                        } else {
                            const quint32 block = qFromLittleEndian<quint32>(buf.constData() + pos + 12);
                            // Block reply of 1,048 bytes: the 12 request bytes echoed, status 0 at
                            // 12, block at 16, length 1,024 at 20, then the image bytes from block
                            // × 1,024 at 24.
                            const qsizetype at = out.size();
                            out.resize(at + 1048);
                            std::memcpy(out.data() + at, buf.constData() + pos, 12);
                            qToLittleEndian(qint32(0), out.data() + at + 12);
                            qToLittleEndian(block, out.data() + at + 16);
                            qToLittleEndian(quint32(1024), out.data() + at + 20);
                            std::memcpy(out.data() + at + 24, img.constData() + qsizetype(block) * 1024, 1024);
                        }
                        pos += size;
                    }
                    buf.remove(0, pos);
                    ::send(fds[k].fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
                }
            }
        });
    }
    bool failed = false;
    qint64 bytes = 0;
    for (auto _ : state)
        bytes += runClients(conns, true, window, failed);
    // Set before the eventfd write so every thread that wakes sees it; answerers.clear() then
    // joins them.
    stop = true;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    answerers.clear();
    ::close(wake);
    closeAll(conns);
    for (int fd : served)
        ::close(fd);
    ::close(listener);
    if (failed)
        state.SkipWithError("a fetch failed");
    state.SetBytesProcessed(bytes);
}

// The same bytes written to the same number of connections by SenderThreads threads, each sending
// the image to its share of the connections as fast as the sockets take it.
void BM_PlainTcpSend(benchmark::State &state)
{
    const int clients = int(state.range(0));
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener, 1024);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<Conn> conns(static_cast<size_t>(clients));
    std::vector<int> served;
    for (Conn &c : conns) {
        c.fd = connectLoopback(ntohs(addr.sin_port));
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        served.push_back(fd);
    }
    const QByteArray &bytesToSend = image();
    bool failed = false;
    qint64 bytes = 0;
    for (auto _ : state) {
        std::vector<std::jthread> senders;
        const size_t per = (served.size() + SenderThreads - 1) / SenderThreads;
        for (size_t begin = 0; begin < served.size(); begin += per) {
            senders.emplace_back([&, begin] {
                const size_t end = qMin(begin + per, served.size());
                // Per connection, how many image bytes have been sent; a connection drops out of
                // the poll set once it reaches ImageSize.
                std::vector<qsizetype> sent(end - begin, 0);
                std::vector<pollfd> fds(end - begin);
                for (;;) {
                    size_t open = 0;
                    for (size_t i = begin; i < end; ++i) {
                        if (sent[i - begin] < ImageSize)
                            fds[open++] = {served[i], POLLOUT, short(i - begin)};
                    }
                    if (open == 0)
                        return;
                    ::poll(fds.data(), nfds_t(open), 10000);
                    // After poll, every unfinished connection in the range is tried, not only the
                    // ready ones; MSG_DONTWAIT makes a full socket return at once.
                    for (size_t i = begin; i < end; ++i) {
                        qsizetype &done = sent[i - begin];
                        while (done < ImageSize) {
                            const ssize_t n = ::send(served[i], bytesToSend.constData() + done,
                                                     size_t(qMin<qsizetype>(ImageSize - done, 256 * 1024)),
                                                     MSG_NOSIGNAL | MSG_DONTWAIT);
                            if (n <= 0)
                                break;
                            done += n;
                        }
                    }
                }
            });
        }
        // The receivers run while the senders write; the sender threads are joined when senders
        // goes out of scope at the end of the iteration.
        bytes += runClients(conns, false, 0, failed);
    }
    closeAll(conns);
    for (int fd : served)
        ::close(fd);
    ::close(listener);
    if (failed)
        state.SkipWithError("a receive failed");
    state.SetBytesProcessed(bytes);
}

} // namespace

// Real time, because the work runs on other threads and the main thread's CPU time would miss it.
BENCHMARK(BM_PlainTcpSend)->Arg(100)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Arguments are clients and window; window 1 is strict request and answer.
BENCHMARK(BM_ResServerFetch)
    ->Args({100, 1})
    ->Args({100, 8})
    ->Args({20, 1})
    ->Args({20, 8})
    ->Args({100, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_MinimalAnswerServer)
    ->Args({100, 1})
    ->Args({100, 8})
    ->Args({100, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// Each benchmark file supplies its own main.
BENCHMARK_MAIN();
