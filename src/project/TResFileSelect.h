#pragma once

#include "project/TResType.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kerno {

// One resource file chosen for a device model.
struct TResFileSelect
{
    QByteArray FModelType;
    TResType FResType = rtUnknown;
    QString FResFileName; // full path
    int FResID = 0;

    const QByteArray &ModelType() const { return FModelType; }
    TResType ResType() const { return FResType; }
    const QString &ResFileName() const { return FResFileName; }
    int ResID() const { return FResID; }
};

using TResFileSelectList = std::vector<std::unique_ptr<TResFileSelect>>;

// The files among `fileNames` that suit a device of model `deviceModel`: table packages and JSON
// packages always, firmware and custom resource packages only when their device type is the model
// (custom resource packages carry none, so they suit only an empty model). Files that are missing
// or fail the check are skipped silently. The caller owns the list.
TResFileSelectList SelectResFilesForModel(const QByteArray &deviceModel, const QStringList &fileNames);

} // namespace kerno
