#pragma once

#include "common/Result.h"
#include "project/TProjectFileItem.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <vector>

namespace kerno {

class TDevice;
class TDownloadLinkFile;
class TDownloadLinkFileManager;
class TProjectFileConfig;
class TProjectFileManager;

// The rules of the dialogs that create, edit and pick download sets and link files, apart from their
// widgets: the order of the lists, the checks of a set or link file about to be saved (each failure
// is the sentence the dialog shows), and the saving itself. Pure functions over the managers; they
// run on the thread that owns the managers (the user-interface thread in the program).

// ---- order -----------------------------------------------------------------------------------------

// Download sets: by project name, then remark, both compared as exact (case-sensitive) text.
bool projectConfigLess(const TProjectFileConfig &a, const TProjectFileConfig &b);
// Link files: by model, then server, then code, then remark.
bool linkFileLess(const TDownloadLinkFile &a, const TDownloadLinkFile &b);

// Where a new entry goes in a list already in order: before the first entry that sorts after it. A
// link file without a remark goes before the first entry of equal model, server and code.
int projectConfigInsertPos(const QList<const TProjectFileConfig *> &sorted, const TProjectFileConfig &added);
int linkFileInsertPos(const QList<const TDownloadLinkFile *> &sorted, const TDownloadLinkFile &added);

// The manager's sets or link files in list order, stably sorted.
QList<TProjectFileConfig *> sortedProjectConfigs(const TProjectFileManager &manager);
QList<TDownloadLinkFile *> sortedLinkFiles(const TDownloadLinkFileManager &manager);

// The link files of exactly this model, by display name without regard to case.
QList<TDownloadLinkFile *> linkFilesOfModel(const TDownloadLinkFileManager &manager, const QByteArray &model);

// The distinct device models of a download (compared without regard to case), in the order they
// first appear.
QList<QByteArray> distinctDeviceModels(const std::vector<const TDevice *> &devices);

// ---- download sets ---------------------------------------------------------------------------------

// What the set editor holds before it is saved.
struct ProjectConfigDraft
{
    QString project;
    QString remark;
    std::vector<TProjectFileItem> firmware;
    std::vector<TProjectFileItem> custom;
    QString package; // the resource package for every model; may be empty
};

// The checks of "Save", in order: a project name, a remark, no other set of that name and remark,
// and at least one file. editing is the set being edited (null for a new one).
Result<void> checkProjectConfig(const TProjectFileManager &manager, const TProjectFileConfig *editing,
                                const ProjectConfigDraft &draft);

// A new set's file: the manager's folder, the local time as 17 digits and ".dfg".
QString newProjectConfigFileName(const TProjectFileManager &manager, const QDateTime &now);

// Checks the draft and writes it: a new set to a new file (then added to the manager), an edited one
// to its own file. Project name, remark and package path are stored trimmed. The set in memory changes
// only once its file is written, so a failure leaves both as they were. Returns the set.
Result<TProjectFileConfig *> storeProjectConfig(TProjectFileManager &manager, TProjectFileConfig *editing,
                                                const ProjectConfigDraft &draft,
                                                const QDateTime &now = QDateTime::currentDateTime());

// ---- link files ------------------------------------------------------------------------------------

struct LinkFileDraft
{
    QByteArray model;
    QByteArray server;
    QByteArray code;
    QByteArray remark;
};

// "V1." followed by the date as 8 digits: the remark a new link file starts with.
QByteArray defaultLinkFileRemark(const QDate &today = QDate::currentDate());

// The checks of "Save": a server, a code, and no other link file under the name that model and
// remark give. editing is the link file being edited (null for a new one).
Result<void> checkLinkFile(const TDownloadLinkFileManager &manager, const TDownloadLinkFile *editing,
                           const LinkFileDraft &draft);

// Checks the draft (values trimmed) and stores it through the manager: a new link file is added, an
// edited one is written under its new name and the old file removed. When the file cannot be written
// (a remark that makes no file name, a full disk) nothing changes, in memory or on disk.
Result<TDownloadLinkFile *> storeLinkFile(TDownloadLinkFileManager &manager, TDownloadLinkFile *editing,
                                          const LinkFileDraft &draft);

} // namespace kerno
