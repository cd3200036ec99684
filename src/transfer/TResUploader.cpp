/*
 * Fetches one file from a device as a state machine, with one blocking transceiver exchange per
 * UploadProcess call. rusNone requests the file and takes its length, block size and digest.
 * rusTrans fetches one block per call. rusEnd compares the MD5 of the received bytes with the
 * device's digest and sends the verdict. Every failure goes through fail, which records the code,
 * the place and the text and moves to rusError. rusDone and rusError end the sequence. CurrStep
 * maps the state and the block count onto TotalStep for progress.
 */
#include "transfer/TResUploader.h"

#include "common/Digest.h"
#include "transfer/TFileTransceiver.h"

#include <algorithm>

namespace kerno {

namespace {

// Maps a transceiver result of 255 to the first place and 254 to the second; any other non-zero
// result counts as a refusal.
template <class Place>
Place placeFor(quint8 result, Place sendFailed, Place noReply, Place refused)
{
    if (result == 255)
        return sendFailed;
    if (result == 254)
        return noReply;
    return refused;
}

} // namespace

void TResUploader::Stop()
{
    // Without a transceiver, no cancel is sent.
    if (FTransceiver)
        FTransceiver->Upload_Cancel(FIP, FResID);
}

int TResUploader::CurrStep() const
{
    int step = 0;
    switch (FState) {
    case rusTrans:
        // A step for each received block, plus one. For example, in rusTrans with 3 blocks
        // received, this is step 4.
        step = FPackNo + 1;
        break;
    case rusEnd:
        step = FPackNo + 2;
        break;
    case rusDone:
        step = TotalStep();
        break;
    default:
        break;
    }
    // Clamped so CurrStep never passes TotalStep, whatever resTransferTotalStep counts.
    return std::min(step, TotalStep());
}

void TResUploader::fail(TResUploadError code, TResUploadErrorPlace place, const char *text)
{
    FErrorCode = code;
    FErrorPlace = place;
    FErrorStr = QString::fromLatin1(text);
    FState = rusError;
}

bool TResUploader::UploadProcess()
{
    // A missing transceiver fails any state that still has work. It is reported at the request
    // place.
    if (!FTransceiver && FState != rusDone && FState != rusError) {
        fail(rueReqRefuse, ruepSendReq, "Failed on send request");
        return false;
    }
    switch (FState) {
    case rusNone: {
        quint32 totalLen = 0;
        int packLen = 0;
        QByteArray digest;
        QString fileName;
        const quint8 result =
            FTransceiver->Upload_Req(FIP, FResID, FUpFileName, FUpDir, totalLen, packLen, digest, fileName);
        if (result != 0) {
            fail(rueReqRefuse, placeFor(result, ruepSendReq, ruepSendReqNoReply, ruepSendReqFail),
                 "Upload request rejected");
            return false;
        }
        // A device proposing blocks of 0 bytes would be asked for nothing, for ever.
        if (packLen <= 0 && totalLen > 0) {
            fail(rueReqRefuse, ruepSendReqFail, "Upload request rejected");
            return false;
        }
        FTotalLen = totalLen;
        FPackLen = packLen;
        FMD5Str = digest;
        FResFileName = fileName;
        FResStream.clear();
        FCurrLen = 0;
        FPackNo = 0;
        m_shortBlocks = 0;
        // An empty file skips the transfer and goes straight to the digest check.
        FState = FTotalLen == 0 ? rusEnd : rusTrans;
        return true;
    }
    case rusTrans: {
        // The last block asks only for the remainder. With 2500 bytes and blocks of 1000, the
        // requests are 1000, 1000 and then min(1000, 2500 − 2000) = 500.
        const int length = int(std::min<quint32>(quint32(FPackLen), FTotalLen - FCurrLen));
        int retLen = 0;
        QByteArray data;
        const quint8 result = FTransceiver->Upload_Trans(FIP, FResID, FPackNo, length, retLen, data);
        if (result != 0) {
            fail(rueBadPackTrans, placeFor(result, ruepSendPack, ruepSendPackNoReply, ruepSendPackFail),
                 "Error on transfer");
            return false;
        }
        if (retLen != length || data.size() != length) {
            // A block of the wrong length is asked for again: skipping it would leave a hole that only
            // the digest check would find.
            if (++m_shortBlocks >= MaxBlockAttempts) {
                // A block fails the upload after three wrong-length replies in a row; the count is
                // reset by each good block.
                fail(rueBadPackTrans, ruepSendPackFail, "Error on transfer");
                return false;
            }
            return true;
        }
        m_shortBlocks = 0;
        FResStream.append(data);
        ++FPackNo;
        FCurrLen += quint32(retLen);
        // The digest step follows as soon as the byte count reaches the announced length.
        if (FCurrLen >= FTotalLen)
            FState = rusEnd;
        return true;
    }
    case rusEnd: {
        // Both digests are compared as upper-case hex, so the case md5Hex uses does not matter.
        const QString received = md5Hex(FResStream).toUpper();
        const QString reported = QString::fromLatin1(FMD5Str.toHex()).toUpper();
        FMD5Verified = received == reported;
        // The verdict goes to the device before its own reply is checked: 0 when the digests
        // match, 1 when they differ.
        const quint8 result = FTransceiver->Upload_End(FIP, FResID, FMD5Verified ? 0 : 1);
        if (result != 0) {
            fail(rueBadCRC, placeFor(result, ruepSendEnd, ruepSendEndNoReply, ruepSendEndFail),
                 "Error on end upload");
            return false;
        }
        // A mismatch fails the upload even though the device acknowledged the end.
        if (!FMD5Verified) {
            fail(rueBadCRC, ruepSendEnd, "Uploaded file digest mismatch");
            return false;
        }
        FState = rusDone;
        return true;
    }
    case rusDone:
    case rusError:
        break;
    }
    // Done or failed: false, so the caller's step loop stops.
    return false;
}

} // namespace kerno
