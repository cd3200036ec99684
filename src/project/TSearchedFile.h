#pragma once

#include <QDateTime>
#include <QString>

namespace kerno {

// One hit of a resource folder scan.
struct TSearchedFile
{
    QString FFileName;
    QDateTime FFileTime;
};

} // namespace kerno
