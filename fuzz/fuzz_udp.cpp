// Feeds arbitrary datagrams to what the UDP receiving thread does with them: frame validation and
// decoding, and the result frames parsed through the registry with the device and file transfer
// messages. Valid frames need a right length field and checksum, which random bytes rarely have, so
// the same bytes are also wrapped into a correct frame (code, sub-code and ID taken from the input)
// to reach the message parsers. A datagram the decoder takes must be one the validator accepts, and it
// must build back byte for byte.
#include "FuzzSupport.h"

#include "protocol/TParseManager.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TcpRegistration.h"
#include "transfer/FTParseClasses.h"

using namespace kerno;
using kerno::fuzz::check;

namespace {

void registerOnce()
{
    static const bool filled = [] {
        RegisterTCPParseClasses(ParseManager());
        RegisterFTParseClasses(ParseManager());
        return true;
    }();
    (void)filled;
}

void decode(const QByteArray &datagram)
{
    (void)TUDPCmd::frameCmdID(datagram);
    std::unique_ptr<TUDPCmd> cmd = TUDPCmd::fromFrame(datagram, QByteArrayLiteral("127.0.0.1"));
    if (!cmd)
        return;
    check(TUDPCmd::isValidFrame(datagram), "the decoder takes only what the validator accepts");
    const quint32 dest = quint32(quint8(datagram.at(4))) << 24 | quint32(quint8(datagram.at(5))) << 16
                         | quint32(quint8(datagram.at(6))) << 8 | quint32(quint8(datagram.at(7)));
    check(TUDPCmd::buildFrame(cmd->TransCode(), dest, cmd->CmdCode(), cmd->SubCode(), cmd->CmdID(), cmd->CmdData())
              == datagram,
          "a decoded datagram builds back to the same bytes");
    cmd->BuildReturnParse();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    registerOnce();
    const QByteArray input = fuzz::inputBytes(data, size);
    decode(input);

    if (input.size() >= 4) {
        const quint8 code = quint8(input.at(0));
        const quint8 subCode = quint8(input.at(1));
        const quint16 cmdID = quint16(quint8(input.at(2)) * 256 + quint8(input.at(3)));
        const QByteArray frame = TUDPCmd::buildFrame(0xF1, 0x7F000001, code, subCode, cmdID, input.mid(4));
        check(frame.isEmpty() || TUDPCmd::isValidFrame(frame), "the validator accepts what the builder builds");
        decode(frame);
    }
    return 0;
}
