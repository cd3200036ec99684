#pragma once

#include "project/TResType.h"

#include <QByteArray>
#include <QString>

namespace kerno {

class TResArchive;

// Reads a firmware package: a description ("<code>.txt", under 1000 bytes) and the inner package
// ("<code>.zip") that travels to the device. Table and custom resource packages are recognised but
// yield no stream. Runs on any thread; writes nothing to disk.
class TZipRes
{
public:
    // True when the description and the inner package belong together and the description parses;
    // the inner package is then in ResStream(). The type is rtR8200 only when "[App Code]" also names
    // the package and the sizes agree. False (reason in ErrorText(), empty stream) otherwise.
    bool LoadRes(const QString &FileName);
    // The same for a package held in memory; FileName only names it in ErrorText().
    bool LoadResData(const QByteArray &Content, const QString &FileName);

    const QByteArray &AppCode() const { return FAppCode; }
    const QByteArray &DescStr() const { return FDescStr; }
    const QByteArray &ResStream() const { return FResStream; }
    const QByteArray &Model() const { return FModel; }
    const QByteArray &DevType() const { return FDevType; }
    const QByteArray &CodeInfo() const { return FCodeInfo; }
    const QByteArray &AppVer() const { return FAppVer; }
    const QByteArray &ResCode() const { return FResCode; }
    quint32 CodeSize() const { return FCodeSize; }
    TResType ResType() const { return FResType; }
    const QString &ErrorText() const { return m_errorText; }

private:
    bool fail(const QString &reason);
    bool loadArchive(const TResArchive &archive, const QString &FileName);

    QByteArray FAppCode;
    QByteArray FDescStr;
    QByteArray FResStream;
    QByteArray FModel;
    QByteArray FDevType;
    QByteArray FCodeInfo;
    QByteArray FAppVer;
    QByteArray FResCode;
    quint32 FCodeSize = 0;
    TResType FResType = rtUnknown;
    QString m_errorText;
};

} // namespace kerno
