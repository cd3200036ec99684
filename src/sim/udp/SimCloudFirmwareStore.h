#pragma once

#include <QByteArray>
#include <QString>

namespace kerno::sim {

// What a simulated device behind the relay made of a download link naming the cloud server.
struct SimCloudFetch
{
    bool ok = false;
    // The upgrade report state of the failure ("ERR_NO_FILE", "ERR_CODE", "ERR_DOWNLOAD",
    // "ERR_TYPE"), empty when ok.
    QByteArray failState;
    QByteArray image;
    QByteArray description;
    QByteArray deviceType; // "[Device type]" of the description
    QByteArray version;    // "[App Ver]" of the description; may be empty
};

// The relay operator's FTP server as a simulated device sees it. The device reads the uploaded
// file and its description straight from the FTP server's folder on disk (the test knows it): a
// simulated device with an FTP client of its own would be a second FTP implementation to keep
// honest, while the upload under test still crosses real FTP. What arrived is checked against the
// description uploaded beside it (code, size, device type), as a device checks a fetched file.
class SimCloudFirmwareStore
{
public:
    // The copy in the login folder: CODE and CODE.txt. deviceModel empty: any type is accepted.
    static SimCloudFetch fetch(const QString &folder, const QByteArray &code, const QByteArray &deviceModel);
    // "[Key]" lines each followed by its value, CR LF or LF between lines; empty for a missing key.
    static QByteArray descriptionValue(const QByteArray &description, const QByteArray &key);
};

} // namespace kerno::sim
