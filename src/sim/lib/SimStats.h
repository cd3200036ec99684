#pragma once

#include <QtGlobal>

#include <map>

namespace kerno::sim {

struct SimStats
{
    quint64 connections = 0;
    quint64 requests = 0;         // every well-formed frame from the tool, heartbeats included
    quint64 heartbeats = 0;
    quint64 badFrames = 0;        // framing errors (length, checksum) and frames of a wrong code
    quint64 cancels = 0;
    quint64 notifications = 0;    // relayed notification frames written
    quint64 loginsRefused = 0;
    std::map<int, quint64> bySubCode;
};

} // namespace kerno::sim
