#pragma once

#include "project/DeviceType.h"
#include "protocol/TcpJson.h"

#include <QByteArray>
#include <QString>

namespace kerno {

// One proxy's answer to a multicast search. The receiver of the search notice owns it.
class TProxyInfo
{
    KERNO_FIELD(QByteArray, LinkedIP)
    KERNO_FIELD(QString, Version)
    KERNO_FIELD(bool, Linked)
    KERNO_FIELD(int, Priority)
    KERNO_FIELD(QByteArray, ProxyIP)
    KERNO_FIELD(QByteArray, FromIP)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(TDeviceType, DevType)
    KERNO_FIELD(QByteArray, BD_RM_MS_Nbr)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(int, CacheCount)
    KERNO_FIELD(QString, CacheTime)

public:
    // Fills the fields from the JSON body of a search reply (the body in the system code page).
    // Keys that are absent, or whose value is of an unusable kind, leave their field as it was;
    // numbers may come as JSON numbers or numeric strings. A body that is not a JSON object fills
    // nothing. Returns whether the body was a JSON object.
    bool DoParse(const QByteArray &body);
};

} // namespace kerno
