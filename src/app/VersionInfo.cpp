/*
 * Answers version questions from two build-time macros, each empty when the build does not define
 * it, and builds the main window's caption from them.
 */
#include "app/VersionInfo.h"

namespace kerno {

#ifndef KERNO_VERSION
#define KERNO_VERSION ""
#endif
#ifndef KERNO_VERSION_COMMENTS
#define KERNO_VERSION_COMMENTS ""
#endif

QString GetVersionInfoValue(const QString &Key)
{
    if (Key == QLatin1String("FileVersion") || Key == QLatin1String("ProductVersion"))
        return QStringLiteral(KERNO_VERSION);
    if (Key == QLatin1String("Comments"))
        return QStringLiteral(KERNO_VERSION_COMMENTS);
    if (Key == QLatin1String("ProductName"))
        return QStringLiteral("Kerno-Device");
    return {};
}

QString GetFileVersion()
{
    return GetVersionInfoValue(QStringLiteral("FileVersion"));
}

QString GetComments()
{
    return GetVersionInfoValue(QStringLiteral("Comments"));
}

QString applicationCaption()
{
    // With both macros left empty this gives "Kerno-Device-()".
    return QStringLiteral("Kerno-Device") + QLatin1Char('-') + GetComments() + QLatin1Char('(')
           + GetFileVersion() + QLatin1Char(')');
}

} // namespace kerno
