#pragma once

// A simulated device for the file transfer tests: a UDP socket on its own 127.0.0.x address and a
// thread that speaks the device side of the file transfer exchange with its own frame and payload code
// (nothing of the tool's code is used, so a fault in it cannot hide itself).
//
// Downloads are taken block by block in order (a block repeated under the number just taken is
// confirmed again without being kept twice); a file is kept only when its size and digest match the
// request. Uploads are served from files given to the device. Faults: a share of datagrams, in either
// direction, dropped, duplicated, held back behind the next one, or corrupted; silence; refusals.

#include <QByteArray>
#include <QCryptographicHash>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace ftdev {

struct Faults
{
    double drop = 0;      // share of datagrams lost
    double duplicate = 0; // share sent twice
    double reorder = 0;   // share held back behind the next datagram
    double corrupt = 0;   // share with one body byte flipped (the frame sum then fails)
    quint32 seed = 1;
};

struct UploadFile
{
    QByteArray data;
    QByteArray digest;      // reported raw digest; empty: the true one
    QByteArray name;
    int packLen = 1000;
    bool shortBlock = false; // answer the first block ask with one byte too few
};

class FtDevice
{
public:
    // Binds address:port (port 0: any free port). Replies go to toolAddress:toolPort; toolPort 0 sends
    // them back to where each request came from.
    FtDevice(const QByteArray &address, quint16 port, quint16 toolPort,
             const QByteArray &toolAddress = "127.0.0.1");
    ~FtDevice();
    FtDevice(const FtDevice &) = delete;
    FtDevice &operator=(const FtDevice &) = delete;

    bool bound() const { return m_fd >= 0; }
    // Ends the device's thread (the destructor does it too); cpuSeconds() is then the thread's CPU time.
    void stop();
    double cpuSeconds() const { return m_cpuSeconds.load(); }
    quint16 port() const { return m_port; }
    const QByteArray &address() const { return m_address; }

    // Both directions; only frames after the device's acknowledgement count as "sent".
    void setFaults(const Faults &faults);
    void setSilent(bool silent) { m_silent = silent; }
    // Acknowledge every frame but never send its result.
    void setAckOnly(bool ackOnly) { m_ackOnly = ackOnly; }
    // Received datagrams wait, unanswered, until the device is resumed.
    void setPaused(bool paused);
    // Non-zero: download and upload requests are refused with this code.
    void setRefuse(quint8 code) { m_refuse = code; }
    // The next n blocks are answered with result 7 (and not kept).
    void refuseBlocks(int n) { m_refuseBlocks = n; }
    // Non-zero: every download end is answered with this code (a device that found a wrong digest).
    void setEndResult(quint8 code) { m_endResult = code; }
    // Keep the received bytes (off: only their running digest, for large runs).
    void setKeepData(bool keep) { m_keepData = keep; }
    void setUploadFile(int resID, const UploadFile &file);

    // Completed downloads (size and digest matched), by resource ID.
    QByteArray file(int resID) const;
    QByteArray fileName(int resID) const;
    bool hasFile(int resID) const;
    int completed() const { return m_completed.load(); }
    int badEnds() const { return m_badEnds.load(); }
    int cancels() const { return m_cancels.load(); }
    int requests() const { return m_requests.load(); }
    int outOfOrder() const { return m_outOfOrder.load(); }
    int repeatedBlocks() const { return m_repeated.load(); }
    // The verdict of the last upload end (-1: none yet).
    int uploadVerdict() const { return m_uploadVerdict.load(); }
    QByteArray lastUploadRequestBody() const;
    bool waitCompleted(int count, int timeoutMs) const;

    // The frame code of this device (shared with the bench's bare round trip).
    static QByteArray frame(quint8 trans, quint8 code, quint8 sub, quint16 id, const QByteArray &body,
                            const QByteArray &dest4);
    static bool validFrame(const QByteArray &f);

private:
    struct Session
    {
        quint32 total = 0;
        QByteArray digest;
        QByteArray name;
        QByteArray data;
        QByteArray lastBlock;
        quint32 received = 0;
        quint16 next = 0;
        QCryptographicHash hash{QCryptographicHash::Md5};
    };

    void run();
    void handle(const QByteArray &datagram, quint32 fromAddr, quint16 fromPort);
    void send(const QByteArray &datagram, quint32 addr, quint16 port, bool faulty);
    void sendRaw(const QByteArray &datagram, quint32 addr, quint16 port);
    bool chance(double share);

    int m_fd = -1;
    int m_wakeFd = -1;
    QByteArray m_address;
    quint16 m_port = 0;
    quint16 m_toolPort = 0;
    quint32 m_toolAddr = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_cpuSeconds{0};

    std::mutex m_faultLock;
    Faults m_faults;
    std::mt19937 m_rng{1};
    struct Held { QByteArray datagram; quint32 addr; quint16 port; };
    std::vector<Held> m_held; // device thread only

    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_ackOnly{false};
    std::atomic<bool> m_paused{false};
    std::atomic<quint8> m_refuse{0};
    std::atomic<int> m_refuseBlocks{0};
    std::optional<quint16> m_refusedID; // m_lock: the command ID of the last refused block
    std::atomic<quint8> m_endResult{0};
    std::atomic<bool> m_keepData{true};

    mutable std::mutex m_lock; // files, sessions, uploads
    mutable std::condition_variable m_changed;
    std::map<int, Session> m_sessions;
    std::map<int, QByteArray> m_files;
    std::map<int, QByteArray> m_fileNames;
    std::map<int, UploadFile> m_uploads;
    QByteArray m_lastUploadRequest;
    std::atomic<int> m_completed{0};
    std::atomic<int> m_badEnds{0};
    std::atomic<int> m_cancels{0};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_outOfOrder{0};
    std::atomic<int> m_repeated{0};
    std::atomic<int> m_uploadVerdict{-1};
};

// Binds count devices on 127.0.0.<first> ... on one common port (retrying other ports when one is taken
// on some address). Empty when no common port could be found.
std::vector<std::unique_ptr<FtDevice>> makeDevices(int count, int firstOctet, quint16 toolPort);

} // namespace ftdev
