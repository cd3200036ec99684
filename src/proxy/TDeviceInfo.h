#pragma once

#include "project/DeviceType.h"
#include "protocol/TcpJson.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace kerno {

// One device's identity record, the answer to an identity request. The event receiver owns it.
class TDeviceInfo
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, BD_RM_MS_Nbr)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(TDeviceType, DeviceType)
    KERNO_FIELD(QString, Name)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QString, Remark)
    KERNO_FIELD(int, Virtual_Device)
    KERNO_FIELD(int, IPNodeID)
    KERNO_FIELD(int, DT_Addr)
    KERNO_FIELD(QByteArray, LocalSip)
    KERNO_FIELD(QByteArray, MonCode)
    KERNO_FIELD(QByteArray, DevIP)
    KERNO_FIELD(QByteArray, FromIP)
    // Present in the record; the identity reply does not fill them.
    KERNO_FIELD(QByteArray, BD_Nbr)
    KERNO_FIELD(QByteArray, RM_Nbr)
    KERNO_FIELD(QByteArray, MS_Nbr)
    KERNO_FIELD(QByteArray, DS_Nbr)

public:
    static constexpr int RecordSize = 234;

    // Fills the fields from the fixed identity record (the body of an identity reply). A record
    // shorter than RecordSize is read as if padded with zero bytes: the fields it lacks stay empty.
    // The device type code of the record is not interpreted; the type is always dtIM.
    void DoParse(const QByteArray &record);
};

// Receives identity records, on the discovery thread; the receiver owns the record.
using TReadDevInfoEvent = std::function<void(std::unique_ptr<TDeviceInfo> DevInfo)>;

} // namespace kerno
