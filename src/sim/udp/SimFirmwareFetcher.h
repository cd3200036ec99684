#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace kerno::sim {

// What one simulated device made of a firmware fetch.
struct SimFetchResult
{
    bool ok = false;
    QString error;          // why not, when !ok
    QByteArray image;       // the binary image (code_enum 0)
    QByteArray description; // the text companion (code_enum 1)
    QByteArray version;     // "[App Ver]" of the description; may be empty
    qint64 milliseconds = 0;
};

// Devices that fetch a firmware from a resource server over TCP, as a device told to upgrade does:
// the code request for the image and for its text companion, every block in turn, the over request;
// each part is checked against the length and digest the server announced. count devices fetch at
// once, each on its own connection and thread; the call returns when all are done.
class SimFirmwareFetcher
{
public:
    static constexpr quint16 CodeReq = 0x6001;
    static constexpr quint16 DataReq = 0x6003;
    static constexpr quint16 OverReq = 0x6005;
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int ReplyTimeoutMs = 10000;

    // From localAddress when given (a simulated device's own 127.x address), as each device of a site
    // connects from its own address.
    static SimFetchResult fetch(const QString &host, quint16 port, const QByteArray &code, quint16 resID = 8200,
                                const QString &localAddress = {});
    static std::vector<SimFetchResult> fetchMany(const QString &host, quint16 port, const QByteArray &code, int count,
                                                 quint16 resID = 8200);
};

} // namespace kerno::sim
