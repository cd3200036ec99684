/*
 * Reads and writes the JSON site file and keeps a site's device list indexed. `fromJson` checks
 * the root object and reads the proxy and the buildings. It builds each device with
 * `deviceFromJson` and stops at the first failure, whose message names the entry. `toJson` writes
 * every field back in the same layout. `m_bySerial` and `m_byNumber` map keys to positions in
 * `m_devices`. `addDevice`, `removeDevice`, `reindex` and `setNumber` are the places that keep
 * those positions matching the vector.
 */
#include "sim/lib/SimSite.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kerno::sim {

using Json = nlohmann::ordered_json;

namespace {

// Any scalar is read as bytes. A missing key or null gives `fallback`, integers become decimal
// text and booleans become "true" or "false". Anything else (floats, arrays, objects) becomes its
// JSON text. So `"number": 12` yields "12" and then fails the ten-digit check, while `"number":
// "0000000012"` passes.
QByteArray str(const Json &o, const char *key, const QByteArray &fallback = {})
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return fallback;
    if (it->is_string())
        return QByteArray::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QByteArray::number(qlonglong(it->get<long long>()));
    if (it->is_boolean())
        return it->get<bool>() ? "true" : "false";
    return QByteArray::fromStdString(it->dump());
}

std::string s(const QByteArray &b) { return b.toStdString(); }
std::string s(const QString &t) { return t.toStdString(); }

// The value must have exactly `n` characters, all ASCII digits; an empty value never passes for
// `n` above zero.
bool digits(const QByteArray &b, int n)
{
    return b.size() == n && std::all_of(b.begin(), b.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `index` is the device's position in the array and appears only in error messages.
Result<SimDevice> deviceFromJson(const Json &d, int index)
{
    const auto fail = [index](const QString &what) {
        return Result<SimDevice>::failure(QStringLiteral("device %1: %2").arg(index).arg(what));
    };
    if (!d.is_object())
        return fail(QStringLiteral("not an object"));
    SimDevice dev;
    dev.number = str(d, "number");
    if (!digits(dev.number, 10))
        return fail(QStringLiteral("\"number\" must be ten digits"));
    dev.serial = str(d, "serial");
    if (dev.serial.isEmpty())
        return fail(QStringLiteral("\"serial\" missing"));
    // The order matters: a missing kind is derived from the number, a missing type code from the
    // kind, and a missing model is the kind itself.
    dev.kind = str(d, "kind", SimDevice::kindFromNumber(dev.number));
    dev.typeCode = str(d, "typeCode", SimDevice::typeCodeForKind(dev.kind));
    dev.model = str(d, "model", dev.kind);
    // Without an "ip" object, or for keys missing inside it, `ipType` and `mask` keep their
    // `SimDevice` defaults and the other address fields stay empty.
    if (const auto ip = d.find("ip"); ip != d.end() && ip->is_object()) {
        dev.ipType = str(*ip, "type", dev.ipType);
        dev.ip = str(*ip, "address");
        dev.mask = str(*ip, "mask", dev.mask);
        dev.gateway = str(*ip, "gateway");
        dev.mac = str(*ip, "mac");
    }
    dev.localNbr = str(d, "local");
    dev.globalNbr = str(d, "global");
    dev.name1 = str(d, "name1");
    dev.name2 = QString::fromUtf8(str(d, "name2"));
    if (const auto v = d.find("versions"); v != d.end() && v->is_object()) {
        dev.swVer = str(*v, "sw", dev.swVer);
        dev.hwVer = str(*v, "hw", dev.hwVer);
        dev.appCode = str(*v, "appCode", dev.appCode);
        dev.appVer = str(*v, "appVer", dev.appVer);
        dev.codeInfo = str(*v, "codeInfo", dev.codeInfo);
        // The default size is turned into text and parsed back, so that text and numbers follow
        // one path; a value that is not numeric gives 0.
        dev.codeSize = str(*v, "codeSize", QByteArray::number(dev.codeSize)).toLongLong();
        dev.upgradeTime = str(*v, "upgradeTime");
        dev.upgradeCode = str(*v, "upgradeCode");
    }
    dev.areaCode = str(d, "areaCode", dev.areaCode);
    const QByteArray boot = str(d, "bootTime");
    // A missing boot time means the moment of loading. Text in any other layout yields an invalid
    // `QDateTime`.
    dev.bootTime = boot.isEmpty() ? QDateTime::currentDateTime()
                                  : QDateTime::fromString(QString::fromUtf8(boot), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A device is online unless the value reads exactly "false"; so `"online": 0` still gives
    // online. It is new only when the value is exactly "true".
    dev.online = str(d, "online", "true") != "false";
    dev.isNew = str(d, "new", "false") == "true";
    if (const auto p = d.find("params"); p != d.end() && p->is_object()) {
        for (const auto &[id, val] : p->items()) {
            SimParam param;
            // A parameter is either an object with "value" and an optional "default" (which falls
            // back to the value) or a bare scalar.
            if (val.is_object()) {
                param.value = str(val, "value");
                param.defaultValue = str(val, "default", param.value);
            } else {
                // Wrapping the bare scalar lets `str` convert it. `"1201": 5` gives value and
                // default "5".
                Json wrap = {{"v", val}};
                param.value = param.defaultValue = str(wrap, "v");
            }
            dev.params[QByteArray::fromStdString(id)] = param;
        }
    }
    if (const auto f = d.find("files"); f != d.end() && f->is_array()) {
        for (const auto &e : *f) {
            const QString path = QString::fromUtf8(str(e, "path"));
            if (path.isEmpty())
                return fail(QStringLiteral("a file entry without \"path\""));
            SimFileEntry entry;
            // A size of -1 stands for "not given"; `toJson` leaves the size out in that case, so
            // the round trip keeps it.
            entry.isDir = str(e, "dir", "false") == "true";
            entry.content = str(e, "content");
            entry.size = str(e, "size", "-1").toLongLong();
            entry.date = QString::fromUtf8(str(e, "date"));
            entry.permissions = QString::fromUtf8(str(e, "permissions"));
            dev.files.insert(path, entry);
        }
    }
    return dev;
}

} // namespace

Result<SimSite> SimSite::fromJson(const QByteArray &json)
{
    // Parsing with exceptions off returns a discarded value on bad JSON instead of throwing.
    const Json root = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return Result<SimSite>::failure(QStringLiteral("site file is not a JSON object"));
    SimSite site;
    site.name = QString::fromUtf8(str(root, "name"));
    if (const auto p = root.find("proxy"); p != root.end() && p->is_object()) {
        site.proxySerial = str(*p, "serial");
        site.account = str(*p, "account");
        site.password = str(*p, "password");
    }
    // Buildings are optional. Only their numbers are checked; room numbers are taken as they
    // stand.
    if (const auto b = root.find("buildings"); b != root.end() && b->is_array()) {
        for (const auto &bj : *b) {
            SimBuilding building;
            building.number = str(bj, "number");
            building.name = QString::fromUtf8(str(bj, "name"));
            if (!digits(building.number, 4))
                return Result<SimSite>::failure(QStringLiteral("building number must be four digits"));
            if (const auto r = bj.find("rooms"); r != bj.end() && r->is_array()) {
                for (const auto &rj : *r)
                    building.rooms.push_back({str(rj, "number"), QString::fromUtf8(str(rj, "name"))});
            }
            site.buildings.push_back(std::move(building));
        }
    }
    const auto devs = root.find("devices");
    if (devs == root.end() || !devs->is_array())
        return Result<SimSite>::failure(QStringLiteral("site file has no \"devices\" array"));
    int index = 0;
    for (const auto &dj : *devs) {
        auto dev = deviceFromJson(dj, index++);
        if (!dev)
            return Result<SimSite>::failure(dev.error());
        // A duplicate serial is refused because `m_bySerial` can hold only one position per
        // serial. Duplicate numbers are accepted.
        if (site.bySerial(dev->serial))
            return Result<SimSite>::failure(QStringLiteral("duplicate serial %1").arg(QString::fromUtf8(dev->serial)));
        site.addDevice(std::move(dev).value());
    }
    // With no proxy serial given, the first device becomes the proxy. A site with no devices and
    // no proxy serial still loads.
    if (site.proxySerial.isEmpty() && !site.m_devices.empty())
        site.proxySerial = site.m_devices.front().serial;
    // An explicit proxy serial must belong to one of the loaded devices.
    if (!site.proxySerial.isEmpty() && !site.proxy())
        return Result<SimSite>::failure(QStringLiteral("proxy serial is not a device of the site"));
    return site;
}

Result<SimSite> SimSite::loadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Result<SimSite>::failure(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    auto site = fromJson(f.readAll());
    // The path is put in front of the parse error, so the message says which file failed.
    if (!site)
        return Result<SimSite>::failure(QStringLiteral("%1: %2").arg(path, site.error()));
    return site;
}

// Every field is written, empty ones included, so a file written here loads back with the same
// values. `ordered_json` keeps the keys in the order they are set.
QByteArray SimSite::toJson() const
{
    Json root = Json::object();
    root["name"] = s(name);
    root["proxy"] = {{"serial", s(proxySerial)}, {"account", s(account)}, {"password", s(password)}};
    Json bs = Json::array();
    for (const auto &b : buildings) {
        Json rooms = Json::array();
        for (const auto &r : b.rooms)
            rooms.push_back({{"number", s(r.number)}, {"name", s(r.name)}});
        bs.push_back({{"number", s(b.number)}, {"name", s(b.name)}, {"rooms", rooms}});
    }
    root["buildings"] = bs;
    Json ds = Json::array();
    for (const auto &d : m_devices) {
        Json j = Json::object();
        j["number"] = s(d.number);
        j["serial"] = s(d.serial);
        j["kind"] = s(d.kind);
        j["typeCode"] = s(d.typeCode);
        j["model"] = s(d.model);
        j["ip"] = {{"type", s(d.ipType)}, {"address", s(d.ip)}, {"mask", s(d.mask)},
                   {"gateway", s(d.gateway)}, {"mac", s(d.mac)}};
        j["local"] = s(d.localNbr);
        j["global"] = s(d.globalNbr);
        j["name1"] = s(d.name1);
        j["name2"] = s(d.name2);
        j["versions"] = {{"sw", s(d.swVer)}, {"hw", s(d.hwVer)}, {"appCode", s(d.appCode)},
                         {"appVer", s(d.appVer)}, {"codeInfo", s(d.codeInfo)}, {"codeSize", d.codeSize},
                         {"upgradeTime", s(d.upgradeTime)}, {"upgradeCode", s(d.upgradeCode)}};
        j["areaCode"] = s(d.areaCode);
        j["bootTime"] = s(d.bootTimeText());
        j["online"] = d.online;
        // "new" is written only when true; on reading, a missing key means false.
        if (d.isNew)
            j["new"] = true;
        Json ps = Json::object();
        for (const auto &[id, p] : d.params)
            ps[s(id)] = {{"value", s(p.value)}, {"default", s(p.defaultValue)}};
        j["params"] = ps;
        Json fs = Json::array();
        for (const auto &[path, e] : d.files.entries()) {
            // The root directory entry is left out of the file list.
            if (path == QLatin1String("/"))
                continue;
            Json fe = {{"path", s(path)}};
            if (e.isDir)
                fe["dir"] = true;
            else
                fe["content"] = s(e.content);
            // A negative size is left out, and reading then restores -1.
            if (e.size >= 0)
                fe["size"] = e.size;
            fe["date"] = s(e.date);
            if (!e.permissions.isEmpty())
                fe["permissions"] = s(e.permissions);
            fs.push_back(fe);
        }
        j["files"] = fs;
        ds.push_back(j);
    }
    root["devices"] = ds;
    // This uses an indent of two spaces. The `replace` handler substitutes invalid UTF-8 in the
    // data instead of throwing during the dump.
    return QByteArray::fromStdString(root.dump(2, ' ', false, Json::error_handler_t::replace));
}

// The new device's position is its index in the vector. If a serial repeats, `QHash::insert`
// points the serial at the newer device.
void SimSite::addDevice(SimDevice device)
{
    m_devices.push_back(std::move(device));
    const qsizetype i = qsizetype(m_devices.size()) - 1;
    m_bySerial.insert(m_devices.back().serial, i);
    m_byNumber.insert(m_devices.back().number, i);
}

bool SimSite::removeDevice(const QByteArray &serial)
{
    const auto it = std::find_if(m_devices.begin(), m_devices.end(),
                                 [&](const SimDevice &d) { return d.serial == serial; });
    if (it == m_devices.end())
        return false;
    // Erasing shifts every later device down by one, so all stored positions after it are stale
    // until `reindex` rebuilds them. Pointers into the vector are stale too.
    m_devices.erase(it);
    reindex();
    return true;
}

void SimSite::reindex()
{
    m_bySerial.clear();
    m_byNumber.clear();
    for (qsizetype i = 0; i < qsizetype(m_devices.size()); ++i) {
        m_bySerial.insert(m_devices[size_t(i)].serial, i);
        m_byNumber.insert(m_devices[size_t(i)].number, i);
    }
}

// The pointer aims into `m_devices` and stays valid only until the vector changes; `addDevice` may
// reallocate it.
SimDevice *SimSite::bySerial(const QByteArray &serial)
{
    const auto it = m_bySerial.constFind(serial);
    return it == m_bySerial.cend() ? nullptr : &m_devices[size_t(*it)];
}

const SimDevice *SimSite::bySerial(const QByteArray &serial) const
{
    const auto it = m_bySerial.constFind(serial);
    return it == m_bySerial.cend() ? nullptr : &m_devices[size_t(*it)];
}

std::vector<SimDevice *> SimSite::byNumber(const QByteArray &number)
{
    // `QMultiHash` returns values in no defined order. Sorting the positions gives site order:
    // positions 7 and 2 come out as device 2, then device 7.
    QList<qsizetype> idx = m_byNumber.values(number);
    std::sort(idx.begin(), idx.end());
    std::vector<SimDevice *> out;
    for (qsizetype i : idx)
        out.push_back(&m_devices[size_t(i)]);
    return out;
}

// `device` must be an element of `m_devices`, because its position is found by pointer arithmetic.
// Removing only the pair for this position leaves other devices that share the old number in the
// index.
void SimSite::setNumber(SimDevice &device, const QByteArray &number)
{
    const qsizetype i = &device - m_devices.data();
    m_byNumber.remove(device.number, i);
    device.number = number;
    m_byNumber.insert(number, i);
}

} // namespace kerno::sim
