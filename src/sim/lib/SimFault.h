#pragma once

#include <QByteArray>

namespace kerno::sim {

// One injected fault, applied to the replies of the next requests that match it.
struct SimFault
{
    enum Kind {
        DropReply,        // answer nothing
        DelayReply,       // answer after delayMs
        CorruptChecksum,  // the first reply frame carries a wrong checksum
        CloseLink,        // write the first closeAfterBytes bytes of the reply, then close the link
        GarbageBefore,    // write garbage bytes right before the reply
        DamageBody,       // the first reply that carries a body carries garbage instead
        EndlessStream,    // the data replies of a stream come again and again, until cancelled
    };

    Kind kind = DropReply;
    int subCode = -1;         // request sub-code to match; -1 = any request but heartbeats
    int count = 1;            // requests it applies to; -1 = until cleared
    int delayMs = 0;
    int closeAfterBytes = 0;
    QByteArray garbage;

    static SimFault drop(int sub = -1, int count = 1) { SimFault f; f.kind = DropReply; f.subCode = sub; f.count = count; return f; }
    static SimFault delay(int ms, int sub = -1, int count = 1) { SimFault f; f.kind = DelayReply; f.delayMs = ms; f.subCode = sub; f.count = count; return f; }
    static SimFault corrupt(int sub = -1, int count = 1) { SimFault f; f.kind = CorruptChecksum; f.subCode = sub; f.count = count; return f; }
    static SimFault close(int sub = -1, int afterBytes = 0) { SimFault f; f.kind = CloseLink; f.subCode = sub; f.closeAfterBytes = afterBytes; return f; }
    static SimFault garbageBefore(QByteArray bytes, int sub = -1, int count = 1) { SimFault f; f.kind = GarbageBefore; f.garbage = std::move(bytes); f.subCode = sub; f.count = count; return f; }
    static SimFault damageBody(QByteArray bytes, int sub = -1, int count = 1) { SimFault f; f.kind = DamageBody; f.garbage = std::move(bytes); f.subCode = sub; f.count = count; return f; }
    static SimFault endless(int sub = -1, int count = 1) { SimFault f; f.kind = EndlessStream; f.subCode = sub; f.count = count; return f; }
};

} // namespace kerno::sim
