/*
 * Keeps a device's files and directories in one map keyed by normalised path, so a directory and
 * everything below it sit next to each other in key order. Every write goes through insert, which
 * normalises the path, fills in a default date and creates any missing parent directories. Lookups
 * normalise the same way, so callers may pass loose paths such as "a\\b/". Listing, removal, copy
 * and move all work on path prefixes, with isBelow deciding what lies inside a directory.
 */
#include "sim/lib/SimFileTree.h"

namespace kerno::sim {

namespace {
const QString kDefaultDate = QStringLiteral("2024-01-01 00:00:00");

// True only when path lies strictly inside dir. The appended slash keeps "/ab" from counting as
// inside "/a". Under the root, every path except the root itself counts.
bool isBelow(const QString &path, const QString &dir)
{
    if (dir == QLatin1String("/"))
        return path != dir;
    return path.startsWith(dir + QLatin1Char('/'));
}
} // namespace

QString SimFileEntry::reportedPermissions() const
{
    // An explicit listing string wins; otherwise the default depends only on whether the entry is
    // a directory.
    if (!permissions.isEmpty())
        return permissions;
    return isDir ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--");
}

SimFileTree::SimFileTree()
{
    SimFileEntry root;
    root.isDir = true;
    root.date = kDefaultDate;
    // The root exists from construction, and remove and copy both refuse to act on it, so it is
    // never erased.
    m_entries.emplace(QStringLiteral("/"), root);
}

QString SimFileTree::normalise(const QString &path)
{
    // Worked example: " a\\b//c/ " is trimmed, gets forward slashes, and keeps its added leading
    // slash. Doubled slashes collapse and the trailing one is chopped, giving "/a/b/c". A lone "/"
    // is kept as the root.
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    // No ".." walking: a request can only name what is in the tree.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

QString SimFileTree::baseName(const QString &path)
{
    const QString p = normalise(path);
    if (p == QLatin1String("/"))
        return p;
    // The text after the last slash, so "/etc/x.conf" gives "x.conf"; the root keeps "/" as its
    // name.
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

void SimFileTree::ensureParents(const QString &path)
{
    QString p = path;
    while (true) {
        // Walks up one level per pass and stops at the first ancestor already present, or once the
        // only slash left is at index 0. For example, "/a/b/c" with only the root known adds
        // "/a/b" and then "/a".
        const int slash = int(p.lastIndexOf(QLatin1Char('/')));
        if (slash <= 0)
            break;
        p = p.left(slash);
        if (m_entries.count(p))
            break;
        SimFileEntry dir;
        dir.isDir = true;
        dir.date = kDefaultDate;
        m_entries.emplace(p, dir);
    }
}

void SimFileTree::insert(const QString &path, SimFileEntry entry)
{
    const QString p = normalise(path);
    // An existing entry at the same path is replaced whole, flags included, while entries below it
    // stay.
    if (entry.date.isEmpty())
        entry.date = kDefaultDate;
    ensureParents(p);
    m_entries[p] = std::move(entry);
}

void SimFileTree::addDir(const QString &path, const QString &date)
{
    SimFileEntry e;
    e.isDir = true;
    e.date = date;
    insert(path, e);
}

void SimFileTree::addFile(const QString &path, const QByteArray &content, const QString &date)
{
    SimFileEntry e;
    e.content = content;
    e.date = date;
    insert(path, e);
}

const SimFileEntry *SimFileTree::find(const QString &path) const
{
    const auto it = m_entries.find(normalise(path));
    return it == m_entries.end() ? nullptr : &it->second;
}

std::vector<std::pair<QString, const SimFileEntry *>> SimFileTree::children(const QString &path) const
{
    std::vector<std::pair<QString, const SimFileEntry *>> out;
    const QString dir = normalise(path);
    const SimFileEntry *d = find(dir);
    if (!d || !d->isDir)
        return out;
    const QString prefix = dir == QLatin1String("/") ? dir : dir + QLatin1Char('/');
    // Keys that share the prefix are contiguous in the map's order, so the scan starts at
    // lower_bound and stops at the first key without it. The root is the only directory whose own
    // key carries the prefix, hence the skip. Keys with a further slash are grandchildren and are
    // left out.
    for (auto it = m_entries.lower_bound(prefix); it != m_entries.end(); ++it) {
        if (!it->first.startsWith(prefix))
            break;
        if (it->first == dir)
            continue;
        const QString rest = it->first.mid(prefix.size());
        if (!rest.contains(QLatin1Char('/')))
            out.emplace_back(rest, &it->second);
    }
    return out;
}

bool SimFileTree::remove(const QString &path)
{
    const QString p = normalise(path);
    // The root cannot be removed; a missing path returns false and changes nothing.
    if (p == QLatin1String("/") || !m_entries.count(p))
        return false;
    // One pass over the whole map erases the entry and all below it; erase hands back the next
    // iterator.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->first == p || isBelow(it->first, p))
            it = m_entries.erase(it);
        else
            ++it;
    }
    return true;
}

bool SimFileTree::copy(const QString &from, const QString &to)
{
    const QString src = normalise(from);
    const QString dst = normalise(to);
    // Refused: the root as source, a missing source, the same path, or a destination inside the
    // source.
    if (src == QLatin1String("/") || !m_entries.count(src) || dst == src || isBelow(dst, src))
        return false;
    // Copies are collected first so the map is not changed while it is walked. The source prefix
    // is swapped for the destination, so "/a/x/y" copied from "/a" to "/b" becomes "/b/x/y".
    // Entries already at those paths are overwritten; other entries under the destination stay.
    std::vector<std::pair<QString, SimFileEntry>> copies;
    for (const auto &[p, e] : m_entries) {
        if (p == src)
            copies.emplace_back(dst, e);
        else if (isBelow(p, src))
            copies.emplace_back(dst + p.mid(src.size()), e);
    }
    for (auto &[p, e] : copies)
        insert(p, std::move(e));
    return true;
}

bool SimFileTree::move(const QString &from, const QString &to)
{
    // A successful copy means the source exists and is not the root, so remove then acts on it. A
    // failed copy leaves the tree untouched.
    if (!copy(from, to))
        return false;
    return remove(from);
}

} // namespace kerno::sim
