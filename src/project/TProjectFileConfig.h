#pragma once

#include "common/Result.h"
#include "project/TProjectFileItem.h"
#include "project/TResFileSelect.h"

#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace kerno {

// A saved download set (".dfg"): what each device model receives when a whole project is downloaded.
// Lives on the user-interface thread.
class TProjectFileConfig
{
public:
    static constexpr const char *kFileType = "KernoProjectDownloadFile";

    // False for an unreadable file, a foreign file type or a missing required attribute. A set whose
    // files are gone from disk still loads, with Valid() false.
    bool LoadFromFile(const QString &aFileName);
    // The same from the file's content; aFileName is remembered as the set's file.
    bool LoadFromData(const QByteArray &aContent, const QString &aFileName);
    // The file's content as SaveToFile writes it.
    QByteArray SaveToData() const;
    // Writes the set (folder created when missing, through a temporary file) and remembers the name.
    Result<void> SaveToFile(const QString &aFileName);
    Result<void> Save();
    // The attributes of this set's entry in a list file.
    void SaveToNode(pugi::xml_node node) const;

    void Clear();
    void AddFirmware(const QString &aFileName, const QByteArray &DeviceModel);
    void AddCusResource(const QString &aFileName, const QByteArray &DeviceModel);
    void AddResource(const QString &aFileName);
    void CheckConfig();

    // Firmware items (rtR8200), then the resource item (rtR8000, model "ALL"), then custom items
    // (rtR8100). The caller owns the list.
    TResFileSelectList GetSelList() const;
    // The same, keeping only firmware and custom items of exactly `DeviceModel`.
    TResFileSelectList GetSelListByModel(const QByteArray &DeviceModel) const;

    const std::vector<std::unique_ptr<TProjectFileItem>> &FirmwareList() const { return FFirmwareList; }
    const TProjectFileItem *ResourceItem() const { return FResourceItem.get(); }
    const std::vector<std::unique_ptr<TProjectFileItem>> &CusResourceList() const { return FCusResourceList; }
    bool Valid() const { return FValid; }
    const QString &Project() const { return FProject; }
    void setProject(const QString &value) { FProject = value; }
    const QString &Remark() const { return FRemark; }
    void setRemark(const QString &value) { FRemark = value; }
    const QString &FileName() const { return FFileName; }

private:
    TResFileSelectList selList(const QByteArray *model) const;

    std::vector<std::unique_ptr<TProjectFileItem>> FFirmwareList;
    std::unique_ptr<TProjectFileItem> FResourceItem;
    std::vector<std::unique_ptr<TProjectFileItem>> FCusResourceList;
    bool FValid = false;
    QString FProject;
    QString FRemark;
    QString FFileName;
};

} // namespace kerno
