/*
 * Opens a package from a file or from memory through TResArchive and classifies it by its entries.
 * For a firmware package it pairs the small .txt description with the .zip of the same base name,
 * parses the description and keeps the inner package bytes. Both loaders reset the object first
 * and share loadArchive; fail records the reason and empties the stream.
 */
#include "packaging/TZipRes.h"

#include "common/Text.h"
#include "project/TResArchive.h"
#include "project/TResDescription.h"
#include "project/TResVerifier.h"

#include <optional>

namespace kerno {

namespace {

// A .txt entry of 1000 bytes or more is never taken as the description.
constexpr quint64 kDescriptionSizeBelow = 1000;
// 4 << 30 is 4294967296 bytes (4 GiB), the upper bound a package must stay below for rtR8200.
constexpr quint64 kPackageSizeBelow = quint64(4) << 30;

} // namespace

bool TZipRes::fail(const QString &reason)
{
    m_errorText = reason;
    FResStream.clear();
    return false;
}

bool TZipRes::LoadRes(const QString &FileName)
{
    // Nothing of an earlier package may survive into this one.
    *this = TZipRes();

    TResArchive archive;
    if (auto opened = archive.open(FileName); !opened)
        return fail(opened.error());
    return loadArchive(archive, FileName);
}

bool TZipRes::LoadResData(const QByteArray &Content, const QString &FileName)
{
    *this = TZipRes();
    TResArchive archive;
    if (auto opened = archive.openData(Content, FileName); !opened)
        return fail(opened.error());
    return loadArchive(archive, FileName);
}

bool TZipRes::loadArchive(const TResArchive &archive, const QString &FileName)
{
    std::optional<TResArchiveEntry> description;
    std::optional<TResArchiveEntry> package;
    // The first R80*.TXT entry or "Customerized/" ends the scan with true and no stream. Among the
    // remaining .txt and .zip entries, later ones replace earlier ones.
    for (const TResArchiveEntry &entry : archive.entries()) {
        const QString ext = TResVerifier::upperExtension(entry.Name);
        if (entry.Name.startsWith(QLatin1String("R80")) && ext == QLatin1String(".TXT")) {
            FResType = rtR8000;
            return true;
        }
        if (entry.Name == QLatin1String("Customerized/")) {
            FResType = rtR8100;
            return true;
        }
        if (ext == QLatin1String(".TXT") && entry.Size < kDescriptionSizeBelow)
            description = entry;
        else if (ext == QLatin1String(".ZIP"))
            package = entry;
    }
    if (!description || !package)
        return fail(QStringLiteral("%1 is no firmware package").arg(FileName));

    const QString descName = TResArchive::bareName(description->Name);
    // Drops the four-character extension, so "ABC.txt" and "ABC.zip" both give "ABC".
    const QString descBase = descName.left(descName.size() - 4);
    const QString packName = TResArchive::bareName(package->Name);
    if (descBase != packName.left(packName.size() - 4))
        return fail(QStringLiteral("The description %1 does not belong to %2").arg(descName, packName));

    auto text = archive.read(*description);
    if (!text)
        return fail(text.error());
    auto desc = TResDescription::parse(text.value());
    if (!desc)
        return fail(desc.error());
    // A JSON description is refused here.
    if (desc->IsJSON)
        return fail(QStringLiteral("The description of %1 is not a firmware description").arg(packName));

    auto content = archive.read(*package);
    if (!content)
        return fail(content.error());

    // The fields are filled only after both reads have succeeded.
    FDescStr = text.value();
    FDevType = desc->DevType;
    FCodeInfo = desc->CodeInfo;
    FCodeSize = desc->CodeSize;
    FAppCode = desc->AppCode;
    FAppVer = desc->AppVer;
    FResCode = desc->ResCode;
    // If any of these checks fails, the load still succeeds but the type stays at its reset value,
    // rtUnknown.
    if (toText(desc->AppCode) == descBase && package->Size < kPackageSizeBelow
        && quint64(content->size()) == package->Size)
        FResType = rtR8200;
    FResStream = std::move(content).value();
    return true;
}

} // namespace kerno
