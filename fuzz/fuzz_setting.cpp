// Feeds arbitrary bytes as the settings file to the settings reader (without a key store, so the
// remembered passwords are taken as they stand).
#include "FuzzSupport.h"

#include "app/TSetting.h"

using namespace kerno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeScratchFile(TSetting::DefaultFileName, fuzz::inputBytes(data, size));
    TSetting setting(path, nullptr);
    (void)setting.loadState();
    return 0;
}
