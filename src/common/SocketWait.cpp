/*
 * Implements the waiter through two paths: a poll() array rebuilt on every call, and for the
 * native kind with KeepRegistered an epoll set brought in line with the items before each
 * epoll_wait. Both watch the wake-up descriptor too; when it fires, drain() empties it and m_woken
 * is set. If adding a socket to the epoll set fails, the set is closed and poll() serves every
 * later wait. The native kind uses one eventfd, the portable one a non-blocking socket pair.
 */
#include "common/SocketWait.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/epoll.h>
#include <sys/eventfd.h>
#endif

namespace kerno {

// Item flags go to poll() and epoll untouched, so these checks keep their bit values equal at
// compile time.
static_assert(SocketWait::Readable == POLLIN && SocketWait::Writable == POLLOUT && SocketWait::Error == POLLERR
                  && SocketWait::HangUp == POLLHUP && SocketWait::Invalid == POLLNVAL,
              "the flags are poll()'s");
#ifdef __linux__
static_assert(EPOLLIN == POLLIN && EPOLLOUT == POLLOUT && EPOLLERR == POLLERR && EPOLLHUP == POLLHUP,
              "epoll reports with poll()'s flags");
#endif

struct SocketWait::PollSet
{
    std::vector<pollfd> fds;
};

namespace {

// Non-blocking so that wake() and drain() never stall; close-on-exec keeps the wake-up ends out of
// child processes.
void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

SocketWait::Kind SocketWait::defaultKind()
{
#ifdef __linux__
    static const Kind kind = [] {
        const char *value = std::getenv("KERNO_PORTABLE_WAIT");
        // Read once per process: any non-empty value other than "0" selects the portable kind.
        return value && *value && std::strcmp(value, "0") != 0 ? Kind::Portable : Kind::Native;
    }();
    return kind;
#else
    return Kind::Portable;
#endif
}

SocketWait::SocketWait(Kind kind, Registration registration)
    : m_kind(kind), m_registration(registration), m_pollSet(std::make_unique<PollSet>())
{
#ifndef __linux__
    m_kind = Kind::Portable;
#endif
    if (m_kind == Kind::Portable) {
        // A socket pair rather than a pipe: where pipes cannot be polled (Windows), sockets can.
        int pair[2];
        // On failure both ends stay -1 and isValid() is false.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0) {
            setNonBlocking(pair[0]);
            setNonBlocking(pair[1]);
            m_wakeRead = pair[0];
            m_wakeWrite = pair[1];
        }
        return;
    }
#ifdef __linux__
    // One counter instead of a pipe: a single read clears any number of wake-ups.
    m_wakeRead = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Both names share one eventfd; the destructor closes it once.
    m_wakeWrite = m_wakeRead;
    if (m_registration == Registration::KeepRegistered && m_wakeRead >= 0) {
        m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_wakeRead;
        // When epoll cannot be set up, m_epollFd stays -1 and every wait takes the poll() path.
        if (m_epollFd >= 0 && ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeRead, &event) != 0) {
            ::close(m_epollFd);
            m_epollFd = -1;
        }
    }
#endif
}

SocketWait::~SocketWait()
{
    if (m_epollFd >= 0)
        ::close(m_epollFd);
    if (m_wakeWrite >= 0 && m_wakeWrite != m_wakeRead)
        ::close(m_wakeWrite);
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
}

void SocketWait::wake()
{
    if (m_wakeWrite < 0)
        return;
    // A full counter or socket buffer already holds a wake-up: the failed write loses nothing.
    if (m_kind == Kind::Native) {
        // An eventfd only accepts 8-byte writes, which add to its counter.
        const quint64 one = 1;
        [[maybe_unused]] const auto written = ::write(m_wakeWrite, &one, sizeof one);
    } else {
        const char one = 1;
        [[maybe_unused]] const auto sent = ::send(m_wakeWrite, &one, 1, MSG_NOSIGNAL);
    }
}

void SocketWait::drain()
{
    if (m_wakeRead < 0)
        return;
    char buffer[64];
    if (m_kind == Kind::Native) {
        // One 8-byte read resets the counter to zero, however many wake-ups it held.
        [[maybe_unused]] const auto got = ::read(m_wakeRead, buffer, sizeof(quint64));
        return;
    }
    // Reads until the non-blocking socket reports nothing left.
    while (::recv(m_wakeRead, buffer, sizeof buffer, 0) > 0) {
    }
}

void SocketWait::forget(int fd)
{
#ifdef __linux__
    // Only the epoll path fills m_registered, so elsewhere this finds nothing and returns.
    const auto it = std::find_if(m_registered.begin(), m_registered.end(), [fd](const Registered &r) { return r.fd == fd; });
    if (it == m_registered.end())
        return;
    if (m_epollFd >= 0)
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
    m_registered.erase(it);
#else
    Q_UNUSED(fd);
#endif
}

int SocketWait::wait(std::span<Item> items, int timeoutMs)
{
    m_woken = false;
    for (Item &item : items)
        item.revents = 0;
#ifdef __linux__
    if (m_epollFd >= 0) {
        const int ready = waitEpoll(items, timeoutMs);
        // -2 means a socket could not be added to the epoll set; -1 and counts pass through.
        if (ready != -2)
            return ready;
        // The set could not be kept up to date: poll() serves from now on.
        ::close(m_epollFd);
        m_epollFd = -1;
        m_registered.clear();
    }
#endif
    return waitPoll(items, timeoutMs);
}

int SocketWait::waitPoll(std::span<Item> items, int timeoutMs)
{
    std::vector<pollfd> &fds = m_pollSet->fds;
    fds.clear();
    if (m_wakeRead >= 0)
        fds.push_back(pollfd{m_wakeRead, POLLIN, 0});
    const std::size_t first = fds.size();
    for (const Item &item : items)
        fds.push_back(pollfd{item.events != 0 ? item.fd : -1, item.events, 0});
    int ready;
    do {
        ready = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return -1;
    if (first > 0 && (fds[0].revents & POLLIN)) {
        drain();
        m_woken = true;
        // The wake-up is not an item, so it leaves the count; a wake-up alone then returns 0.
        --ready;
    }
    if (ready <= 0)
        return 0;
    int count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].revents = fds[first + i].revents;
        count += items[i].revents != 0;
    }
    return count;
}

#ifdef __linux__
int SocketWait::waitEpoll(std::span<Item> items, int timeoutMs)
{
    // Brings the set in line with the items: what left goes out, what is new comes in.
    for (std::size_t i = m_registered.size(); i-- > 0;) {
        const Registered r = m_registered[i];
        // An item whose events changed counts as gone and is added again below with the new
        // events.
        const bool kept = std::any_of(items.begin(), items.end(), [&r](const Item &item) {
            return item.fd == r.fd && item.events == r.events;
        });
        if (!kept) {
            ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, r.fd, nullptr);
            m_registered.erase(m_registered.begin() + std::ptrdiff_t(i));
        }
    }
    for (const Item &item : items) {
        if (item.fd < 0 || item.events == 0)
            continue;
        const bool known = std::any_of(m_registered.begin(), m_registered.end(),
                                       [&item](const Registered &r) { return r.fd == item.fd; });
        if (known)
            continue;
        epoll_event event{};
        event.events = quint32(item.events);
        event.data.fd = item.fd;
        // For example a closed descriptor; the caller then gives up epoll for good.
        if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, item.fd, &event) != 0)
            return -2;
        m_registered.push_back({item.fd, item.events});
    }

    // Level-triggered, so events beyond these 16 are reported again by the next wait.
    epoll_event events[16];
    int ready;
    do {
        ready = ::epoll_wait(m_epollFd, events, int(std::size(events)), timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return -1;
    int count = 0;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == m_wakeRead) {
            drain();
            m_woken = true;
            continue;
        }
        // Every item with that fd gets the events, so duplicates are each counted.
        for (Item &item : items) {
            if (item.fd == events[i].data.fd) {
                item.revents = short(events[i].events & (POLLIN | POLLOUT | POLLERR | POLLHUP));
                count += item.revents != 0;
            }
        }
    }
    return count;
}
#endif

} // namespace kerno
