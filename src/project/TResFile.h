/*
 * Holds one resource table file's name, type and time, plus a back reference to its owning version
 * and six text fields that have getters only.
 */
#pragma once

#include "project/TResType.h"

#include <QDateTime>
#include <QString>

namespace kerno {

class TResVersion;

// One resource table file of a catalogue version.
class TResFile
{
public:
    // `owner` is a back reference to the version that owns this file.
    explicit TResFile(TResVersion *owner = nullptr) : FOwner(owner) {}

    const QString &FileName() const { return FFileName; }
    void setFileName(const QString &value) { FFileName = value; }
    TResType ResType() const { return FResType; }
    void setResType(TResType value) { FResType = value; }
    const QDateTime &FileTime() const { return FFileTime; }
    void setFileTime(const QDateTime &value) { FFileTime = value; }
    TResVersion *Owner() const { return FOwner; }

    const QString &BD_Nbr() const { return FBD_Nbr; }
    const QString &VerStr() const { return FVerStr; }
    const QString &RM_Nbr() const { return FRM_Nbr; }
    const QString &ProjName() const { return FProjName; }
    const QString &ResName() const { return FResName; }
    const QString &IM_Nbr() const { return FIM_Nbr; }

private:
    QString FFileName;
    // Stays rtUnknown until setResType is called.
    TResType FResType = rtUnknown;
    QDateTime FFileTime;
    TResVersion *FOwner; // not owned
    QString FBD_Nbr;
    QString FVerStr;
    QString FRM_Nbr;
    QString FProjName;
    QString FResName;
    QString FIM_Nbr;
};

} // namespace kerno
