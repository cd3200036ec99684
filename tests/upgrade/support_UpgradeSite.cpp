/*
 * Builds the simulated upgrade site and the firmware packages the upgrade tests feed to it. start
 * creates and starts a SimHost from a generated site and rewrites every device to one model and
 * version, optionally opens a loopback UDP transport for the tool, then starts the UDP site (told
 * the tool's port, or 0) and finally the upgrade agent, which uses both the host and the UDP site.
 * stop releases these in the reverse order of their dependencies, and connect logs a TNetProxy
 * into the running host. writeFirmwarePackage pairs a text description with a letter-only image in
 * an uncompressed zip built by writeZip.
 */
#include "support_UpgradeSite.h"

#include "sim/lib/SimSiteGenerator.h"

#include <QFile>
#include <QRandomGenerator>

#include <zip.h>

namespace kerno::test {

// Sections are bracketed headers, each followed by its value, separated by CRLF. The resource code
// is always 8200, and the code size is the image size passed in.
QByteArray firmwareDescription(const QByteArray &model, const QByteArray &code, const QByteArray &version, int size)
{
    return "[Device type]\r\n" + model + "\r\n[Code info]\r\nAPP\r\n[Code size]\r\n" + QByteArray::number(size)
        + "\r\n[App Code]\r\n" + code + "\r\n[App Ver]\r\n" + version + "\r\n[Res Code]\r\n8200";
}

// An entry whose name ends in '/' becomes a directory and its data is ignored. Every other entry
// is added from its buffer and stored without compression. If any entry fails, the whole archive
// is discarded and false is returned, so a failed call leaves no partial zip.
bool writeZip(const QString &fileName, const QList<QPair<QByteArray, QByteArray>> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &entry : entries) {
        zip_int64_t index;
        if (entry.first.endsWith('/')) {
            index = zip_dir_add(archive, entry.first.constData(), ZIP_FL_ENC_RAW);
        } else {
            // A freep of 0 means libzip neither copies nor frees the bytes, so they must stay
            // valid until zip_close. The caller's entries list outlives this function, which keeps
            // them valid.
            zip_source_t *source = zip_source_buffer(archive, entry.second.constData(), zip_uint64_t(entry.second.size()), 0);
            index = zip_file_add(archive, entry.first.constData(), source, ZIP_FL_ENC_RAW);
            // When the add fails, the archive does not take the source, so it is freed here to
            // avoid leaking it.
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
    }
    // libzip writes the file only at close, so a write error shows up here as a nonzero return.
    return zip_close(archive) == 0;
}

bool writeFirmwarePackage(const QString &fileName, const QByteArray &model, const QByteArray &code,
                          const QByteArray &version, int imageSize)
{
    QByteArray image(imageSize, Qt::Uninitialized);
    // Seeding from the size makes the same imageSize always give the same image bytes.
    QRandomGenerator gen(quint32(imageSize) ^ 0x5a5a);
    for (char &c : image)
        c = char('a' + gen.bounded(26)); // letters only: never a "[App Ver]" of its own
    return writeZip(fileName, {{code + ".txt", firmwareDescription(model, code, version, imageSize)}, {code + ".zip", image}});
}

QString UpgradeSite::start(int devices, bool toolTransport)
{
    sim::SimConfig cfg;
    cfg.port = 0;
    cfg.password = kUpgradePassword;
    // When behindRelay is set, the host skips the device login, as a relay would.
    cfg.requireLogin = !behindRelay;
    cfg.rebootDelayMs = 200;
    sim::SimSite site = sim::SimSiteGenerator::generate(devices, 21);
    sim = std::make_unique<sim::SimHost>(cfg, site);
    auto started = sim->start();
    if (!started.ok())
        return started.error();
    simPort = started.value();
    // Every generated device becomes an online KernoM1 at V1.0.0. A KernoM1 package at another
    // version is then both accepted and a real change.
    sim->editSite([](sim::SimSite &s) {
        for (sim::SimDevice &d : s.devices()) {
            d.model = "KernoM1";
            d.online = true;
            d.appVer = "V1.0.0";
        }
    });
    quint16 toolPort = 0;
    if (toolTransport) {
        tool = std::make_unique<TUDPCmdTransfer>();
        tool->setLocalAddress("127.0.0.1");
        // Port 0 lets the system pick a free port, which is read back through LocalPort below.
        tool->setLocalPort(0);
        if (!tool->Start())
            return QStringLiteral("the tool's UDP transport cannot start");
        toolPort = quint16(tool->LocalPort());
    }
    sim::SimUdpConfig uc;
    uc.port = 0;
    // This stays 0 when no tool transport was opened here.
    uc.toolPort = toolPort;
    uc.firstAddress = "127.0.0.40";
    udp = std::make_unique<sim::SimUdpSite>(*sim, uc);
    auto u = udp->start();
    if (!u.ok())
        return u.error();
    // The tool sends its commands to the simulated UDP site's port.
    if (tool)
        tool->setRemotePort(udp->port());
    agent = std::make_unique<sim::SimUpgradeAgent>(*sim, udp.get());
    agent->setStepDelayMs(10);
    agent->start();
    // An empty string means success. On an earlier failure a message is returned, and whatever was
    // already built is left for stop() to release.
    return {};
}

void UpgradeSite::stop()
{
    // The agent was given the host and the UDP site, so it goes first. The host goes last because
    // the others refer to it.
    agent.reset();
    udp.reset();
    tool.reset();
    sim.reset();
}

// Returns null if either the connection or the login as admin fails. Otherwise the caller owns a
// logged-in proxy.
std::unique_ptr<TNetProxy> UpgradeSite::connect() const
{
    auto proxy = std::make_unique<TNetProxy>();
    proxy->setProxyIP("127.0.0.1");
    proxy->setProxyPort(simPort);
    proxy->setAccount("admin");
    proxy->setPassword(kUpgradePassword);
    if (!proxy->Connect() || !proxy->Login())
        return nullptr;
    return proxy;
}

} // namespace kerno::test
