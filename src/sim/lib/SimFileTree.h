#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

namespace kerno::sim {

// One entry of a device's file system.
struct SimFileEntry
{
    bool isDir = false;
    QByteArray content;     // files only
    qint64 size = -1;       // reported size; -1 = the content's size
    QString date;           // as the device writes it, "yyyy-MM-dd HH:mm:ss"
    QString permissions;    // Unix listing form; empty = a default for the kind

    qint64 reportedSize() const { return isDir ? 4096 : (size >= 0 ? size : content.size()); }
    QString reportedPermissions() const;
};

// A device's in-memory file tree, keyed by absolute path without a trailing slash ("/" is the
// root). Parents are created on insertion so every path has a directory above it.
class SimFileTree
{
public:
    SimFileTree();

    static QString normalise(const QString &path);
    static QString baseName(const QString &path);

    void addDir(const QString &path, const QString &date = {});
    void addFile(const QString &path, const QByteArray &content, const QString &date = {});
    const SimFileEntry *find(const QString &path) const;
    // Direct children of a directory, in name order; empty when the path is not a directory.
    std::vector<std::pair<QString, const SimFileEntry *>> children(const QString &path) const;

    bool remove(const QString &path);            // with everything below it
    bool move(const QString &from, const QString &to);
    bool copy(const QString &from, const QString &to);

    const std::map<QString, SimFileEntry> &entries() const { return m_entries; }
    void insert(const QString &path, SimFileEntry entry);

private:
    void ensureParents(const QString &path);
    std::map<QString, SimFileEntry> m_entries;
};

} // namespace kerno::sim
