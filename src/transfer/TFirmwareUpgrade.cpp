/*
 * Drives one firmware or resource upgrade across many devices, each tracked in its own
 * TFirmwareUpgradeDevice row. Start either hands a push job per device to the download manager, or
 * sends a download link (optionally after uploading the package to a cloud server first). Process
 * is called repeatedly to read job and upload progress and to apply time-outs. OnReport routes
 * device reports to the two report handlers, which move rows toward their verdict. end, startWait
 * and changed are the shared steps every path uses to update a row and notify the caller.
 */
#include "transfer/TFirmwareUpgrade.h"

#include "common/Digest.h"
#include "protocol/TTCPCmd.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TCloudFile.h"
#include "transfer/TCloudFileUploadManagement.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloadJob.h"
#include "transfer/TResDownloadManager.h"

#include <QFile>

namespace kerno {

namespace {

// Row texts set by the engine itself; kLinkRefused is shown when the send-link callback returns
// false.
const QString kSendRequest = QStringLiteral("Send Request");
const QString kDownloading = QStringLiteral("Downloading ...");
const QString kWaitUpgrade = QStringLiteral("Wait upgrade ...");
const QString kTimeout = QStringLiteral("Upgrade timeout!");
const QString kUpgraded = QStringLiteral("Succeed upgraded firmware!");
const QString kDownloaded = QStringLiteral("Succeed download resource!");
const QString kUploading = QStringLiteral("Uploading to cloud ...");
const QString kLinkRefused = QStringLiteral("The device did not accept the download link");

} // namespace

// rursCancel and any value not listed yield an empty text.
QString ResUpgradeListText(TResUpgradeReportState aState)
{
    switch (aState) {
    case rursNO_SDCARD: return QStringLiteral("No sd card");
    case rursCHECK_OK: return QStringLiteral("Check OK");
    case rursINSTALLING: return QStringLiteral("installing");
    case rursINSTALL_OK: return QStringLiteral("Install ok");
    case rursINSTALL_FAIL: return QStringLiteral("install fail");
    case rursDOWNLOADING: return QStringLiteral("Downloading");
    case rursCONNECTING: return QStringLiteral("connecting to server");
    case rursREBOOT: return QStringLiteral("wait reboot");
    case rursERR_TYPE: return QStringLiteral("Invalid device type");
    case rursERR_NO_FILE: return QStringLiteral("No file found");
    case rursERR_CODE: return QStringLiteral("Invalid code");
    case rursERR_NO_SPASE: return QStringLiteral("No space to upgrade");
    case rursERR_CONNECT: return QStringLiteral("Error on connect to server");
    case rursERR_DOWNLOAD: return QStringLiteral("Downloading error");
    case rursERR_UNKNOWN: return QStringLiteral("Unknown error");
    case rursCancel: break;
    }
    return {};
}

bool ResUpgradeStateEnds(TResUpgradeReportState aState)
{
    switch (aState) {
    case rursNO_SDCARD:
    case rursINSTALL_FAIL:
    case rursERR_TYPE:
    case rursERR_NO_FILE:
    case rursERR_CODE:
    case rursERR_NO_SPASE:
    case rursERR_CONNECT:
    case rursERR_DOWNLOAD:
    case rursERR_UNKNOWN:
        return true;
    default:
        return false;
    }
}

// The reported value is clamped first. Via the cloud, a report of 60 shows 60/2+50 = 80, and a
// report of 130 clamps to 100 and shows 100. Without the cloud, 60 shows 60.
int ResUpgradeRowPercent(int aReported, bool aViaCloud)
{
    const int p = qBound(0, aReported, 100);
    return aViaCloud ? p / 2 + 50 : p;
}

double TFirmwareUpgradeDevice::seconds() const
{
    // While the device runs, the time counts up to now; once ended, it is frozen at EndedAt.
    const auto end = Result == furRunning ? std::chrono::steady_clock::now() : EndedAt;
    return std::chrono::duration<double>(end - StartedAt).count();
}

TFirmwareUpgrade::TFirmwareUpgrade(TFirmwarePackage aPackage) : m_package(std::move(aPackage)) {}

TFirmwareUpgrade::~TFirmwareUpgrade()
{
    // Stop joins every install thread; destroying a joinable std::thread would terminate the
    // program.
    Stop();
}

void TFirmwareUpgrade::setLink(const QByteArray &aServer, const QByteArray &aCode, TSendLink aSend)
{
    m_server = aServer;
    m_code = aCode;
    m_sendLink = std::move(aSend);
}

void TFirmwareUpgrade::setCloudUpload(std::unique_ptr<TCloudFileUploadManagement> aUploads, const QByteArray &aCloudServer,
                                      TSendLink aSend)
{
    m_uploads = std::move(aUploads);
    m_server = aCloudServer;
    // An empty code is accepted by Start's pull check only because m_uploads is now set.
    m_code.clear(); // the server code is known once the file is on its way
    m_sendLink = std::move(aSend);
    m_viaCloud = true;
}

Result<void> TFirmwareUpgrade::AddDevice(const TFirmwareUpgradeTarget &aTarget)
{
    if (m_started)
        return Result<void>::failure(QStringLiteral("the upgrade has started"));
    if (!TFirmwarePackageCheck::FitsModel(m_package, aTarget.Model))
        return Result<void>::failure(TFirmwarePackageCheck::MisfitText(m_package.ResID));
    auto device = std::make_unique<TFirmwareUpgradeDevice>();
    device->Target = aTarget;
    m_devices.push_back(std::move(device));
    return {};
}

Result<void> TFirmwareUpgrade::Start(Clock::time_point aNow)
{
    // m_started is set only after every check passes, so a Start that fails on setup can be called
    // again.
    if (m_started)
        return Result<void>::failure(QStringLiteral("the upgrade has started"));
    if (m_mode == fumPush) {
        if (!m_transceiver || !m_manager)
            return Result<void>::failure(QStringLiteral("no transfer for the push"));
        QFile file(m_package.FileName);
        if (!file.open(QIODevice::ReadOnly))
            return Result<void>::failure(QStringLiteral("The file %1 cannot be read").arg(m_package.FileName));
        // The whole package is read once; all jobs load from these bytes, and its MD5 is later
        // sent with the install request.
        m_bytes = file.readAll();
    } else if (!m_sendLink || m_server.isEmpty() || (m_code.isEmpty() && !m_uploads)) {
        return Result<void>::failure(QStringLiteral("no download link for the pull"));
    }
    // A cloud pull leaves here; startUpload sets m_started and the device times itself.
    if (m_mode == fumPull && m_uploads)
        return startUpload(aNow);
    m_started = true;
    for (auto &d : m_devices) {
        d->StartedAt = aNow;
        d->NotedAt = aNow;
        if (m_mode == fumPush) {
            d->Job = std::make_unique<TResDownloadJob>();
            d->Job->setTransceiver(m_transceiver);
            d->Job->setIP(d->Target.IP);
            d->Job->setResID(m_package.ResID);
            d->Job->setResFile(m_package.FileName);
            d->Job->LoadResString(m_bytes);
            d->StateText = kSendRequest;
            changed(*d);
            // The row is announced before the job reaches the manager's threads, so the caller
            // sees Send Request first.
            m_manager->AddJob(d->Job.get());
        } else {
            sendLink(*d, aNow);
        }
    }
    return {};
}

Result<void> TFirmwareUpgrade::startUpload(Clock::time_point aNow)
{
    auto file = std::make_unique<TCloudFile>();
    // The code names the files on the server; the description written with the image carries it.
    file->setServerCode(m_uploads->NextServerCode());
    if (file->ServerCode().isEmpty())
        return Result<void>::failure(QStringLiteral("no server code for the cloud upload"));
    if (!file->LoadZipResStream(m_package.FileName))
        return Result<void>::failure(QStringLiteral("%1: %2").arg(m_package.FileName, file->ErrorStr()));
    file->setDeviceModel(m_package.Model);
    file->setResID(m_package.ResID);
    file->setResType(m_package.ResType);
    file->setResFileName(m_package.FileName);
    // m_cloudFile points into m_uploads, which owns the file; it stays valid as long as the
    // engine.
    m_cloudFile = m_uploads->AddFile(std::move(file));
    m_started = true;
    for (auto &d : m_devices) {
        d->StartedAt = aNow;
        d->NotedAt = aNow;
    }
    // When the uploader cannot start, every device ends failed with the file's error, yet Start
    // still reports success because the run has begun.
    if (!m_uploads->Start()) {
        for (auto &d : m_devices)
            end(*d, furFailed, m_cloudFile->ErrorStr(), aNow);
        return {};
    }
    m_uploading = true;
    for (auto &d : m_devices) {
        d->WaitUpload = true;
        d->Percent = 0;
        d->StateText = kUploading;
        changed(*d);
    }
    return {};
}

// Each call advances the upload by one step. On success or failure the uploader is stopped and the
// server code is taken into m_code before any link is sent with it.
void TFirmwareUpgrade::processUpload(Clock::time_point aNow)
{
    m_uploads->DoUploading();
    const TCloudFileState state = m_cloudFile->State();
    if (state == cfsSucc || state == cfsFail) {
        m_uploading = false;
        m_uploads->Stop();
        m_code = m_cloudFile->ServerCode();
    }
    for (auto &dp : m_devices) {
        TFirmwareUpgradeDevice &d = *dp;
        if (d.Result != furRunning || !d.WaitUpload)
            continue;
        if (state == cfsSucc) {
            d.WaitUpload = false;
            d.Percent = 50;
            sendLink(d, aNow);
        } else if (state == cfsFail) {
            // Not left waiting for a file that will never be there: the device is told nothing.
            d.WaitUpload = false;
            end(d, furFailed, m_cloudFile->ErrorStr(), aNow);
        } else if (const int percent = m_cloudFile->UploadingPercent() / 2; percent > d.Percent) {
            // Only forward: right after a new put the uploader still reads out the finished one's
            // 100 %, which would push the second copy's share to the top and back.
            d.Percent = percent;
            changed(d);
        }
    }
}

void TFirmwareUpgrade::sendLink(TFirmwareUpgradeDevice &aDevice, Clock::time_point aNow)
{
    // Accepting the link starts the confirmation wait from now; a refusal ends the device at once.
    if (m_sendLink(aDevice.Target, m_server, m_code))
        startWait(aDevice, aNow, kWaitUpgrade);
    else
        end(aDevice, furFailed, kLinkRefused, aNow);
}

// Handles each running device in turn: first its push job's progress, then its confirmation
// time-out.
void TFirmwareUpgrade::Process(Clock::time_point aNow)
{
    if (m_uploading)
        processUpload(aNow);
    for (auto &dp : m_devices) {
        TFirmwareUpgradeDevice &d = *dp;
        if (d.Result != furRunning)
            continue;
        if (d.Job && !d.Transferred) {
            const TResDownloaderState state = d.Job->State();
            if (state == rdsError) {
                // The error text is copied before dropJob frees the job that holds it.
                const QString error = d.Job->ErrorStr();
                dropJob(d, false);
                end(d, furFailed, error, aNow);
                continue;
            }
            if (state == rdsDone) {
                d.Transferred = true;
                d.Percent = 100;
                // Size and pack length are read before the job is dropped, because the install
                // request needs them.
                const quint32 size = d.Job->TotalLen();
                const int packLen = d.Job->PackLen();
                dropJob(d, false);
                // Only a firmware push waits for confirmation; any other resource counts as done
                // once transferred.
                if (m_package.ResID != 8200) {
                    end(d, furUpgraded, kDownloaded, aNow);
                    continue;
                }
                if (m_installTransceiver) {
                    // The lambda captures copies of everything and computes the digest on this
                    // thread, so the install thread never touches the engine's state.
                    d.Install = std::thread([t = m_installTransceiver, ip = d.Target.IP, resID = m_package.ResID, size,
                                             packLen, digest = md5(m_bytes)] {
                        t->Upgrade_Reboot(ip, resID, size, packLen, digest);
                    });
                }
                startWait(d, aNow, kWaitUpgrade);
                continue;
            }
            const int percent = d.Job->TransPercent();
            const QString text = state == rdsNone ? kSendRequest : kDownloading;
            // The caller is notified only when the percentage or text actually changes, not on
            // every tick.
            if (percent != d.Percent || text != d.StateText) {
                d.Percent = percent;
                d.StateText = text;
                changed(d);
            }
            continue;
        }
        // The wait ends only once strictly more than m_waitMs has passed since NotedAt. With 60000
        // ms and NotedAt t0, t0+60000 ms still waits, and NextDeadline asks for t0+60001 ms.
        if (d.Waiting && aNow - d.NotedAt > std::chrono::milliseconds(m_waitMs)) {
            // A device that came back with another version did not take the firmware.
            end(d, d.Rebooted ? furFailed : furTimeout, kTimeout, aNow);
        }
    }
}

bool TFirmwareUpgrade::OnRemoteResUpgrade_Report(const TParse_TCP_RemoteResUpgrade_Report &aReport, Clock::time_point aNow)
{
    // Only a running device matches, so reports arriving after a verdict return false.
    TFirmwareUpgradeDevice *d = find(aReport.MFG_SN());
    if (!d)
        return false;
    const TResUpgradeReportState state = aReport.State();
    // Connecting and unknown states leave the row untouched. In pull mode, connecting still
    // refreshes NotedAt, even before the wait starts.
    if (state == rursCONNECTING || state > rursERR_UNKNOWN) {
        // Shown by nobody; still a sign of life of a device that fetches on its own.
        if (state == rursCONNECTING && m_mode == fumPull)
            d->NotedAt = aNow;
        return true;
    }
    d->ReportText = aReport.TipStr();
    d->StateText = ResUpgradeListText(state);
    if (ResUpgradeStateEnds(state)) {
        // An ending state cancels a push job that is still running before the device is marked
        // failed.
        dropJob(*d, true);
        end(*d, furFailed, d->StateText, aNow);
        return true;
    }
    if (state == rursDOWNLOADING)
        d->Percent = ResUpgradeRowPercent(aReport.DownloadPercent(), m_viaCloud);
    // The proxy's own wait-reboot report ends it as upgraded without a version check.
    if (state == rursREBOOT && !m_proxySerial.isEmpty() && aReport.MFG_SN() == m_proxySerial) {
        end(*d, furUpgraded, d->StateText, aNow);
        return true;
    }
    // A pushing device restarts the wait only when it has installed or is about to reboot; a
    // fetching device reports its own download, and every report shows it is still at work.
    if (d->Waiting && (m_mode == fumPull || state == rursINSTALL_OK || state == rursREBOOT))
        d->NotedAt = aNow;
    changed(*d);
    return true;
}

bool TFirmwareUpgrade::OnRebootReport(const TParse_TCP_Reboot_Report &aReport, Clock::time_point aNow)
{
    TFirmwareUpgradeDevice *d = find(aReport.MFG_SN());
    // A reboot report counts only during the confirmation wait; the reported version is then
    // recorded whether or not it matches.
    if (!d || !d->Waiting)
        return false;
    d->Version = aReport.FW_AppVer();
    // With an empty expected version no reboot confirms; the device is marked Rebooted and its
    // time-out ends it as failed.
    if (!m_package.AppVer.isEmpty() && aReport.FW_AppVer() == m_package.AppVer) {
        end(*d, furUpgraded, kUpgraded, aNow);
        return true;
    }
    // Another version: the wait goes on, the device may yet reboot into the new firmware.
    d->Rebooted = true;
    changed(*d);
    return true;
}

bool TFirmwareUpgrade::IsUpgradeReport(const TTCPCmd &aCmd)
{
    // Both tests are dynamic_casts on the parsed command, so any other notice returns false.
    return dynamic_cast<const TParse_TCP_RemoteResUpgrade_Report *>(aCmd.Parse())
        || dynamic_cast<const TParse_TCP_Reboot_Report *>(aCmd.Parse());
}

bool TFirmwareUpgrade::OnReport(const TTCPCmd &aCmd, Clock::time_point aNow)
{
    if (const auto *r = dynamic_cast<const TParse_TCP_RemoteResUpgrade_Report *>(aCmd.Parse()))
        return OnRemoteResUpgrade_Report(*r, aNow);
    if (const auto *r = dynamic_cast<const TParse_TCP_Reboot_Report *>(aCmd.Parse()))
        return OnRebootReport(*r, aNow);
    return false;
}

// Upload and transfer ticks are measured from now. A waiting device asks for 1 ms after its
// time-out limit, the first instant Process's strict test ends it. Ended devices add nothing.
std::optional<TFirmwareUpgrade::Clock::time_point> TFirmwareUpgrade::NextDeadline() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&next](Clock::time_point t) {
        if (!next || t < *next)
            next = t;
    };
    for (const auto &d : m_devices) {
        if (d->Result != furRunning)
            continue;
        if (d->WaitUpload)
            consider(Clock::now() + std::chrono::milliseconds(UploadTickMs));
        else if (d->Job && !d->Transferred)
            consider(Clock::now() + std::chrono::milliseconds(TransferTickMs));
        else if (d->Waiting)
            consider(d->NotedAt + std::chrono::milliseconds(m_waitMs) + std::chrono::milliseconds(1));
    }
    return next;
}

// An engine with no devices counts as finished.
bool TFirmwareUpgrade::Finished() const
{
    for (const auto &d : m_devices)
        if (d->Result == furRunning)
            return false;
    return true;
}

// Safe to call repeatedly, as the destructor does: a second call finds no running device and no
// joinable thread.
void TFirmwareUpgrade::Stop()
{
    const auto now = Clock::now();
    if (m_uploading) {
        m_uploading = false;
        m_uploads->Stop();
    }
    for (auto &d : m_devices) {
        if (d->Result == furRunning) {
            dropJob(*d, true);
            end(*d, furFailed, QStringLiteral("Stopped"), now);
        }
        // Install threads are joined for every device, ended ones too, since a successful push may
        // still be installing.
        if (d->Install.joinable())
            d->Install.join();
    }
}

// Returns the first running device with the serial, so of two running devices with the same serial
// only the earlier in the list receives reports.
TFirmwareUpgradeDevice *TFirmwareUpgrade::find(const QByteArray &aSerial) const
{
    for (const auto &d : m_devices)
        if (d->Result == furRunning && d->Target.MFG_SN == aSerial)
            return d.get();
    return nullptr;
}

void TFirmwareUpgrade::startWait(TFirmwareUpgradeDevice &aDevice, Clock::time_point aNow, const QString &aText)
{
    aDevice.Waiting = true;
    aDevice.NotedAt = aNow;
    aDevice.StateText = aText;
    changed(aDevice);
}

void TFirmwareUpgrade::end(TFirmwareUpgradeDevice &aDevice, TFirmwareUpgradeResult aResult, const QString &aText,
                           Clock::time_point aNow)
{
    aDevice.Result = aResult;
    aDevice.StateText = aText;
    // Clearing Waiting keeps Process and NextDeadline from treating the ended device as still
    // waiting.
    aDevice.Waiting = false;
    aDevice.EndedAt = aNow;
    changed(aDevice);
}

void TFirmwareUpgrade::dropJob(TFirmwareUpgradeDevice &aDevice, bool aCancel)
{
    if (!aDevice.Job)
        return;
    // With aCancel set, a running job is stopped at once. Otherwise the job gets up to 5000 ms to
    // be let go before it is stopped. In either case the job is freed afterwards.
    if (!aDevice.Job->Ended() && !aDevice.Job->Aborted()) {
        // A finished job is let go by its thread at once; one still running is stopped, so that no
        // thread holds it when it is freed.
        if (aCancel || !aDevice.Job->waitDropped(5000)) {
            if (m_manager)
                m_manager->StopJob(aDevice.Job.get());
        }
    }
    aDevice.Job.reset();
}

void TFirmwareUpgrade::changed(const TFirmwareUpgradeDevice &aDevice)
{
    // The callback is optional; without it, changes are only visible through Devices().
    if (m_onChanged)
        m_onChanged(aDevice);
}

} // namespace kerno
