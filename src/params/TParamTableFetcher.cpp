/*
 * Uploads resource ParamTableResID from a device with a TResUploader over the given transceiver
 * and writes the bytes to the target file. The upload loop steps until UploadProcess returns
 * false, and between steps it reports progress and checks the abort flag. Only a finished upload
 * is written, and the write goes through QSaveFile, so the target is replaced only when commit
 * succeeds.
 */
#include "params/TParamTableFetcher.h"

#include "transfer/TFileTransceiver.h"
#include "transfer/TResUploader.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace kerno {

Result<void> TParamTableFetcher::fetch(const QByteArray &IP, const QString &targetFile)
{
    // Checked before the uploader is created, so nothing is sent over a missing or closed link.
    if (!m_transceiver || !m_transceiver->isOpen())
        return Result<void>::failure(QStringLiteral("No file transfer link to the device is open."));

    TResUploader uploader;
    uploader.setTransceiver(m_transceiver);
    uploader.setIP(IP);
    uploader.setResID(ParamTableResID);
    // Each call advances the upload by one step. An abort seen after a step stops the uploader and
    // returns before anything is written.
    while (uploader.UploadProcess()) {
        if (m_progress)
            m_progress(uploader.TransPercent());
        if (m_abort && m_abort->load()) {
            uploader.Stop();
            return Result<void>::failure(QStringLiteral("The upload of the parameter table was cancelled."));
        }
    }
    // When the loop ends unfinished, the uploader's own error text is reported.
    if (!uploader.Finished())
        return Result<void>::failure(
            QStringLiteral("The device did not send its parameter table (%1).").arg(uploader.ErrorStr()));

    const QFileInfo info(targetFile);
    if (!QDir().mkpath(info.absolutePath()))
        return Result<void>::failure(QStringLiteral("The folder %1 cannot be created.").arg(info.absolutePath()));
    QSaveFile file(targetFile);
    if (!file.open(QIODevice::WriteOnly))
        return Result<void>::failure(
            QStringLiteral("The table file %1 cannot be written: %2.").arg(targetFile, file.errorString()));
    // A short write or a failed commit fails the fetch, and QSaveFile then leaves the target
    // untouched.
    if (file.write(uploader.ResStream()) != uploader.ResStream().size() || !file.commit())
        return Result<void>::failure(
            QStringLiteral("The table file %1 cannot be written: %2.").arg(targetFile, file.errorString()));
    return {};
}

} // namespace kerno
