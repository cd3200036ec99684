#pragma once

#include "sim/lib/SimFileTree.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>

namespace kerno::sim {

struct SimParam
{
    QByteArray value;
    QByteArray defaultValue;
};

// One simulated device. Byte-string fields are what the device puts on the wire as they stand.
struct SimDevice
{
    QByteArray number;          // ten digits: building 4, room 4, master/slave 2
    QByteArray serial;          // "MFG_SN"
    QByteArray kind;            // "CDS", "CGL", "DS", "GL", "IM", "VM", "OS" (from the number when empty)
    QByteArray typeCode;        // "deviceType": "1" IM, "2" OS, "3" DS, "4" GL
    QByteArray model;           // "Ver_Devicetype" / "Device type" / "DeviceModel"
    QByteArray ipType = "STATIC"; // "STATIC", "DHCP" or "AUTO"
    QByteArray ip;
    QByteArray mask = "255.255.0.0";
    QByteArray gateway;
    QByteArray mac;
    QByteArray localNbr;
    QByteArray globalNbr;
    QByteArray name1;
    QString name2;
    QByteArray swVer = "V1.0.0";
    QByteArray hwVer = "V1.0";
    QByteArray appCode = "100001";
    QByteArray appVer = "V1.0.0";
    QByteArray codeInfo = "APP";
    qint64 codeSize = 1048576;
    QByteArray upgradeTime;
    QByteArray upgradeCode;
    QByteArray areaCode = "0";
    QDateTime bootTime;
    bool online = true;
    bool isNew = false;         // listed by the new-device scan until that scan has reported it
    std::map<QByteArray, SimParam> params;
    SimFileTree files;
    std::map<int, std::map<QByteArray, SimParam>> backups; // by "bakSelect"
    QStringList rings;          // messages shown by ring requests, oldest first

    QByteArray building() const { return number.left(4); }
    QByteArray room() const { return number.mid(4, 4); }
    QByteArray ms() const { return number.mid(8, 2); }
    // The kind the number implies (site common area, building common area, room).
    static QByteArray kindFromNumber(const QByteArray &number);
    static QByteArray typeCodeForKind(const QByteArray &kind);
    QByteArray bootTimeText() const;
};

} // namespace kerno::sim
