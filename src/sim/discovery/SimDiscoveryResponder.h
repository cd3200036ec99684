#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kerno::sim {

// What the proxy says about itself in a search reply. Every key is written unless listed in
// omitKeys; numbers go out as JSON numbers, or as numeric strings with numbersAsText.
struct SimProxyAnswer
{
    QString version = QStringLiteral("V1.0.0");
    QByteArray linked = "0";
    int priority = 0;
    QByteArray name = "Proxy";
    QByteArray ipAddr = "127.0.0.2";
    QByteArray deviceType = "GL";
    QByteArray deviceAddr = "0001000051";
    QString name2;
    QByteArray mfgSn = "SN0000000001";
    int cacheNbr = 0;
    QString cacheTime;
    QByteArray linkedIp;
    bool numbersAsText = false;
    QStringList omitKeys;
    // Sent as the body instead of the JSON object (malformed and partial replies).
    std::optional<QByteArray> rawBody;
    // Sent as the whole datagram instead of a reply (short or foreign datagrams).
    std::optional<QByteArray> rawDatagram;
    // Written into the reply header instead of the request's identifier.
    std::optional<quint32> replyId;
    // A proxy with another serial stays silent on a filtered search; false answers anyway.
    bool honourSerialFilter = true;
    // Answers sent per request.
    int repliesPerRequest = 1;
};

// The device's identity record (the 234-byte body of an identity reply).
struct SimIdentity
{
    QByteArray mfgSn = "SN0000000001";
    QByteArray bdRmMsNbr = "0001000051";
    QByteArray localNbr;
    QByteArray globalNbr;
    QByteArray ipType = "STATIC";
    QByteArray ipAddr = "127.0.0.2";
    QByteArray ipMask = "255.0.0.0";
    QByteArray ipGateway = "127.0.0.1";
    quint32 typeCode = 4;
    QString name = QStringLiteral("Proxy");
    QString name2;
    quint32 virtualDevice = 0;
    QString remark;
    quint32 ipNodeId = 0;
    quint32 dtAddr = 0;
    QByteArray localSip;
    QByteArray monCode;
    // Text fields padded with blanks instead of zero bytes.
    bool padWithBlanks = false;
    // Cut the record to this many bytes (a device that sends a short record).
    std::optional<int> truncateTo;
};

struct SimDiscoveryConfig
{
    QByteArray group = "236.6.6.1";
    quint16 port = 25007;
    // The interface the group is joined on. Never the any-address: on a shared host the kernel
    // would pick the outside interface.
    QByteArray joinInterface = "127.0.0.1";
    // The proxy's own address: answers go out of it and identity requests come to it. A distinct
    // loopback address keeps it apart from the tool's socket on the same port.
    QByteArray deviceAddress = "127.0.0.2";
    // The address written into reply headers; empty: deviceAddress.
    QByteArray headerAddress;
    SimProxyAnswer answer;
    SimIdentity identity;
};

// One request as the responder received it.
struct SimDiscoveryRequest
{
    QByteArray code; // two bytes
    quint32 id = 0;
    QByteArray address; // header bytes 12-15 as dotted text
    QByteArray body;
    QByteArray source; // sender address
};

// A proxy's discovery side: joins the group, answers searches (A0 27 -> A0 28) and identity
// requests (A0 20 -> A0 21), sending each answer to the address the request names, at the
// discovery port. Runs its own thread (poll on its sockets and a wake-up); the configuration may be
// changed while it runs.
class SimDiscoveryResponder
{
public:
    explicit SimDiscoveryResponder(SimDiscoveryConfig config = {});
    ~SimDiscoveryResponder();
    SimDiscoveryResponder(const SimDiscoveryResponder &) = delete;
    SimDiscoveryResponder &operator=(const SimDiscoveryResponder &) = delete;

    Result<void> start();
    void stop();
    bool running() const { return m_thread.joinable(); }

    void setAnswer(const SimProxyAnswer &answer);
    void setIdentity(const SimIdentity &identity);

    std::vector<SimDiscoveryRequest> requests() const;
    int repliesSent() const { return m_repliesSent.load(); }
    // Search requests dealt with, counted once their answers (if any) are sent.
    int searchesHandled() const { return m_searchesHandled.load(); }

    // The encodings, exposed for tests of the responder itself.
    static QByteArray encodeHeader(const char code[2], quint32 id, const QByteArray &address);
    static QByteArray encodeAnswerBody(const SimProxyAnswer &answer);
    static QByteArray encodeIdentity(const SimIdentity &identity);

private:
    void run();
    void handle(const QByteArray &datagram, const QByteArray &source);
    void reply(const QByteArray &datagram, const QByteArray &toAddress);

    mutable std::mutex m_lock; // guards m_config and m_requests
    SimDiscoveryConfig m_config;
    std::vector<SimDiscoveryRequest> m_requests;
    int m_groupFd = -1;
    int m_unicastFd = -1;
    int m_wakeFd = -1;
    std::atomic<int> m_repliesSent{0};
    std::atomic<int> m_searchesHandled{0};
    std::thread m_thread;
};

} // namespace kerno::sim
