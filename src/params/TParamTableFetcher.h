#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace kerno {

class TFileTransceiver;

// Fetches a device's own parameter table (resource 8020) over the file transfer and stores it in the
// library folder, for a device whose table version no table of the library carries.
//
// Blocks the caller's thread for the whole upload (each step is bounded by the transceiver's
// time-outs). The transceiver is not owned and must be open. Not thread-safe; one fetch at a time.
class TParamTableFetcher
{
public:
    static constexpr quint16 ParamTableResID = 8020;

    explicit TParamTableFetcher(TFileTransceiver *transceiver) : m_transceiver(transceiver) {}

    // Uploads the table from the device at IP and writes it to targetFile through a temporary file
    // that is renamed into place only when the whole file arrived with a matching digest, so a failed
    // or cut upload never leaves half a table where the library looks for tables. The folder is
    // created when missing. The error names the step that failed.
    Result<void> fetch(const QByteArray &IP, const QString &targetFile);

    // Called after every step with the percentage done (may be empty).
    void setProgress(std::function<void(int percent)> progress) { m_progress = std::move(progress); }
    // Set from another thread to end the upload after the current step; the device is then told.
    void setAbortFlag(const std::atomic<bool> *flag) { m_abort = flag; }

private:
    TFileTransceiver *m_transceiver = nullptr; // not owned
    std::function<void(int)> m_progress;
    const std::atomic<bool> *m_abort = nullptr; // not owned
};

} // namespace kerno
