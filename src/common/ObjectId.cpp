#include "common/ObjectId.h"

#include <QUuid>

namespace kerno {

QString NewObjectID()
{
    const QUuid id = QUuid::createUuid();
    // Data1, Data2, Data3 as numbers, then the eight Data4 bytes, which is what Id128 writes.
    return id.toString(QUuid::Id128).toUpper();
}

} // namespace kerno
