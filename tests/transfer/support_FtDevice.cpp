/*
 * Simulates the device end of the file transfer exchange over UDP. The constructor binds a socket
 * and starts run() on a worker thread. run() waits on the socket and an eventfd, parks datagrams
 * while paused and passes the rest to handle(). handle() applies incoming faults, parses the frame
 * and updates sessions and files under m_lock. It answers with an acknowledgement and, for known
 * commands, a result frame, both going through send(), which applies outgoing faults and flushes
 * held-back datagrams. stop() must end the thread before the descriptors close; the destructor
 * calls it first.
 */
#include "support_FtDevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>

namespace ftdev {

namespace {

// Returns the address in host order; text that inet_pton cannot parse leaves the zeroed in_addr,
// so the result is 0.
quint32 toAddr(const QByteArray &text)
{
    in_addr a{};
    ::inet_pton(AF_INET, text.constData(), &a);
    return ntohl(a.s_addr);
}

// Writes the four address bytes most significant first, e.g. 0x7F000001 gives 7F 00 00 01, the
// order frame() puts into bytes 4..7.
QByteArray addr4(quint32 addr)
{
    QByteArray b;
    for (int shift = 24; shift >= 0; shift -= 8)
        b += char((addr >> shift) & 0xFF);
    return b;
}

// Reads size bytes big-endian from at; bytes past the end count as 0, so a short body yields
// padded values instead of reading out of range, e.g. be({0x12}, 0, 2) is 0x1200.
quint32 be(const QByteArray &b, int at, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | (at + i < b.size() ? quint8(b[at + i]) : 0u);
    return v;
}

// Appends the low size bytes of v big-endian, e.g. put(b, 0x1234, 2) appends 12 34.
void put(QByteArray &b, quint32 v, int size)
{
    for (int i = size - 1; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
}

} // namespace

QByteArray FtDevice::frame(quint8 trans, quint8 code, quint8 sub, quint16 id, const QByteArray &body,
                           const QByteArray &dest4)
{
    // 13 bytes of framing: 12 of header and one trailing sum byte.
    const int length = int(body.size()) + 13;
    QByteArray f;
    f.reserve(length);
    f += char(0xA1);
    f += char(trans);
    // The length goes low byte first, with 0x5A added to the high byte: an empty body gives length
    // 13, stored as 0D 5A.
    f += char(length & 0xFF);
    f += char(((length >> 8) + 0x5A) & 0xFF);
    // The destination is cut or zero-padded to exactly four bytes, so the code byte always sits at
    // offset 8.
    f += dest4.left(4).leftJustified(4, '\0');
    f += char(code);
    f += char(sub);
    f += char(id >> 8);
    f += char(id & 0xFF);
    f += body;
    unsigned sum = 0;
    // The sum covers code, sub, ID and body (offset 8 onward), not the first eight header bytes.
    for (int i = 8; i < f.size(); ++i)
        sum += quint8(f[i]);
    f += char(sum & 0xFF);
    return f;
}

bool FtDevice::validFrame(const QByteArray &f)
{
    if (f.size() < 13 || quint8(f[0]) != 0xA1)
        return false;
    // Undoes the 0x5A offset: 0x5A * 256 + 13 - 0x5A00 = 13 must equal the datagram size.
    if (((quint8(f[3]) * 256 + quint8(f[2]) - 0x5A00) & 0xFFFF) != f.size())
        return false;
    unsigned sum = 0;
    for (int i = 8; i < f.size() - 1; ++i)
        sum += quint8(f[i]);
    return quint8(sum & 0xFF) == quint8(f[f.size() - 1]);
}

FtDevice::FtDevice(const QByteArray &address, quint16 port, quint16 toolPort, const QByteArray &toolAddress)
    : m_address(address), m_toolPort(toolPort), m_toolAddr(toAddr(toolAddress))
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(toAddr(address));
    // On any failure m_fd stays -1, so bound() is false and no thread is started.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    const int big = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // With port 0 the system picks the port; getsockname reads back the one actually bound.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    // m_fd and m_wakeFd are set before the thread starts, since run() uses both.
    m_fd = fd;
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

FtDevice::~FtDevice()
{
    stop();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void FtDevice::stop()
{
    // Only a joinable thread is stopped, so a second call (stop() then the destructor) does
    // nothing.
    if (m_thread.joinable()) {
        // m_stop is set before the eventfd write, so the woken loop sees it on its next check.
        m_stop = true;
        const quint64 one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
}

void FtDevice::setFaults(const Faults &faults)
{
    std::lock_guard guard(m_faultLock);
    m_faults = faults;
    // Reseeding makes the same seed give the same sequence of fault draws.
    m_rng.seed(faults.seed);
}

void FtDevice::setPaused(bool paused)
{
    m_paused = paused;
    // Resuming wakes a poll that may block indefinitely, so run() goes back to drain the parked
    // datagrams.
    if (!paused && m_wakeFd >= 0) {
        const quint64 one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
}

void FtDevice::setUploadFile(int resID, const UploadFile &file)
{
    std::lock_guard guard(m_lock);
    m_uploads[resID] = file;
}

QByteArray FtDevice::file(int resID) const
{
    std::lock_guard guard(m_lock);
    auto it = m_files.find(resID);
    return it == m_files.end() ? QByteArray() : it->second;
}

QByteArray FtDevice::fileName(int resID) const
{
    std::lock_guard guard(m_lock);
    auto it = m_fileNames.find(resID);
    return it == m_fileNames.end() ? QByteArray() : it->second;
}

bool FtDevice::hasFile(int resID) const
{
    std::lock_guard guard(m_lock);
    return m_fileNames.count(resID) > 0;
}

QByteArray FtDevice::lastUploadRequestBody() const
{
    std::lock_guard guard(m_lock);
    return m_lastUploadRequest;
}

// The predicate is rechecked on each notify_all from handle(); false means the time ran out with
// fewer completions than count.
bool FtDevice::waitCompleted(int count, int timeoutMs) const
{
    std::unique_lock guard(m_lock);
    return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_completed.load() >= count; });
}

bool FtDevice::chance(double share)
{
    // A zero share draws no random number, so fault kinds left at 0 do not shift the sequence of
    // the others.
    if (share <= 0)
        return false;
    std::lock_guard guard(m_faultLock);
    return std::uniform_real_distribution<double>(0, 1)(m_rng) < share;
}

void FtDevice::sendRaw(const QByteArray &datagram, quint32 addr, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(addr);
    ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

void FtDevice::send(const QByteArray &datagram, quint32 addr, quint16 port, bool faulty)
{
    // The settings are copied under the lock so a concurrent setFaults cannot change them halfway
    // through one datagram.
    Faults f;
    {
        std::lock_guard guard(m_faultLock);
        f = m_faults;
    }
    QByteArray out = datagram;
    if (faulty) {
        if (chance(f.drop))
            return;
        if (chance(f.corrupt) && out.size() > 13)
            out[12] = char(out[12] ^ 0x5A);
        if (chance(f.reorder)) {
            // A held datagram goes out after the next datagram sent, or after run()'s 5 ms poll
            // timeout.
            m_held.push_back({out, addr, port});
            return;
        }
    }
    sendRaw(out, addr, port);
    if (faulty && chance(f.duplicate))
        sendRaw(out, addr, port);
    // Any datagram, even one sent without faults, flushes what was held, so held datagrams trail
    // it.
    for (const Held &h : m_held)
        sendRaw(h.datagram, h.addr, h.port);
    m_held.clear();
}

void FtDevice::run()
{
    std::deque<std::tuple<QByteArray, quint32, quint16>> parked;
    QByteArray buffer(65536, Qt::Uninitialized);
    while (!m_stop) {
        // Parked datagrams are handled one per pass, so m_stop and m_paused are rechecked between
        // them.
        if (!m_paused && !parked.empty()) {
            auto [d, a, p] = parked.front();
            parked.pop_front();
            handle(d, a, p);
            continue;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A held datagram goes out after a short while even when nothing follows it.
        const int timeout = m_held.empty() ? -1 : 5;
        const int ready = ::poll(fds, 2, timeout);
        // Zero means the timeout ran out with nothing received: release held datagrams so they are
        // not stuck until the next send.
        if (ready == 0) {
            for (const Held &h : m_held)
                sendRaw(h.datagram, h.addr, h.port);
            m_held.clear();
            continue;
        }
        // The eventfd counter is read to clear it; otherwise poll would keep reporting it ready.
        if (fds[1].revents & POLLIN) {
            quint64 value;
            (void)!::read(m_wakeFd, &value, sizeof value);
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t got = ::recvfrom(m_fd, buffer.data(), size_t(buffer.size()), 0,
                                       reinterpret_cast<sockaddr *>(&from), &len);
        if (got <= 0)
            continue;
        const QByteArray datagram(buffer.constData(), got);
        // Pausing is checked at receive time, so a datagram that arrives during a pause waits in
        // parked, unanswered.
        if (m_paused)
            parked.emplace_back(datagram, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        else
            handle(datagram, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
    }
    // RUSAGE_THREAD measures only this worker thread, which is why it runs at the very end of
    // run().
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    m_cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void FtDevice::handle(const QByteArray &incoming, quint32 fromAddr, quint16 fromPort)
{
    if (m_silent)
        return;
    Faults f;
    {
        std::lock_guard guard(m_faultLock);
        f = m_faults;
    }
    if (chance(f.drop))
        return;
    QByteArray datagram = incoming;
    if (chance(f.corrupt) && datagram.size() > 13)
        datagram[12] = char(datagram[12] ^ 0x5A);
    // A duplicated incoming datagram is handled twice by the round loop, as if it had arrived
    // twice.
    const int times = chance(f.duplicate) ? 2 : 1;

    // With a tool port given, replies go to the fixed tool address instead of the sender.
    const quint32 replyAddr = m_toolPort ? m_toolAddr : fromAddr;
    const quint16 replyPort = m_toolPort ? m_toolPort : fromPort;
    const QByteArray dest = addr4(replyAddr);

    for (int round = 0; round < times; ++round) {
        // A bad frame gets a 0xB7 answer carrying its ID (if bytes 10..11 exist), sent without
        // faults; returning also skips a duplicate round.
        if (!validFrame(datagram)) {
            if (datagram.size() > 11)
                send(frame(0x01, 0xB7, 0xA1, quint16(be(datagram, 10, 2)), {}, dest), replyAddr, replyPort, false);
            return;
        }
        const quint8 trans = quint8(datagram[1]);
        const quint8 code = quint8(datagram[8]);
        const quint8 sub = quint8(datagram[9]);
        const quint16 id = quint16(be(datagram, 10, 2));
        const QByteArray body = datagram.mid(12, datagram.size() - 13);
        // Incoming acknowledgements are not acknowledged back.
        if ((code == 0xB5 || code == 0xB7) && sub == 0xA1)
            return;

        // The acknowledgement comes before any result and is itself subject to outgoing faults.
        send(frame(trans, 0xB5, 0xA1, id, {}, dest), replyAddr, replyPort, true);
        if (m_ackOnly)
            return;

        // The first two body bytes are the resource ID, and every result body starts with it
        // again.
        const int resID = int(be(body, 0, 2));
        QByteArray reply;
        put(reply, quint32(resID), 2);
        bool known = true;
        {
            std::lock_guard guard(m_lock);
            if (code == 0x30 && sub == 0x01) {
                ++m_requests;
                if (m_refuse != 0) {
                    reply += char(m_refuse.load());
                    put(reply, 0, 2);
                } else {
                    // A new request replaces any session for that resource. Body layout: total
                    // size at 2..5, two bytes echoed back at 6..7, a 16-byte digest at 8, the name
                    // from 24.
                    m_sessions.erase(resID);
                    Session &s = m_sessions[resID];
                    s.total = be(body, 2, 4);
                    s.digest = body.mid(8, 16);
                    s.name = body.mid(24);
                    reply += char(0);
                    put(reply, be(body, 6, 2), 2);
                }
            } else if (code == 0x30 && sub == 0x02) {
                // Results: 1 no session, 2 length not as declared, 7 refused, 6 beyond the
                // declared total, 3 out of order, 0 taken.
                const quint16 packNo = quint16(be(body, 2, 2));
                const int packLen = int(be(body, 4, 2));
                const QByteArray data = body.mid(6);
                auto it = m_sessions.find(resID);
                quint8 ret = 0;
                if (it == m_sessions.end())
                    ret = 1;
                else if (data.size() != packLen)
                    ret = 2;
                else if (m_refuseBlocks > 0 || (m_refusedID && *m_refusedID == id)) {
                    // The same datagram again (the tool sent it once more) gets the same answer
                    // and is no further refusal.
                    if (!m_refusedID || *m_refusedID != id)
                        --m_refuseBlocks;
                    // The refused command ID is remembered so a resent copy of that datagram is
                    // refused again.
                    m_refusedID = id;
                    ret = 7;
                } else {
                    Session &s = it->second;
                    if (packNo == s.next) {
                        // Overflow check: with total 2800 and 1400 received, a further 1401-byte
                        // block gets 6 and is not taken.
                        if (s.received + quint32(data.size()) > s.total) {
                            ret = 6;
                        } else {
                            s.hash.addData(data);
                            if (m_keepData)
                                s.data += data;
                            s.lastBlock = data;
                            s.received += quint32(data.size());
                            ++s.next;
                        }
                    } else if (s.next > 0 && packNo == quint16(s.next - 1) && data == s.lastBlock) {
                        ++m_repeated; // our result was lost: confirm again, keep once
                    } else {
                        ++m_outOfOrder;
                        ret = 3;
                    }
                }
                reply += char(ret);
            } else if (code == 0x30 && sub == 0x03) {
                auto it = m_sessions.find(resID);
                quint8 ret = 0;
                if (m_endResult != 0) {
                    ret = m_endResult;
                    ++m_badEnds;
                } else if (it == m_sessions.end()) {
                    // Without a session, 0 is reported only if the resource was already kept, so a
                    // repeated end of a finished download still succeeds.
                    ret = m_fileNames.count(resID) ? 0 : 1;
                } else {
                    Session &s = it->second;
                    if (s.received == s.total && s.hash.result() == s.digest) {
                        // With keepData off, s.data is empty and the stored file is empty too.
                        m_files[resID] = s.data;
                        m_fileNames[resID] = s.name;
                        ++m_completed;
                    } else {
                        ++m_badEnds;
                        ret = 5;
                    }
                    // The session ends whether the end passed or failed; a retried end then takes
                    // the no-session branch.
                    m_sessions.erase(it);
                }
                reply += char(ret);
            } else if (code == 0x30 && sub == 0x04) {
                ++m_cancels;
                m_sessions.erase(resID);
                reply += char(0);
            } else if (code == 0x31 && sub == 0x01) {
                m_lastUploadRequest = body;
                auto it = m_uploads.find(resID);
                if (m_refuse != 0 || it == m_uploads.end()) {
                    // 9 is the answer when no upload file is registered for the resource.
                    reply += char(m_refuse != 0 ? m_refuse.load() : 9);
                } else {
                    const UploadFile &u = it->second;
                    reply += char(0);
                    put(reply, quint32(u.data.size()), 4);
                    put(reply, quint32(u.packLen), 2);
                    // An empty configured digest means the real MD5 of the data is sent; a
                    // non-empty one is sent as given.
                    reply += u.digest.isEmpty() ? QCryptographicHash::hash(u.data, QCryptographicHash::Md5)
                                                : u.digest;
                    // The name field is cut or zero-padded to exactly 44 bytes.
                    reply += u.name.left(44).leftJustified(44, '\0');
                }
            } else if (code == 0x31 && sub == 0x02) {
                const int packNo = int(be(body, 2, 2));
                int packLen = int(be(body, 4, 2));
                auto it = m_uploads.find(resID);
                if (it == m_uploads.end()) {
                    reply += char(1);
                } else {
                    UploadFile &u = it->second;
                    // The offset uses the file's packLen and the length the request asks for; the
                    // qsizetype cast keeps packNo * packLen from overflowing int, and an offset
                    // past the end gives an empty block.
                    QByteArray data = u.data.mid(qsizetype(packNo) * u.packLen, packLen);
                    if (u.shortBlock) {
                        // shortBlock applies once: only the first block request after
                        // setUploadFile is one byte short.
                        u.shortBlock = false;
                        data.chop(1);
                    }
                    reply += char(0);
                    put(reply, quint32(packNo), 2);
                    put(reply, quint32(data.size()), 2);
                    reply += data;
                }
            } else if (code == 0x31 && sub == 0x03) {
                // The reply carries only the resource ID, since known stays true here.
                m_uploadVerdict = int(be(body, 2, 1));
            } else if (code == 0x31 && sub == 0x04) {
                ++m_cancels;
                reply += char(0);
            } else {
                // Unknown commands have already been acknowledged but get no result frame.
                known = false;
            }
        }
        // Called after the lock is released, so woken waiters can take m_lock at once.
        m_changed.notify_all();
        if (known)
            send(frame(trans, code, quint8(sub + 0x80), id, reply, dest), replyAddr, replyPort,
                 true);
    }
}

std::vector<std::unique_ptr<FtDevice>> makeDevices(int count, int firstOctet, quint16 toolPort)
{
    // The first device binds port 0 and the rest reuse the port it got; if any address has it
    // taken, the partial set is destroyed (stopping their threads) and another free port is tried,
    // up to 30 times.
    for (int attempt = 0; attempt < 30; ++attempt) {
        std::vector<std::unique_ptr<FtDevice>> devices;
        quint16 port = 0;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            const QByteArray address = "127.0.0." + QByteArray::number(firstOctet + i);
            auto device = std::make_unique<FtDevice>(address, port, toolPort);
            ok = device->bound();
            if (ok) {
                port = device->port();
                devices.push_back(std::move(device));
            }
        }
        if (ok)
            return devices;
    }
    return {};
}

} // namespace ftdev
