/*
 * Work kinds and worker states that the uploader polls during a transfer.
 */
#pragma once

namespace kerno {

enum TFTPWorkType {
    ftpwtNone,
    ftpwtGet,
    ftpwtPut,
};

enum TFTPWorkState {
    ftpwsNone,
    ftpwsPrepare,
    ftpwsTransfer,
    ftpwsSucc,
    ftpwsFail,
    ftpwsAborted,
};

} // namespace kerno
