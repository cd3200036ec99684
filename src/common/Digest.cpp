/*
 * Computes MD5 digests of byte arrays, devices and files; every device goes through hashDevice,
 * which reads in 64 KiB chunks so a large file is never held whole in memory, and errors come back
 * as Result failures naming the source.
 */
#include "common/Digest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>

namespace kerno {

namespace {

constexpr qint64 kChunk = 64 * 1024;

Result<QByteArray> hashDevice(QIODevice &stream, const QString &what)
{
    if (!stream.isOpen() || !stream.isReadable())
        return Result<QByteArray>::failure(QStringLiteral("%1 is not open for reading").arg(what));
    // A failed seek is reported rather than hashing from a middle position.
    if (!stream.isSequential() && !stream.seek(0))
        return Result<QByteArray>::failure(QStringLiteral("Cannot rewind %1").arg(what));
    QCryptographicHash hash(QCryptographicHash::Md5);
    // Left uninitialized: only the got bytes of each read are hashed.
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 got = stream.read(buffer.data(), kChunk);
        // A read error ends the hash with a failure, so a partial digest is never returned.
        if (got < 0)
            return Result<QByteArray>::failure(
                QStringLiteral("Cannot read %1: %2").arg(what, stream.errorString()));
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    return hash.result();
}

} // namespace

QByteArray md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

QString digestText(const QByteArray &rawDigest)
{
    // toHex gives lower-case digits, two per byte.
    return QString::fromLatin1(rawDigest.toHex());
}

QString md5Hex(const QByteArray &bytes)
{
    return digestText(md5(bytes));
}

Result<QByteArray> md5OfStream(QIODevice &stream)
{
    return hashDevice(stream, QStringLiteral("the stream"));
}

Result<QString> md5HexOfStream(QIODevice &stream)
{
    auto raw = md5OfStream(stream);
    // The error text is carried over unchanged.
    if (!raw)
        return Result<QString>::failure(raw.error());
    return digestText(raw.value());
}

Result<QByteArray> md5OfFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(
            QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString()));
    return hashDevice(file, fileName);
}

Result<QString> md5HexOfFile(const QString &fileName)
{
    auto raw = md5OfFile(fileName);
    if (!raw)
        return Result<QString>::failure(raw.error());
    return digestText(raw.value());
}

} // namespace kerno
