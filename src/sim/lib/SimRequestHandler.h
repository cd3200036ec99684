#pragma once

#include "sim/lib/SimConfig.h"
#include "sim/lib/SimFrame.h"
#include "sim/lib/SimSite.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kerno::sim {

// Something a request sets going beyond its reply, carried out by the server.
struct SimEffect
{
    enum Kind { Reboot, IpChanged, ShellOutput };
    Kind kind = Reboot;
    QByteArray serial;
    QByteArray text;
};

struct SimReply
{
    std::vector<SimFrame> frames;     // in wire order
    bool stream = false;              // a stream the tool may cancel
    std::optional<bool> login;        // set by a login request: accepted or not
    std::vector<SimEffect> effects;
    QString note;                     // a line for the log when something was refused
};

// The fields of a progress report of a remote download or upgrade (inner code 04 03).
struct SimUpgradeReport
{
    QByteArray type = "FW";
    QByteArray state = "DOWNLOADING"; // "CHECK_OK", "INSTALLING", "INSTALL_OK", "WAITING_REBOOT", ...
    QByteArray rates = "0%";
    QByteArray serverIp;
    QByteArray resNbr;
    QByteArray code;
};

// Answers requests the way the devices of the site would. Works on the site in place; runs on the
// simulator's thread only. Both references are back references to objects owned by the server.
class SimRequestHandler
{
public:
    SimRequestHandler(SimSite &site, const SimConfig &config) : m_site(site), m_config(config) {}

    SimReply handle(const SimFrame &request, bool loggedIn);

    // Bodies of the relayed notifications (without the two-byte inner code).
    QByteArray tipBody(const SimDevice &d) const;
    QByteArray ipChangeBody(const SimDevice &d) const;
    QByteArray rebootReportBody(const SimDevice &d) const;
    QByteArray upgradeReportBody(const SimDevice &d, const SimUpgradeReport &r) const;
    QByteArray downloadRequestBody(const SimDevice &d, const QByteArray &resNbr) const;
    QByteArray shellReportBody(const SimDevice &d, const QByteArray &text) const;

    // The simulated shell: never runs anything on the host, only reads the device's model.
    static QByteArray runShell(const SimDevice &d, const QByteArray &commandLine);
    static QByteArray netStateText(const SimDevice &d);

private:
    SimSite &m_site;
    const SimConfig &m_config;
};

} // namespace kerno::sim
