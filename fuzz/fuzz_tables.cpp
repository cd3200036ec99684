// Feeds arbitrary bytes as a parameter table file (".ptf") and as a label language file to their
// readers (both decide the text encoding from the byte-order mark).
#include "FuzzSupport.h"

#include "i18n/TResLanguage.h"
#include "params/TParamTable.h"

using namespace kerno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::inputBytes(data, size);
    const QString table = fuzz::writeScratchFile(QStringLiteral("table.ptf"), input);
    TParamTable params;
    params.LoadFromFile(table);
    (void)params.FindParamByID(TParamTable::versionParamID());

    const QString language = fuzz::writeScratchFile(QStringLiteral("ResLanguage.ENU"), input);
    TResLanguage labels;
    LanguageLoadWarnings warnings;
    (void)labels.LoadFromFile(language, &warnings);
    return 0;
}
