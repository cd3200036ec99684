#pragma once

#include "common/Result.h"
#include "project/TIPCAuthorization.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace pugi {
class xml_node;
}

namespace kerno {

class TIPCs;

// An IP camera of the site, read from the project file and carried with its container. The login
// password is the camera's own, as the planning tool stored it; it is never logged.
class TIPC
{
public:
    // Fresh object ID; aIPCs is the back reference to the holding list (not owned).
    explicit TIPC(TIPCs *aIPCs = nullptr);
    ~TIPC();
    TIPC(const TIPC &) = delete;
    TIPC &operator=(const TIPC &) = delete;

    const QByteArray &ID() const { return FID; }
    void setID(const QByteArray &aID) { FID = aID; }
    const QByteArray &BD_Nbr() const { return FBD_Nbr; }
    void setBD_Nbr(const QByteArray &aNbr) { FBD_Nbr = aNbr; }
    const QByteArray &RM_Nbr() const { return FRM_Nbr; }
    void setRM_Nbr(const QByteArray &aNbr) { FRM_Nbr = aNbr; }
    const QString &Name() const { return FName; }
    void setName(const QString &aName) { FName = aName; }
    const QString &Name2() const { return FName2; }
    void setName2(const QString &aName) { FName2 = aName; }
    const QString &Brief() const { return FBrief; }
    void setBrief(const QString &aBrief) { FBrief = aBrief; }
    TIPCs *IPCs() const { return FIPCs; }
    const QByteArray &StreamURL() const { return FStreamURL; }
    void setStreamURL(const QByteArray &aURL) { FStreamURL = aURL; }
    int Channel() const { return FChannel; }
    void setChannel(int aChannel) { FChannel = aChannel; }
    const QByteArray &LoginPass() const { return FLoginPass; }
    void setLoginPass(const QByteArray &aPass) { FLoginPass = aPass; }
    const QByteArray &IPCID() const { return FIPCID; }
    void setIPCID(const QByteArray &aID) { FIPCID = aID; }
    bool AllowMonitor() const { return FAllowMonitor; }
    void setAllowMonitor(bool aAllow) { FAllowMonitor = aAllow; }
    const QByteArray &LoginName() const { return FLoginName; }
    void setLoginName(const QByteArray &aName) { FLoginName = aName; }
    const QByteArray &Addr() const { return FAddr; }
    void setAddr(const QByteArray &aAddr) { FAddr = aAddr; }

    // Owned by the camera.
    const std::vector<std::unique_ptr<TIPCAuthorization>> &AuthorizationList() const { return FAuthorizationList; }
    TIPCAuthorization *AddAuthorization(const QByteArray &aBD_RM_Nbr, int aAuthorizeType);

    // Reads an "IPC" element with its optional "Authorizaionts" child. On failure the error names the
    // element and attribute and the camera is left as it was.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    // Writes the attributes, and the "Authorizaionts" child when there are authorisations.
    void SaveToNode(pugi::xml_node &aNode) const;

private:
    friend class TIPCs;

    QByteArray FID;
    QByteArray FBD_Nbr;
    QByteArray FRM_Nbr;
    QString FName;
    QString FName2;
    QString FBrief;
    TIPCs *FIPCs = nullptr; // back reference, not owned
    QByteArray FStreamURL;
    int FChannel = 0;
    QByteArray FLoginPass;
    QByteArray FIPCID;
    bool FAllowMonitor = false;
    QByteArray FLoginName;
    QByteArray FAddr;
    std::vector<std::unique_ptr<TIPCAuthorization>> FAuthorizationList;
};

} // namespace kerno
