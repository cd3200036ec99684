#pragma once

#include <QtGlobal>

namespace kerno::sim {

// Faults of a simulated device's UDP side. The shares apply to every datagram in both directions,
// except the receipt acknowledgements and end frames the device sends, which are never altered, so
// that a fault shows as a lost or damaged exchange and not as a device speaking a different protocol.
struct SimUdpFaults
{
    double drop = 0;      // share of datagrams lost
    double duplicate = 0; // share delivered twice
    double reorder = 0;   // share held back behind the next datagram
    double corrupt = 0;   // share with one body byte flipped (the frame sum then fails)
    quint32 seed = 1;
    // After this many download blocks have been taken (counted from when the fault is set), the
    // device answers nothing any more until the faults change; -1: never.
    int silentAfterBlocks = -1;
    bool silent = false;  // answers nothing at all
    // Non-zero: download and upload requests are refused with this result code.
    quint8 refuse = 0;
    // The shares above apply to the device's acknowledgements and end frames too, so that a whole
    // exchange can be lost on either leg.
    bool acks = false;
    // One-off faults, each counted from when the faults are set: the device takes download block N
    // (0 = the first) but its result is lost; the result of the first download end is lost (the file
    // is kept); block N arrives twice, as a network that doubles a datagram delivers it. -1: none.
    int loseResultOfBlock = -1;
    bool loseEndResult = false;
    int duplicateBlock = -1;
    // The answers to upgrade-and-reboot requests are lost; the device still installs and reboots.
    bool loseRebootResult = false;

    bool any() const { return drop > 0 || duplicate > 0 || reorder > 0 || corrupt > 0; }
};

} // namespace kerno::sim
