#pragma once

#include <QString>

namespace kerno {

// 32 upper-case hexadecimal digits of a freshly created GUID, no separators: the ID of every project
// object.
QString NewObjectID();

} // namespace kerno
