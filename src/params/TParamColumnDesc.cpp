/*
 * Parses the column-name line of a parameter table into a list of names, and holds the fixed set
 * of names the loader understands.
 */
#include "params/TParamColumnDesc.h"

#include "i18n/QuotedFields.h"

namespace kerno {

void TParamColumnDesc::ConvertFromCVSStr(const QString &line)
{
    QString compact = line;
    // Blanks are removed everywhere, even inside quotes, so "para Id" becomes "paraId".
    compact.remove(u' ');
    compact.remove(u'\t');
    FColumns = splitQuotedFields(compact).fields;
    if (!FColumns.isEmpty() && FColumns.first() == QLatin1String("key="))
        FColumns.removeFirst();
}

const QStringList &TParamColumnDesc::knownColumns()
{
    static const QStringList names = {
        QStringLiteral("paraId"),   QStringLiteral("name"),      QStringLiteral("effective"),
        QStringLiteral("common"),   QStringLiteral("level"),     QStringLiteral("group"),
        QStringLiteral("source"),   QStringLiteral("property"),  QStringLiteral("valueType"),
        QStringLiteral("default"),  QStringLiteral("editType"),  QStringLiteral("min"),
        QStringLiteral("max"),      QStringLiteral("value")};
    return names;
}

} // namespace kerno
