#pragma once

#include <QList>
#include <QString>

namespace kerno {

// Something in a hand-edited parameter table file that an installer should fix. Loading carries on
// with the rest of the file and the rest of the library.
struct ParamLoadWarning
{
    QString fileName;
    int line = 0; // 1-based; 0 when the warning is about the whole file
    QString message;

    QString toString() const
    {
        return line > 0 ? QStringLiteral("%1, line %2: %3").arg(fileName).arg(line).arg(message)
                        : QStringLiteral("%1: %2").arg(fileName, message);
    }
};

using ParamLoadWarnings = QList<ParamLoadWarning>;

} // namespace kerno
