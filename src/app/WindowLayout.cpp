/*
 * Stores window geometry and splitter states in an INI file, keyed by the window's object name,
 * with each splitter under "<window>/Splitters/<splitter>". Every call opens its own QSettings on
 * the file, so no state is shared between calls and saves and restores can come in any order. A
 * restore before the first save simply finds nothing.
 */
#include "app/WindowLayout.h"

#include <QDir>
#include <QSettings>
#include <QSplitter>
#include <QWidget>

namespace kerno {

namespace {

// Two windows with the same object name share keys, and two splitters of one window with the same
// name overwrite each other.
QString splitterKey(const QWidget &window, const QSplitter &splitter)
{
    return window.objectName() + QStringLiteral("/Splitters/") + splitter.objectName();
}

} // namespace

QString WindowLayout::fileNameIn(const QString &homeDir)
{
    return QDir(homeDir).filePath(QStringLiteral("WindowLayout.ini"));
}

bool WindowLayout::restoreGeometry(QWidget &window) const
{
    const QSettings store(m_fileName, QSettings::IniFormat);
    const QByteArray geometry = store.value(window.objectName() + QStringLiteral("/Geometry")).toByteArray();
    // restoreGeometry keeps a window that was on a screen no longer there on a visible one.
    return !geometry.isEmpty() && window.restoreGeometry(geometry);
}

void WindowLayout::restoreSplitters(QWidget &window, QWidget &root) const
{
    const QSettings store(m_fileName, QSettings::IniFormat);
    for (QSplitter *splitter : root.findChildren<QSplitter *>()) {
        // An unnamed splitter would get the bare "Splitters/" key that every other unnamed
        // splitter shares, so it is neither saved nor restored.
        if (splitter->objectName().isEmpty())
            continue;
        const QByteArray state = store.value(splitterKey(window, *splitter)).toByteArray();
        if (!state.isEmpty())
            splitter->restoreState(state);
    }
}

void WindowLayout::saveGeometry(const QWidget &window) const
{
    QSettings store(m_fileName, QSettings::IniFormat);
    store.setValue(window.objectName() + QStringLiteral("/Geometry"), window.saveGeometry());
}

void WindowLayout::saveSplitters(const QWidget &window, const QWidget &root) const
{
    QSettings store(m_fileName, QSettings::IniFormat);
    for (const QSplitter *splitter : root.findChildren<QSplitter *>()) {
        if (!splitter->objectName().isEmpty())
            store.setValue(splitterKey(window, *splitter), splitter->saveState());
    }
}

} // namespace kerno
