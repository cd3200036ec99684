#pragma once

// kerno-sim started as a process of its own for the benchmarks that talk to its UDP devices, so that
// every CPU second the benchmark process spends is the tool's.

#include "common/Address.h"
#include "protocol/TParseManager.h"
#include "transfer/FTParseClasses.h"

#include <QByteArray>
#include <QtGlobal>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace kerno::bench {

inline double seconds(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline void registerFTMessagesOnce()
{
    static const bool done = [] {
        RegisterFTParseClasses(ParseManager());
        return true;
    }();
    Q_UNUSED(done);
}

inline std::string simProgram()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "kerno-sim";
    std::string self(path, size_t(n));
    return self.substr(0, self.rfind('/') + 1) + "kerno-sim";
}

// kerno-sim with a generated site whose devices answer file transfers on 127.0.x.y:port, results
// going back to the sender's address at that same port (as on a site, where tool and devices both use
// 25008).
struct SimProcess
{
    pid_t pid = -1;
    int toChild = -1;
    quint16 port = 0;
    quint32 first = 0;
    int count = 0;
    double cpu = 0; // the simulator's user + system seconds, known after stop()

    // extra: more options, such as the devices' faults ("--udp-drop", "0.01").
    bool start(int devices, const char *firstAddress, const std::vector<std::string> &extra = {})
    {
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
            return false;
        const std::string program = simProgram();
        const std::string deviceCount = std::to_string(devices + 1);
        std::vector<std::string> args{"kerno-sim", "--port", "0", "--bind", "127.0.0.1", "--no-login", "--devices",
                                      deviceCount, "--udp", "--udp-port", "0", "--udp-first-address", firstAddress};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::dup2(in[0], 0);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        toChild = in[1];
        if (pid < 0) {
            ::close(out[0]);
            return false;
        }
        // "udp N devices from A port P" once the devices are bound.
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            text.append(buffer, size_t(got));
            const size_t at = text.find("udp ");
            if (at == std::string::npos || text.find('\n', at) == std::string::npos)
                continue;
            char address[64] = {};
            unsigned udpPort = 0;
            if (std::sscanf(text.c_str() + at, "udp %d devices from %63s port %u", &count, address, &udpPort) == 3) {
                port = quint16(udpPort);
                first = parseIPv4(QString::fromLatin1(address)).value_or(0);
            }
            break;
        }
        ::close(out[0]); // the simulator's later lines are not read; it only writes a few
        return port != 0 && first != 0 && count >= devices;
    }

    QByteArray address(int index) const { return ipv4Text(first + quint32(index)).toLatin1(); }

    void stop()
    {
        if (pid <= 0)
            return;
        [[maybe_unused]] const ssize_t w = ::write(toChild, "quit\n", 5);
        ::close(toChild);
        rusage u{};
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (::wait4(pid, &status, WNOHANG, &u) == pid) {
                cpu = seconds(u);
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &u);
        cpu = seconds(u);
        pid = -1;
    }
    ~SimProcess() { stop(); }
};

} // namespace kerno::bench
