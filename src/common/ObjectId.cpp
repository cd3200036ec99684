#include "common/ObjectId.h"

#include <QUuid>

namespace kerno {

QString objectIdText(const QUuid &id)
{
    // Id128 writes Data1, Data2, Data3 as numbers and then the Data4 bytes: the order IDs have always had.
    return id.toString(QUuid::Id128).toUpper();
}

QString NewObjectID()
{
    return objectIdText(QUuid::createUuid());
}

} // namespace kerno
