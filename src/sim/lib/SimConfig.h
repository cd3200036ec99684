#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace kerno::sim {

// How a stream of replies (scans, cache reads, backups, per-device queries) ends on the wire.
enum class SimStreamEnd {
    EmptyFinalFrame,   // data replies carry non-zero response IDs, then an empty frame with ID 0
    DataInFinalFrame,  // the last data reply itself carries response ID 0
};

struct SimConfig
{
    QString bindAddress = QStringLiteral("127.0.0.1");
    quint16 port = 8900;               // 0 = the system picks a free port
    // Login: the site's own account and password win when it has them. There is no built-in
    // password: with none configured anywhere, the empty password is the only one accepted.
    QByteArray account = "admin";
    QByteArray password;
    bool requireLogin = true;          // requests before a successful login get "Err_NotLogin"
    SimStreamEnd streamEnd = SimStreamEnd::EmptyFinalFrame;
    int rebootDelayMs = 3000;          // offline time of a rebooted device
    int packSize = 8192;               // body bytes per pack of a multi-packet reply
    int cacheChunk = 50;               // devices per cache-read reply
    int shellReportPieces = 1;         // shell output is sent in this many reports
    // Told of every accepted download-link request (serial, "SERVER", "CODE", "operate"), on the
    // simulator's thread; whoever plays the device's fetch must not block it.
    std::function<void(const QByteArray &serial, const QByteArray &server, const QByteArray &code,
                       const QByteArray &operate)> onDownloadLink;
};

} // namespace kerno::sim
