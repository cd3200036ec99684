/*
 * Builds a synthetic site that is the same for a given count and seed. `generate` draws the layout
 * (buildings, floors, flats, which optional devices exist) from its own generator. `Builder` draws
 * each device's details from a second generator seeded separately, so changing the layout draws
 * does not shift the detail draws. `Builder::add` gives every device its serial, address, MAC,
 * names, versions, parameters and files, and ignores calls once the target count is reached. The
 * loops in `generate` also stop there.
 */
#include "sim/lib/SimSiteGenerator.h"

#include <QHostAddress>

#include <random>

namespace kerno::sim {

namespace {

// This left-pads with zeros: `pad(7, 4)` gives "0007". Longer values are not cut.
QByteArray pad(int value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

// A kind outside this table makes `at()` throw `std::out_of_range`.
QByteArray modelFor(const QByteArray &kind, std::mt19937 &rng)
{
    static const std::map<QByteArray, std::vector<QByteArray>> models = {
        {"CDS", {"KD-DS10", "KD-DS12"}}, {"DS", {"KD-DS10", "KD-DS12", "KD-DS7"}},
        {"CGL", {"KD-GL20"}},            {"GL", {"KD-GL20", "KD-GL21"}},
        {"IM", {"KD-IM7", "KD-IM10"}},   {"OS", {"KD-OS1"}},
        {"VM", {"KD-VM"}},
    };
    const auto &list = models.at(kind);
    return list[size_t(rng() % list.size())];
}

class Builder
{
public:
    Builder(SimSite &site, int target, quint32 seed) : m_site(site), m_target(target), m_rng(seed) {}

    bool full() const { return int(m_site.devices().size()) >= m_target; }

    void add(const QByteArray &number)
    {
        // Calls made after the target is reached do nothing, so `generate` can call `add` freely
        // inside its loops.
        if (full())
            return;
        const int i = int(m_site.devices().size());
        SimDevice d;
        d.number = number;
        d.kind = SimDevice::kindFromNumber(number);
        d.typeCode = SimDevice::typeCodeForKind(d.kind);
        d.model = modelFor(d.kind, m_rng);
        // Four random hex digits are followed by the hex of 0x10000000 plus the index. Device 5
        // ends in "10000005", so the index part keeps serials distinct.
        d.serial = QByteArray::number(m_rng() & 0xFFFF, 16).rightJustified(4, '0').toUpper()
                   + QByteArray::number(0x10000000u + quint32(i), 16).toUpper();
        // The address counts up by one per device index from a fixed base, so each device gets its
        // own address.
        const quint32 addr = (10u << 24) + 10u + quint32(i);
        d.ip = QHostAddress(addr).toString().toLatin1();
        d.mask = "255.0.0.0";
        d.gateway = "10.0.0.1";
        d.ipType = (m_rng() % 10 == 0) ? "DHCP" : "STATIC";
        // The MAC takes its last four bytes from the index; device 258 ends in 00:00:01:02.
        d.mac = QString::asprintf("02:4B:%02X:%02X:%02X:%02X", (i >> 24) & 0xFF, (i >> 16) & 0xFF,
                                  (i >> 8) & 0xFF, i & 0xFF).toLatin1();
        // Numbers have four building digits, four room digits and two position digits.
        // "0003010201" gives room "0102", local number "102" and global number "30102". Its
        // `name1` is the kind followed by " 0003-0102-01".
        const QByteArray rm = number.mid(4, 4);
        d.localNbr = QByteArray::number(rm.toInt());
        d.globalNbr = QByteArray::number(number.left(4).toInt()) + rm;
        d.name1 = d.kind + " " + number.left(4) + "-" + rm + "-" + number.mid(8, 2);
        d.name2 = QStringLiteral("Gerät %1").arg(i + 1);
        d.swVer = "V2." + QByteArray::number(int(m_rng() % 4)) + ".0";
        d.appVer = d.swVer;
        d.appCode = "1" + pad(int(m_rng() % 100000), 5);
        d.codeSize = 1048576 + qint64(m_rng() % 4096) * 1024;
        // The boot time falls at a random second within one day of a fixed start.
        d.bootTime = QDateTime(QDate(2024, 5, 1), QTime(8, 0)).addSecs(qint64(m_rng() % 86400));
        d.params["1200"] = {"PT-" + d.model + "-1", "PT-" + d.model + "-1"};
        d.params["1201"] = {"5", "5"};
        d.params["1202"] = {"0", "0"};
        d.params["1203"] = {"3", "3"};
        d.params["1210"] = {d.name1, d.name1};
        d.files.addDir(QStringLiteral("/mnt/data/logs"));
        d.files.addDir(QStringLiteral("/mnt/data/res"));
        d.files.addFile(QStringLiteral("/mnt/data/config.ini"), "[device]\nnumber=" + number + "\n");
        d.files.addFile(QStringLiteral("/mnt/data/logs/boot.log"), "boot ok\n");
        d.files.addFile(QStringLiteral("/mnt/data/res/ring.wav"), QByteArray(2048, '\x7f'));
        d.files.addFile(QStringLiteral("/etc/version"), d.swVer + "\n");
        m_site.addDevice(std::move(d));
    }

private:
    SimSite &m_site;
    int m_target;
    std::mt19937 m_rng;
};

} // namespace

SimSite SimSiteGenerator::generate(int deviceCount, quint32 seed)
{
    SimSite site;
    site.name = QStringLiteral("Generated site (%1 devices, seed %2)").arg(deviceCount).arg(seed);
    // A negative count becomes 0, which gives a named site with no devices.
    Builder b(site, qMax(deviceCount, 0), seed);
    std::mt19937 rng(seed ^ 0x9E3779B9u);
    // Site common area: the proxy door station first, then a guard unit and a second entrance.
    b.add("0000000001");
    b.add("0000000051");
    b.add("0000000002");
    // A building is recorded even when the target is reached partway through it, so its room list
    // may be short.
    for (int bd = 1; bd <= 9999 && !b.full(); ++bd) {
        SimBuilding building;
        building.number = pad(bd, 4);
        building.name = QStringLiteral("Building %1").arg(bd);
        b.add(building.number + "000001");
        // About one building in three gets a second entrance station.
        if (rng() % 3 == 0)
            b.add(building.number + "000002");
        b.add(building.number + "000051");
        // Each building has 4 to 11 floors and 2 to 5 flats per floor. Floor 3, flat 2 becomes
        // room "0302".
        const int floors = 4 + int(rng() % 8);
        const int perFloor = 2 + int(rng() % 4);
        for (int fl = 1; fl <= floors && !b.full(); ++fl) {
            for (int u = 1; u <= perFloor && !b.full(); ++u) {
                const QByteArray rm = pad(fl * 100 + u, 4);
                building.rooms.push_back({rm, QStringLiteral("Flat %1").arg(fl * 100 + u)});
                const QByteArray base = building.number + rm;
                // Every flat gets position 01; positions 02, 51 and 50 are added only by chance.
                b.add(base + "01");
                if (rng() % 4 == 0)
                    b.add(base + "02");
                if (rng() % 6 == 0)
                    b.add(base + "51");
                if (rng() % 5 == 0)
                    b.add(base + "50");
            }
        }
        site.buildings.push_back(std::move(building));
    }
    if (!site.devices().empty())
        site.proxySerial = site.devices().front().serial;
    return site;
}

} // namespace kerno::sim
