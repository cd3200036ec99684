// Feeds arbitrary bytes as a resource package (zip) to the package verifier, the archive reader (every
// entry read back, with a small size limit) and the firmware package reader.
#include "FuzzSupport.h"

#include "packaging/TZipRes.h"
#include "project/TResArchive.h"
#include "project/TResVerifier.h"

using namespace kerno;

namespace {
// Large enough for every seed; keeps a declared-huge entry from costing the fuzzer memory.
constexpr quint64 kReadLimit = 1 << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzz::writeScratchFile(QStringLiteral("package.zip"), fuzz::inputBytes(data, size));

    TResVerifier verifier;
    (void)verifier.CheckFile(path);

    TResArchive archive;
    if (archive.open(path)) {
        const QString out = fuzz::freshScratchFolder(QStringLiteral("unpacked"));
        for (const TResArchiveEntry &entry : archive.entries()) {
            (void)archive.read(entry, kReadLimit);
            (void)archive.verify(entry, kReadLimit);
            (void)archive.extractTo(entry, out, kReadLimit);
        }
    }

    TZipRes zipRes;
    (void)zipRes.LoadRes(path);
    return 0;
}
