/*
 * Reads and writes one camera as an XML element. LoadFromNode reads every attribute and each
 * authorisation child into locals through XmlElementReader. It returns the first error and
 * overwrites the fields only after everything was read. SaveToNode writes the same attribute names
 * back, plus an "Authorizaionts" child. AddAuthorization appends entries the camera owns.
 */
#include "project/TIPC.h"

#include "common/ObjectId.h"
#include "common/Text.h"
#include "project/XmlElementReader.h"

#include <pugixml.hpp>

namespace kerno {

// The fresh ID holds only until LoadFromNode replaces it with the file's "ID".
TIPC::TIPC(TIPCs *aIPCs) : FID(NewObjectIDBytes()), FIPCs(aIPCs) {}

TIPC::~TIPC() = default;

TIPCAuthorization *TIPC::AddAuthorization(const QByteArray &aBD_RM_Nbr, int aAuthorizeType)
{
    auto item = std::make_unique<TIPCAuthorization>();
    item->setBD_RM_Nbr(aBD_RM_Nbr);
    item->setAuthorizeType(aAuthorizeType);
    FAuthorizationList.push_back(std::move(item));
    // The vector holds unique_ptr, so growing it moves pointers, not objects. The returned pointer
    // stays valid until the list is replaced by LoadFromNode or the camera is destroyed.
    return FAuthorizationList.back().get();
}

Result<void> TIPC::LoadFromNode(const pugi::xml_node &aNode)
{
    XmlElementReader r(aNode);
    const QByteArray id = r.bytes("ID");
    const QByteArray addr = r.bytes("ADDR");
    const QByteArray streamURL = r.bytes("StreamURL");
    const QByteArray loginName = r.bytes("LoginName");
    const QByteArray loginPass = r.bytes("LoginPass");
    const int channel = r.integer("Channel");
    const QByteArray bd = r.bytes("BD_Nbr");
    const QByteArray rm = r.bytes("RM_Nbr");
    const QString name = r.text("Name");
    const QString name2 = r.text("Name2");
    const QByteArray allow = r.bytes("AllowMonitor");
    const QString brief = r.text("Brief");
    // Returning here leaves every field untouched.
    if (!r.ok())
        return r.result();

    std::vector<std::unique_ptr<TIPCAuthorization>> authorizations;
    // The planning tool spells the element so.
    if (const pugi::xml_node list = aNode.child("Authorizaionts")) {
        // Comments and text between elements are skipped. Every element child counts as an
        // authorisation, whatever its name.
        for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            XmlElementReader a(child);
            auto item = std::make_unique<TIPCAuthorization>();
            item->setBD_RM_Nbr(a.bytes("BD_RM_Nbr"));
            item->setAuthorizeType(a.integer("AuthorizeType"));
            // One bad authorisation fails the whole camera, which then stays as it was.
            if (!a.ok())
                return a.result();
            authorizations.push_back(std::move(item));
        }
    }

    FID = id;
    FAddr = addr;
    FStreamURL = streamURL;
    FLoginName = loginName;
    FLoginPass = loginPass;
    FChannel = channel;
    FBD_Nbr = bd;
    FRM_Nbr = rm;
    FName = name;
    FName2 = name2;
    // Only the exact text "1" is true: "true" or "yes" read as false.
    FAllowMonitor = allow == "1";
    FBrief = brief;
    // IPCID is not stored in the file, so a value from before the load is dropped.
    FIPCID.clear();
    // The previous authorisations are destroyed here.
    FAuthorizationList = std::move(authorizations);
    return {};
}

void TIPC::SaveToNode(pugi::xml_node &aNode) const
{
    const auto bytes = [&aNode](const char *aName, const QByteArray &aValue) {
        aNode.append_attribute(aName).set_value(xmlValueOfBytes(aValue).constData());
    };
    const auto text = [&aNode](const char *aName, const QString &aValue) {
        aNode.append_attribute(aName).set_value(xmlValue(aValue).constData());
    };
    bytes("ID", FID);
    bytes("ADDR", FAddr);
    bytes("StreamURL", FStreamURL);
    bytes("LoginName", FLoginName);
    bytes("LoginPass", FLoginPass);
    // Written as decimal text, which integer("Channel") reads back.
    bytes("Channel", QByteArray::number(FChannel));
    bytes("BD_Nbr", FBD_Nbr);
    bytes("RM_Nbr", FRM_Nbr);
    text("Name", FName);
    text("Name2", FName2);
    bytes("AllowMonitor", FAllowMonitor ? "1" : "0");
    text("Brief", FBrief);
    // With no authorisations the child is left out. LoadFromNode treats a missing child as an
    // empty list, so saving and reloading keeps an empty list empty.
    if (!FAuthorizationList.empty()) {
        pugi::xml_node list = aNode.append_child("Authorizaionts");
        for (const auto &item : FAuthorizationList) {
            pugi::xml_node child = list.append_child("Authorization");
            child.append_attribute("BD_RM_Nbr").set_value(xmlValueOfBytes(item->BD_RM_Nbr()).constData());
            child.append_attribute("AuthorizeType").set_value(item->AuthorizeType());
        }
    }
}

} // namespace kerno
