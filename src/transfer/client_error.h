// What went wrong in a call to the Internet client, in the numbers the engine reports.
//
// The engine reports a failed transfer call as a status with an error code and, through Error(),
// with the client's message. Codes follow the classic Internet-client numbering (12002
// time-out, 12007 name not resolved, ...), so the meaning of an ErrCode does not depend on the
// client library. MapCurlError is the one place where a libcurl result becomes such a code.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quilvo::transfer {

inline constexpr int kErrInvalidHandle = 6;
inline constexpr int kErrOutOfMemory = 8;
inline constexpr int kErrFileTooLarge = 223;  // more bytes than the file may have
inline constexpr int kErrTimeout = 12002;
inline constexpr int kErrExtendedError = 12003;  // the server's response says more
inline constexpr int kErrInternal = 12004;
inline constexpr int kErrInvalidUrl = 12005;
inline constexpr int kErrUnrecognizedScheme = 12006;
inline constexpr int kErrNameNotResolved = 12007;
inline constexpr int kErrLoginFailure = 12015;
inline constexpr int kErrOperationCancelled = 12017;
inline constexpr int kErrCannotConnect = 12029;
inline constexpr int kErrConnectionAborted = 12030;
inline constexpr int kErrConnectionReset = 12031;
inline constexpr int kErrCertDateInvalid = 12037;
inline constexpr int kErrCertNameInvalid = 12038;
inline constexpr int kErrInvalidCa = 12045;
inline constexpr int kErrInvalidServerResponse = 12152;
inline constexpr int kErrRedirectFailed = 12156;
inline constexpr int kErrSecureChannel = 12157;

struct ClientError {
  int code = 0;                // 0: no error
  std::string message;         // what the client library says, with its detail
  std::string serverResponse;  // the server's last response line (FTP), when there was one
  bool beforeConnect = false;  // failed before a connection to the server stood

  explicit operator bool() const { return code != 0; }
};

// The client error for a libcurl result code. detail is curl's error buffer (may be empty),
// serverResponse the last response line the server sent. A server refusal that comes with a
// response (a missing FTP file, a refused login) becomes kErrExtendedError so that the
// response text reaches the user. inRedirect: the failure came while following a
// redirection, so a protocol the request may not use there means a refused redirection.
ClientError MapCurlError(int curlCode, std::string_view detail, std::string_view serverResponse,
                         bool inRedirect = false);

}  // namespace quilvo::transfer
