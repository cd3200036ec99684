// Feeds an arbitrary byte stream from the relay server to the frame cutter and parses every cut frame
// through the relay registry; a relayed device command goes on through the device message registry.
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
    for (int guard = 0; guard < 100000 && buffer.size() >= kCloudHeaderSize; ++guard) {
        QByteArray frame;
        const int cut = cutCloudFrame(buffer, frame);
        if (cut == 0)
            break;
        if (!frame.isEmpty())
            parseFrame(frame);
    }

    // The input as one frame without its magic, so the payload parsers see every length.
    parseFrame(input);
    (void)cloudSplitAccountText(input);
    (void)cloudTrimmedText(input);
    return 0;
}
