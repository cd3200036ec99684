// Feeds arbitrary bytes to everything that reads a TCP byte stream from a proxy: the frame cutter,
// the frame decoder, reply and unasked parsing through the real message registry, and pack
// reassembly. Any crash, hang or sanitizer report here is a fault a hostile or broken peer could cause.
#include "protocol/FrameMatch.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpRegistration.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace kerno;

namespace {

const TParseManager &registry()
{
    static TParseManager manager;
    static const bool filled = [] { RegisterTCPParseClasses(manager); return true; }();
    (void)filled;
    return manager;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TParseManager &manager = registry();
    QByteArray buffer(reinterpret_cast<const char *>(data), qsizetype(size));

    std::vector<QByteArray> frames;
    QByteArray rest = buffer;
    cutFrames(rest, frames);

    // Whatever the cutter accepts is parsed both as a reply and as an unasked frame.
    TTCPCmd packs;
    for (const QByteArray &frame : frames) {
        TTCPCmd reply;
        reply.setCmdStr(frame);
        reply.BuildReturnParse(manager);
        TTCPCmd unasked;
        unasked.setCmdStr(frame);
        unasked.BuildRecvParse(manager);
        packs.AddPartPackStr(frame);
    }
    if (packs.IsAllPackRet())
        packs.BuildPackReturn(manager);

    // The raw input as one frame too, so the parsers see bodies the checksum rule would have stopped.
    if (buffer.size() >= kFrameHeaderSize) {
        TTCPCmd raw;
        raw.setCmdStr(buffer);
        raw.BuildReturnParse(manager);
        TTCPCmd rawUnasked;
        rawUnasked.setCmdStr(buffer);
        rawUnasked.BuildRecvParse(manager);
    }
    return 0;
}
