#pragma once

#include <QString>

class QWidget;

namespace kerno {

// Remembers where a window was and how its splitters were set, in an INI file of its own beside the
// settings file (whose format stays as it is). A window is stored under its object name; each
// splitter below it under the splitter's object name (splitters without one are not remembered).
// User-interface thread only; a missing or unreadable file leaves the window as it is.
class WindowLayout
{
public:
    explicit WindowLayout(QString fileName) : m_fileName(std::move(fileName)) {}

    // The file in a data folder.
    static QString fileNameIn(const QString &homeDir);

    // True when a geometry for this window was stored (and applied).
    bool restoreGeometry(QWidget &window) const;
    // Applies the stored positions to every named splitter below root.
    void restoreSplitters(QWidget &window, QWidget &root) const;
    void saveGeometry(const QWidget &window) const;
    void saveSplitters(const QWidget &window, const QWidget &root) const;

private:
    QString m_fileName;
};

} // namespace kerno
