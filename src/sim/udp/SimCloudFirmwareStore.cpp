/*
 * Plays a device checking a firmware fetched from the cloud server. The code is vetted first, then
 * the image CODE and its description CODE.txt are read from the folder. The description's "[App
 * Code]", "[Code size]" and "[Device type]" values must match the code, the image size and the
 * requested model. Each failed check ends the fetch with its own report state.
 */
#include "sim/udp/SimCloudFirmwareStore.h"

#include <QDir>
#include <QFile>

namespace kerno::sim {

namespace {

// The code comes off the wire and names a file: only plain codes are looked up.
bool plainCode(const QByteArray &code)
{
    // Only 1 to 32 letters, digits, '_' or '-' pass, so a code holding '/' or '.' never becomes a
    // path outside the folder.
    if (code.isEmpty() || code.size() > 32)
        return false;
    for (const char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'))
            return false;
    return true;
}

bool readFile(const QString &name, QByteArray &bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    return true;
}

} // namespace

QByteArray SimCloudFirmwareStore::descriptionValue(const QByteArray &description, const QByteArray &key)
{
    const QList<QByteArray> lines = description.split('\n');
    // The value is the line after the line that equals key once trimmed, and trimming also strips
    // a CR. The last line is never taken as a key because no value follows it.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].trimmed() == key)
            return lines[i + 1].trimmed();
    return {};
}

SimCloudFetch SimCloudFirmwareStore::fetch(const QString &folder, const QByteArray &code, const QByteArray &deviceModel)
{
    SimCloudFetch r;
    if (!plainCode(code)) {
        r.failState = "ERR_CODE";
        return r;
    }
    const QDir dir(folder);
    const QString name = QString::fromLatin1(code);
    // A missing image or a missing description gives the same ERR_NO_FILE.
    if (!readFile(dir.filePath(name), r.image) || !readFile(dir.filePath(name + QStringLiteral(".txt")), r.description)) {
        r.failState = "ERR_NO_FILE";
        return r;
    }
    if (descriptionValue(r.description, "[App Code]") != code) {
        r.failState = "ERR_CODE";
        return r;
    }
    bool sized = false;
    // A size that is not a number, or that differs from the image's byte count, gives
    // ERR_DOWNLOAD. For example "[Code size]" 1024 passes only for a 1024-byte image.
    const qint64 size = descriptionValue(r.description, "[Code size]").toLongLong(&sized);
    if (!sized || size != r.image.size()) {
        r.failState = "ERR_DOWNLOAD";
        return r;
    }
    r.deviceType = descriptionValue(r.description, "[Device type]");
    if (!deviceModel.isEmpty() && r.deviceType != deviceModel) {
        r.failState = "ERR_TYPE";
        return r;
    }
    r.version = descriptionValue(r.description, "[App Ver]");
    r.ok = true;
    return r;
}

} // namespace kerno::sim
