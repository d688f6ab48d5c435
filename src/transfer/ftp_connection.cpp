// FTP over curl. curl names the directory in every URL; with the single-CWD method it sends
// the whole directory in one CWD, so the server resolves it exactly as a CWD command from any
// other client would, and a reused connection skips the CWD when the directory is the same.

#include "transfer/ftp_connection.h"

#include <curl/curl.h>

#include "transfer/request_state.h"

namespace quilvo::transfer {

namespace {

// What stays as it is in a path segment of an FTP URL; everything else is percent-encoded.
bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

FtpConnection::FtpConnection(Session& session, const FtpLogin& login)
    : m_session(session), m_login(login) {}

std::string FtpConnection::UrlFor(const std::string& dir, const std::string& file) const {
  std::string host = m_login.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = "ftp://" + host + ":" + std::to_string(m_login.port) + "/";
  // An absolute directory starts with an encoded "/", which curl sends as part of the CWD.
  std::string path;
  size_t start = 0;
  if (!dir.empty() && dir.front() == '/') {
    path = "%2F";
    start = 1;
  }
  while (start < dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    if (slash > start) {
      if (!path.empty() && path != "%2F") path += "%2F";
      path += PercentEncode(dir.substr(start, slash - start), IsUnreserved);
    }
    start = slash + 1;
  }
  if (!path.empty()) url += path + "/";
  return url + PercentEncode(file, IsUnreserved);
}

std::unique_ptr<Request> FtpConnection::Run(const std::string& url, bool noBody, ClientError* error,
                                            int64_t offset) {
  auto state = std::make_unique<Request::State>();
  state->http = false;
  state->multi = static_cast<CURLM*>(m_session.m_multi);
  state->easy = static_cast<CURL*>(m_session.NewEasy());
  state->SetLimits(m_session.Options());
  if (!state->easy) {
    if (error) *error = MapCurlError(CURLE_OUT_OF_MEMORY, "", "");
    return nullptr;
  }
  CURL* easy = state->easy;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
  if (!m_login.user.empty() && !m_login.password.empty()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, m_login.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, m_login.password.c_str());
  }
  // Active mode: the server connects back to the address of our control connection.
  if (!m_login.passive) curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
  if (noBody) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_FILETIME, 1L);
  }
  if (offset > 0)
    curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
  state->InstallCallbacks();
  auto request = std::unique_ptr<Request>(new Request(std::move(state)));
  if (!request->Start(error)) return nullptr;
  if (noBody) {
    // Finish the exchange so that its outcome (a refused CWD, a missing file) is known.
    char sink[1];
    if (request->Read(sink, 0) < 0) {
      if (error) *error = request->LastError();
      return nullptr;
    }
  }
  return request;
}

std::unique_ptr<FtpConnection> FtpConnection::Connect(Session& session, const FtpLogin& login,
                                                      ClientError* error) {
  auto conn = std::unique_ptr<FtpConnection>(new FtpConnection(session, login));
  if (login.host.empty()) {
    if (error) *error = MapCurlError(CURLE_URL_MALFORMAT, "No host specified", "");
    return nullptr;
  }
  if (!conn->Run(conn->UrlFor("", ""), true, error)) return nullptr;
  return conn;
}

bool FtpConnection::SetCurrentDirectory(const std::string& dir, ClientError* error) {
  std::string next;
  if (!dir.empty() && dir.front() == '/')
    next = dir;
  else if (m_cwd.empty())
    next = dir;
  else
    next = m_cwd + (m_cwd.back() == '/' ? "" : "/") + dir;
  if (!Run(UrlFor(next, ""), true, error)) return false;
  m_cwd = next;
  return true;
}

std::optional<int64_t> FtpConnection::FindFile(const std::string& name, ClientError* error,
                                               int64_t* mtime) {
  auto request = Run(UrlFor(m_cwd, name), true, error);
  if (!request) return std::nullopt;
  if (mtime) *mtime = request->FileTime();
  return request->ContentLength();
}

std::unique_ptr<Request> FtpConnection::OpenFile(const std::string& name, ClientError* error,
                                                 int64_t offset) {
  return Run(UrlFor(m_cwd, name), false, error, offset);
}

}  // namespace quilvo::transfer
