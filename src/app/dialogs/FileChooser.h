#pragma once

#include <QString>

class QWidget;

namespace kerno {

// The file choosers of the dialogs. Filters are given as the dialogs have always written them, pairs
// of caption and pattern separated by "|" ("Firmware File(*.zip)|*.zip|All File|*.*"); "*.*" means
// every file. The chooser is a real modal window, so tests drive it like the user does.

// The Qt form of such a filter: "Firmware File(*.zip);;All File (*)".
QString qtNameFilters(const QString &pairs);

// An existing file, or "" when the user cancels. defaultSuffix is added to a typed name without one.
QString chooseExistingFile(QWidget *parent, const QString &pairs, const QString &defaultSuffix = {},
                           const QString &startIn = {});

} // namespace kerno
