#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kerno {

// Length and raw 16-byte MD5 digest of one file of a firmware, as the firmware code response carries
// them.
class TFWInfo
{
public:
    TFWInfo() = default;
    TFWInfo(quint32 aLength, QByteArray aMD5Str) : FLength(aLength), FMD5Str(std::move(aMD5Str)) {}

    quint32 Length() const { return FLength; }
    const QByteArray &MD5Str() const { return FMD5Str; }

private:
    quint32 FLength = 0;
    QByteArray FMD5Str;
};

} // namespace kerno
