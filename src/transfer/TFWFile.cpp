/*
 * Loads and serves one firmware's two files under a reference count. The first AddRef reads the
 * text companion into memory and opens the binary image, and the last DecRef drops both. LoadFW
 * publishes the lengths, the MD5 digests and the loaded flag together under the exclusive lock,
 * and only after every check has passed. Segment reads take the shared lock and return false,
 * without reading, when the firmware is unloaded or the range runs past the file's end.
 */
#include "transfer/TFWFile.h"

#include "common/Digest.h"
#include "common/TraceLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <shared_mutex>
#include <unistd.h>
#include <limits>

namespace kerno {

TFWFile::TFWFile(QString aPath, QByteArray aResCode) : FPath(std::move(aPath)), FResCode(std::move(aResCode)) {}

TFWFile::~TFWFile()
{
    UnLoadFW();
}

QString TFWFile::binFileName() const
{
    return FPath + QString::fromLatin1(FResCode);
}

QString TFWFile::txtFileName() const
{
    return FPath + QString::fromLatin1(FResCode) + QStringLiteral(".txt");
}

void TFWFile::AddRef()
{
    // The load runs only on the step from 0 to 1. The count is raised even when LoadFW fails, so
    // the caller still owes a DecRef, as GetFWFile pays at once.
    if (FRefCount == 0)
        LoadFW();
    ++FRefCount;
}

void TFWFile::DecRef()
{
    // A count already at 0 stays there, so an unmatched DecRef can neither make it negative nor
    // unload a second time.
    if (FRefCount <= 0)
        return;
    if (--FRefCount == 0)
        UnLoadFW();
}

bool TFWFile::LoadFW()
{
    // Any earlier load is dropped first, so a failure at any later step leaves the firmware
    // unloaded with empty infos, never with the old image.
    UnLoadFW();
    QFile txt(txtFileName());
    if (!txt.open(QIODevice::ReadOnly)) {
        WriteLog(QStringLiteral("Firmware %1: cannot open %2").arg(QString::fromLatin1(FResCode), txt.fileName()));
        return false;
    }
    QByteArray txtBytes = txt.readAll();
    if (txt.error() != QFileDevice::NoError)
        return false;

    // Unbuffered: segments are read with their own seek, and a read-ahead buffer would only copy the
    // bytes twice.
    auto bin = std::make_unique<QFile>(binFileName());
    if (!bin->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        WriteLog(QStringLiteral("Firmware %1: cannot open %2").arg(QString::fromLatin1(FResCode), bin->fileName()));
        return false;
    }
    // Lengths travel as 32-bit numbers; a larger image cannot be described to a device.
    constexpr qint64 maxLength = std::numeric_limits<quint32>::max();
    // A 4 GiB image of 4294967296 bytes is one past the limit of 4294967295 and is refused; the
    // quint32 cast below would have turned it into 0.
    if (bin->size() > maxLength || txtBytes.size() > maxLength) {
        WriteLog(QStringLiteral("Firmware %1: image too large").arg(QString::fromLatin1(FResCode)));
        return false;
    }
    // The digest is read through the same file object, so its position is set back to 0. An empty
    // digest result or a failed seek counts as a read failure.
    auto binDigest = md5OfStream(*bin);
    if (!binDigest || !bin->seek(0)) {
        WriteLog(QStringLiteral("Firmware %1: cannot read %2").arg(QString::fromLatin1(FResCode), bin->fileName()));
        return false;
    }

    // FResLoaded is set last under the exclusive lock, so a reader holding the shared lock never
    // sees the flag without the streams and infos.
    std::lock_guard guard(FLock);
    FTXTInfo = TFWInfo(quint32(txtBytes.size()), md5(txtBytes));
    FBinInfo = TFWInfo(quint32(bin->size()), binDigest.value());
    FTXTStream = std::move(txtBytes);
    FBinStream = std::move(bin);
    FResLoaded = true;
    return true;
}

void TFWFile::UnLoadFW()
{
    std::lock_guard guard(FLock);
    FResLoaded = false;
    FBinStream.reset();
    FTXTStream.clear();
    FTXTInfo = TFWInfo();
    FBinInfo = TFWInfo();
}

bool TFWFile::ReadTXTSeg(quint32 StartPos, quint32 len, char *buffer)
{
    std::shared_lock guard(FLock);
    // The end is summed in 64 bits: StartPos 4294967000 plus len 1000 would wrap to 704 in 32 bits
    // and pass the check.
    if (!FResLoaded || quint64(StartPos) + len > quint64(FTXTStream.size()))
        return false;
    // A length of 0 returns true without touching buffer.
    if (len > 0)
        std::memcpy(buffer, FTXTStream.constData() + StartPos, len);
    return true;
}

bool TFWFile::ReadBinSeg(quint32 StartPos, quint32 len, char *buffer)
{
    // Positioned reads share no file position, so the connections reading one image do not queue
    // for it; the shared lock only keeps the image from being unloaded under a reader.
    std::shared_lock guard(FLock);
    if (!FResLoaded || !FBinStream || quint64(StartPos) + len > quint64(FBinInfo.Length()))
        return false;
    const int fd = FBinStream->handle();
    quint32 done = 0;
    // pread may deliver fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is retried, while 0 (end of file before len bytes) or any other error fails
    // the read.
    while (done < len) {
        const ssize_t got = ::pread(fd, buffer + done, len - done, off_t(StartPos) + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += quint32(got);
    }
    return true;
}

} // namespace kerno
