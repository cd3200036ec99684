#pragma once

#include "common/Result.h"

#include <QByteArray>

#include <cstdint>

namespace kerno {

// The description file that travels beside the inner package of a firmware package: section lines
// "[Device type]", "[Code info]", "[Code size]", "[App Code]", "[App Ver]" (and, for the package
// reader, an optional "[Res Code]"), each followed by its value on the next line. A description whose
// first line is exactly "{" is a JSON description; nothing else is read from it.
struct TResDescription
{
    bool IsJSON = false;
    QByteArray DevType;
    QByteArray CodeInfo;
    quint32 CodeSize = 0;
    QByteArray AppCode;
    QByteArray AppVer;
    QByteArray ResCode; // empty when "[Res Code]" is absent

    // Fails (with the missing section in the error) when one of the five required sections is
    // absent or stands on the last line. A UTF-8 byte-order mark in front is ignored.
    static Result<TResDescription> parse(const QByteArray &content);
};

} // namespace kerno
