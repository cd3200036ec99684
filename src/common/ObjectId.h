#pragma once

#include <QByteArray>
#include <QString>

class QUuid;

namespace kerno {

// 32 upper-case hexadecimal digits of a freshly created GUID, no separators: the ID of every project
// object.
QString NewObjectID();
// The same ID as a byte string (hexadecimal digits read the same in every code page), for records that
// keep their ID as one; saves a trip through the code page converter per record.
QByteArray NewObjectIDBytes();

// The same form for a given GUID: Data1 (8 digits), Data2 (4), Data3 (4), then the eight Data4 bytes
// (2 digits each), upper case, no separators.
QString objectIdText(const QUuid &id);

} // namespace kerno
