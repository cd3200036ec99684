#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

namespace kerno {

// A resource link file (".lnf"): for one device model, the server and code from which a device
// fetches its resources by itself. Lines "Name=Value" in the system code page, CR LF.
class TDownloadLinkFile
{
public:
    // False when the file is missing or lacks "Model", "Server" or "Code" (names in any case).
    bool LoadFromFile(const QString &aFileName);
    // The same from the file's content; the bare name of aFileName is remembered.
    bool LoadFromData(const QByteArray &aContent, const QString &aFileName);
    // The file's content as SaveToFile writes it.
    QByteArray SaveToData() const;
    // Writes the non-empty lines "Model", "Server", "Code", "Remark" (through a temporary file) and
    // remembers the bare file name.
    Result<void> SaveToFile(const QString &aFileName);
    // The attributes of this file's entry in the link list file.
    void SaveToNode(pugi::xml_node node) const;
    // True when the server is one of this computer's own IPv4 addresses (loopback excluded).
    bool isLocal() const;
    QString GetDisplayName() const;

    const QByteArray &Code() const { return FCode; }
    void setCode(const QByteArray &value) { FCode = value; }
    const QByteArray &Remark() const { return FRemark; }
    void setRemark(const QByteArray &value) { FRemark = value; }
    const QByteArray &ModelType() const { return FModelType; }
    void setModelType(const QByteArray &value) { FModelType = value; }
    const QByteArray &Server() const { return FServer; }
    void setServer(const QByteArray &value) { FServer = value; }
    const QString &FileName() const { return FFileName; }

private:
    QByteArray FCode;
    QByteArray FRemark;
    QByteArray FModelType;
    QByteArray FServer;
    QString FFileName; // bare name
};

} // namespace kerno
