// Feeds an arbitrary byte stream from the relay server to the frame cutter and parses every cut frame
// through the relay registry; a relayed device command goes on through the device message registry.
// The cutter keeps every byte of a frame it cuts, a cut frame comes out of the encoder the same, and a
// relayed command packs back into the payload it came in.
#include "FuzzSupport.h"

#include "protocol/FrameMatch.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TcpRegistration.h"
#include "proxy/TCloudMessages.h"
#include "proxy/TCloudTCPCmd.h"
#include "proxy/TCloudTCPParseManager.h"

#include <vector>

using namespace kerno;
using kerno::fuzz::check;

namespace {

const TParseManager &deviceRegistry()
{
    static TParseManager manager;
    static const bool filled = [] { RegisterTCPParseClasses(manager); return true; }();
    (void)filled;
    return manager;
}

void parseFrame(const QByteArray &frame)
{
    TCloudTCPCmd cmd;
    if (!cmd.BuildRecvParse(frame))
        return;
    const auto *trans = dynamic_cast<const TCloudParse_TCP_TransCmd_R *>(cmd.RecvParse());
    if (!trans)
        return;
    TCloudParse_TCP_TransCmd_S packed;
    packed.setCmdType(trans->CmdType());
    packed.setOrgCmdStr(trans->OrgCmdStr());
    packed.DoPacking();
    check(packed.CmdData() == cloudFramePayload(frame), "a relayed command packs back into its payload");
    if (trans->CmdType() == 0) {
        QByteArray rest = trans->OrgCmdStr();
        std::vector<QByteArray> frames;
        cutFrames(rest, frames);
        for (const QByteArray &inner : frames) {
            TTCPCmd reply;
            reply.setCmdStr(inner);
            reply.BuildReturnParse(deviceRegistry());
        }
    } else {
        (void)TUDPCmd::fromFrame(trans->OrgCmdStr(), QByteArrayLiteral("127.0.0.1"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    (void)CloudParseManager();
    (void)deviceRegistry();
    const QByteArray input = fuzz::inputBytes(data, size);

    // The stream as the transfer's reader cuts it.
    QByteArray buffer = input;
    qsizetype consumed = 0;
    for (int guard = 0; guard < 100000 && buffer.size() >= kCloudHeaderSize; ++guard) {
        QByteArray frame;
        const int cut = cutCloudFrame(buffer, frame);
        if (cut == 0)
            break;
        check(buffer == input.mid(consumed + cut), "the cutter takes exactly what it reports");
        if (!frame.isEmpty()) {
            check(cloudMagic() + frame == input.mid(consumed, cut), "a cut frame is the bytes it was cut from");
            const QByteArray encoded =
                encodeCloudFrame(cloudFrameCode(frame), cloudFrameID(frame), cloudFramePayload(frame));
            // The third header word is not interpreted; everything else must encode back the same.
            check(encoded.size() == cut && encoded.left(8) == input.mid(consumed, 8)
                      && encoded.mid(10) == input.mid(consumed + 10, cut - 10),
                  "a cut frame encodes back to the same bytes");
            parseFrame(frame);
        }
        consumed += cut;
    }

    // The input as one frame without its magic, so the payload parsers see every length.
    parseFrame(input);
    (void)cloudSplitAccountText(input);
    (void)cloudTrimmedText(input);
    return 0;
}
