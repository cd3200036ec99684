#pragma once

#include "proxy/TMulticastThread.h"
#include "proxy/TProxySearchQueue.h"
#include "sim/discovery/SimDiscoveryResponder.h"

#include <QtGlobal>

#include <memory>

namespace kerno::test {

// A UDP port that is free on 127.0.0.1 now; every test takes its own so that tests running in
// parallel never hear each other's searches.
quint16 freeUdpPort();

// A tool-side search on loopback against responders on 127.0.0.2, 127.0.0.3, ... of the same port.
struct DiscoveryFixture
{
    DiscoveryFixture();

    sim::SimDiscoveryConfig responderConfig(int index) const;
    // Starts a responder; null (and a test failure message) when it cannot join the group.
    sim::SimDiscoveryResponder *addResponder(const sim::SimProxyAnswer &answer, int index = 0);

    // Waits until every datagram the responder has sent so far is handled by the thread: an
    // identity reply travels the same socket pair behind them.
    bool drain(int responderIndex = 0);
    // Waits until the responder has dealt with this many searches in all, then drains. Searches
    // and identity requests reach the responder on different sockets, so without the wait an
    // identity reply could overtake search replies.
    bool settle(int responderIndex, int searches);

    quint16 port;
    TMulticastOptions options;
    TProxySearchQueue queue;
    std::vector<std::unique_ptr<sim::SimDiscoveryResponder>> responders;
    std::unique_ptr<TMulticastThread> thread;
};

} // namespace kerno::test
