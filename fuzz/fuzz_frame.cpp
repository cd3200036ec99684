// Feeds arbitrary bytes to everything that reads a TCP byte stream from a proxy: the frame cutter,
// the frame decoder, reply and unasked parsing through the real message registry, and pack
// reassembly. Any crash, hang or sanitizer report here is a fault a hostile or broken peer could cause.
// The cutter must neither lose nor invent bytes, and every frame it cuts must be well formed and come
// out of the encoder byte for byte.
#include "FuzzSupport.h"

#include "protocol/FrameMatch.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpRegistration.h"

#include <vector>

using namespace kerno;
using kerno::fuzz::check;

namespace {

const TParseManager &registry()
{
    static TParseManager manager;
    static const bool filled = [] { RegisterTCPParseClasses(manager); return true; }();
    (void)filled;
    return manager;
}

quint16 be16(const QByteArray &frame, qsizetype at)
{
    return quint16(quint8(frame.at(at)) << 8 | quint8(frame.at(at + 1)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TParseManager &manager = registry();
    const QByteArray buffer = fuzz::inputBytes(data, size);

    std::vector<QByteArray> frames;
    QByteArray rest = buffer;
    const FrameCutStatus status = cutFrames(rest, frames);

    QByteArray joined;
    for (const QByteArray &frame : frames) {
        joined += frame;
        check(isWellFormedFrame(frame), "a cut frame is well formed");
        check(frame.size() <= kMaxFrameSize, "a cut frame fits the length field");
        const QByteArray encoded = encodeFrame(quint8(frame.at(0)), quint8(frame.at(1)), be16(frame, 2),
                                               QByteArrayView(frame).sliced(kFrameHeaderSize), be16(frame, 4));
        check(encoded == frame, "a cut frame encodes back to the same bytes");
    }
    check(joined + rest == buffer, "cutting keeps every byte in order");
    const FrameCutStatus front = checkFrontFrame(rest).status;
    check(status == FrameCutStatus::FramingError ? front == FrameCutStatus::FramingError
                                                 : front == FrameCutStatus::NeedMore,
          "what is left at the front is what the cutter stopped at");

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
