// Feeds arbitrary bytes as the settings file's content to the settings reader (without a key store,
// so the remembered passwords are taken as they stand and not written). Whatever it reads is written
// so that it reads back the same.
#include "FuzzSupport.h"

#include "app/TSetting.h"

using namespace kerno;
using kerno::fuzz::check;

namespace {
// Never created: the settings are read from memory only.
const QString kFile = QStringLiteral("/nonexistent-kerno-fuzz/Kerno-Device.cfg");
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TSetting setting(kFile, nullptr);
    setting.LoadSettingFromData(fuzz::inputBytes(data, size));
    const QByteArray saved = setting.SettingData();

    TSetting again(kFile, nullptr);
    again.LoadSettingFromData(saved);
    check(again.loadState() == TSetting::LoadState::Loaded, "saved settings read back");
    check(again.SettingData() == saved, "settings read back as they were saved");
    return 0;
}
