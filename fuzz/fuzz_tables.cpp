// Feeds arbitrary bytes as a parameter table file (".ptf") and as a label language file to their
// readers (both decide the text encoding from the byte-order mark). What the editing rules accept for
// a parameter must be accepted again unchanged and lie within the parameter's limits, and the file a
// table's version names must stay in the library folder.
#include "FuzzSupport.h"

#include "i18n/TResLanguage.h"
#include "i18n/TextFileLines.h"
#include "params/ParamEditRules.h"
#include "params/TParamTable.h"

#include <QFileInfo>

using namespace kerno;
using kerno::fuzz::check;

namespace {

void checkAccepted(const TParamItem &item, const QString &typed)
{
    const Result<QString> accepted = ParamEditRules::validateUserValue(item, typed);
    if (!accepted)
        return;
    const Result<QString> again = ParamEditRules::validateUserValue(item, accepted.value());
    check(again && again.value() == accepted.value(), "an accepted value is accepted again as it stands");
    switch (ParamEditRules::rowKind(item)) {
    case ParamRowKind::Spin: {
        bool isNumber = false;
        const int value = accepted.value().toInt(&isNumber);
        check(isNumber && value >= ParamEditRules::spinMinimum(item) && value <= ParamEditRules::spinMaximum(item),
              "an accepted number lies within the limits");
        break;
    }
    case ParamRowKind::List:
        check(ParamEditRules::listEntries(item).contains(accepted.value().toInt()),
              "an accepted list value is one of the entries");
        break;
    case ParamRowKind::Text:
        // A maximum of 0 sets no limit.
        check(ParamEditRules::textMaxLength(item) <= 0 || accepted.value().size() <= ParamEditRules::textMaxLength(item),
              "an accepted text fits its limit");
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = splitTextLines(decodeTextFileBytes(fuzz::inputBytes(data, size)));

    TParamTable params;
    params.LoadFromLines(lines, QStringLiteral("table.ptf"));
    (void)params.FindParamByID(TParamTable::versionParamID());
    const QString tableFile = ParamEditRules::tableFileName(QStringLiteral("/lib"), params.Version());
    check(QFileInfo(tableFile).path() == QLatin1String("/lib"), "a table version names a file in the library");
    // Bounded: the rules are checked on the first parameters, which is where the fuzzer's mutations land.
    int checked = 0;
    for (const auto &item : params.Items()) {
        if (++checked > 16)
            break;
        checkAccepted(*item, item->DefValue());
        checkAccepted(*item, QString::fromLatin1(item->MinValue()));
        checkAccepted(*item, QString::fromLatin1(item->MaxValue()));
    }

    TResLanguage labels;
    LanguageLoadWarnings warnings;
    labels.LoadFromLines(lines, QStringLiteral("ResLanguage.ENU"), &warnings);
    return 0;
}
