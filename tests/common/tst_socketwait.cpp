// The workers' wait, both kinds (native, portable) and both registrations: a ready socket ends it, a
// wake-up from another thread ends it, the time limit ends it, and a socket that left the set (or was
// forgotten and its number reused) behaves as the set says.
#include "common/SocketWait.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace kerno;

Q_DECLARE_METATYPE(SocketWait::Kind)
Q_DECLARE_METATYPE(SocketWait::Registration)

namespace {

// A connected pair of datagram sockets on loopback: what one sends, the other reads.
struct Pair
{
    int a = -1;
    int b = -1;

    Pair()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) == 0) {
            a = fds[0];
            b = fds[1];
        }
    }
    ~Pair()
    {
        if (a >= 0)
            ::close(a);
        if (b >= 0)
            ::close(b);
    }
    void send() const { [[maybe_unused]] const auto n = ::send(a, "x", 1, 0); }
    void read() const
    {
        char c;
        [[maybe_unused]] const auto n = ::recv(b, &c, 1, MSG_DONTWAIT);
    }
};

} // namespace

class TstSocketWait : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<SocketWait::Kind>("kind");
        QTest::addColumn<SocketWait::Registration>("registration");
        QTest::newRow("native") << SocketWait::Kind::Native << SocketWait::Registration::PerWait;
        QTest::newRow("native, kept registered") << SocketWait::Kind::Native << SocketWait::Registration::KeepRegistered;
        QTest::newRow("portable") << SocketWait::Kind::Portable << SocketWait::Registration::PerWait;
        QTest::newRow("portable, kept registered") << SocketWait::Kind::Portable << SocketWait::Registration::KeepRegistered;
    }

    void kinds()
    {
        QFETCH(SocketWait::Kind, kind);
        QFETCH(SocketWait::Registration, registration);
        SocketWait wait(kind, registration);
        QVERIFY(wait.isValid());
        Pair pair;
        SocketWait::Item item{pair.b, SocketWait::Readable, 0};

        // Nothing ready: the limit ends the wait.
        QCOMPARE(wait.wait(std::span(&item, 1), 20), 0);
        QVERIFY(!wait.woken());
        QCOMPARE(item.revents, short(0));

        // A datagram: the item is ready, and stays so until read (level, not edge).
        pair.send();
        QCOMPARE(wait.wait(std::span(&item, 1), 5000), 1);
        QVERIFY(item.revents & SocketWait::Readable);
        QCOMPARE(wait.wait(std::span(&item, 1), 0), 1);
        pair.read();
        QCOMPARE(wait.wait(std::span(&item, 1), 0), 0);

        // A wake-up from another thread ends a wait without a limit.
        std::thread waker([&wait] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            wait.wake();
        });
        QCOMPARE(wait.wait(std::span(&item, 1), -1), 0);
        QVERIFY(wait.woken());
        waker.join();
        QCOMPARE(wait.wait(std::span(&item, 1), 0), 0);
        QVERIFY(!wait.woken());

        // Wake-ups before the wait are kept for it, several as one; drain() forgets them.
        wait.wake();
        wait.wake();
        QCOMPARE(wait.wait(std::span(&item, 1), 5000), 0);
        QVERIFY(wait.woken());
        QCOMPARE(wait.wait(std::span(&item, 1), 0), 0);
        QVERIFY(!wait.woken());
        wait.wake();
        wait.drain();
        QCOMPARE(wait.wait(std::span(&item, 1), 0), 0);
        QVERIFY(!wait.woken());

        // A socket no longer among the items is not waited for, ready or not.
        pair.send();
        QCOMPARE(wait.wait({}, 20), 0);
        QCOMPARE(wait.wait(std::span(&item, 1), 0), 1);
        pair.read();

        // Writable, when asked for.
        SocketWait::Item out{pair.a, SocketWait::Writable, 0};
        QCOMPARE(wait.wait(std::span(&out, 1), 5000), 1);
        QVERIFY(out.revents & SocketWait::Writable);
    }

    // A socket closed after forget() and a new one given the same number: the new one is watched.
    void forgetThenReuse_data() { kinds_data(); }

    void forgetThenReuse()
    {
        QFETCH(SocketWait::Kind, kind);
        QFETCH(SocketWait::Registration, registration);
        SocketWait wait(kind, registration);
        auto first = std::make_unique<Pair>();
        SocketWait::Item item{first->b, SocketWait::Readable, 0};
        QCOMPARE(wait.wait(std::span(&item, 1), 0), 0);
        const int number = first->b;
        wait.forget(number);
        first.reset();
        Pair second; // the lowest free numbers again, in the same order
        if (second.b != number)
            QSKIP("the system gave the new socket another number");
        SocketWait::Item reused{second.b, SocketWait::Readable, 0};
        second.send();
        QCOMPARE(wait.wait(std::span(&reused, 1), 5000), 1);
    }

    // The environment switch that CI uses to run the suites on the portable kind.
    void defaultKindFollowsEnvironment()
    {
        const bool portable = qEnvironmentVariableIsSet("KERNO_PORTABLE_WAIT")
            && qgetenv("KERNO_PORTABLE_WAIT") != "0" && !qgetenv("KERNO_PORTABLE_WAIT").isEmpty();
#ifdef __linux__
        QCOMPARE(SocketWait::defaultKind() == SocketWait::Kind::Portable, portable);
#else
        QCOMPARE(SocketWait::defaultKind(), SocketWait::Kind::Portable);
#endif
        QCOMPARE(SocketWait().kind(), SocketWait::defaultKind());
    }
};

QTEST_GUILESS_MAIN(TstSocketWait)
#include "tst_socketwait.moc"
