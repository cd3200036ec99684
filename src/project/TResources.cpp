/*
 * Fills the resource catalogue from two sources. LoadFromNode reads versions and their files from
 * a project XML node, and ScanFromFolder reconciles the catalogue with the version folders on
 * disk. Both create versions through AddVersion and files through TResVersion::AddResFile.
 * Versions are matched to folders by folder name, and files to disk entries by file name.
 */
#include "project/TResources.h"

#include "common/DateTimeText.h"
#include "project/TSearchedFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kerno {

namespace {

// Returns the value as UTF-8 text, or a failure naming the element and the attribute. An attribute
// that is present but empty succeeds with empty text.
Result<QString> requiredAttribute(const pugi::xml_node &node, const char *name)
{
    const pugi::xml_attribute attr = node.attribute(name);
    if (!attr) {
        return Result<QString>::failure(QStringLiteral("Element \"%1\" lacks the attribute \"%2\"")
                                            .arg(QString::fromUtf8(node.name()), QString::fromLatin1(name)));
    }
    return QString::fromUtf8(attr.value());
}

Result<QDateTime> requiredTime(const pugi::xml_node &node, const char *name)
{
    auto text = requiredAttribute(node, name);
    if (!text)
        return Result<QDateTime>::failure(text.error());
    auto time = parseDateTimeText(text.value());
    // The parser's own message is wrapped with the attribute and element names so that the reason
    // points at its place.
    if (!time) {
        return Result<QDateTime>::failure(QStringLiteral("Attribute \"%1\" of \"%2\": %3")
                                              .arg(QString::fromLatin1(name), QString::fromUtf8(node.name()),
                                                   time.error()));
    }
    return time;
}

// Table files of one version folder whose names begin with a known resource type.
std::vector<TSearchedFile> searchResFiles(const QString &folder)
{
    std::vector<TSearchedFile> hits;
    // The pattern filters first, then ResTypeOfFileName keeps only names that begin with R8000 to
    // R8200. For example, "R8999.txt" passes the pattern but is dropped.
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("R8*.txt")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : files) {
        if (ResTypeOfFileName(info.fileName()) != rtUnknown)
            hits.push_back({info.fileName(), info.lastModified()});
    }
    return hits;
}

} // namespace

Result<void> TResources::LoadFromNode(const pugi::xml_node &node)
{
    auto last = requiredAttribute(node, "LastResVersion");
    if (!last)
        return Result<void>::failure(last.error());
    bool isNumber = false;
    // Surrounding spaces are allowed, so " 12 " reads as 12. A value such as "12a", or an empty
    // one, fails.
    const int lastVersion = last->trimmed().toInt(&isNumber, 10);
    if (!isNumber) {
        return Result<void>::failure(
            QStringLiteral("\"LastResVersion\" is not a number: \"%1\"").arg(last.value()));
    }
    // Stored before any version is read, so it stays even if a later child fails.
    FLastResVersion = lastVersion;

    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        // Every element child is taken as a version whatever its name; comments and text nodes are
        // skipped.
        if (child.type() != pugi::node_element)
            continue;
        auto version = requiredAttribute(child, "Version");
        if (!version)
            return Result<void>::failure(version.error());
        auto folder = requiredAttribute(child, "FolderName");
        if (!folder)
            return Result<void>::failure(folder.error());
        auto verTime = requiredTime(child, "VerTime");
        if (!verTime)
            return Result<void>::failure(verTime.error());
        // The version is added before its files are read, so a failing "ResFile" leaves it holding
        // the files read so far.
        TResVersion *added = AddVersion(version.value(), folder.value(), verTime.value());

        for (pugi::xml_node fileNode = child.child("ResFile"); fileNode;
             fileNode = fileNode.next_sibling("ResFile")) {
            auto type = requiredAttribute(fileNode, "ResType");
            if (!type)
                return Result<void>::failure(type.error());
            auto fileName = requiredAttribute(fileNode, "FileName");
            if (!fileName)
                return Result<void>::failure(fileName.error());
            auto fileTime = requiredTime(fileNode, "FileTime");
            if (!fileTime)
                return Result<void>::failure(fileTime.error());
            // An unrecognised type name is stored as rtUnknown instead of failing the load.
            added->AddResFile(fileName.value(), ResTypeFromName(type.value()), fileTime.value());
        }
    }
    return {};
}

void TResources::ScanFromFolder(const QString &path)
{
    FFolderName = path;
    const QDir root(path);
    // Holds the "V*" folders that contain at least one recognised table file. Folders without one
    // are ignored, and their versions are dropped below.
    std::vector<TSearchedFile> counting;
    const QFileInfoList folders =
        root.entryInfoList({QStringLiteral("V*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo &info : folders) {
        if (!searchResFiles(info.absoluteFilePath()).empty())
            counting.push_back({info.fileName(), info.lastModified()});
    }

    for (const TSearchedFile &hit : counting) {
        if (!FindVersionByFolder(hit.FFileName))
            AddVersion(hit.FFileName, hit.FFileName, hit.FFileTime);
    }
    // Drops versions whose folder is gone or no longer holds a recognised table file; each dropped
    // version and its files are destroyed.
    std::erase_if(FVersionList, [&counting](const auto &version) {
        return std::none_of(counting.begin(), counting.end(), [&version](const TSearchedFile &hit) {
            return hit.FFileName == version->FolderName();
        });
    });

    for (const auto &version : FVersionList) {
        // Files are reconciled by name only, so an existing entry keeps its stored type and time
        // even when the file on disk has changed.
        const std::vector<TSearchedFile> files = searchResFiles(root.filePath(version->FolderName()));
        for (const TSearchedFile &hit : files) {
            if (!version->FindResFile(hit.FFileName))
                version->AddResFile(hit.FFileName, ResTypeOfFileName(hit.FFileName), hit.FFileTime);
        }
        // Stale files are collected first and removed afterwards, because erasing from ResFileList
        // while walking it would invalidate the loop.
        std::vector<const TResFile *> gone;
        for (const auto &file : version->ResFileList()) {
            const bool present = std::any_of(files.begin(), files.end(), [&file](const TSearchedFile &hit) {
                return hit.FFileName == file->FileName();
            });
            if (!present)
                gone.push_back(file.get());
        }
        for (const TResFile *file : gone)
            version->RemoveResFile(file);
    }
}

TResVersion *TResources::AddVersion(const QString &version, const QString &folderName, const QDateTime &verTime)
{
    auto added = std::make_unique<TResVersion>(this);
    added->setVersion(version);
    added->setFolderName(folderName);
    added->setVerTime(verTime);
    FVersionList.push_back(std::move(added));
    return FVersionList.back().get();
}

// The comparison is exact and case-sensitive, and the first version with that folder name wins.
TResVersion *TResources::FindVersionByFolder(const QString &folderName) const
{
    for (const auto &version : FVersionList) {
        if (version->FolderName() == folderName)
            return version.get();
    }
    return nullptr;
}

} // namespace kerno
