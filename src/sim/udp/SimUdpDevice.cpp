/*
 * Simulates a UDP device that answers the tool's framed requests. handle() validates each
 * datagram, acknowledges it, routes it to the firmware install or to answer(), and sends the
 * result. Configured faults apply on the way in and out: drop, corruption, duplication,
 * reordering, silence and one-shot lost results. answer() keeps download sessions and uploads per
 * resource, plus the verdict of the last ended download, so repeated blocks and repeated ends get
 * consistent answers. Files are read and stored only through the SimUdpStorage callbacks. m_lock
 * guards the faults, stats, sessions and random generator, and answer() releases it around storage
 * calls.
 */
#include "sim/udp/SimUdpDevice.h"

#include "sim/lib/SimFileTree.h"
#include "sim/udp/SimUdpFrame.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kerno::sim {

using SimUdpFrame::be;
using SimUdpFrame::putBe;

namespace {

constexpr quint8 kFileTrans = 0xF1;
constexpr int kUploadPackLen = 1000;

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

} // namespace

SimUdpDevice::SimUdpDevice(QByteArray serial, quint32 address, SimUdpStorage storage)
    : m_serial(std::move(serial)), m_address(address), m_storage(std::move(storage))
{
}

SimUdpDevice::~SimUdpDevice()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Binds a fresh nonblocking socket to the device's own address; port 0 lets the system choose, and
// getsockname records the chosen port. The old socket is closed only after the new bind succeeds,
// so a failed bind keeps the previous one.
bool SimUdpDevice::bind(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The tool binds the same port on every address; both sides need this to share it.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int big = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(m_address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return true;
}

// Resetting the block counter and the one-shot flags lets each single-shot fault fire again under
// the new faults. Seeding from faults.seed makes the random faults repeatable.
void SimUdpDevice::setFaults(const SimUdpFaults &faults)
{
    std::lock_guard guard(m_lock);
    m_faults = faults;
    m_blocksSinceFaults = 0;
    m_lostResultDone = m_lostEndDone = m_duplicatedDone = false;
    m_rng.seed(faults.seed);
}

SimUdpFaults SimUdpDevice::faults() const
{
    std::lock_guard guard(m_lock);
    return m_faults;
}

SimUdpDeviceStats SimUdpDevice::stats() const
{
    std::lock_guard guard(m_lock);
    return m_stats;
}

// A share of zero or less returns before the generator is used, so it does not advance the random
// sequence.
bool SimUdpDevice::chance(double share)
{
    if (share <= 0)
        return false;
    std::lock_guard guard(m_lock);
    return std::uniform_real_distribution<double>(0, 1)(m_rng) < share;
}

// A resource's file lives at /res/<resID>/<base name>. An empty or root name becomes R<resID>:
// resID 7 with no name gives /res/7/R7.
QString SimUdpDevice::resourcePath(int resID, const QByteArray &name)
{
    QString base = SimFileTree::baseName(QString::fromLocal8Bit(name));
    if (base.isEmpty() || base == QLatin1String("/"))
        base = QStringLiteral("R%1").arg(resID);
    return QStringLiteral("/res/%1/%2").arg(resID).arg(base);
}

QString SimUdpDevice::requestPath(int resID, const QByteArray &nameRecord) const
{
    if (resID != NamedFileResID)
        return resourcePath(resID, nameRecord);
    // Only the named-file resource carries a JSON record with "dir" and "name", read up to its
    // first NUL. A missing name gives an empty path, and callers treat an empty path as refusal.
    QByteArray json = nameRecord;
    if (const qsizetype nul = json.indexOf('\0'); nul >= 0)
        json.truncate(nul);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    const QString dir = o.value(QLatin1String("dir")).toString();
    const QString name = o.value(QLatin1String("name")).toString();
    if (name.isEmpty())
        return {};
    return SimFileTree::normalise(dir + QLatin1Char('/') + name);
}

std::optional<SimHeldFile> SimUdpDevice::heldResource(int resID, const QByteArray &nameRecord) const
{
    if (!m_storage.load)
        return std::nullopt;
    if (resID == NamedFileResID) {
        const QString path = requestPath(resID, nameRecord);
        return path.isEmpty() ? std::nullopt : m_storage.load(path);
    }
    // The folder of the resource: its one file, whatever its name.
    return m_storage.load(QStringLiteral("/res/%1").arg(resID));
}

void SimUdpDevice::sendRaw(const QByteArray &datagram, quint32 addr, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(addr);
    ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
}

void SimUdpDevice::send(const QByteArray &datagram, quint32 addr, quint16 port, bool faulty)
{
    const SimUdpFaults f = faults();
    QByteArray out = datagram;
    // With faulty set, the datagram may be dropped, have byte 12 altered, or be held back. A held
    // datagram goes out only after a later datagram is sent, which reorders the two.
    if (faulty) {
        if (chance(f.drop))
            return;
        if (out.size() > 13 && chance(f.corrupt))
            out[12] = char(out[12] ^ 0x5A);
        if (chance(f.reorder)) {
            m_held.push_back({out, addr, port});
            return;
        }
    }
    sendRaw(out, addr, port);
    if (faulty && chance(f.duplicate))
        sendRaw(out, addr, port);
    flushHeld();
}

bool SimUdpDevice::flushHeld()
{
    if (m_held.empty())
        return false;
    // The held list is moved out first, so it is already empty while its datagrams are sent.
    const std::vector<Held> held = std::move(m_held);
    m_held.clear();
    for (const Held &h : held)
        sendRaw(h.datagram, h.addr, h.port);
    return true;
}

void SimUdpDevice::handle(const QByteArray &incoming, quint32 fromAddr, quint16 fromPort)
{
    const SimUdpFaults f = faults();
    if (f.silent)
        return;
    {
        std::lock_guard guard(m_lock);
        // Once silentAfterBlocks blocks have been accepted since the faults were set, nothing more
        // is answered; a negative value turns this off.
        if (m_faults.silentAfterBlocks >= 0 && m_blocksSinceFaults >= m_faults.silentAfterBlocks)
            return;
    }
    if (chance(f.drop))
        return;
    QByteArray datagram = incoming;
    if (datagram.size() > 13 && chance(f.corrupt))
        datagram[12] = char(datagram[12] ^ 0x5A);
    int times = chance(f.duplicate) ? 2 : 1;
    // A block request (30/02) whose block number in bytes 14-15 equals duplicateBlock is processed
    // twice, but only once per setFaults.
    if (f.duplicateBlock >= 0 && datagram.size() >= 19 && quint8(datagram[8]) == 0x30 && quint8(datagram[9]) == 0x02
        && int(be(datagram, 14, 2)) == f.duplicateBlock) {
        std::lock_guard guard(m_lock);
        if (!m_duplicatedDone) {
            m_duplicatedDone = true;
            times = 2;
        }
    }
    // A configured tool port replaces the datagram's source port for every reply.
    const quint16 replyPort = m_toolPort ? m_toolPort : fromPort;
    // What the device itself sends to confirm a datagram; lossy too when the faults say so.
    const auto sendControl = [&](const QByteArray &frame) {
        if (f.acks)
            send(frame, fromAddr, replyPort, true);
        else
            sendRaw(frame, fromAddr, replyPort);
    };

    for (int round = 0; round < times; ++round) {
        // An invalid frame long enough to carry an identifier gets a B7/A1 reply with that
        // identifier. Nothing more of it is processed.
        if (!SimUdpFrame::valid(datagram)) {
            if (datagram.size() > 11)
                sendControl(SimUdpFrame::build(0x01, 0xB7, 0xA1, quint16(be(datagram, 10, 2)), {}, fromAddr));
            return;
        }
        const quint8 trans = quint8(datagram[1]);
        const quint8 code = quint8(datagram[8]);
        const quint8 sub = quint8(datagram[9]);
        const quint16 id = quint16(be(datagram, 10, 2));
        if ((code == 0xB5 || code == 0xB7) && sub == 0xA1)
            return; // the tool's acknowledgement of a result, or its end frame
        // Every valid request is first acknowledged with B5/A1, so its result follows as a
        // separate datagram.
        sendControl(SimUdpFrame::build(trans, 0xB5, 0xA1, id, {}, fromAddr));

        bool known = false;
        bool rebootAfter = false;
        QString rebootPath;
        // The body lies between the 12-byte header and the frame's last byte.
        const QByteArray body = datagram.mid(12, datagram.size() - 13);
        QByteArray reply;
        if (code == 0x30 && sub == 0x11) {
            // Install the firmware only when what was received is what the tool says it sent.
            const int resID = int(be(body, 0, 2));
            const auto held = heldResource(resID, {});
            // The match holds only when the stored file's size equals body bytes 2-5 and its MD5
            // equals bytes 8-23. Reboot happens only in round 0, so a duplicated install reboots
            // once.
            const bool match = held && quint32(held->content.size()) == be(body, 2, 4) && md5(held->content) == body.mid(8, 16);
            putBe(reply, quint32(resID), 2);
            reply += char(match ? 0 : 1);
            known = true;
            rebootAfter = match && round == 0;
            m_dropReply = f.loseRebootResult;
            if (held)
                rebootPath = held->path;
        } else {
            reply = answer(code, sub, body, known);
        }
        // std::exchange clears the drop flag as it reads it, so one lost result costs exactly one
        // reply. The result's sub-code is the request's sub-code plus 0x80.
        if (known && !std::exchange(m_dropReply, false))
            send(SimUdpFrame::build(trans, code, quint8(sub + 0x80), id, reply, fromAddr), fromAddr, replyPort, true);
        if (rebootAfter && m_storage.upgradeReboot) {
            {
                std::lock_guard guard(m_lock);
                ++m_stats.reboots;
            }
            m_storage.upgradeReboot(rebootPath);
        }
    }
}

QByteArray SimUdpDevice::answer(quint8 code, quint8 sub, const QByteArray &body, bool &known)
{
    known = true;
    const quint8 refuse = faults().refuse;
    QByteArray reply;
    // With nothing held, the reply is marker, ResID, 1 and 20 zero bytes. Otherwise it is marker,
    // ResID, 0, the 16-byte MD5 and the file date in seconds (4 bytes); an invalid date gives 0
    // and an earlier date is clamped to 0.
    if (code == 0x31 && sub == 0x05) { // resource query: marker, ResID
        const int resID = int(be(body, 1, 2));
        reply += char(0x01);
        putBe(reply, quint32(resID), 2);
        const auto held = heldResource(resID, {});
        if (!held) {
            reply += char(1);
            reply += QByteArray(20, '\0');
        } else {
            reply += char(0);
            reply += md5(held->content);
            putBe(reply, quint32(held->date.isValid() ? qMax<qint64>(0, held->date.toSecsSinceEpoch()) : 0), 4);
        }
        return reply;
    }
    const int resID = int(be(body, 0, 2));
    putBe(reply, quint32(resID), 2);
    std::unique_lock guard(m_lock);
    // A new download drops any session and any recorded verdict for the resource. A refuse fault
    // answers with its own code and an empty path answers 4, both with block size 0. Otherwise the
    // session takes the total from body bytes 2-5 and the digest from bytes 8-23, and the block
    // size in bytes 6-7 is echoed.
    if (code == 0x30 && sub == 0x01) { // download request
        ++m_stats.requests;
        m_sessions.erase(resID);
        m_lastEnd.erase(resID);
        const QString path = requestPath(resID, body.mid(24));
        if (refuse != 0 || path.isEmpty()) {
            reply += char(refuse != 0 ? refuse : 4);
            putBe(reply, 0, 2);
        } else {
            Session &s = m_sessions[resID];
            s.total = be(body, 2, 4);
            s.digest = body.mid(8, 16);
            s.path = path;
            reply += char(0);
            putBe(reply, be(body, 6, 2), 2);
        }
    } else if (code == 0x30 && sub == 0x02) { // one block
        const quint16 packNo = quint16(be(body, 2, 2));
        const int packLen = int(be(body, 4, 2));
        const QByteArray data = body.mid(6);
        auto it = m_sessions.find(resID);
        quint8 ret = 0;
        if (it == m_sessions.end()) {
            ret = 1;
        } else if (data.size() != packLen) {
            ret = 2;
        } else {
            Session &s = it->second;
            if (packNo == s.next) {
                // Only the expected block number is appended, and a block that would push the data
                // past the announced total is answered 6 without being kept.
                if (s.received + quint32(data.size()) > s.total) {
                    ret = 6;
                } else {
                    s.data += data;
                    s.lastBlock = data;
                    s.received += quint32(data.size());
                    ++s.next;
                    ++m_blocksSinceFaults;
                    // The result of one chosen block number is dropped, once per setFaults.
                    if (m_faults.loseResultOfBlock == int(packNo) && !m_lostResultDone) {
                        m_lostResultDone = true;
                        m_dropReply = true;
                    }
                }
            } else if (s.next > 0 && packNo == quint16(s.next - 1) && data == s.lastBlock) {
                ++m_stats.repeated; // our result was lost: confirm again, keep once
            } else {
                // Any other block number is answered 3 and leaves the session as it was, so the
                // tool can resend from the expected block.
                ++m_stats.outOfOrder;
                ret = 3;
            }
        }
        reply += char(ret);
    } else if (code == 0x30 && sub == 0x03) { // end of the download
        auto it = m_sessions.find(resID);
        quint8 ret = 0;
        if (it == m_sessions.end()) {
            // No transfer running: an end asked again gets the verdict of the one that ended it.
            const auto last = m_lastEnd.find(resID);
            if (last != m_lastEnd.end()) {
                ++m_stats.repeatedEnds;
                ret = last->second;
            } else {
                ret = 1;
            }
        } else {
            // The session is removed before the check, so a later end for the resource finds only
            // the recorded verdict: 0 when length and MD5 match and the data has gone to store, 5
            // otherwise.
            Session s = std::move(it->second);
            m_sessions.erase(it);
            if (s.received == s.total && md5(s.data) == s.digest) {
                ++m_stats.completed;
                // The lock is released while the storage callback runs and taken again before the
                // shared state is touched.
                guard.unlock();
                if (m_storage.store)
                    m_storage.store(s.path, s.data);
                guard.lock();
            } else {
                ++m_stats.badEnds;
                ret = 5;
            }
            m_lastEnd[resID] = ret;
            // Only the first end's result is lost; when the tool asks again, it gets the recorded
            // verdict.
            if (m_faults.loseEndResult && !m_lostEndDone) {
                m_lostEndDone = true;
                m_dropReply = true;
            }
        }
        reply += char(ret);
    } else if (code == 0x30 && sub == 0x04) { // cancel of a download
        ++m_stats.cancels;
        m_sessions.erase(resID);
        m_lastEnd.erase(resID);
        reply += char(0);
    } else if (code == 0x30 && sub == 0x12) { // firmware check
        // The reply is a status (0 held, 1 not), the version zero-padded or cut to 18 bytes, the
        // size in 4 bytes, and the MD5 or 16 zero bytes.
        guard.unlock();
        const auto held = heldResource(resID, {});
        const QByteArray version = m_storage.version ? m_storage.version() : QByteArray();
        guard.lock();
        reply += char(held ? 0 : 1);
        reply += version.left(18).leftJustified(18, '\0');
        putBe(reply, held ? quint32(held->content.size()) : 0u, 4);
        reply += held ? md5(held->content) : QByteArray(16, '\0');
    } else if (code == 0x31 && sub == 0x01) { // upload request
        guard.unlock();
        // The name record starts at body offset 2. A refuse fault answers with its own code, and
        // nothing held answers 9.
        const auto held = refuse != 0 ? std::nullopt : heldResource(resID, body.mid(2));
        guard.lock();
        if (!held) {
            reply += char(refuse != 0 ? refuse : 9);
        } else {
            ++m_stats.uploads;
            // The upload remembers the whole content with 1000-byte packs. The reply carries the
            // size, the pack length, the MD5 and the file's base name in 44 bytes.
            m_uploads[resID] = Upload{held->content, kUploadPackLen};
            reply += char(0);
            putBe(reply, quint32(held->content.size()), 4);
            putBe(reply, quint32(kUploadPackLen), 2);
            reply += md5(held->content);
            reply += SimFileTree::baseName(held->path).toLocal8Bit().left(44).leftJustified(44, '\0');
        }
    } else if (code == 0x31 && sub == 0x02) { // one block of an upload
        const quint32 packNo = be(body, 2, 2);
        const int packLen = int(be(body, 4, 2));
        auto it = m_uploads.find(resID);
        if (it == m_uploads.end()) {
            reply += char(1);
        } else {
            const Upload &u = it->second;
            // Pack packNo starts at byte packNo*1000 and holds at most packLen bytes. For a
            // 2500-byte file, pack 2 holds 500 bytes, and a pack past the end is empty.
            const QByteArray data = u.data.mid(qsizetype(packNo) * u.packLen, packLen);
            reply += char(0);
            putBe(reply, packNo, 2);
            putBe(reply, quint32(data.size()), 2);
            reply += data;
        }
    } else if (code == 0x31 && sub == 0x03) { // upload end with the tool's verdict
        // The verdict is the byte at body offset 2. The reply holds only the ResID.
        m_stats.uploadVerdict = int(be(body, 2, 1));
        m_uploads.erase(resID);
    } else if (code == 0x31 && sub == 0x04) { // cancel of an upload
        ++m_stats.cancels;
        m_uploads.erase(resID);
        reply += char(0);
    } else {
        // For an unknown code pair, handle() sends only the acknowledgement.
        known = false;
    }
    return reply;
}

} // namespace kerno::sim
