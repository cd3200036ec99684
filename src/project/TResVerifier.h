#pragma once

#include "project/TResType.h"

#include <QByteArray>
#include <QString>

namespace kerno {

class TResArchive;

// Decides what a resource package file is: a table package (rtR8000), a custom resource package
// (rtR8100), a firmware package (rtR8200, with the firmware fields filled from its description) or a
// custom package described in JSON (rtCustom). Use a new verifier for each file. Runs on any thread;
// it touches nothing but the file it reads.
class TResVerifier
{
public:
    // True with a verdict, or false with the reason in ErrorText(). Nothing is shown to the user and
    // nothing is written to disk.
    bool CheckFile(const QString &FileName);
    // The same for a package held in memory; FileName only names it in ErrorText().
    bool CheckData(const QByteArray &Content, const QString &FileName);

    const QByteArray &Model() const { return FModel; }
    TResType ResType() const { return FResType; }
    const QByteArray &DevType() const { return FDevType; }
    const QByteArray &CodeInfo() const { return FCodeInfo; }
    quint32 CodeSize() const { return FCodeSize; }
    const QByteArray &AppCode() const { return FAppCode; }
    const QByteArray &AppVer() const { return FAppVer; }
    bool IsJSON() const { return FIsJSON; }
    const QString &ErrorText() const { return m_errorText; }

    // Upper-cased extension of the last part of an entry name, with its dot (".TXT"); "" for none.
    static QString upperExtension(const QString &entryName);

private:
    bool fail(const QString &reason);
    bool checkArchive(const TResArchive &archive, const QString &FileName);

    QByteArray FModel;
    TResType FResType = rtUnknown;
    QByteArray FDevType;
    QByteArray FCodeInfo;
    quint32 FCodeSize = 0;
    QByteArray FAppCode;
    QByteArray FAppVer;
    bool FIsJSON = false;
    QString m_errorText;
};

} // namespace kerno
