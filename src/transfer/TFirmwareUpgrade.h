#pragma once

#include "protocol/TcpNotifyMessages.h"
#include "transfer/TFirmwarePackage.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace kerno {

class TASyncFileTransceiver;
class TCloudFile;
class TCloudFileUploadManagement;
class TFileTransceiver;
class TResDownloadJob;
class TResDownloadManager;
class TTCPCmd;

// Texts and verdicts of the upgrade report states, as the device lists show them.
QString ResUpgradeListText(TResUpgradeReportState aState);
// True for the states that end a device's upgrade as failed (0, 4, 8 to 14).
bool ResUpgradeStateEnds(TResUpgradeReportState aState);
// The percentage a row shows for a downloading report: through the cloud the first half of the
// bar was the upload to the cloud server, so the device's own share fills the second half.
int ResUpgradeRowPercent(int aReported, bool aViaCloud);

enum TFirmwareUpgradeMode { fumPush, fumPull };
enum TFirmwareUpgradeResult { furRunning, furUpgraded, furFailed, furTimeout };

// A device to upgrade: what the engine needs to reach it and to know its reports.
struct TFirmwareUpgradeTarget
{
    QByteArray MFG_SN;
    QByteArray IP;
    QByteArray Dev_Nbr;
    QByteArray Model;
};

// One device's upgrade as the engine follows it. Read by the caller between calls to the engine.
struct TFirmwareUpgradeDevice
{
    TFirmwareUpgradeTarget Target;
    TFirmwareUpgradeResult Result = furRunning;
    // The last text of the device's row: the engine's own steps ("Send Request", "Downloading ...",
    // "Wait upgrade ...", "Upgrade timeout!", "Succeed upgraded firmware!"), the transfer's error
    // text, or the list text of the last report.
    QString StateText;
    // The report text of the last report (single-device dialog), empty before any.
    QString ReportText;
    int Percent = 0;
    // The version of the last reboot report, expected or not.
    QByteArray Version;
    bool Rebooted = false;
    std::chrono::steady_clock::time_point StartedAt;
    std::chrono::steady_clock::time_point EndedAt;

    // engine-private
    std::unique_ptr<TResDownloadJob> Job;
    bool Transferred = false;
    bool Waiting = false; // the confirmation wait runs
    bool WaitUpload = false; // the link goes out once the file is on the cloud server
    std::chrono::steady_clock::time_point NotedAt;
    std::thread Install;

    double seconds() const;
};

// The firmware upgrade of many devices at once, by push (file transfer jobs, resource ID 8200) or
// by pull (the download-link message), followed to the end through the devices' upgrade and reboot
// reports. One engine serves the dialogs and the command line.
//
// Threads: every call is made from one thread (the caller's timer or loop). The caller picks the
// proxy's unasked 04 03 and 04 02 reports and hands them in, and calls Process at NextDeadline()
// (or sooner): nothing here waits or polls. Push jobs run on the download manager's threads; the
// install request after a push runs on a thread of the device's own, joined by Stop or the
// destructor.
//
// Outcome per device: upgraded only on a reboot report of its serial number carrying the expected
// version; failed on a state that ends, a transfer error, a refused link, or a time-out after a
// reboot with another version; timed out when no confirmation came within WaitMs of the last
// noted time.
class TFirmwareUpgrade
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int DefaultWaitMs = 60000;
    // How often Process wants to be called while push transfers run (their progress is read).
    static constexpr int TransferTickMs = 100;
    // ... and while the package goes to the cloud server: every call moves the upload one step on.
    static constexpr int UploadTickMs = 20;

    // Pull: asks the device (through the proxy) to fetch Code from Server. True when the proxy
    // accepted. Called on the caller's thread.
    using TSendLink = std::function<bool(const TFirmwareUpgradeTarget &, const QByteArray &Server, const QByteArray &Code)>;
    // Called after every change of a device's row.
    using TChanged = std::function<void(const TFirmwareUpgradeDevice &)>;

    explicit TFirmwareUpgrade(TFirmwarePackage aPackage);
    ~TFirmwareUpgrade();
    TFirmwareUpgrade(const TFirmwareUpgrade &) = delete;
    TFirmwareUpgrade &operator=(const TFirmwareUpgrade &) = delete;

    const TFirmwarePackage &Package() const { return m_package; }
    const QByteArray &ExpectedVersion() const { return m_package.AppVer; }

    void setMode(TFirmwareUpgradeMode aMode) { m_mode = aMode; }
    TFirmwareUpgradeMode Mode() const { return m_mode; }
    void setWaitMs(int aMs) { m_waitMs = aMs; }
    int WaitMs() const { return m_waitMs; }
    // The connected proxy's serial: its wait-reboot report ends its upgrade at once, as its reboot
    // ends the link that would carry the reboot report.
    void setProxyMFG_SN(const QByteArray &aSerial) { m_proxySerial = aSerial; }
    // The firmware reaches the devices through the cloud server (see ResUpgradeRowPercent).
    void setViaCloud(bool aViaCloud) { m_viaCloud = aViaCloud; }
    void setOnChanged(TChanged aChanged) { m_onChanged = std::move(aChanged); }

    // Push. The transceiver and the manager are not owned and must outlive the engine. The install
    // transceiver, when given, asks each device to install the transferred firmware (some devices
    // wait for it); its answer is not a verdict: the reports decide.
    void setTransceiver(TASyncFileTransceiver *aTransceiver) { m_transceiver = aTransceiver; }
    void setDownloadManager(TResDownloadManager *aManager) { m_manager = aManager; }
    void setInstallTransceiver(TFileTransceiver *aTransceiver) { m_installTransceiver = aTransceiver; }

    // Pull: where the devices fetch from and how they are told.
    void setLink(const QByteArray &aServer, const QByteArray &aCode, TSendLink aSend);
    // Pull through the cloud: devices behind a relay cannot reach this tool, so Start first uploads
    // the package's image and a description (with the package's version) under the next server code
    // to the relay operator's FTP server, and once both copies are there every device is told to
    // fetch that code from aCloudServer. aUploads is owned; the caller gives it the account,
    // password, server address and the source of server codes of the relay link. While the upload
    // runs each row shows half its percentage; the devices' own download fills the second half
    // (setViaCloud is implied). A failed upload ends every device with the upload's error text.
    void setCloudUpload(std::unique_ptr<TCloudFileUploadManagement> aUploads, const QByteArray &aCloudServer,
                        TSendLink aSend);
    // The uploaded file (server code, streams, state); null before Start or without a cloud upload.
    const TCloudFile *CloudFile() const { return m_cloudFile; }

    // Adds a device before Start. Fails with the package's refusal text when the package does not
    // fit the device's model; nothing is sent then.
    Result<void> AddDevice(const TFirmwareUpgradeTarget &aTarget);

    // Push: loads the package and hands a job per device to the manager. Pull: sends the link to
    // every device. False (with the reason) when the setup is incomplete; nothing is sent then.
    Result<void> Start(Clock::time_point aNow = Clock::now());
    // Reads transfer progress and applies the time-outs.
    void Process(Clock::time_point aNow = Clock::now());
    // True when the report concerned a device still running.
    bool OnRemoteResUpgrade_Report(const TParse_TCP_RemoteResUpgrade_Report &aReport, Clock::time_point aNow = Clock::now());
    bool OnRebootReport(const TParse_TCP_Reboot_Report &aReport, Clock::time_point aNow = Clock::now());
    // An unasked command the engine reads (a reboot or an upgrade report), for the caller's pick
    // filter, so that other notices stay for their own readers.
    static bool IsUpgradeReport(const TTCPCmd &aCmd);
    // Hands a picked report to the matching handler above.
    bool OnReport(const TTCPCmd &aCmd, Clock::time_point aNow = Clock::now());
    // When Process must run next; empty when every device has ended.
    std::optional<Clock::time_point> NextDeadline() const;
    bool Finished() const;
    // Stops every device still running (a download cancel for a running push) and joins the
    // install threads; those devices end as failed with "Stopped".
    void Stop();

    const std::vector<std::unique_ptr<TFirmwareUpgradeDevice>> &Devices() const { return m_devices; }

private:
    TFirmwareUpgradeDevice *find(const QByteArray &aSerial) const;
    void startWait(TFirmwareUpgradeDevice &aDevice, Clock::time_point aNow, const QString &aText);
    void end(TFirmwareUpgradeDevice &aDevice, TFirmwareUpgradeResult aResult, const QString &aText, Clock::time_point aNow);
    void dropJob(TFirmwareUpgradeDevice &aDevice, bool aCancel);
    void changed(const TFirmwareUpgradeDevice &aDevice);
    Result<void> startUpload(Clock::time_point aNow);
    void processUpload(Clock::time_point aNow);
    void sendLink(TFirmwareUpgradeDevice &aDevice, Clock::time_point aNow);

    TFirmwarePackage m_package;
    TFirmwareUpgradeMode m_mode = fumPush;
    int m_waitMs = DefaultWaitMs;
    QByteArray m_proxySerial;
    bool m_viaCloud = false;
    TChanged m_onChanged;
    TASyncFileTransceiver *m_transceiver = nullptr;   // not owned
    TResDownloadManager *m_manager = nullptr;         // not owned
    TFileTransceiver *m_installTransceiver = nullptr; // not owned
    QByteArray m_server;
    QByteArray m_code;
    TSendLink m_sendLink;
    std::unique_ptr<TCloudFileUploadManagement> m_uploads;
    TCloudFile *m_cloudFile = nullptr; // in m_uploads
    bool m_uploading = false;
    QByteArray m_bytes; // the package for push jobs
    bool m_started = false;
    std::vector<std::unique_ptr<TFirmwareUpgradeDevice>> m_devices;
};

} // namespace kerno
