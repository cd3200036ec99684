/*
 * Pushes one loaded resource to a device as a state machine. load fills the bytes, digest and
 * length. Each DownloadProcess call sends one message through the transceiver and moves FState
 * from rdsNone (request) through rdsTrans (one block per call) and rdsEnd to rdsDone. A failing
 * message records a code, a place and a text through fail and leaves the state at rdsError; after
 * a failed block or end, a cancel is also sent. CurrStep turns the state into progress out of
 * TotalStep.
 */
#include "transfer/TResDownloader.h"

#include "common/Digest.h"
#include "transfer/ResourceBytes.h"
#include "transfer/TFileTransceiver.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>

namespace kerno {

namespace {

// 255: not sent or unanswered; 254: answered with another message; anything else: the device's own
// refusal.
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

// Resets the progress counters but leaves FState as it is.
void TResDownloader::load(const QByteArray &bytes)
{
    FResStream = bytes;
    FMD5Str = md5(FResStream);
    FTotalLen = quint32(FResStream.size());
    FCurrLen = 0;
    FPackNo = 0;
}

bool TResDownloader::LoadFromStream(QIODevice &stream)
{
    const std::optional<QByteArray> bytes = ReadResourceBytes(stream);
    if (!bytes)
        return false;
    load(*bytes);
    return true;
}

bool TResDownloader::LoadFromFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(file);
}

void TResDownloader::LoadResString(const QByteArray &bytes)
{
    load(bytes);
}

void TResDownloader::setAborted(bool value)
{
    FAborted = value;
    if (value)
        CancelDownload();
}

void TResDownloader::CancelDownload()
{
    if (FTransceiver)
        FTransceiver->Download_Cancel(FIP, FResID);
}

int TResDownloader::CurrStep() const
{
    int step = 0;
    switch (FState) {
    case rdsTrans:
        // The request counts as one step and each block sent as one more, so 3 blocks sent gives
        // step 4; the result is capped at TotalStep.
        step = FPackNo + 1;
        break;
    case rdsEnd:
        step = FPackNo + 2;
        break;
    case rdsDone:
        step = TotalStep();
        break;
    default:
        break;
    }
    return std::min(step, TotalStep());
}

void TResDownloader::fail(TResDownloaderError code, TResDownloaderErrorPlace place, const char *text)
{
    FErrorCode = code;
    FErrorPlace = place;
    FErrorStr = QString::fromLatin1(text);
    FState = rdsError;
}

bool TResDownloader::DownloadProcess()
{
    // With no transceiver, a transfer that is not over fails at once as a request failure; a done
    // or failed one keeps its result.
    if (!FTransceiver && FState != rdsDone && FState != rdsError) {
        fail(rdeReqFail, rdepSendReq, "Failed on send request");
        return false;
    }
    switch (FState) {
    case rdsNone: {
        // Sends a cancel for this resource to the device before asking for a new transfer.
        CancelDownload();
        const quint8 result =
            FTransceiver->Download_Req(FIP, FResID, FTotalLen, FPackLen, FMD5Str, FFileName, FDirName);
        if (result != 0) {
            const auto place = placeFor(result, rdepSendReq, rdepSendReqNoReply, rdepSendReqFail);
            fail(rdeReqRefuse, place,
                 result == 255   ? "Failed on send request"
                 : result == 254 ? "Failed on request download"
                                 : "Download request rejected");
            return false;
        }
        FCurrLen = 0;
        FPackNo = 0;
        FState = rdsTrans;
        return true;
    }
    case rdsTrans: {
        // Each block is FPackLen bytes, or what is left for the last one, and a negative FPackLen
        // counts as 0. For example, 2500 bytes with a pack length of 1000 go as 1000, 1000 and
        // 500, then the state moves to rdsEnd.
        const int length = int(std::min<quint32>(quint32(std::max(FPackLen, 0)), FTotalLen - FCurrLen));
        const quint8 result =
            FTransceiver->Download_Trans(FIP, FResID, FPackNo, length, FResStream.mid(FCurrLen, length));
        if (result != 0) {
            CancelDownload();
            fail(rdeTransFail, placeFor(result, rdepSendPack, rdepSendPackNoReply, rdepSendPackFail),
                 "Error on transfer");
            return false;
        }
        ++FPackNo;
        FCurrLen += quint32(length);
        if (FCurrLen >= FTotalLen)
            FState = rdsEnd;
        return true;
    }
    case rdsEnd: {
        const quint8 result = FTransceiver->Download_End(FIP, FResID);
        if (result != 0) {
            CancelDownload();
            fail(rdeEndFail, placeFor(result, rdepSendEnd, rdepSendEndNoReply, rdepSendEndFail),
                 "Error on end download");
            return false;
        }
        FState = rdsDone;
        return true;
    }
    case rdsDone:
    case rdsError:
        break;
    }
    // Done and error states send nothing and return false.
    return false;
}

} // namespace kerno
