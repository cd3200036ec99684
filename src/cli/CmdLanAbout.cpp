/*
 * Implements the "about" and "netstate" device commands, each resolving a DEVICE argument through
 * a fresh LanSession, asking the proxy for one record and printing it as an ordered JSON object or
 * as aligned text lines. Both runners share one path: openAndResolve either yields the device or
 * sets the exit code to return, then a proxy request fills the device's about or network-state
 * data, and only after that is anything printed. deviceCommand builds the command description both
 * commands register, with exactly one positional and a connection required.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdDeviceTools.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

using json = nlohmann::ordered_json;

// Turns raw device bytes into a JSON value by going through the text conversion first, so every
// byte field in the output is encoded the same way.
json bytes(const QByteArray &aValue)
{
    return jsonText(toText(aValue));
}

// Text output shows "-" for an empty field so that columns never collapse; a value such as "0" is
// shown as it stands.
QString orDash(const QString &aText)
{
    return aText.isEmpty() ? QStringLiteral("-") : aText;
}

// Returns ExitDone on success, ExitFailed when the about request fails, or whatever code
// openAndResolve set when the device cannot be opened or found.
int runAbout(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    // When this returns no device, code already holds the failure exit code and the message has
    // been reported, so the runner only passes it on.
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // The call can report success and still leave About() empty; both are checked because the
    // dereference below needs the record.
    if (!session.proxy().LoadDeviceAbout(*device) || !device->About()) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not answer the about request.")
                                             .arg(LanSession::describe(*device)));
    }
    const TDeviceAbout &about = *device->About();
    // Key order here is the JSON key order, because ordered_json keeps insertion order, and it
    // must stay index-aligned with the captions array used for text output.
    const std::pair<const char *, QByteArray> rows[] = {
        {"number", device->BD_RM_MSStr()},  {"mfg_sn", device->MFG_SN()},
        {"ip", device->IP_Addr()},          {"serial_no", about.SerialNo()},
        {"device_type", about.DeviceType()}, {"model", about.DeviceModel()},
        {"sw_ver", about.SW_Ver()},          {"hw_ver", about.HW_Ver()},
        {"mac", about.HW_Address()},         {"mask", about.SubnetMask()},
        {"gateway", about.DefaultRouter()},  {"up_time", about.UpTime()},
        {"upgrade_time", about.UpgradeTime()}, {"upgrade_code", about.UpgradeCode()},
        {"area_code", about.AreaCode()},     {"transfer_state", about.TransferState()},
    };
    // In JSON mode every row is printed, empty or not; the "-" substitution happens only on the
    // text path.
    if (aContext.json()) {
        json object = json::object();
        for (const auto &[key, value] : rows)
            object[key] = bytes(value);
        aContext.printJson(object);
        return ExitDone;
    }
    // Sixteen captions for sixteen rows, matched by index: a row added or moved in one array must
    // be added or moved at the same index in the other.
    const char *const captions[] = {"Number", "Serial", "IP", "Serial no.", "Type code", "Model", "Software",
                                    "Hardware", "MAC", "Mask", "Gateway", "Up since", "Upgraded", "Upgrade code",
                                    "Area code", "Transfer"};
    QTextStream &out = aContext.out();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Row 0 holds the BD_RM_MSStr form for JSON, but text shows the BD_RM_MSDisp form instead,
        // so the two outputs can print the number differently.
        const QString value = i == 0 ? toText(device->BD_RM_MSDisp()) : toText(rows[i].second);
        // The width of -14 left-aligns the caption plus colon in 14 columns; for example "IP:"
        // gets 11 spaces, and after the extra space every value starts in column 16.
        out << QStringLiteral("%1 %2\n").arg(QString::fromLatin1(captions[i]) + QLatin1Char(':'), -14).arg(orDash(value));
    }
    return ExitDone;
}

// Same resolve-then-request flow as runAbout, but the data comes from one raw parameter read that
// the device object then splits into its wired and wireless parts.
int runNetState(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // One read of the state text carries both the wired and the wireless block.
    QByteArray state;
    // An empty parameter ID asks for the whole state text instead of a single parameter.
    if (!session.proxy().ReadParam(*device, QByteArray(), state)) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not report its network state.")
                                             .arg(LanSession::describe(*device)));
    }
    (void)device->ExtractLanState(state);
    (void)device->ExtractWanState(state);
    const TDeviceLanState &lan = *device->LanState();
    const TDeviceWanState &wan = *device->WanState();
    // JSON passes the values through unchanged, while the text path below puts "-" in place of
    // each empty field.
    if (aContext.json()) {
        json object = json::object();
        object["number"] = bytes(device->BD_RM_MSStr());
        object["mfg_sn"] = bytes(device->MFG_SN());
        object["lan"] = json{{"ip", bytes(lan.IPAddr())},           {"mask", bytes(lan.IPMask())},
                             {"gateway", bytes(lan.IPGateway())},     {"mac", bytes(lan.Mac())},
                             {"link", jsonText(lan.LinkState())},     {"act_type", jsonText(lan.ActType())}};
        object["wan"] = json{{"switch", jsonText(wan.Switch())},      {"connect", jsonText(wan.Connect())},
                             {"ssid", jsonText(wan.SSID())},          {"signal_level", jsonText(wan.SignalLevel())},
                             {"ip", bytes(wan.IPAddr())},             {"mask", bytes(wan.IPMask())},
                             {"gateway", bytes(wan.IPGateway())},     {"mac", bytes(wan.Mac())}};
        aContext.printJson(object);
        return ExitDone;
    }
    QTextStream &out = aContext.out();
    out << QStringLiteral("Device:   %1\n").arg(LanSession::describe(*device));
    out << QStringLiteral("LAN:      %1, %2\n").arg(orDash(lan.LinkState()), orDash(lan.ActType()));
    out << QStringLiteral("  IP %1  mask %2  gateway %3  MAC %4\n")
               .arg(orDash(toText(lan.IPAddr())), orDash(toText(lan.IPMask())), orDash(toText(lan.IPGateway())),
                    orDash(toText(lan.Mac())));
    out << QStringLiteral("Wireless: switch %1, %2, SSID %3, signal %4\n")
               .arg(orDash(wan.Switch()), orDash(wan.Connect()), orDash(wan.SSID()), orDash(wan.SignalLevel()));
    out << QStringLiteral("  IP %1  mask %2  gateway %3  MAC %4\n")
               .arg(orDash(toText(wan.IPAddr())), orDash(toText(wan.IPMask())), orDash(toText(wan.IPGateway())),
                    orDash(toText(wan.Mac())));
    return ExitDone;
}

// Every command built here takes exactly one DEVICE positional and needs a connection, so runners
// may call positional.at(0) without a size check.
CliCommand deviceCommand(const QString &aName, const QString &aSummary, const QString &aHelp,
                         int (*aRun)(CliContext &, const ParsedArgs &))
{
    CliCommand command;
    command.path = {aName};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = aSummary;
    command.help = aHelp;
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = aRun;
    return command;
}

} // namespace

CliCommand lanAboutCommand()
{
    return deviceCommand(
        QStringLiteral("about"), QStringLiteral("Show what a device tells about itself."),
        QStringLiteral("DEVICE is a ten-digit device number, a serial number or an IP address. Prints the device's\n"
                       "about record: versions, hardware address, up time, upgrade state. With --json the keys are\n"
                       "\"number\", \"mfg_sn\", \"ip\", \"serial_no\", \"device_type\", \"model\", \"sw_ver\", \"hw_ver\",\n"
                       "\"mac\", \"mask\", \"gateway\", \"up_time\", \"upgrade_time\", \"upgrade_code\", \"area_code\",\n"
                       "\"transfer_state\".\n"
                       "Exit codes: 0 done; 1 no such device or no answer; 2 usage; 3 no connection, login or bind."),
        &runAbout);
}

CliCommand lanNetStateCommand()
{
    return deviceCommand(
        QStringLiteral("netstate"), QStringLiteral("Show a device's wired and wireless network state."),
        QStringLiteral("DEVICE is a ten-digit device number, a serial number or an IP address. With --json an\n"
                       "object with \"number\", \"mfg_sn\", \"lan\" (ip, mask, gateway, mac, link, act_type) and \"wan\"\n"
                       "(switch, connect, ssid, signal_level, ip, mask, gateway, mac); \"-\" marks what the device\n"
                       "did not report.\n"
                       "Exit codes: 0 done; 1 no such device or no answer; 2 usage; 3 no connection, login or bind."),
        &runNetState);
}

} // namespace kerno::cli
