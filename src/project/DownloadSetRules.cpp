/*
 * Holds the rules behind editing download sets: the sort orders of project file sets and link
 * files, with insertion positions that agree with them. It also holds the list filters, the checks
 * of a draft and the storing of a checked draft. Each store function runs its check first.
 * storeProjectConfig, and storeLinkFile when editing, write a file before changing the edited
 * object.
 */
#include "project/DownloadSetRules.h"

#include "common/DateTimeText.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "project/TDownloadFileIO.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <tuple>

namespace kerno {

namespace {

// Makes a tuple of model, server, code and remark; comparing two tuples orders by model first and
// moves to the next field only on a tie.
auto linkKey(const TDownloadLinkFile &f)
{
    return std::tie(f.ModelType(), f.Server(), f.Code(), f.Remark());
}

bool sameModelServerCode(const TDownloadLinkFile &a, const TDownloadLinkFile &b)
{
    return a.ModelType() == b.ModelType() && a.Server() == b.Server() && a.Code() == b.Code();
}

} // namespace

// Compares the project name first, then the remark, both case-sensitively by code unit, so "B"
// sorts before "a".
bool projectConfigLess(const TProjectFileConfig &a, const TProjectFileConfig &b)
{
    const int byProject = QString::compare(a.Project(), b.Project(), Qt::CaseSensitive);
    if (byProject != 0)
        return byProject < 0;
    return QString::compare(a.Remark(), b.Remark(), Qt::CaseSensitive) < 0;
}

bool linkFileLess(const TDownloadLinkFile &a, const TDownloadLinkFile &b)
{
    return linkKey(a) < linkKey(b);
}

// Scans for the first entry greater than added, so added lands after the entries equal to it: with
// [A/r1, B/r1] sorted, adding A/r1 gives 1. This matches the stable sort below, which keeps equal
// sets in the manager's order.
int projectConfigInsertPos(const QList<const TProjectFileConfig *> &sorted, const TProjectFileConfig &added)
{
    for (int i = 0; i < sorted.size(); ++i) {
        if (projectConfigLess(added, *sorted[i]))
            return i;
    }
    return int(sorted.size());
}

// Works like the project version, except that an added file with an empty remark goes before the
// first entry with its model, server and code. Adding (M,S,C,"") to [(M,S,C,"")] gives 0, not 1.
int linkFileInsertPos(const QList<const TDownloadLinkFile *> &sorted, const TDownloadLinkFile &added)
{
    for (int i = 0; i < sorted.size(); ++i) {
        if (linkFileLess(added, *sorted[i]))
            return i;
        if (added.Remark().isEmpty() && sameModelServerCode(added, *sorted[i]))
            return i;
    }
    return int(sorted.size());
}

QList<TProjectFileConfig *> sortedProjectConfigs(const TProjectFileManager &manager)
{
    QList<TProjectFileConfig *> list;
    for (const auto &config : manager.Configs())
        list << config.get();
    std::stable_sort(list.begin(), list.end(),
                     [](const TProjectFileConfig *a, const TProjectFileConfig *b) { return projectConfigLess(*a, *b); });
    return list;
}

QList<TDownloadLinkFile *> sortedLinkFiles(const TDownloadLinkFileManager &manager)
{
    QList<TDownloadLinkFile *> list;
    for (const auto &link : manager.FileList())
        list << link.get();
    std::stable_sort(list.begin(), list.end(),
                     [](const TDownloadLinkFile *a, const TDownloadLinkFile *b) { return linkFileLess(*a, *b); });
    return list;
}

// Matches the model exactly and case-sensitively, then orders the list by display name with case
// ignored.
QList<TDownloadLinkFile *> linkFilesOfModel(const TDownloadLinkFileManager &manager, const QByteArray &model)
{
    QList<TDownloadLinkFile *> list;
    for (const auto &link : manager.FileList()) {
        if (link->ModelType() == model)
            list << link.get();
    }
    std::stable_sort(list.begin(), list.end(), [](const TDownloadLinkFile *a, const TDownloadLinkFile *b) {
        return QString::compare(a->GetDisplayName(), b->GetDisplayName(), Qt::CaseInsensitive) < 0;
    });
    return list;
}

// Returns the models in order of first appearance; "abc" and "ABC" count as one, and the first
// spelling is kept. Null entries are skipped, while an empty model is listed once like any other.
QList<QByteArray> distinctDeviceModels(const std::vector<const TDevice *> &devices)
{
    QList<QByteArray> models;
    for (const TDevice *device : devices) {
        if (!device)
            continue;
        const QByteArray &model = device->DeviceModel();
        const bool known = std::any_of(models.begin(), models.end(), [&model](const QByteArray &m) {
            return m.compare(model, Qt::CaseInsensitive) == 0;
        });
        if (!known)
            models << model;
    }
    return models;
}

Result<void> checkProjectConfig(const TProjectFileManager &manager, const TProjectFileConfig *editing,
                                const ProjectConfigDraft &draft)
{
    // The checks run in this order and the first failing one gives the message: names, then
    // duplicate, then files.
    const QString project = draft.project.trimmed();
    const QString remark = draft.remark.trimmed();
    if (project.isEmpty())
        return Result<void>::failure(QStringLiteral("Please input project name"));
    if (remark.isEmpty())
        return Result<void>::failure(QStringLiteral("Please input Project Remark"));
    // Sets written before names were stored trimmed may carry blanks; they still count as the same.
    for (const auto &config : manager.Configs()) {
        // The set being edited is left out, so saving it unchanged is not a duplicate. Other sets
        // compare by exact, case-sensitive text.
        if (config.get() != editing && config->Project().trimmed() == project && config->Remark().trimmed() == remark)
            return Result<void>::failure(QStringLiteral("This project and remark is duplicated"));
    }
    // Any one of firmware, a custom resource or a non-blank package is enough.
    if (draft.firmware.empty() && draft.custom.empty() && draft.package.trimmed().isEmpty())
        return Result<void>::failure(QStringLiteral("You must select at least one project file!"));
    return {};
}

QString newProjectConfigFileName(const TProjectFileManager &manager, const QDateTime &now)
{
    return QDir(manager.DefPath()).filePath(timestampDigits(now) + QStringLiteral(".dfg"));
}

namespace {

void fillConfig(TProjectFileConfig &config, const ProjectConfigDraft &draft)
{
    // Clear comes first so that refilling an edited set replaces its files instead of adding to
    // them.
    config.Clear();
    config.setProject(draft.project.trimmed());
    config.setRemark(draft.remark.trimmed());
    for (const TProjectFileItem &item : draft.firmware)
        config.AddFirmware(item.FFileName, item.FDeviceModel);
    for (const TProjectFileItem &item : draft.custom)
        config.AddCusResource(item.FFileName, item.FDeviceModel);
    const QString package = draft.package.trimmed();
    if (!package.isEmpty())
        config.AddResource(package);
    config.CheckConfig();
}

} // namespace

Result<TProjectFileConfig *> storeProjectConfig(TProjectFileManager &manager, TProjectFileConfig *editing,
                                                const ProjectConfigDraft &draft, const QDateTime &now)
{
    if (auto checked = checkProjectConfig(manager, editing, draft); !checked)
        return Result<TProjectFileConfig *>::failure(checked.error());

    // An edited set keeps its own file name. A new set, or an edited one that never had a file,
    // gets a time-stamped name.
    QString target = editing && !editing->FileName().isEmpty() ? editing->FileName()
                                                               : newProjectConfigFileName(manager, now);
    // Two sets saved within one millisecond would share a name; the later one must not replace the
    // earlier one's file.
    if (!editing) {
        QDateTime stamp = now;
        while (QFileInfo::exists(target)) {
            stamp = stamp.addMSecs(1);
            target = newProjectConfigFileName(manager, stamp);
        }
    }
    // A fresh object is written instead of the edited one, so a failed write leaves the edited set
    // in memory unchanged.
    auto written = std::make_unique<TProjectFileConfig>();
    fillConfig(*written, draft);
    if (auto saved = written->SaveToFile(target); !saved)
        return Result<TProjectFileConfig *>::failure(saved.error());
    // The written set goes to the manager through AddConfig, and that call's result is returned.
    if (!editing)
        return manager.AddConfig(std::move(written));
    // The edited set is refilled from the same draft only after the write succeeded.
    fillConfig(*editing, draft);
    // A set that never had a file (made in memory) learns the name it was just written under.
    if (editing->FileName() != target)
        (void)editing->SaveToFile(target);
    return editing;
}

QByteArray defaultLinkFileRemark(const QDate &today)
{
    // "V1." followed by the date as eight digits: year, then month, then day.
    return QByteArrayLiteral("V1.") + today.toString(QStringLiteral("yyyyMMdd")).toLatin1();
}

namespace {

LinkFileDraft trimmed(const LinkFileDraft &draft)
{
    // The model is kept as given; only the typed fields lose their surrounding blanks.
    return {draft.model, draft.server.trimmed(), draft.code.trimmed(), draft.remark.trimmed()};
}

} // namespace

Result<void> checkLinkFile(const TDownloadLinkFileManager &manager, const TDownloadLinkFile *editing,
                           const LinkFileDraft &draft)
{
    const LinkFileDraft d = trimmed(draft);
    if (d.server.isEmpty())
        return Result<void>::failure(QStringLiteral("Please input server!"));
    if (d.code.isEmpty())
        return Result<void>::failure(QStringLiteral("Please input code!"));
    // The file name depends only on model and remark, so two drafts that differ only in server or
    // code get the same name.
    const QString name = TDownloadLinkFileManager::GetLinkFileName(d.model, d.remark);
    // A name that differs from the edited file's own only in case names that same file.
    const bool newName = !editing || editing->FileName().compare(name, Qt::CaseInsensitive) != 0;
    // For a new file, or an edited file whose name would change, an existing file of that name is
    // refused.
    if (newName && manager.IsLinkFileExists(name))
        return Result<void>::failure(QStringLiteral("This file alread exists,please change remark value!"));
    // Runs after the existence test, so a name that both exists and is invalid reports the
    // duplicate.
    if (!isBareFileName(name))
        return Result<void>::failure(
            QStringLiteral("The model and remark make the file name \"%1\", which is not a valid file name. "
                           "Please change the remark value!")
                .arg(name));
    return {};
}

Result<TDownloadLinkFile *> storeLinkFile(TDownloadLinkFileManager &manager, TDownloadLinkFile *editing,
                                          const LinkFileDraft &draft)
{
    if (auto checked = checkLinkFile(manager, editing, draft); !checked)
        return Result<TDownloadLinkFile *>::failure(checked.error());
    const LinkFileDraft d = trimmed(draft);
    // A new link file is built from the trimmed draft and handed to AddLinkFile, and that call's
    // result is returned.
    if (!editing) {
        auto link = std::make_unique<TDownloadLinkFile>();
        link->setModelType(d.model);
        link->setServer(d.server);
        link->setCode(d.code);
        link->setRemark(d.remark);
        return manager.AddLinkFile(std::move(link));
    }
    // Written first as a copy, so that a name the folder refuses or a full disk leaves the link file
    // in memory and on disk as it was.
    TDownloadLinkFile probe;
    probe.setModelType(d.model);
    probe.setServer(d.server);
    probe.setCode(d.code);
    probe.setRemark(d.remark);
    // The probe is written in the manager's folder, under the name that the draft's model and
    // remark make.
    const QString target = QDir(manager.Folder()).filePath(TDownloadLinkFileManager::GetLinkFileName(d.model, d.remark));
    if (auto written = probe.SaveToFile(target); !written)
        return Result<TDownloadLinkFile *>::failure(written.error());
    editing->setModelType(d.model);
    editing->setServer(d.server);
    editing->setCode(d.code);
    editing->setRemark(d.remark);
    // The object in memory changes only after the probe was written; UpdateFile then takes it.
    if (auto updated = manager.UpdateFile(editing); !updated)
        return Result<TDownloadLinkFile *>::failure(updated.error());
    return editing;
}

} // namespace kerno
