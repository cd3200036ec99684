/*
 * Turns one decoded request frame into a SimReply: the frames to send, whether the link is now
 * logged in, effects for the server to carry out afterwards, and a log note. Bodies are parsed as
 * JSON without throwing, and the target device is found by serial, or by number and address.
 * Answers either come as one frame or as a stream of numbered frames closed by a response ID of 0.
 * Many requests change the site in place: parameters, numbers, addresses, rings, backups and file
 * trees.
 */
#include "sim/lib/SimRequestHandler.h"

#include <QHostAddress>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kerno::sim {

namespace {

using J = nlohmann::ordered_json;

std::string s(const QByteArray &b) { return b.toStdString(); }
std::string s(const QString &t) { return t.toStdString(); }

// Compact output; invalid UTF-8 in a value is replaced instead of making dump throw.
QByteArray dump(const J &j)
{
    return QByteArray::fromStdString(j.dump(-1, ' ', false, J::error_handler_t::replace));
}

J parseBody(const QByteArray &body)
{
    // Empty or blank bodies give a null value; bad JSON gives a discarded value rather than an
    // exception. Neither is an object or array, so firstObject yields null for both.
    const QByteArray t = body.trimmed();
    if (t.isEmpty())
        return J();
    return J::parse(t.constBegin(), t.constEnd(), nullptr, false);
}

// Wrapped bodies are an array of one object; plain ones the object itself.
const J *firstObject(const J &j)
{
    if (j.is_object())
        return &j;
    if (j.is_array() && !j.empty() && j.front().is_object())
        return &j.front();
    return nullptr;
}

// Strings and numbers both occur for the same key; read either as text.
QByteArray get(const J *o, const char *key)
{
    // A missing key, a null object and any other value type all give empty text, so callers treat
    // empty as absent.
    if (!o || !o->is_object())
        return {};
    const auto it = o->find(key);
    if (it == o->end())
        return {};
    if (it->is_string())
        return QByteArray::fromStdString(it->get<std::string>());
    // Integers become decimal text, so 12 reads as "12"; other numbers use QByteArray's default
    // double formatting.
    if (it->is_number_integer())
        return QByteArray::number(qlonglong(it->get<long long>()));
    if (it->is_number())
        return QByteArray::number(it->get<double>());
    return {};
}

SimFrame replyFrame(const SimFrame &req, quint16 rspId, QByteArray body)
{
    SimFrame f;
    // The answer's code is the request's plus 0x80, wrapping in eight bits, with the same sub-code
    // and command ID.
    f.code = quint8(req.code + 0x80);
    f.sub = req.sub;
    f.cmdId = req.cmdId;
    f.rspId = rspId;
    f.body = std::move(body);
    return f;
}

SimReply single(const SimFrame &req, const J &body)
{
    SimReply r;
    r.frames.push_back(replyFrame(req, 0, dump(body)));
    return r;
}

bool sameAddress(const QByteArray &a, const QByteArray &b)
{
    if (a == b)
        return true;
    // The tool may send an address it normalised differently (leading zeros).
    const auto parse = [](const QByteArray &t) {
        QList<QByteArray> parts = t.trimmed().split('.');
        quint32 v = 0;
        if (parts.size() != 4)
            return std::optional<quint32>();
        for (const QByteArray &p : parts) {
            bool ok = false;
            const uint n = p.toUInt(&ok);
            if (!ok || n > 255)
                return std::optional<quint32>();
            v = (v << 8) | n;
        }
        return std::optional<quint32>(v);
    };
    const auto x = parse(a);
    const auto y = parse(b);
    return x && y && *x == *y;
}

bool validIPv4(const QByteArray &t)
{
    QHostAddress a;
    // Accepts only an IPv4 address and rejects 255.255.255.255.
    return a.setAddress(QString::fromLatin1(t.trimmed())) && a.protocol() == QAbstractSocket::IPv4Protocol
           && a != QHostAddress(QHostAddress::Broadcast);
}

bool tenDigits(const QByteArray &n)
{
    // Exactly ten ASCII digits; signs, spaces or other lengths fail.
    return n.size() == 10 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
}

J scanJson(const SimDevice &d)
{
    J j = J::object();
    j["MFG_SN"] = s(d.serial);
    j["BD_RM_MS"] = s(d.number);
    j["Local"] = s(d.localNbr);
    j["Global"] = s(d.globalNbr);
    j["IP_STATIC"] = s(d.ipType);
    j["IP_ADDR"] = s(d.ip);
    j["IP_MASK"] = s(d.mask);
    j["IP_GATEWAY"] = s(d.gateway);
    j["name1"] = s(d.name1);
    j["name2_utf8"] = s(d.name2);
    j["bootTime"] = s(d.bootTimeText());
    j["deviceType"] = s(d.typeCode);
    j["Ver_Devicetype"] = s(d.model);
    return j;
}

// The same fields as scanJson without bootTime and Ver_Devicetype; callers that want the boot time
// add it.
J infoJson(const SimDevice &d)
{
    J j = J::object();
    j["MFG_SN"] = s(d.serial);
    j["BD_RM_MS"] = s(d.number);
    j["Local"] = s(d.localNbr);
    j["Global"] = s(d.globalNbr);
    j["IP_STATIC"] = s(d.ipType);
    j["IP_ADDR"] = s(d.ip);
    j["IP_MASK"] = s(d.mask);
    j["IP_GATEWAY"] = s(d.gateway);
    j["name1"] = s(d.name1);
    j["name2_utf8"] = s(d.name2);
    j["deviceType"] = s(d.typeCode);
    return j;
}

J fileInfoJson(const QString &name, const SimFileEntry &e)
{
    // Four strings in listing order: permissions, size as decimal text (4096 for directories),
    // date and name.
    return J::array({s(e.reportedPermissions()), std::to_string(e.reportedSize()), s(e.date), s(name)});
}

} // namespace

QByteArray SimRequestHandler::netStateText(const SimDevice &d)
{
    // Only the address fields come from the device; link, wireless and signal values are fixed.
    J j = J::object();
    j["Link State"] = "Up";
    j["Act Type"] = s(d.ipType);
    j["MAC"] = s(d.mac);
    j["IP"] = s(d.ip);
    j["MASK"] = s(d.mask);
    j["GATEWAY"] = s(d.gateway);
    j["Switch"] = "Off";
    j["Connect"] = "Disconnected";
    j["SSID"] = "";
    j["Signal Level"] = "0";
    return dump(j);
}

QByteArray SimRequestHandler::runShell(const SimDevice &d, const QByteArray &commandLine)
{
    // Whitespace is collapsed first, so only the first word and the first argument count.
    const QList<QByteArray> words = commandLine.simplified().split(' ');
    const QByteArray cmd = words.value(0);
    const QByteArray arg = words.value(1);
    if (cmd.isEmpty())
        return {};
    if (cmd == "pwd")
        return "/\n";
    // After simplifying, the text past "echo " is echoed, so "echo   hi  there" gives "hi there";
    // a bare "echo" gives an empty line.
    if (cmd == "echo")
        return commandLine.simplified().mid(5) + "\n";
    if (cmd == "uptime")
        return "up since " + d.bootTimeText() + "\n";
    if (cmd == "hostname")
        return d.name1 + "\n";
    if (cmd == "ls") {
        // No argument lists the root. A file argument prints its own base name, and directory
        // children get a trailing slash.
        const QString path = arg.isEmpty() ? QStringLiteral("/") : QString::fromUtf8(arg);
        const SimFileEntry *e = d.files.find(path);
        if (!e)
            return "ls: " + arg + ": No such file or directory\n";
        if (!e->isDir)
            return SimFileTree::baseName(path).toUtf8() + "\n";
        QByteArray out;
        for (const auto &[name, entry] : d.files.children(path))
            out += name.toUtf8() + (entry->isDir ? "/" : "") + "\n";
        return out;
    }
    if (cmd == "cat") {
        const SimFileEntry *e = d.files.find(QString::fromUtf8(arg));
        if (!e || e->isDir)
            return "cat: " + arg + ": No such file\n";
        // A file's content is returned as stored, without an added newline.
        return e->content;
    }
    return "sh: " + cmd + ": not found\n";
}

QByteArray SimRequestHandler::tipBody(const SimDevice &d) const
{
    J j = J::object();
    j["MFG_SN"] = s(d.serial);
    j["DeviceNbr"] = s(d.number);
    j["IP_Addr"] = s(d.ip);
    j["Local"] = s(d.localNbr);
    j["Global"] = s(d.globalNbr);
    j["name1"] = s(d.name1);
    j["name2_utf8"] = s(d.name2);
    return dump(j);
}

QByteArray SimRequestHandler::ipChangeBody(const SimDevice &d) const
{
    J j = J::object();
    j["MFG_SN"] = s(d.serial);
    j["IP_ASSIGNED"] = s(d.ipType);
    j["IP_ADDR"] = s(d.ip);
    j["IP_MASK"] = s(d.mask);
    j["IP_GATEWAY"] = s(d.gateway);
    return dump(j);
}

QByteArray SimRequestHandler::rebootReportBody(const SimDevice &d) const
{
    J j = J::object();
    j["MFG_SN"] = s(d.serial);
    j["BD_RM_MS"] = s(d.number);
    j["Local"] = s(d.localNbr);
    j["Global"] = s(d.globalNbr);
    j["IP_STATIC"] = s(d.ipType);
    j["IP_ADDR"] = s(d.ip);
    j["IP_MASK"] = s(d.mask);
    j["IP_GATEWAY"] = s(d.gateway);
    j["deviceType"] = s(d.typeCode);
    j["name1"] = s(d.name1);
    j["name2_utf8"] = s(d.name2);
    j["bootTime"] = s(d.bootTimeText());
    // The version details sit in a nested object; Code size stays a number here.
    j["FwVersion"] = {{"Device type", s(d.model)}, {"Code info", s(d.codeInfo)}, {"Code size", d.codeSize},
                      {"App Code", s(d.appCode)}, {"App Ver", s(d.appVer)}};
    return dump(j);
}

QByteArray SimRequestHandler::upgradeReportBody(const SimDevice &d, const SimUpgradeReport &r) const
{
    J j = J::object();
    j["TYPE"] = s(r.type);
    j["STATE"] = s(r.state);
    j["RATES"] = s(r.rates);
    j["IP"] = s(r.serverIp);
    j["RES_NBR"] = s(r.resNbr);
    j["CODE"] = s(r.code);
    j["MFG_SN"] = s(d.serial);
    j["DeviceNbr"] = s(d.number);
    j["Local"] = s(d.localNbr);
    j["Global"] = s(d.globalNbr);
    j["IP_STATIC"] = s(d.ipType);
    j["IP_Addr"] = s(d.ip);
    j["IP_MASK"] = s(d.mask);
    j["IP_GATEWAY"] = s(d.gateway);
    j["deviceType"] = s(d.typeCode);
    j["name1"] = s(d.name1);
    j["name2_utf8"] = s(d.name2);
    j["bootTime"] = s(d.bootTimeText());
    return dump(j);
}

QByteArray SimRequestHandler::downloadRequestBody(const SimDevice &d, const QByteArray &resNbr) const
{
    J j = J::object();
    j["MFG_SN"] = s(d.serial);
    j["DeviceNbr"] = s(d.number);
    j["Local"] = s(d.localNbr);
    j["Global"] = s(d.globalNbr);
    j["IP_STATIC"] = s(d.ipType);
    j["IP_Addr"] = s(d.ip);
    j["IP_MASK"] = s(d.mask);
    j["IP_GATEWAY"] = s(d.gateway);
    j["deviceType"] = s(d.typeCode);
    j["name1"] = s(d.name1);
    j["name2_utf8"] = s(d.name2);
    j["bootTime"] = s(d.bootTimeText());
    j["res_nbr"] = s(resNbr);
    return dump(j);
}

QByteArray SimRequestHandler::shellReportBody(const SimDevice &d, const QByteArray &text) const
{
    J j = J::object();
    j["MFG_SN"] = s(d.serial);
    j["IP_Addr"] = s(d.ip);
    j["DeviceNbr"] = s(d.number);
    j["SHELL_REPORT"] = s(text);
    return dump(j);
}

SimReply SimRequestHandler::handle(const SimFrame &req, bool loggedIn)
{
    const J body = parseBody(req.body);
    const J *obj = firstObject(body);

    // Streams: data replies, then the end as the configured reading wants it.
    const auto stream = [&](const std::vector<QByteArray> &bodies) {
        SimReply r;
        r.stream = true;
        // With DataInFinalFrame the last data frame carries response ID 0 and no separate end
        // frame follows. Otherwise an empty ID-0 frame closes the stream. An empty list always
        // gets that end frame alone.
        const bool dataInLast = m_config.streamEnd == SimStreamEnd::DataInFinalFrame;
        for (size_t i = 0; i < bodies.size(); ++i) {
            const bool last = i + 1 == bodies.size();
            // Data frames are numbered 1 to 65535 and then wrap to 1. Three bodies give IDs 1, 2,
            // 0 with data in the final frame, or 1, 2, 3 and then an empty 0.
            const quint16 rsp = (dataInLast && last) ? 0 : quint16(i % 65535 + 1);
            r.frames.push_back(replyFrame(req, rsp, bodies[i]));
        }
        if (!dataInLast || bodies.empty())
            r.frames.push_back(replyFrame(req, 0, {}));
        return r;
    };

    // The device a request is meant for: by serial when it names one, else by number (and address).
    const auto target = [&](const J *o) -> SimDevice * {
        // A serial, when given, decides alone, even if it names no device.
        const QByteArray sn = get(o, "MFG_SN");
        if (!sn.isEmpty())
            return m_site.bySerial(sn);
        const QByteArray nbr = get(o, "DeviceNbr");
        const QByteArray ip = get(o, "IP_Addr");
        // Among devices with the number, the first whose address matches wins; without an address,
        // the first found. With no match on address, the first device with the number is still
        // used.
        const auto found = m_site.byNumber(nbr);
        for (SimDevice *d : found) {
            if (ip.isEmpty() || sameAddress(d->ip, ip))
                return d;
        }
        return found.empty() ? nullptr : found.front();
    };
    // No device gives "Fail", an offline one "Err02" and an online one "Succ"; the request
    // branches test this text.
    const auto status = [](const SimDevice *d) -> std::string {
        if (!d)
            return "Fail";
        return d->online ? "Succ" : "Err02";
    };

    // Answered with an empty frame before the login check, so it works on a link that has not
    // logged in.
    if (req.sub == 0x01) {
        SimReply r;
        r.frames.push_back(replyFrame(req, 0, {}));
        return r;
    }
    if (req.sub == 0x02) {
        // Credentials set on the site override the configured ones only when non-empty.
        const QByteArray account = m_site.account.isEmpty() ? m_config.account : m_site.account;
        const QByteArray password = m_site.password.isEmpty() ? m_config.password : m_site.password;
        const bool ok = obj && get(obj, "ACCOUNT") == account && get(obj, "PASSWORD") == password;
        SimReply r;
        r.login = ok;
        // The login answer is one byte: 0 when accepted, 1 when refused.
        r.frames.push_back(replyFrame(req, 0, QByteArray(1, ok ? '\x00' : '\x01')));
        if (!ok)
            r.note = QStringLiteral("login refused for account \"%1\"").arg(QString::fromUtf8(get(obj, "ACCOUNT")));
        return r;
    }
    // With login required, every other sub-code on a link that has not logged in gets only the
    // refusal.
    if (m_config.requireLogin && !loggedIn) {
        SimReply r = single(req, J{{"Result", "Err_NotLogin"}});
        r.note = QStringLiteral("request %1 before login refused").arg(req.sub, 2, 16, QLatin1Char('0'));
        return r;
    }

    switch (req.sub) {
    case 0x03: { // reboot
        std::vector<QByteArray> bodies;
        SimReply effects;
        SimDevice *d = target(obj);
        J j = J::object();
        std::string result = status(d);
        if (d && d->online && d->serial == m_site.proxySerial)
            result = "Fail"; // the proxy does not reboot itself under the tool's link
        j["Result"] = result;
        // Without a device, the answer echoes the request's own fields.
        j["DeviceNbr"] = s(d ? d->number : get(obj, "DeviceNbr"));
        j["IP_Addr"] = s(d ? d->ip : get(obj, "IP_Addr"));
        j["MFG_SN"] = s(d ? d->serial : get(obj, "MFG_SN"));
        bodies.push_back(dump(j));
        SimReply r = stream(bodies);
        // The reboot itself is left to the server as an effect and happens only for a successful
        // answer.
        if (result == "Succ")
            r.effects.push_back({SimEffect::Reboot, d->serial, {}});
        return r;
    }
    case 0x04: { // about
        SimDevice *d = target(obj);
        if (!d || !d->online)
            return single(req, J{{"Result", status(d)}});
        J j = J::object();
        j["Result"] = "Succ";
        j["IP_Addr"] = s(d->ip);
        j["Device_Addr"] = s(d->number);
        j["Name"] = s(d->name1);
        j["L_Nbr"] = s(d->localNbr);
        j["G_Nbr"] = s(d->globalNbr);
        j["SW_Ver"] = s(d->swVer);
        j["HW_Ver"] = s(d->hwVer);
        j["UpgradeTime"] = s(d->upgradeTime);
        j["UpgradeCode"] = s(d->upgradeCode);
        j["UpTime"] = s(d->bootTimeText());
        j["SerialNo"] = s(d->serial);
        j["DeviceType"] = s(d->typeCode);
        j["DeviceModel"] = s(d->model);
        j["AreaCode"] = s(d->areaCode);
        // Fixed value; no transfer state is kept per device.
        j["TransferState"] = "Idle";
        j["HW_Address"] = s(d->mac);
        j["SubnetMask"] = s(d->mask);
        j["DefaultRoute"] = s(d->gateway);
        return single(req, j);
    }
    case 0x05: { // device information by number: every device carrying it answers
        std::vector<QByteArray> numbers;
        if (obj) {
            const auto it = obj->find("Device");
            // "Device" may be an array of strings, with other elements skipped, or a single value.
            // Each number yields one body per online device carrying it, so a repeated number is
            // answered twice.
            if (it != obj->end() && it->is_array()) {
                for (const auto &n : *it)
                    if (n.is_string())
                        numbers.push_back(QByteArray::fromStdString(n.get<std::string>()));
            } else {
                numbers.push_back(get(obj, "Device"));
            }
        }
        std::vector<QByteArray> bodies;
        for (const QByteArray &n : numbers)
            for (SimDevice *d : m_site.byNumber(n))
                if (d->online)
                    bodies.push_back(dump(infoJson(*d)));
        return stream(bodies);
    }
    case 0x06:
    case 0x0E: { // scans: one online device per reply
        std::vector<QByteArray> bodies;
        bodies.reserve(m_site.devices().size());
        for (SimDevice &d : m_site.devices()) {
            // Sub-code 0x0E reports only devices flagged new and clears the flag. A second 0x0E
            // lists nobody until a device is marked new again.
            if (!d.online || (req.sub == 0x0E && !d.isNew))
                continue;
            bodies.push_back(dump(scanJson(d)));
            if (req.sub == 0x0E)
                d.isNew = false;
        }
        return stream(bodies);
    }
    case 0x07:
    case 0x08: { // read and write one parameter
        SimDevice *d = target(obj);
        J j = J::object();
        j["Result"] = status(d);
        j["IP_Addr"] = s(d ? d->ip : get(obj, "IP_Addr"));
        j["DeviceNbr"] = s(d ? d->number : get(obj, "DeviceNbr"));
        if (!d || !d->online)
            return single(req, j);
        const J *param = nullptr;
        // "Parameter" may be an object or an array whose first element is one.
        if (const auto it = obj->find("Parameter"); it != obj->end())
            param = firstObject(*it);
        if (!param) {
            j["Result"] = "Fail";
            return single(req, j);
        }
        const QByteArray id = get(param, "PARA_ID");
        const QByteArray value = get(param, "VALUE");
        // A read with no parameter ID returns the network state text as the value.
        if (req.sub == 0x07 && id.isEmpty()) {
            j["PARA_ID"] = "";
            j["VALUE"] = s(netStateText(*d));
            return single(req, j);
        }
        const auto p = d->params.find(id);
        if (p == d->params.end()) {
            j["Result"] = "Fail";
            return single(req, j);
        }
        // A write of "Default_Value" restores the parameter's default; any other text is stored as
        // the new value. The answer echoes what is stored afterwards.
        if (req.sub == 0x08)
            p->second.value = value == "Default_Value" ? p->second.defaultValue : value;
        j["PARA_ID"] = s(id);
        j["VALUE"] = s(p->second.value);
        return single(req, j);
    }
    case 0x09: { // all parameters to their defaults
        SimDevice *d = target(obj);
        // Every parameter goes back to its default, but only on an online target; the answer still
        // reports the status.
        if (d && d->online)
            for (auto &[id, p] : d->params)
                p.value = p.defaultValue;
        J j = J::object();
        j["IP_Addr"] = s(d ? d->ip : get(obj, "IP_Addr"));
        j["DeviceNbr"] = s(d ? d->number : get(obj, "DeviceNbr"));
        j["Result"] = status(d);
        return single(req, j);
    }
    case 0x0A: { // address check: every online device, with conflicts of number or address marked
        QHash<QByteArray, int> numbers;
        QHash<QByteArray, int> addresses;
        // First pass counts how often each number and address occurs among online devices. Second
        // pass marks Conflict where a count exceeds one, so two online devices sharing a number
        // are both marked.
        for (const SimDevice &d : m_site.devices()) {
            if (!d.online)
                continue;
            ++numbers[d.number];
            ++addresses[d.ip];
        }
        std::vector<QByteArray> bodies;
        for (const SimDevice &d : m_site.devices()) {
            if (!d.online)
                continue;
            J j = J::object();
            // These two fields echo the request, not the device being reported.
            j["IP_Addr"] = s(get(obj, "IP_Addr"));
            j["DeviceNbr"] = s(get(obj, "DeviceNbr"));
            j["Result"] = numbers.value(d.number) > 1 ? "Conflict" : "Succ";
            j["IP_Result"] = addresses.value(d.ip) > 1 ? "Conflict" : "Succ";
            j["Addr_Result"] = {{"BD_RM_MS", s(d.number)}, {"MFG_SN", s(d.serial)}, {"name", s(d.name1)},
                                {"IP", s(d.ip)}, {"DeviceType", s(d.typeCode)}, {"BootTime", s(d.bootTimeText())}};
            bodies.push_back(dump(j));
        }
        return stream(bodies);
    }
    case 0x0B: { // device information, second form
        SimDevice *d = target(obj);
        if (!d || !d->online)
            return single(req, J{{"Result", status(d)}});
        J j = infoJson(*d);
        j["bootTime"] = s(d->bootTimeText());
        // Result is set first and the device fields merged after; the ordered JSON keeps Result as
        // the first key.
        J out = J{{"Result", "Succ"}};
        out.update(j);
        return single(req, out);
    }
    case 0x0C: { // ring: the device shows the message
        SimDevice *d = target(obj);
        // Messages pile up on the device in arrival order and are never cleared here.
        if (d && d->online)
            d->rings.append(QString::fromUtf8(get(obj, "Message")));
        J j = J::object();
        j["Result"] = status(d);
        j["MFG_SN"] = s(get(obj, "MFG_SN"));
        j["DeviceNbr"] = s(get(obj, "DeviceNbr"));
        j["IP_Addr"] = s(get(obj, "IP_Addr"));
        return single(req, j);
    }
    case 0x0D: { // program number and names; the device is the one with this serial and address
        const QByteArray sn = get(obj, "MFG_SN");
        const QByteArray ip = get(obj, "IP_Addr");
        const QByteArray nbr = get(obj, "DeviceNbr");
        SimDevice *d = m_site.bySerial(sn);
        // A given address must match the serial's device, otherwise the request counts as having
        // no device.
        if (d && !ip.isEmpty() && !sameAddress(d->ip, ip))
            d = nullptr;
        std::string result = status(d);
        if (result == "Succ" && !tenDigits(nbr))
            result = "Fail";
        if (result == "Succ") {
            // The number is set through the site, and kind and type code are then derived from it.
            m_site.setNumber(*d, nbr);
            d->kind = SimDevice::kindFromNumber(nbr);
            d->typeCode = SimDevice::typeCodeForKind(d->kind);
            d->localNbr = get(obj, "Local");
            d->globalNbr = get(obj, "Global");
            // The names are taken as sent, so an absent key clears them.
            d->name1 = get(obj, "name1");
            d->name2 = QString::fromUtf8(get(obj, "name2_utf8"));
        }
        J j = J::object();
        j["Result"] = result;
        j["MFG_SN"] = s(sn);
        // On success the stored number is echoed; otherwise the requested one.
        j["DeviceNbr"] = s(d && result == "Succ" ? d->number : nbr);
        j["IP_Addr"] = s(ip);
        if (d && result == "Succ") {
            j["Local"] = s(d->localNbr);
            j["Global"] = s(d->globalNbr);
            j["name1"] = s(d->name1);
            j["name2_utf8"] = s(d->name2);
        }
        return single(req, j);
    }
    case 0x0F: { // cache read: every known device, several per reply
        std::vector<QByteArray> bodies;
        const auto &devs = m_site.devices();
        // Devices go out in groups of cacheChunk, at least one per group, offline ones included.
        // For example, 25 devices with a chunk of 10 give bodies of 10, 10 and 5.
        const size_t chunk = size_t(qMax(1, m_config.cacheChunk));
        // Every body of one answer carries the same local time of the request.
        const std::string now = s(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        for (size_t i = 0; i < devs.size(); i += chunk) {
            J list = J::array();
            for (size_t k = i; k < std::min(devs.size(), i + chunk); ++k)
                list.push_back(scanJson(devs[k]));
            bodies.push_back(dump(J{{"dataTime", now}, {"devices", list}}));
        }
        return stream(bodies);
    }
    case 0x10: { // cache check: every known device, offline ones marked "Err02"
        std::vector<QByteArray> bodies;
        bodies.reserve(m_site.devices().size());
        for (const SimDevice &d : m_site.devices()) {
            J j = scanJson(d);
            j["Result"] = d.online ? "Succ" : "Err02";
            bodies.push_back(dump(j));
        }
        return stream(bodies);
    }
    case 0x11: { // information by serial
        QByteArray sn;
        if (obj) {
            const auto it = obj->find("DeviceSn");
            // Only the first string of the DeviceSn array is looked up.
            if (it != obj->end() && it->is_array() && !it->empty() && it->front().is_string())
                sn = QByteArray::fromStdString(it->front().get<std::string>());
        }
        SimDevice *d = m_site.bySerial(sn);
        if (!d || !d->online)
            return single(req, J{{"Result", status(d)}, {"MFG_SN", s(sn)}});
        J out = J{{"Result", "Succ"}};
        J j = infoJson(*d);
        j["bootTime"] = s(d->bootTimeText());
        out.update(j);
        return single(req, out);
    }
    case 0x12: { // program the IP settings; the device is addressed by serial alone
        SimDevice *d = m_site.bySerial(get(obj, "MFG_SN"));
        const QByteArray policy = get(obj, "IP_ASSIGNED");
        const QByteArray addr = get(obj, "IP_ADDR");
        const QByteArray mask = get(obj, "IP_MASK");
        const QByteArray gw = get(obj, "IP_GATEWAY");
        std::string result = status(d);
        const bool isStatic = policy == "STATIC";
        if (result == "Succ") {
            // STATIC needs a valid address and mask, and a gateway that is valid or empty. Any
            // other policy must be one of the three dynamic forms.
            if (isStatic && (!validIPv4(addr) || !validIPv4(mask) || (!gw.isEmpty() && !validIPv4(gw))))
                result = "Fail";
            else if (!isStatic && policy != "DHCP&AUTO" && policy != "DHCP" && policy != "AUTO")
                result = "Fail";
        }
        SimReply r;
        if (result == "Succ") {
            // Every dynamic policy is stored as "DHCP".
            d->ipType = isStatic ? QByteArray("STATIC") : QByteArray("DHCP");
            // Only valid fields replace the stored ones, so a DHCP request with empty addresses
            // keeps the old values.
            if (validIPv4(addr))
                d->ip = addr.trimmed();
            if (validIPv4(mask))
                d->mask = mask.trimmed();
            if (validIPv4(gw))
                d->gateway = gw.trimmed();
        }
        J j = J::object();
        j["Result"] = result;
        j["MFG_SN"] = s(get(obj, "MFG_SN"));
        j["IP_ASSIGNED"] = s(d && result == "Succ" ? d->ipType : policy);
        j["IP_ADDR"] = s(d && result == "Succ" ? d->ip : addr);
        j["IP_MASK"] = s(d && result == "Succ" ? d->mask : mask);
        j["IP_GATEWAY"] = s(d && result == "Succ" ? d->gateway : gw);
        r.frames.push_back(replyFrame(req, 0, dump(j)));
        // The server is told afterwards that the address changed, so it can act on it.
        if (result == "Succ")
            r.effects.push_back({SimEffect::IpChanged, d->serial, {}});
        return r;
    }
    case 0x13: { // start or cancel a download from a link
        SimDevice *d = target(obj);
        J j = J::object();
        j["Result"] = status(d);
        j["MFG_SN"] = s(get(obj, "MFG_SN"));
        j["operate"] = s(get(obj, "operate"));
        // The callback runs only when it is set and the device answered "Succ".
        if (d && j["Result"] == "Succ" && m_config.onDownloadLink)
            m_config.onDownloadLink(d->serial, get(obj, "SERVER"), get(obj, "CODE"), get(obj, "operate"));
        return stream({dump(j)});
    }
    case 0x14: { // versions, one reply per serial asked
        std::vector<QByteArray> bodies;
        // The body itself must be an array of serial strings. Unknown or offline serials are
        // skipped without an answer.
        if (body.is_array()) {
            for (const auto &v : body) {
                if (!v.is_string())
                    continue;
                const QByteArray sn = QByteArray::fromStdString(v.get<std::string>());
                const SimDevice *d = m_site.bySerial(sn);
                if (!d || !d->online)
                    continue;
                J j = J::object();
                j["MFG_SN"] = s(d->serial);
                j["BD_RM_MS"] = s(d->number);
                j["IP_Addr"] = s(d->ip);
                j["Device type"] = s(d->model);
                j["Code info"] = s(d->codeInfo);
                j["Code size"] = d->codeSize;
                j["App Code"] = s(d->appCode);
                j["App Ver"] = s(d->appVer);
                j["Result"] = "Succ";
                bodies.push_back(dump(j));
            }
        }
        return stream(bodies);
    }
    case 0x15: { // everything about each device asked
        std::vector<QByteArray> bodies;
        if (body.is_array()) {
            for (const auto &o : body) {
                // Every element gets an answer, even when no device matches it.
                const SimDevice *d = target(&o);
                J j = J::object();
                j["Result"] = status(d);
                if (d && d->online) {
                    j["MFG_SN"] = s(d->serial);
                    j["BD_RM_MS"] = s(d->number);
                    j["Local"] = s(d->localNbr);
                    j["Global"] = s(d->globalNbr);
                    j["IP_STATIC"] = s(d->ipType);
                    j["IP_ADDR"] = s(d->ip);
                    j["IP_MASK"] = s(d->mask);
                    j["IP_GATEWAY"] = s(d->gateway);
                    // Here deviceType carries the kind, not the type code used elsewhere.
                    j["deviceType"] = s(d->kind);
                    j["name1"] = s(d->name1);
                    j["name2_utf8"] = s(d->name2);
                    j["SW_Ver"] = s(d->swVer);
                    j["HW_Ver"] = s(d->hwVer);
                    j["UpgradeTime"] = s(d->upgradeTime);
                    j["UpgradeCode"] = s(d->upgradeCode);
                    j["UpTime"] = s(d->bootTimeText());
                    j["DeviceModel"] = s(d->model);
                    j["AreaCode"] = s(d->areaCode);
                    j["TransferState"] = "Idle";
                    j["HW_Address"] = s(d->mac);
                    j["Ver_Devicetype"] = s(d->model);
                    j["Ver_Codeinfo"] = s(d->codeInfo);
                    j["Ver_Code size"] = std::to_string(d->codeSize);
                    j["Ver_AppCode"] = s(d->appCode);
                    j["Ver_AppVer"] = s(d->appVer);
                } else {
                    j["MFG_SN"] = s(get(&o, "MFG_SN"));
                }
                bodies.push_back(dump(j));
            }
        }
        return stream(bodies);
    }
    case 0x17:
    case 0x18: { // engineering backup and restore of the parameters
        std::vector<QByteArray> bodies;
        if (body.is_array()) {
            for (const auto &o : body) {
                SimDevice *d = target(&o);
                // Non-numeric or absent slots read as 0.
                const int select = get(&o, "bakSelect").toInt();
                std::string result = status(d);
                if (result == "Succ") {
                    if (req.sub == 0x17) {
                        // A backup copies the whole parameter map into the slot, replacing what
                        // was there.
                        d->backups[select] = d->params;
                    } else if (const auto b = d->backups.find(select); b != d->backups.end()) {
                        // A restore replaces the whole map and fails when the slot was never
                        // filled.
                        d->params = b->second;
                    } else {
                        result = "Fail";
                    }
                }
                J j = J::object();
                j["MFG_SN"] = s(get(&o, "MFG_SN"));
                j["IP_Addr"] = s(get(&o, "IP_Addr"));
                j["DeviceNbr"] = s(get(&o, "DeviceNbr"));
                j["bakSelect"] = select;
                j["Result"] = result;
                bodies.push_back(dump(j));
            }
        }
        return stream(bodies);
    }
    case 0x19: { // path operations, answered as numbered packs
        SimDevice *d = target(obj);
        const QByteArray op = get(obj, "Operation");
        const QString path = QString::fromUtf8(get(obj, "Path"));
        const QString newPath = QString::fromUtf8(get(obj, "NewPath"));
        J j = J::object();
        j["MFG_SN"] = s(get(obj, "MFG_SN"));
        j["IP_Addr"] = s(get(obj, "IP_Addr"));
        j["DeviceNbr"] = s(get(obj, "DeviceNbr"));
        j["Operation"] = s(op);
        j["Path"] = s(path);
        // NewPath is echoed only for move and copy.
        if (op == "FileMv" || op == "FileCp")
            j["NewPath"] = s(newPath);
        std::string result = status(d);
        if (result == "Succ") {
            // Listing needs a directory, while file information accepts any entry. Remove, move
            // and copy report the tree's own result, and any other operation fails.
            if (op == "GetFList") {
                const SimFileEntry *e = d->files.find(path);
                if (!e || !e->isDir) {
                    result = "Fail";
                } else {
                    J list = J::array();
                    for (const auto &[name, entry] : d->files.children(path))
                        list.push_back(fileInfoJson(name, *entry));
                    j["FileList"] = list;
                }
            } else if (op == "GetFInfo") {
                const SimFileEntry *e = d->files.find(path);
                if (e)
                    j["FileInfo"] = fileInfoJson(SimFileTree::baseName(path), *e);
                else
                    result = "Fail";
            } else if (op == "DelFile") {
                result = d->files.remove(path) ? "Succ" : "Fail";
            } else if (op == "FileMv") {
                result = d->files.move(path, newPath) ? "Succ" : "Fail";
            } else if (op == "FileCp") {
                result = d->files.copy(path, newPath) ? "Succ" : "Fail";
            } else {
                result = "Fail";
            }
        }
        j["Result"] = result;
        const QByteArray whole = dump(j);
        // At most 255 packs: a long answer gets longer pieces.
        const qsizetype maxPiece = SimFrame::MaxBody - 2;
        // Two bytes of each body carry the pack number and total, so a piece holds at most 65523
        // bytes. The configured size is clamped to that and then raised to ceil(size / 255). For
        // example, 30000 bytes with a pack size of 100 give pieces of 118 and 255 packs.
        qsizetype piece = std::clamp<qsizetype>(m_config.packSize, 1, maxPiece);
        piece = qMin(maxPiece, qMax(piece, (whole.size() + 254) / 255));
        const int total = int(qMax<qsizetype>(1, (whole.size() + piece - 1) / piece));
        SimReply r;
        for (int n = 1; n <= total; ++n) {
            QByteArray b;
            // Each pack starts with its 1-based number and the total, each one byte, and all use
            // response ID 0.
            b.append(char(n));
            b.append(char(total));
            b.append(whole.mid((n - 1) * piece, piece));
            r.frames.push_back(replyFrame(req, 0, b));
        }
        // Only the 65523-byte ceiling can leave more than 255 packs; the note reports it.
        if (whole.size() > piece * 255)
            r.note = QStringLiteral("path reply of %1 bytes is too long for 255 packs").arg(whole.size());
        return r;
    }
    case 0x1A: { // shell: the answer now, the output later as shell reports
        SimDevice *d = target(obj);
        J j = J::object();
        j["MFG_SN"] = s(get(obj, "MFG_SN"));
        j["IP_Addr"] = s(get(obj, "IP_Addr"));
        j["DeviceNbr"] = s(get(obj, "DeviceNbr"));
        j["Result"] = status(d);
        SimReply r = single(req, j);
        // The command runs at once, and its output travels as an effect for the server to send
        // later.
        if (d && d->online)
            r.effects.push_back({SimEffect::ShellOutput, d->serial, runShell(*d, get(obj, "SHELL_CMD"))});
        return r;
    }
    default: {
        // No frames are returned, so nothing goes on the wire; only the note records the request.
        SimReply r;
        r.note = QStringLiteral("unknown request %1 %2, not answered")
                     .arg(req.code, 2, 16, QLatin1Char('0'))
                     .arg(req.sub, 2, 16, QLatin1Char('0'));
        return r;
    }
    }
}

} // namespace kerno::sim
