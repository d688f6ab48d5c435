// libcurl result codes into the Internet-client error numbers. The only place that knows both.

#include "transfer/client_error.h"

#include <curl/curl.h>

namespace quilvo::transfer {

namespace {

bool Contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Picks the certificate code from the words of curl's error detail. Name mismatches are tested
// first, so a detail that mentions both a subject name and expiry gives kErrCertNameInvalid.
// Anything unrecognised, an empty detail included, counts as an untrusted issuer.
int CertificateError(std::string_view detail) {
  if (Contains(detail, "does not match") || Contains(detail, "subject name") ||
      Contains(detail, "no alternative certificate subject name"))
    return kErrCertNameInvalid;
  if (Contains(detail, "expired") || Contains(detail, "not yet valid")) return kErrCertDateInvalid;
  return kErrInvalidCa;
}

}  // namespace

ClientError MapCurlError(int curlCode, std::string_view detail, std::string_view serverResponse,
                         bool inRedirect) {
  ClientError e;
  const auto code = static_cast<CURLcode>(curlCode);
  // Success yields a default ClientError: code 0, so it tests false and carries no message.
  if (code == CURLE_OK) return e;
  // curl's error buffer is more specific than its generic text for the code, so the generic text
  // is used only when the buffer is empty.
  e.message = detail.empty() ? curl_easy_strerror(code) : std::string(detail);
  e.serverResponse = std::string(serverResponse);
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // The same libcurl code means two things: the first URL used a scheme curl may not use, or a
      // redirection led to one that the request forbids.
      e.code = inRedirect ? kErrRedirectFailed : kErrUnrecognizedScheme;
      break;
    case CURLE_URL_MALFORMAT:
      e.code = kErrInvalidUrl;
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
      e.code = kErrNameNotResolved;
      // Only resolution and connection failures set beforeConnect; a time-out gets it elsewhere,
      // and only when no connection was made.
      e.beforeConnect = true;
      break;
    case CURLE_COULDNT_CONNECT:
      e.code = kErrCannotConnect;
      e.beforeConnect = true;
      break;
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_QUOTE_ERROR:
      // With a response line, for example a refused FTP RETR, kErrExtendedError lets the caller
      // show the server's own words; without one, the refusal counts as a bad server response.
      e.code = serverResponse.empty() ? kErrInvalidServerResponse : kErrExtendedError;
      break;
    case CURLE_LOGIN_DENIED:
      e.code = serverResponse.empty() ? kErrLoginFailure : kErrExtendedError;
      break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      e.code = kErrInvalidServerResponse;
      break;
    case CURLE_OUT_OF_MEMORY:
      e.code = kErrOutOfMemory;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      // Silence, a stalled trickle and an exhausted time limit alike; detail tells which.
      e.code = kErrTimeout;
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      e.code = kErrSecureChannel;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      e.code = CertificateError(detail);
      break;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      e.code = kErrInvalidCa;
      break;
    case CURLE_TOO_MANY_REDIRECTS:
      e.code = kErrRedirectFailed;
      break;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR:
      e.code = kErrConnectionAborted;
      break;
    case CURLE_RECV_ERROR:
      e.code = kErrConnectionReset;
      break;
    // The body callback returns 0 when the sink refuses data, and curl reports that as a write
    // error, so it is treated as a cancellation just like an abort.
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      e.code = kErrOperationCancelled;
      break;
    // Every other libcurl result, CURLE_FAILED_INIT included, becomes kErrInternal.
    default:
      e.code = kErrInternal;
      break;
  }
  return e;
}

}  // namespace quilvo::transfer
