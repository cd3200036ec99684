#pragma once

#include <QByteArray>
#include <QString>

namespace kerno {

// One file of a download set and the device model it is meant for.
struct TProjectFileItem
{
    QString FFileName;        // full path
    QByteArray FDeviceModel;  // empty for the resource package that serves every model

    const QString &FileName() const { return FFileName; }
    const QByteArray &DeviceModel() const { return FDeviceModel; }
};

} // namespace kerno
