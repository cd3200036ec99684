#pragma once

#include "common/Result.h"
#include "project/TBuildings.h"
#include "project/TCommonArea.h"
#include "project/TDevices.h"
#include "project/TProjectOptions.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kerno {

class TDevice;
class TResources;

// Holder of the project's resource generators; carries only its project.
class TProjectResGenerator
{
public:
    explicit TProjectResGenerator(TProject *aProject) : FProject(aProject) {}
    TProject *Project() const { return FProject; }

private:
    TProject *FProject; // back reference, not owned
};

// How a project file load ended.
enum class TProjectLoadStatus {
    plsLoaded,
    // Not a project file at all: unreadable, not XML, no "Root", no or another "FileType".
    plsNotProjectFile,
    // A project file whose content is wrong: a required attribute missing, a number that is not a
    // number, a device number used twice.
    plsBadContent,
};

struct TProjectLoadResult
{
    TProjectLoadStatus Status = TProjectLoadStatus::plsLoaded;
    // Names the file and, for bad content, the element (its path from "Root") and attribute.
    QString Error;

    bool ok() const { return Status == TProjectLoadStatus::plsLoaded; }
    explicit operator bool() const { return ok(); }
};

// The root of the project model, in one of two roles: a design project read from a ".KPF" file to be
// compared with the installation, or the running-system project that the workspace fills from scan
// results (IsRunningSys, both options off). Owns its buildings, its site common area, its resource
// catalogue and everything below them. User-interface thread only.
class TProject
{
public:
    // Empty: no common area, no buildings, options on, counters 0, policy "DHCP".
    TProject();
    ~TProject();
    TProject(const TProject &) = delete;
    TProject &operator=(const TProject &) = delete;

    const QString &Name() const { return FName; }
    void setName(const QString &aName) { FName = aName; }
    const QString &Description() const { return FDescription; }
    void setDescription(const QString &aText) { FDescription = aText; }
    const QString &Brief() const { return FBrief; }
    void setBrief(const QString &aBrief) { FBrief = aBrief; }
    TBuildings &Buildings() { return FBuildings; }
    const TBuildings &Buildings() const { return FBuildings; }
    bool Modifyed() const { return FModifyed; }
    void setModifyed(bool aValue) { FModifyed = aValue; }
    bool EnableUnicode() const { return FEnableUnicode; }
    void setEnableUnicode(bool aValue) { FEnableUnicode = aValue; }
    bool RightAlignCode() const { return FRightAlignCode; }
    void setRightAlignCode(bool aValue) { FRightAlignCode = aValue; }
    // Flat list of devices; refers to devices owned by the containers.
    TDevices &Devices() { return FDevices; }
    const QString &Version() const { return FVersion; }
    void setVersion(const QString &aVersion) { FVersion = aVersion; }
    const QString &FileName() const { return FFileName; }
    // Null until read or created.
    TCommonArea *CommonArea() const { return FCommonArea.get(); }
    TResources &Resources() { return *FResources; }
    int VersionNum() const { return FVersionNum; }
    void setVersionNum(int aValue) { FVersionNum = aValue; }
    int OutNum() const { return FOutNum; }
    void setOutNum(int aValue) { FOutNum = aValue; }
    int TmpOutNum() const { return FTmpOutNum; }
    void setTmpOutNum(int aValue) { FTmpOutNum = aValue; }
    const QString &TmpOutPath() const { return FTmpOutPath; }
    void setTmpOutPath(const QString &aValue) { FTmpOutPath = aValue; }
    const QString &TmpOutVersion() const { return FTmpOutVersion; }
    void setTmpOutVersion(const QString &aValue) { FTmpOutVersion = aValue; }
    const QString &LastOutVersion() const { return FLastOutVersion; }
    void setLastOutVersion(const QString &aValue) { FLastOutVersion = aValue; }
    TProjectResGenerator &ResGenerator() { return *FResGenerator; }
    const QString &TmpOutVersionShort() const { return FTmpOutVersionShort; }
    void setTmpOutVersionShort(const QString &aValue) { FTmpOutVersionShort = aValue; }
    const QString &DefIPPolicy() const { return FDefIPPolicy; }
    void setDefIPPolicy(const QString &aValue) { FDefIPPolicy = aValue; }
    const QString &DefIPAddr() const { return FDefIPAddr; }
    void setDefIPAddr(const QString &aValue) { FDefIPAddr = aValue; }
    const QString &DefIPMask() const { return FDefIPMask; }
    void setDefIPMask(const QString &aValue) { FDefIPMask = aValue; }
    const QString &DefIPGateway() const { return FDefIPGateway; }
    void setDefIPGateway(const QString &aValue) { FDefIPGateway = aValue; }
    const QString &LastIPAddr() const { return FLastIPAddr; }
    void setLastIPAddr(const QString &aValue) { FLastIPAddr = aValue; }
    TProjectOptions &Options() { return FOptions; }
    const TProjectOptions &Options() const { return FOptions; }
    bool InLoading() const { return FInLoading; }
    bool IsRunningSys() const { return FIsRunningSys; }
    void setIsRunningSys(bool aValue) { FIsRunningSys = aValue; }

    // The folder of the project file, then the project name + ".Res". Empty when there is no file or
    // the name cannot serve as one folder name (empty, ".", "..", or holding a path separator or a
    // drive colon), so that a name from a received file never points elsewhere.
    QString ResFolder() const;

    // Reads a ".KPF" file into this (new, empty) project. All or nothing: on failure the project is
    // left exactly as it was and the result says why, naming the file and, for bad content, the
    // element and attribute. On success the file name is kept, the resource folder is scanned into
    // the catalogue and the modified flag is cleared.
    TProjectLoadResult LoadFromFile(const QString &aFileName);
    // The same from the file's content (the file is not read); aFileName is kept as the project's file.
    TProjectLoadResult LoadFromData(const QByteArray &aContent, const QString &aFileName);

    // Creates the site common area unless there is one; with AutoCreateCommonAreaMasterDS on it gets
    // a master door station (MS "01", dtCDS, DS number 1, named "Common Area").
    TCommonArea *AddCommonArea();

    // The site common area's list for BD_Nbr equal to its number and RM_Nbr "0000"; otherwise the
    // first building with BD_Nbr answers for RM_Nbr; null when nothing matches.
    TDevices *FindDevices(const QByteArray &BD_Nbr, const QByteArray &RM_Nbr);
    // Site common area first, then each building (its common area, then its rooms); first match.
    TDevice *FindDeviceByMFG_SN(const QByteArray &MFG_SN) const;

private:
    // raw: the file's bytes; aOriginal: the same bytes when they came from memory (null: read again
    // from the file to place a parse error, since the parse works in place).
    TProjectLoadResult loadDocument(QByteArray raw, const QString &aFileName, const QByteArray *aOriginal);

    QString FName;
    QString FDescription;
    QString FBrief;
    TBuildings FBuildings{this};
    bool FModifyed = false;
    bool FEnableUnicode = false;
    bool FRightAlignCode = false;
    TDevices FDevices{false};
    QString FVersion;
    QString FFileName;
    std::unique_ptr<TCommonArea> FCommonArea;
    std::unique_ptr<TResources> FResources;
    int FVersionNum = 0;
    int FOutNum = 0;
    int FTmpOutNum = 0;
    QString FTmpOutPath;
    QString FTmpOutVersion;
    QString FLastOutVersion;
    std::unique_ptr<TProjectResGenerator> FResGenerator;
    QString FTmpOutVersionShort;
    QString FDefIPPolicy = QStringLiteral("DHCP");
    QString FDefIPAddr;
    QString FDefIPMask;
    QString FDefIPGateway;
    QString FLastIPAddr;
    TProjectOptions FOptions{this};
    bool FInLoading = false;
    bool FIsRunningSys = false;
};

} // namespace kerno
