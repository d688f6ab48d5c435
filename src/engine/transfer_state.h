// Private to the engine: what stands behind FHint and FHintConnect, and the Internet client's
// last error. Included by the engine's transfer files only.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/engine_internal.h"
#include "transfer/client_error.h"
#include "transfer/ftp_connection.h"
#include "transfer/internet_session.h"

namespace quilvo {

struct TDizUvoded::Internal::TransferState {
  std::unique_ptr<transfer::Session> session;    // FHint
  std::unique_ptr<transfer::FtpConnection> ftp;  // FHintConnect in FTP mode
  transfer::ClientError lastError;               // of the last failed client call
  bool errorPending = false;                     // lastError not yet taken by Error()
  int64_t downloadLimit = 0;                     // for the next retrieval; see LimitNextDownload

  void Fail(const transfer::ClientError& e) {
    lastError = e;
    errorPending = true;
  }
};

}  // namespace quilvo
