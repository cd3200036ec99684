#pragma once

#include <QString>

namespace kerno {

// The resource kinds a device understands, in the order of their resource numbers.
enum TResType {
    rtUnknown,
    rtR8000,
    rtR8001,
    rtR8003,
    rtR8008,
    rtR8009,
    rtR8010,
    rtR8011,
    rtR8014,
    rtR8017,
    rtR8100,
    rtR8200,
    rtLinkFile,
    rtCustom,
};

// "R8000" ... "R8200", "unknown" for rtUnknown; rtLinkFile and rtCustom have no name ("").
QString ResTypeName(TResType type);

// Exact, case-sensitive match with the names "R8000" to "R8200"; anything else is rtUnknown.
TResType ResTypeFromName(const QString &name);

// The resource number sent to devices (8000, 8001, ..., 99999 for rtCustom, 0 for the rest).
int ResTypeID(TResType type);

// The type named by the first five characters of a resource table file name
// (R8001.9999.3.txt is rtR8001). A path is reduced to its file name first.
TResType ResTypeOfFileName(const QString &fileName);

} // namespace kerno
