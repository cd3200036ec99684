/*
 * Reads and writes an XML configuration that lists firmware files and custom resource files, each
 * tied to a device model, plus at most one general resource file. Loading parses everything into
 * local lists first and changes the object only after every check has passed. Once loading
 * succeeds, CheckConfig records whether every listed file exists on disk. The selection builders
 * turn the stored items into resource-selection records, optionally filtered by device model.
 */
#include "project/TProjectFileConfig.h"

#include "common/Text.h"
#include "project/TDownloadFileIO.h"

#include <QFileInfo>

#include <optional>

namespace kerno {

namespace {

// Tells a missing attribute (nullopt) apart from one that is present but empty (empty string), so
// callers can reject only the missing case.
std::optional<QString> attributeText(const pugi::xml_node &node, const char *name)
{
    const pugi::xml_attribute attr = node.attribute(name);
    if (!attr)
        return std::nullopt;
    return QString::fromUtf8(attr.value());
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

// Reads "FileName" and "DeviceModel" of each element child; false when one lacks either.
bool readItems(const pugi::xml_node &parent, std::vector<std::unique_ptr<TProjectFileItem>> &items)
{
    // A null parent, which is what child() returns for an absent element, yields no children, so a
    // missing list element counts as an empty list and succeeds.
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        // Text and comment nodes between items are skipped; only element children are read as
        // items.
        if (child.type() != pugi::node_element)
            continue;
        auto fileName = attributeText(child, "FileName");
        auto model = attributeText(child, "DeviceModel");
        if (!fileName || !model)
            return false;
        auto item = std::make_unique<TProjectFileItem>();
        item->FFileName = *fileName;
        item->FDeviceModel = toBytes(*model);
        items.push_back(std::move(item));
    }
    return true;
}

void writeItems(pugi::xml_node parent, const char *elementName,
                const std::vector<std::unique_ptr<TProjectFileItem>> &items)
{
    for (const auto &item : items) {
        pugi::xml_node node = parent.append_child(elementName);
        node.append_attribute("FileName").set_value(utf8(item->FFileName).constData());
        node.append_attribute("DeviceModel").set_value(utf8(toText(item->FDeviceModel)).constData());
    }
}

std::unique_ptr<TResFileSelect> makeSelect(const TProjectFileItem &item, TResType type, const QByteArray &model)
{
    auto select = std::make_unique<TResFileSelect>();
    select->FModelType = model;
    select->FResType = type;
    select->FResFileName = item.FFileName;
    // The ID is derived from the type, so the two always agree.
    select->FResID = ResTypeID(type);
    return select;
}

} // namespace

bool TProjectFileConfig::LoadFromFile(const QString &aFileName)
{
    const Result<QByteArray> content = readFileBytes(aFileName);
    return content && LoadFromData(content.value(), aFileName);
}

bool TProjectFileConfig::LoadFromData(const QByteArray &aContent, const QString &aFileName)
{
    pugi::xml_document doc;
    if (!loadXmlData(doc, aContent, aFileName))
        return false;
    const pugi::xml_node root = doc.child("Root");
    // The attribute is checked for presence as well, so a missing "FileType" fails even if
    // kFileType were to match the empty value read from it.
    if (!root || QString::fromUtf8(root.attribute("FileType").value()) != QLatin1String(kFileType)
        || !root.attribute("FileType"))
        return false;
    auto project = attributeText(root, "Project");
    auto remark = attributeText(root, "Remark");
    if (!project || !remark)
        return false;

    std::vector<std::unique_ptr<TProjectFileItem>> firmware;
    std::vector<std::unique_ptr<TProjectFileItem>> custom;
    std::unique_ptr<TProjectFileItem> resource;
    if (!readItems(root.child("Firmware"), firmware))
        return false;
    // Only the first element child of the resource node is read, and only its "FileName"; any
    // later children are ignored. An element with no element children leaves no resource item.
    if (const pugi::xml_node resNode = root.child("Resrouce")) {
        pugi::xml_node first = resNode.first_child();
        while (first && first.type() != pugi::node_element)
            first = first.next_sibling();
        if (first) {
            auto fileName = attributeText(first, "FileName");
            if (!fileName)
                return false;
            resource = std::make_unique<TProjectFileItem>();
            resource->FFileName = *fileName;
        }
    }
    if (!readItems(root.child("CustomResource"), custom))
        return false;

    // All checks have passed at this point, so the object is changed only now. The parsed items
    // are appended to the lists as they already stand.
    FProject = *project;
    FRemark = *remark;
    for (auto &item : firmware)
        FFirmwareList.push_back(std::move(item));
    // When the file names no resource, any resource item already held is kept.
    if (resource)
        FResourceItem = std::move(resource);
    for (auto &item : custom)
        FCusResourceList.push_back(std::move(item));
    FFileName = aFileName;
    // The validity flag is set after the file name is stored, from the items now held.
    CheckConfig();
    return true;
}

QByteArray TProjectFileConfig::SaveToData() const
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Root");
    root.append_attribute("FileType").set_value(kFileType);
    root.append_attribute("Project").set_value(utf8(FProject).constData());
    root.append_attribute("Remark").set_value(utf8(FRemark).constData());
    writeItems(root.append_child("Firmware"), "FirmwareFile", FFirmwareList);
    if (FResourceItem) {
        // Writes the same element names that LoadFromData reads. The resource is written without a
        // device model, matching the load side, which reads none.
        pugi::xml_node res = root.append_child("Resrouce").append_child("ResourceFile");
        res.append_attribute("FileName").set_value(utf8(FResourceItem->FFileName).constData());
    }
    writeItems(root.append_child("CustomResource"), "CusResourceFile", FCusResourceList);
    return xmlDocumentBytes(doc);
}

Result<void> TProjectFileConfig::SaveToFile(const QString &aFileName)
{
    if (auto saved = writeFileAtomically(aFileName, SaveToData()); !saved)
        return saved;
    // The stored file name changes only after a successful write, so a failed save keeps the old
    // target for Save.
    FFileName = aFileName;
    return {};
}

Result<void> TProjectFileConfig::Save()
{
    return SaveToFile(FFileName);
}

void TProjectFileConfig::SaveToNode(pugi::xml_node node) const
{
    node.append_attribute("Project").set_value(utf8(FProject).constData());
    node.append_attribute("Remark").set_value(utf8(FRemark).constData());
    // Only the last path part is written: for "a/b/c" this gives "c".
    node.append_attribute("FileName").set_value(utf8(QFileInfo(FFileName).fileName()).constData());
}

void TProjectFileConfig::Clear()
{
    // Project, remark, file name and the validity flag are left as they are.
    FFirmwareList.clear();
    FCusResourceList.clear();
    FResourceItem.reset();
}

void TProjectFileConfig::AddFirmware(const QString &aFileName, const QByteArray &DeviceModel)
{
    auto item = std::make_unique<TProjectFileItem>();
    item->FFileName = aFileName;
    item->FDeviceModel = DeviceModel;
    FFirmwareList.push_back(std::move(item));
}

void TProjectFileConfig::AddCusResource(const QString &aFileName, const QByteArray &DeviceModel)
{
    auto item = std::make_unique<TProjectFileItem>();
    item->FFileName = aFileName;
    item->FDeviceModel = DeviceModel;
    FCusResourceList.push_back(std::move(item));
}

void TProjectFileConfig::AddResource(const QString &aFileName)
{
    // Replaces any existing resource item, because only one is held.
    FResourceItem = std::make_unique<TProjectFileItem>();
    FResourceItem->FFileName = aFileName;
}

void TProjectFileConfig::CheckConfig()
{
    bool valid = true;
    for (const auto &item : FFirmwareList)
        valid = valid && QFileInfo::exists(item->FFileName);
    for (const auto &item : FCusResourceList)
        valid = valid && QFileInfo::exists(item->FFileName);
    if (FResourceItem)
        valid = valid && QFileInfo::exists(FResourceItem->FFileName);
    FValid = valid;
}

// Records come out in this order: firmware (rtR8200), then the resource (rtR8000), then custom
// resources (rtR8100). With model "X", only firmware and custom items whose model is "X" are
// included, but the resource is always included, with model "ALL".
TResFileSelectList TProjectFileConfig::selList(const QByteArray *model) const
{
    TResFileSelectList list;
    for (const auto &item : FFirmwareList) {
        if (!model || item->FDeviceModel == *model)
            list.push_back(makeSelect(*item, rtR8200, item->FDeviceModel));
    }
    if (FResourceItem)
        list.push_back(makeSelect(*FResourceItem, rtR8000, QByteArrayLiteral("ALL")));
    for (const auto &item : FCusResourceList) {
        if (!model || item->FDeviceModel == *model)
            list.push_back(makeSelect(*item, rtR8100, item->FDeviceModel));
    }
    return list;
}

TResFileSelectList TProjectFileConfig::GetSelList() const
{
    return selList(nullptr);
}

TResFileSelectList TProjectFileConfig::GetSelListByModel(const QByteArray &DeviceModel) const
{
    return selList(&DeviceModel);
}

} // namespace kerno
