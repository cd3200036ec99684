#pragma once

#include <QList>
#include <QString>

namespace kerno {

// Something in a hand-edited language file that an installer should fix. Loading carries on.
struct LanguageLoadWarning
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

using LanguageLoadWarnings = QList<LanguageLoadWarning>;

} // namespace kerno
