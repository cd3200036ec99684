#pragma once

#include "common/Result.h"
#include "project/TResType.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace kerno {

// A package chosen for a download, as the resource verifier described it.
struct TFirmwarePackage
{
    QString FileName;
    quint16 ResID = 0;
    TResType ResType = rtUnknown;
    // The device model the package is built for; empty for a custom resource package (the
    // verifier stops before any description) and meaningless for a resource pack.
    QByteArray Model;
    QByteArray AppCode;
    // For a firmware package: the version the device must report after its reboot.
    QByteArray AppVer;
};

// Package rules shared by the download dialogs and the command line.
class TFirmwarePackageCheck
{
public:
    // The refusal text of a resource ID ("Invalid firmware file" for 8200, ...); empty for an ID
    // that has no type rule.
    static QString MisfitText(quint16 ResID);
    // The resource type a push under ResID requires; rtUnknown when any type may go.
    static TResType RequiredType(quint16 ResID);

    // Reads the package (nothing is sent, nothing written). Fails with MisfitText(ResID) when the
    // file is not a package of the type ResID requires; the model is not looked at here.
    static Result<TFirmwarePackage> Load(quint16 ResID, const QString &FileName);
    // Whether a loaded package may go to a device of DeviceModel: custom resource and firmware
    // packages only to a device whose model text is exactly theirs.
    static bool FitsModel(const TFirmwarePackage &Package, const QByteArray &DeviceModel);
    // Load and FitsModel in one, with the refusal text of ResID on either failure.
    static Result<TFirmwarePackage> Check(const QByteArray &DeviceModel, quint16 ResID, const QString &FileName);

    // Unpacks a firmware package into a firmware store folder (TFWManager layout: CODE/CODE and
    // CODE/CODE.txt, CODE being the application code) so that the resource server offers it to
    // devices told to fetch CODE. Returns the code. Fails when the code is not six digits (the store
    // could not name it) or the package cannot be unpacked; files are written whole or not at all.
    static Result<QByteArray> PlaceInStore(const TFirmwarePackage &Package, const QString &StoreFolder);
};

} // namespace kerno
