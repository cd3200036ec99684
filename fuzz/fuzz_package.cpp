// Feeds arbitrary bytes as a resource package (zip) to the package verifier, the archive reader (every
// entry read back, with a small size limit) and the firmware package reader. An archive that opens
// holds only names that stay in the folder they are unpacked into, and reading an entry agrees with
// verifying it.
#include "FuzzSupport.h"

#include "packaging/TZipRes.h"
#include "project/TResArchive.h"
#include "project/TResVerifier.h"

using namespace kerno;
using kerno::fuzz::check;

namespace {
// Large enough for every seed; keeps a declared-huge entry from costing the fuzzer memory.
constexpr quint64 kReadLimit = 1 << 20;
const QString kName = QStringLiteral("package.zip");
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::inputBytes(data, size);

    TResVerifier verifier;
    if (!verifier.CheckData(input, kName))
        check(!verifier.ErrorText().isEmpty(), "a refused package says why");

    TResArchive archive;
    if (archive.openData(input, kName)) {
        for (const TResArchiveEntry &entry : archive.entries()) {
            check(TResArchive::isSafeEntryName(entry.Name), "an opened archive holds only safe names");
            const QString bare = TResArchive::bareName(entry.Name);
            check(!bare.contains(QLatin1Char('/')) && bare != QLatin1String(".."), "a bare name is one file name");
            const Result<QByteArray> content = archive.read(entry, kReadLimit);
            const Result<void> verified = archive.verify(entry, kReadLimit);
            check(content.ok() == verified.ok(), "reading and verifying an entry agree");
            if (content)
                check(quint64(content->size()) == entry.Size, "an entry reads back at its declared size");
        }
    }

    TZipRes zipRes;
    if (!zipRes.LoadResData(input, kName))
        check(zipRes.ResStream().isEmpty() && !zipRes.ErrorText().isEmpty(), "a refused firmware package keeps nothing");
    return 0;
}
