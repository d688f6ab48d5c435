// Opening and closing the Internet handle and the FTP connection, and the connection state.
//
// Dial-up does not exist on this platform. Where the run would dial, the missing service counts
// as a successful dial, as a missing dial-up service always has, and hanging up does nothing.

#include <cstring>
#include <stdexcept>

#include "engine/dizuvoded.h"
#include "engine/status_codes.h"
#include "engine/transfer_state.h"
#include "platform/files.h"

namespace quilvo {

void TDizUvoded::Internal::TransferStateDeleter::operator()(TransferState* p) const {
  delete p;
}

TDizUvoded::Internal::TransferState& TDizUvoded::Internal::Transfer() {
  if (!m_transfer) {
    m_transfer.reset(new TransferState());
    // Error() learns of the client's failures from here; any other failure still comes from
    // errno. A host's own error source is left alone.
    if (!m_lastErrorSource) {
      TransferState* state = m_transfer.get();
      e.SetLastErrorSource([state](int systemErrno) -> std::optional<PendingError> {
        if (!state->errorPending) {
          if (systemErrno == 0) return std::nullopt;
          return PendingError{systemErrno, std::strerror(systemErrno)};
        }
        state->errorPending = false;
        const transfer::ClientError& e = state->lastError;
        if (e.code == transfer::kErrExtendedError) {
          // The server's own words say more than the client's code; without them, nothing.
          if (e.serverResponse.empty()) return std::nullopt;
          return PendingError{e.code, e.serverResponse};
        }
        return PendingError{e.code, e.message};
      });
    }
  }
  return *m_transfer;
}

void TDizUvoded::Internal::ReportClientError(const transfer::ClientError& error) {
  if (!error) return;
  Transfer().Fail(error);
  e.Error();
}

namespace {

// There is no dial-up service here; a missing service counts as a successful dial.
bool Dial() {
  return true;
}

bool IsHangUpMode(TDizUvodedConnect c) {
  return c == wucConnectPromptHangup || c == wucConnectSilentHangup;
}

}  // namespace

int TDizUvoded::StartConnection() {
  // Handles left over from a run that never stopped are closed, not leaked.
  m_in->Transfer().ftp.reset();
  m_in->Transfer().session.reset();
  m_in->FHint = nullptr;
  m_in->FHintConnect = nullptr;
  if (UpdateType() == fileUpdate) return 0;

  ReportStatus(kStatusCheckingConnection, "", status_code::kInformation, 0);
  if (UpdateConnect() == wucNone) return 0;
  if (!Connected() && UpdateConnect() == wucNoConnect) return 1;
  if (!Connected() &&
      (UpdateConnect() == wucConnectPrompt || UpdateConnect() == wucConnectPromptHangup)) {
    ReportStatus(kStatusPromptNewConnection, "", status_code::kInformation, 0);
    if (!Dial()) {
      ReportStatus(kStatusDialupFailed, "", status_code::kInformation, 0);
      return 3;
    }
    m_in->FDialed = true;
  }
  if (!Connected() &&
      (UpdateConnect() == wucConnectSilent || UpdateConnect() == wucConnectSilentHangup)) {
    ReportStatus(kStatusOpeningConnection, "", status_code::kInformation, 0);
    if (!Dial()) {
      ReportStatus(kStatusDialupFailed, "", status_code::kInformation, 0);
      return 3;
    }
    m_in->FDialed = true;
  }
  ReportStatus(kStatusFoundOpenConnection, "", status_code::kInformation, 0);

  transfer::SessionOptions options = m_in->SessionSettings();
  options.cancel = &FCancelled;
  transfer::ClientError error;
  m_in->Transfer().session = transfer::Session::Open(options, &error);
  if (!m_in->Transfer().session) {
    m_in->ReportClientError(error);
    ReportStatus(kStatusCannotOpenConnection, "", status_code::kError, 0);
    return 2;
  }
  m_in->FHint = m_in->Transfer().session.get();
  if (UpdateType() == httpUpdate) m_in->FHintConnect = m_in->FHint;
  m_in->FInProgress = true;
  return 0;
}

int TDizUvoded::FTPConnect() {
  FRun.FFTPDirSet = false;
  ReportStatus(kStatusConnectToHost, Host(), status_code::kInformation, 0);
  m_in->Transfer().ftp.reset();
  m_in->FHintConnect = nullptr;
  if (!m_in->Transfer().session || m_in->FHint != m_in->Transfer().session.get()) {
    m_in->Transfer().Fail({transfer::kErrInvalidHandle, "No open Internet connection", "", true});
    return -1;
  }
  transfer::FtpLogin login;
  login.host = Host();
  login.port = static_cast<uint16_t>(Port() & 0xFFFF);
  login.user = UserID();
  login.password = Password();
  login.passive = FTPPassive();
  transfer::ClientError error;
  m_in->Transfer().ftp = transfer::FtpConnection::Connect(*m_in->Transfer().session, login, &error);
  if (!m_in->Transfer().ftp) {
    // The caller reports it through Error().
    m_in->Transfer().Fail(error);
    return -1;
  }
  m_in->FHintConnect = m_in->Transfer().ftp.get();
  return 0;
}

int TDizUvoded::StopConnection() {
  if (UpdateType() != fileUpdate) {
    if (UpdateType() == ftpUpdate && m_in->Transfer().ftp) {
      m_in->Transfer().ftp.reset();
      ReportStatus(kStatusClosedFtpConnection, "", status_code::kInformation, 0);
      m_in->FHintConnect = nullptr;
    }
    if (m_in->Transfer().session) {
      m_in->Transfer().ftp.reset();
      m_in->Transfer().session.reset();
      ReportStatus(kStatusClosedConnection, "", status_code::kInformation, 0);
      m_in->FHint = nullptr;
      m_in->FHintConnect = nullptr;
    }
    if (m_in->FDialed && IsHangUpMode(UpdateConnect())) {
      HangUp();
      ReportStatus(kStatusDisconnectDialup, "", status_code::kInformation, 0);
    }
    ReportStatus(kStatusClosedConnection, "", status_code::kInformation, 0);
  }
  if (!ControlFileName().empty()) platform::DeleteFile(ControlFileName());
  m_in->m_controlDoc.reset();
  m_in->m_controlDocPath.clear();
  m_in->FInProgress = false;
  return 0;
}

bool TDizUvoded::InProgress() const {
  return m_in->FInProgress;
}

Pointer TDizUvoded::HintConnect() const {
  return m_in->FHintConnect;
}

bool TDizUvoded::Connected() {
  if (URL().find("127.0.0.1") != std::string::npos) return true;
  return Env().HasInternetRoute();
}

int TDizUvoded::ConnectionType() {
  return Env().HasInternetRoute() ? kConnectionLan : -1;
}

void TDizUvoded::HangUp() {
  // Without dial-up there is no line to hang up, connected or not.
}

void TDizUvoded::ShowHTMLDialog(const std::string& s) {
  Ui().ShowHTMLDialog(s, DialogOwner::HostWindow);
}

transfer::SessionOptions TDizUvoded::Internal::SessionSettings() const {
  transfer::SessionOptions options;
  options.agent = e.Agent();
  options.proxy = e.Proxy();
  options.connectTimeoutMs = e.TimeOut();
  options.receiveTimeoutMs = e.ReceiveTimeOut();
  options.maxTimeMs = e.MaxTransferTime();
  options.relaxCertificates = e.CertCheck() == ccDisable;
  options.maxConnections = e.Parallel();
  // The standard variable naming extra trusted authorities (a company's own CA).
  options.caBundle = e.Env().GetEnv("CURL_CA_BUNDLE");
  return options;
}

std::function<std::string(const std::string&)> TDizUvoded::TextFetcher(int64_t maxBytes) const {
  const transfer::SessionOptions session = m_in->SessionSettings();
  transfer::UrlRequestOptions options;
  options.relaxCertificates = CertCheck() == ccDisable;
  options.urlCredentialsForProxy = !ProxyUserID().empty();
  const std::string proxyUser = ProxyUserID();
  const std::string proxyPassword = ProxyPassword();
  return [=](const std::string& url) {
    transfer::ClientError error;
    std::unique_ptr<transfer::Session> s = transfer::Session::Open(session, &error);
    if (!s) throw std::runtime_error("Cannot open an Internet session: " + error.message);
    std::unique_ptr<transfer::Request> request =
        s->OpenUrl(MakeProxyUrl(url, proxyUser, proxyPassword), options, &error);
    // The address as given: proxy credentials stay out of messages.
    if (!request) throw std::runtime_error("Cannot open " + url + ": " + error.message);
    if (request->StatusCode() >= 300)
      throw std::runtime_error("Cannot open " + url + ": HTTP status " +
                               std::to_string(request->StatusCode()));
    if (request->ContentLength() > maxBytes)
      throw std::runtime_error("The page at " + url + " is too large");
    std::string text;
    char block[16384];
    for (;;) {
      const long n = request->Read(block, sizeof block);
      if (n < 0)
        throw std::runtime_error("Cannot read " + url + ": " + request->LastError().message);
      if (n == 0) break;
      text.append(block, static_cast<size_t>(n));
      if (static_cast<int64_t>(text.size()) > maxBytes)
        throw std::runtime_error("The page at " + url + " is too large");
    }
    return text;
  };
}

}  // namespace quilvo
