#pragma once

namespace kerno {

// States, failures and failing steps of the download and upload jobs, in the order the jobs' callers
// and views rely on.
enum TResDownloaderState { rdsNone, rdsTrans, rdsEnd, rdsDone, rdsError };

enum TResDownloaderError { rdeReqFail, rdeReqRefuse, rdeTransFail, rdeBadPackTrans, rdeEndFail, rdeBadCRC };

enum TResDownloaderErrorPlace {
    rdepSendReq,
    rdepSendReqNoReply,
    rdepSendReqFail,
    rdepSendPack,
    rdepSendPackNoReply,
    rdepSendPackFail,
    rdepSendEnd,
    rdepSendEndNoReply,
    rdepSendEndFail,
    rdepCheckReqSend,
    rdepCheckReqSendNoReply,
    rdepCheckReqSendFail,
};

enum TResUploadState { rusNone, rusTrans, rusEnd, rusDone, rusError };

enum TResUploadError { rueReqRefuse, rueBadPackTrans, rueBadCRC };

enum TResUploadErrorPlace {
    ruepSendReq,
    ruepSendReqNoReply,
    ruepSendReqFail,
    ruepSendPack,
    ruepSendPackNoReply,
    ruepSendPackFail,
    ruepSendEnd,
    ruepSendEndNoReply,
    ruepSendEndFail,
    ruepCheckReqSend,
    ruepCheckReqSendNoReply,
    ruepCheckReqSendFail,
};

// Steps of a transfer of totalLen bytes in blocks of packLen: one per block, plus the request and the
// end. A block size of 0 counts as 1 so that a device proposing it cannot make the formula divide by 0.
inline int resTransferTotalStep(long long totalLen, int packLen)
{
    const long long block = packLen > 0 ? packLen : 1;
    return int((totalLen + block - 1) / block) + 2;
}

} // namespace kerno
