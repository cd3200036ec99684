#pragma once

#include "common/SocketWait.h"
#include "protocol/UdpDatagramSocket.h"
#include "proxy/TDeviceInfo.h"
#include "proxy/TProxySearchReceiver.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno {

// Where discovery talks. The defaults are those of the field; tests and single-interface use set
// them.
struct TMulticastOptions
{
    QByteArray group = "236.6.6.1";
    // The group port, the local port of every listening socket and the port of device requests.
    quint16 port = 25007;
    // Empty: listen and search on every address of GetLocalIPList() taken at creation. Otherwise
    // on this one address only (for example "127.0.0.1", where the search stays on the host).
    QByteArray interfaceAddress;
};

// Finds proxies on the local network by a multicast search and asks single devices for their
// identity record. One listening socket per local address, bound to that address and the discovery
// port; searches go out of each of them to the group, replies come back to them.
//
// Threads: the owner (the user-interface thread) calls Open, StartProxySearch, ReadDevInfo and
// Close. The discovery thread sleeps in a SocketWait on the listening sockets, so it uses no
// processor time while nothing arrives and Close wakes it at once. Proxy replies go to the receiver
// and identity records to the event, both called on the discovery thread.
class TMulticastThread
{
public:
    static constexpr int RecvBufferSize = 40960;
    static constexpr int SearchRepeats = 3;

    explicit TMulticastThread(TMulticastOptions options = {});
    ~TMulticastThread();
    TMulticastThread(const TMulticastThread &) = delete;
    TMulticastThread &operator=(const TMulticastThread &) = delete;

    // The receiver of proxy replies (a back reference, not owned; it must outlive the open
    // thread). Without one, replies are dropped.
    void setMsgReceiver(TProxySearchReceiver *receiver) { FMsgReceiver = receiver; }

    // Creates the sockets and starts the thread. An address whose port cannot be bound is left
    // out (with none left, searches send nothing). False only when the send sockets or the
    // thread's wake-up cannot be created; nothing is then open. Calling it when open does nothing.
    bool Open();
    // Stops the thread and closes every socket. Must not be called from the discovery thread
    // (a receiver calling it there is refused).
    void Close();

    // Starts a new search, superseding the previous one: replies to older searches are ignored
    // from now on. An empty MFG_SN means no serial filter.
    void StartProxySearch(const QByteArray &MFG_SN = {});
    // A search ends by itself when no more replies come.
    void StopProxySearch() {}

    // Sends an identity request to the device at IP; its reply goes to Event on the discovery
    // thread. FromIP is the address the device answers to. False when the request could not be
    // sent.
    bool ReadDevInfo(const QByteArray &IP, const QByteArray &FromIP, TReadDevInfoEvent Event);

    bool Opened() const { return FOpened; }
    bool Running() const { return FRunning.load(); }
    const QStringList &SelfIPList() const { return FSelfIPList; }
    // The addresses that have a listening socket, in list order.
    QStringList listeningAddresses() const;
    quint32 ProxySearchID() const;
    quint32 DevInfoReadID() const;

    // The search request datagram (code A0 27) as it goes on the wire.
    static QByteArray buildSearchRequest(quint32 searchID, const QByteArray &fromIP, const QByteArray &MFG_SN);

private:
    struct TListenSocket
    {
        QByteArray address;
        UdpDatagramSocket socket;
    };

    void run();
    void handleDatagram(const QByteArray &datagram, const QByteArray &fromIP);
    void handleSearchReply(const QByteArray &datagram, const QByteArray &fromIP);
    void handleIdentityReply(const QByteArray &datagram, const QByteArray &fromIP);
    bool sendLogged(UdpDatagramSocket &socket, const QByteArray &datagram, const QByteArray &toIP);
    void closeSockets();

    TMulticastOptions m_options;
    std::atomic<bool> FRunning{false};
    std::atomic<TProxySearchReceiver *> FMsgReceiver{nullptr};
    // Unbound; identity requests go out of it.
    UdpDatagramSocket FSendSock2;
    std::vector<TListenSocket> FLisnSockList;
    QStringList FSelfIPList;
    bool FOpened = false;
    std::unique_ptr<SocketWait> m_wait; // while open
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;

    // The filter lock: the search identifier and serial filter change together under it and a
    // reply is tested against them under it, so the thread sees either the old pair or the new.
    // It also guards the identity event and the request counter.
    mutable std::mutex m_filterLock;
    quint32 FCmdID = 0;
    quint32 FProxySearchID = 0;
    quint32 FDevInfoReadID = 0;
    QByteArray FMFG_SN;
    TReadDevInfoEvent FDevInfoReadEvent;
};

} // namespace kerno
