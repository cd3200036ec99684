/*
 * Sets up a loopback discovery test: it picks a free UDP port, aims a TMulticastThread at it with
 * its results going into a queue, and starts simulated responders on that same port. drain sends
 * an identity request to one responder and blocks until the reply reaches its callback, so
 * anything that responder sent earlier has already been handled. settle first waits for the
 * responder's count of handled searches, then drains.
 */
#include "support_discovery.h"

#include "protocol/UdpDatagramSocket.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kerno::test {

quint16 freeUdpPort()
{
    // Port 0 lets the system pick a free port; the result is 0 when binding fails.
    UdpDatagramSocket probe;
    if (!probe.bind(0x7F000001, 0, false))
        return 0;
    return probe.localPort();
}

DiscoveryFixture::DiscoveryFixture() : port(freeUdpPort())
{
    // The options are filled in before the thread is built from them.
    options.port = port;
    options.interfaceAddress = "127.0.0.1";
    thread = std::make_unique<TMulticastThread>(options);
    thread->setMsgReceiver(&queue);
}

sim::SimDiscoveryConfig DiscoveryFixture::responderConfig(int index) const
{
    sim::SimDiscoveryConfig config;
    config.port = port;
    config.joinInterface = "127.0.0.1";
    config.deviceAddress = "127.0.0." + QByteArray::number(index + 2);
    return config;
}

sim::SimDiscoveryResponder *DiscoveryFixture::addResponder(const sim::SimProxyAnswer &answer, int index)
{
    sim::SimDiscoveryConfig config = responderConfig(index);
    config.answer = answer;
    auto responder = std::make_unique<sim::SimDiscoveryResponder>(config);
    const Result<void> started = responder->start();
    // On failure the responder is dropped rather than stored, so the responders vector keeps only
    // started ones and indexes may shift.
    if (!started) {
        qWarning("responder: %s", qPrintable(started.error()));
        return nullptr;
    }
    responders.push_back(std::move(responder));
    // The vector owns each responder through a unique_ptr, so this pointer stays valid when later
    // pushes reallocate the vector.
    return responders.back().get();
}

bool DiscoveryFixture::drain(int responderIndex)
{
    // Shared with the event, which the thread may still hold after this returns.
    struct Signal
    {
        std::mutex lock;
        std::condition_variable done;
        bool arrived = false;
    };
    auto signal = std::make_shared<Signal>();
    const bool sent = thread->ReadDevInfo("127.0.0." + QByteArray::number(responderIndex + 2), "127.0.0.1",
                                          [signal](std::unique_ptr<TDeviceInfo>) {
                                              std::lock_guard guard(signal->lock);
                                              signal->arrived = true;
                                              signal->done.notify_all();
                                          });
    std::unique_lock guard(signal->lock);
    // The wait is skipped when the request was not sent; otherwise it gives up after 3 s and
    // returns false.
    return sent && signal->done.wait_for(guard, std::chrono::seconds(3), [&] { return signal->arrived; });
}

bool DiscoveryFixture::settle(int responderIndex, int searches)
{
    sim::SimDiscoveryResponder *responder = responders.at(size_t(responderIndex)).get();
    QElapsedTimer timer;
    timer.start();
    // Polls every millisecond for up to 3 s, then returns false without draining.
    while (responder->searchesHandled() < searches) {
        if (timer.elapsed() > 3000)
            return false;
        QThread::msleep(1);
    }
    return drain(responderIndex);
}

} // namespace kerno::test
