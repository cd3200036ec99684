#pragma once

#include <QtGlobal>

#include <memory>
#include <span>
#include <vector>

namespace kerno {

// Where a thread that serves sockets sleeps: until one of its sockets is ready, another thread wakes
// it, or a time limit passes. Every worker of the core (the TCP transfer, the UDP receiving thread,
// discovery, the firmware server) waits through one of these, so that a port to another system
// changes the socket calls here and nowhere else.
//
// Two kinds with one behaviour:
//  - Native (Linux): the wake-up is an eventfd. A waiter made with KeepRegistered keeps its sockets in
//    an epoll set between waits, so a worker that waits on the same socket cycle after cycle pays
//    nothing per wait for it; otherwise poll().
//  - Portable: poll() with one end of a socket pair as the wake-up; what a port starts from.
// The environment variable KERNO_PORTABLE_WAIT=1 makes the portable kind the default on Linux too, so
// that the test suites run through it as well.
//
// wake() may be called from any thread at any time; everything else belongs to the one thread that
// waits. Wake-ups do not add up: any number of them before a wait end that one wait.
class SocketWait
{
public:
    enum class Kind { Native, Portable };
    enum class Registration { PerWait, KeepRegistered };

    // What a socket is waited for and what it was found to be (the values of poll()).
    static constexpr short Readable = 0x001;
    static constexpr short Writable = 0x004;
    static constexpr short Error = 0x008;
    static constexpr short HangUp = 0x010;
    static constexpr short Invalid = 0x020;

    struct Item
    {
        int fd = -1;
        short events = 0;
        short revents = 0;
    };

    // Portable when KERNO_PORTABLE_WAIT=1 or when the system has no native kind.
    static Kind defaultKind();

    explicit SocketWait(Kind kind = defaultKind(), Registration registration = Registration::PerWait);
    ~SocketWait();
    SocketWait(const SocketWait &) = delete;
    SocketWait &operator=(const SocketWait &) = delete;

    // False when the wake-up could not be made; wait() then only waits for the sockets and the limit.
    bool isValid() const { return m_wakeRead >= 0; }
    Kind kind() const { return m_kind; }

    // Ends the current wait, or the next one if none runs. Any thread; never blocks.
    void wake();
    // Forgets wake-ups that came before (a worker that starts again).
    void drain();

    // Waits until an item is ready, a wake-up came or timeoutMs passed (negative: no limit; 0: only
    // looks). Sets every item's revents. Returns the number of items ready, 0 after a wake-up or the
    // time limit, -1 when the wait failed (errno tells why; EINTR is not returned). Items with fd < 0
    // or no events are skipped.
    int wait(std::span<Item> items, int timeoutMs);
    // Whether the last wait ended because of a wake-up (which it consumed).
    bool woken() const { return m_woken; }

    // KeepRegistered: the socket leaves the wait set. Must be called before the socket is closed, or a
    // new socket given the same number would never be reported.
    void forget(int fd);

private:
    int waitPoll(std::span<Item> items, int timeoutMs);
#ifdef __linux__
    int waitEpoll(std::span<Item> items, int timeoutMs);
#endif

    Kind m_kind;
    Registration m_registration;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    bool m_woken = false;
    int m_epollFd = -1;
    struct Registered
    {
        int fd;
        short events;
    };
    std::vector<Registered> m_registered; // KeepRegistered, native: what sits in the epoll set
    struct PollSet;
    std::unique_ptr<PollSet> m_pollSet;   // poll()'s array, kept between waits
};

} // namespace kerno
