/*
 * Maps each resource kind to its name and resource number through one fixed table that every
 * lookup searches linearly. Names are recognised only for the kinds rtR8000 to rtR8200.
 */
#include "project/TResType.h"

#include <QFileInfo>

#include <array>

namespace kerno {

namespace {

struct ResTypeRow
{
    TResType type;
    const char *name;
    int id;
};

constexpr std::array<ResTypeRow, 14> kResTypes{{
    {rtUnknown, "unknown", 0},
    {rtR8000, "R8000", 8000},
    {rtR8001, "R8001", 8001},
    {rtR8003, "R8003", 8003},
    {rtR8008, "R8008", 8008},
    {rtR8009, "R8009", 8009},
    {rtR8010, "R8010", 8010},
    {rtR8011, "R8011", 8011},
    {rtR8014, "R8014", 8014},
    {rtR8017, "R8017", 8017},
    {rtR8100, "R8100", 8100},
    {rtR8200, "R8200", 8200},
    {rtLinkFile, "", 0},
    {rtCustom, "", 99999},
}};

} // namespace

QString ResTypeName(TResType type)
{
    for (const auto &row : kResTypes) {
        if (row.type == type)
            return QString::fromLatin1(row.name);
    }
    return QString();
}

TResType ResTypeFromName(const QString &name)
{
    for (const auto &row : kResTypes) {
        // The range check relies on the enum order. It keeps "unknown" and the empty names of
        // rtLinkFile and rtCustom from matching, so an empty name gives rtUnknown, not rtLinkFile.
        if (row.type >= rtR8000 && row.type <= rtR8200 && name == QLatin1String(row.name))
            return row.type;
    }
    return rtUnknown;
}

int ResTypeID(TResType type)
{
    for (const auto &row : kResTypes) {
        if (row.type == type)
            return row.id;
    }
    return 0;
}

TResType ResTypeOfFileName(const QString &fileName)
{
    // Five characters fit the type names: "R8001.9999.3.txt" gives "R8001". A shorter file name
    // gives fewer characters and matches nothing.
    return ResTypeFromName(QFileInfo(fileName).fileName().left(5));
}

} // namespace kerno
