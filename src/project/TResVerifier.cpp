#include "project/TResVerifier.h"

#include "common/Text.h"
#include "project/TResArchive.h"
#include "project/TResDescription.h"

#include <optional>

namespace kerno {

namespace {

// A text entry this small is a package description; anything larger is content.
constexpr quint64 kDescriptionSizeBelow = 1000;
constexpr quint64 kPackageSizeBelow = quint64(4) << 30;

} // namespace

QString TResVerifier::upperExtension(const QString &entryName)
{
    const QString bare = TResArchive::bareName(entryName);
    const qsizetype dot = bare.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : bare.mid(dot).toUpper();
}

bool TResVerifier::fail(const QString &reason)
{
    m_errorText = reason;
    return false;
}

bool TResVerifier::CheckFile(const QString &FileName)
{
    // A verifier checked against an earlier file must not lend that file's firmware fields.
    *this = TResVerifier();

    TResArchive archive;
    if (auto opened = archive.open(FileName); !opened)
        return fail(opened.error());
    return checkArchive(archive, FileName);
}

bool TResVerifier::CheckData(const QByteArray &Content, const QString &FileName)
{
    *this = TResVerifier();
    TResArchive archive;
    if (auto opened = archive.openData(Content, FileName); !opened)
        return fail(opened.error());
    return checkArchive(archive, FileName);
}

bool TResVerifier::checkArchive(const TResArchive &archive, const QString &FileName)
{
    // Every kind goes to devices as it stands, so a damaged entry refuses the package whatever its
    // kind: inflating each file entry proves its CRC and its declared size (a firmware package's
    // image is among them).
    for (const TResArchiveEntry &entry : archive.entries()) {
        if (entry.Name.endsWith(QLatin1Char('/')))
            continue;
        if (entry.Size >= kPackageSizeBelow)
            return fail(QStringLiteral("%1 is too large").arg(TResArchive::bareName(entry.Name)));
        if (auto checked = archive.verify(entry); !checked)
            return fail(checked.error());
    }

    std::optional<TResArchiveEntry> description;
    std::optional<TResArchiveEntry> package;
    for (const TResArchiveEntry &entry : archive.entries()) {
        const QString ext = upperExtension(entry.Name);
        if (entry.Name.startsWith(QLatin1String("R80")) && ext == QLatin1String(".TXT")) {
            FResType = rtR8000;
            return true;
        }
        if (entry.Name == QLatin1String("Customerized/")) {
            FResType = rtR8100;
            return true;
        }
        if (entry.Name.endsWith(QLatin1Char('/')))
            continue; // other folder entries are neither description nor package
        if (ext == QLatin1String(".TXT") && entry.Size < kDescriptionSizeBelow)
            description = entry;
        else if (ext == QLatin1String(".ZIP") || ext.isEmpty())
            package = entry;
    }
    if (!description || !package)
        return fail(QStringLiteral("%1 is no resource package").arg(FileName));

    const QString descName = TResArchive::bareName(description->Name);
    const QString descBase = descName.left(descName.size() - 4);
    const QString packName = TResArchive::bareName(package->Name);
    const QString packExt = upperExtension(packName);
    const QString packBase = packName.left(packName.size() - packExt.size());
    if (descBase != packBase)
        return fail(QStringLiteral("The description %1 does not belong to %2").arg(descName, packName));

    auto text = archive.read(*description);
    if (!text)
        return fail(text.error());
    auto desc = TResDescription::parse(text.value());
    if (!desc)
        return fail(desc.error());
    if (desc->IsJSON) {
        FIsJSON = true;
        FResType = rtCustom;
        return true;
    }
    if (toText(desc->AppCode) != descBase)
        return fail(QStringLiteral("The description of %1 names another application code").arg(packName));

    FDevType = desc->DevType;
    FCodeInfo = desc->CodeInfo;
    FCodeSize = desc->CodeSize;
    FAppCode = desc->AppCode;
    FAppVer = desc->AppVer;
    FResType = rtR8200;
    return true;
}

} // namespace kerno
