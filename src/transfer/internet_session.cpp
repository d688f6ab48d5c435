// Session and Request over curl's multi interface.
//
// curl pushes data through callbacks; the engine wants to pull blocks. The request runs the
// multi handle only when its small buffer is empty, and pauses the transfer when the buffer
// holds more than kPauseThreshold, so a fast server cannot fill memory while the caller is
// busy with its per-block work.

#include "transfer/internet_session.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/text_codec.h"
#include "transfer/request_state.h"

namespace quilvo::transfer {

namespace {

constexpr size_t kPauseThreshold = 256 * 1024;
constexpr long kCurlBufferSize = 64 * 1024;
constexpr long kMaxRedirects = 20;
constexpr int kPollSliceMs = 100;

bool GlobalInit() {
  static std::once_flag once;
  static CURLcode rc = CURLE_OK;
  std::call_once(once, [] { rc = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return rc == CURLE_OK;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Request::State*>(user);
  const size_t len = size * count;
  s->lastActivity = Request::State::Clock::now();
  s->headDone = true;
  if (s->sink) {
    s->windowBytes += static_cast<int64_t>(len);
    long code = 200;
    if (s->http) curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    // Only a file's bytes go to the sink; an error page is not one.
    if (code < 200 || code >= 300) return len;
    return s->sink(data, len) ? len : 0;
  }
  if (s->Buffered() >= kPauseThreshold) {
    s->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (s->head > 0 && s->head == s->buffer.size()) {
    s->buffer.clear();
    s->head = 0;
  }
  s->buffer.insert(s->buffer.end(), data, data + len);
  s->windowBytes += static_cast<int64_t>(len);
  return len;
}

bool IsFollowedRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* s = static_cast<Request::State*>(user);
  const size_t len = size * count;
  s->lastActivity = Request::State::Clock::now();
  // A head sent a byte at a time is as much a stall as such a body.
  s->windowBytes += static_cast<int64_t>(len);
  std::string line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!s->http) {
    // FTP: every server response line passes here; keep the last one for error reports.
    if (!line.empty()) s->lastResponse = line;
    return len;
  }
  if (line.rfind("HTTP/", 0) == 0) {
    s->sawLocation = false;
    s->lastResponse = line;
    s->etag.clear();
    s->lastModified.clear();
    s->contentRange.clear();
    return len;
  }
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code >= 100 && code < 200;
    const bool followed = s->followRedirects && IsFollowedRedirect(code) && s->sawLocation;
    if (code > 0 && !interim && !followed) s->headDone = true;
    return len;
  }
  auto value = [&line](size_t colon) {
    const size_t v = line.find_first_not_of(" \t", colon);
    return v == std::string::npos ? std::string() : line.substr(v);
  };
  if (platform::StartsWithIgnoreAsciiCase(line, "etag:")) s->etag = value(5);
  if (platform::StartsWithIgnoreAsciiCase(line, "last-modified:")) s->lastModified = value(14);
  if (platform::StartsWithIgnoreAsciiCase(line, "content-range:")) s->contentRange = value(14);
  if (platform::StartsWithIgnoreAsciiCase(line, "location:")) {
    s->sawLocation = true;
    s->location = value(9);
  }
  return len;
}

void SetCertificatePolicy(CURL* easy, bool relax) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, relax ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, relax ? 0L : 2L);
}

}  // namespace

// ---- Request::State ------------------------------------------------------------------------

Request::State::~State() {
  if (easy) {
    if (added) curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
  }
  if (headers) curl_slist_free_all(headers);
}

void Request::State::InstallCallbacks() {
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
}

void Request::State::SetLimits(const SessionOptions& options) {
  receiveTimeoutMs = options.receiveTimeoutMs;
  stallWindowMs = options.stallWindowMs;
  stallMinBytes = options.stallMinBytes;
  maxTimeMs = options.maxTimeMs;
  cancel = options.cancel;
}

void Request::State::Abort(CURLcode code, const std::string& message) {
  if (added) curl_multi_remove_handle(multi, easy);
  added = false;
  done = true;
  timedOut = code == CURLE_OPERATION_TIMEDOUT;
  result = code;
  snprintf(errbuf, sizeof errbuf, "%s", message.c_str());
}

void Request::State::Pump(int waitMs) {
  if (done) return;
  // A request with a sink is driven round after round by its owner, who spends the time
  // between rounds waiting for the network: all of it counts for the stall rule.
  const auto entered = sink && lastPump != Clock::time_point{} ? lastPump : Clock::now();
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  // The session's other requests run in the same round: each end goes to its own request.
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    char* owner = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
    if (auto* state = reinterpret_cast<State*>(owner)) {
      state->done = true;
      state->result = msg->data.result;
    }
  }
  if (done) return;

  if (cancel && cancel->load()) {
    Abort(CURLE_ABORTED_BY_CALLBACK, "The transfer was cancelled");
    return;
  }
  const auto now = Clock::now();
  if (!connected) {
    curl_off_t connectTime = 0, pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (connectTime > 0 || pretransfer > 0) {
      connected = true;
      lastActivity = now;
    }
  }
  // curl's own connect time-out covers the way to the server; from then on the server must
  // keep sending within the receive time-out.
  if (connected && !paused && Buffered() == 0 &&
      now - lastActivity > std::chrono::milliseconds(receiveTimeoutMs)) {
    Abort(CURLE_OPERATION_TIMEDOUT,
          "No data from the server for " + std::to_string(receiveTimeoutMs) + " ms");
    return;
  }
  if (maxTimeMs > 0 && now - started > std::chrono::milliseconds(maxTimeMs)) {
    Abort(CURLE_OPERATION_TIMEDOUT,
          "The transfer took longer than its limit of " + std::to_string(maxTimeMs) + " ms");
    return;
  }
  // A server that keeps sending a little, just often enough to beat the receive time-out,
  // would hold the run for days. Bytes that came in while the caller was busy count, the time
  // does not.
  if (connected && waited >= std::chrono::milliseconds(stallWindowMs)) {
    if (windowBytes < stallMinBytes) {
      Abort(CURLE_OPERATION_TIMEDOUT,
            "The transfer stalled: fewer than " + std::to_string(stallMinBytes) +
                " bytes from the server in " + std::to_string(stallWindowMs) + " ms");
      return;
    }
    waited = {};
    windowBytes = 0;
  }
  if (Buffered() == 0) curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
  lastPump = Clock::now();
  if (connected) waited += lastPump - entered;
}

ClientError Request::State::CurrentError() const {
  long code = 0;
  if (http) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  const bool inRedirect = followRedirects && sawLocation && IsFollowedRedirect(code);
  if (inRedirect && httpsOnly && result == CURLE_UNSUPPORTED_PROTOCOL) {
    const std::string message = "Refused to follow a redirection from https to " + location;
    return MapCurlError(result, message, "", true);
  }
  ClientError e = MapCurlError(result, errbuf, http ? std::string() : lastResponse, inRedirect);
  if (!connected && e.code == kErrTimeout) e.beforeConnect = true;
  return e;
}

// ---- Request -------------------------------------------------------------------------------

Request::Request(std::unique_ptr<State> state) : m(std::move(state)) {}
Request::~Request() = default;

bool Request::Start(ClientError* error) {
  if (curl_multi_add_handle(m->multi, m->easy) != CURLM_OK) {
    m->error = MapCurlError(CURLE_OUT_OF_MEMORY, "cannot start the request", "");
    if (error) *error = m->error;
    return false;
  }
  m->added = true;
  while (!m->headDone && !m->done) m->Pump(kPollSliceMs);
  // A response head is enough; a body cut short shows up later as a short read. An exchange
  // that ended without error and without a body (an empty FTP file) is open too.
  if (m->headDone || (m->done && m->result == CURLE_OK)) return true;
  if (m->done && m->http && m->result == CURLE_PARTIAL_FILE) return true;
  m->error = m->CurrentError();
  if (error) *error = m->error;
  return false;
}

int Request::StatusCode() const {
  if (!m->http) return 0;
  long code = 0;
  curl_easy_getinfo(m->easy, CURLINFO_RESPONSE_CODE, &code);
  return static_cast<int>(code);
}

const std::string& Request::ETag() const {
  return m->etag;
}

const std::string& Request::LastModified() const {
  return m->lastModified;
}

const std::string& Request::ContentRange() const {
  return m->contentRange;
}

int64_t Request::FileTime() const {
  curl_off_t t = -1;
  curl_easy_getinfo(m->easy, CURLINFO_FILETIME_T, &t);
  return t >= 0 ? static_cast<int64_t>(t) : -1;
}

int64_t Request::ContentLength() const {
  curl_off_t len = -1;
  curl_easy_getinfo(m->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len);
  return len > 0 ? static_cast<int64_t>(len) : 0;
}

long Request::Read(char* buf, size_t n) {
  for (;;) {
    if (const size_t avail = m->Buffered(); avail > 0 && n > 0) {
      const size_t take = std::min(avail, n);
      std::memcpy(buf, m->buffer.data() + m->head, take);
      m->head += take;
      m->consumed = true;
      return static_cast<long>(take);
    }
    if (m->paused) {
      m->paused = false;
      m->buffer.clear();
      m->head = 0;
      curl_easy_pause(m->easy, CURLPAUSE_CONT);
      continue;
    }
    if (m->consumed) {
      // The caller's own work between reads is not the server's silence.
      m->consumed = false;
      m->lastActivity = State::Clock::now();
    }
    if (m->done) {
      if (m->result == CURLE_OK) return 0;
      // The server closed before the announced length: the end of what there is.
      if (m->http && m->result == CURLE_PARTIAL_FILE) return 0;
      m->error = m->CurrentError();
      return -1;
    }
    m->Pump(kPollSliceMs);
  }
}

const ClientError& Request::LastError() const {
  return m->error;
}

void Request::Poll(int waitMs) {
  m->Pump(waitMs);
}

bool Request::Finished() const {
  return m->done;
}

bool Request::Succeeded() {
  if (!m->done) return false;
  if (m->result == CURLE_OK) return true;
  m->error = m->CurrentError();
  return false;
}

// ---- Session -------------------------------------------------------------------------------

Session::Session(const SessionOptions& options, void* multi) : m_options(options), m_multi(multi) {
  if (m_options.connectTimeoutMs <= 0) m_options.connectTimeoutMs = kDefaultConnectTimeoutMs;
  if (m_options.receiveTimeoutMs <= 0) m_options.receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  if (m_options.stallWindowMs <= 0) m_options.stallWindowMs = m_options.receiveTimeoutMs;
  if (m_options.stallMinBytes <= 0) m_options.stallMinBytes = kDefaultStallMinBytes;
  if (m_options.maxTimeMs < 0) m_options.maxTimeMs = 0;
}

Session::~Session() {
  curl_multi_cleanup(static_cast<CURLM*>(m_multi));
}

std::unique_ptr<Session> Session::Open(const SessionOptions& options, ClientError* error) {
  if (!GlobalInit()) {
    if (error) *error = MapCurlError(CURLE_FAILED_INIT, "cannot initialise the client", "");
    return nullptr;
  }
  CURLM* multi = curl_multi_init();
  if (!multi) {
    if (error) *error = MapCurlError(CURLE_OUT_OF_MEMORY, "cannot create a session", "");
    return nullptr;
  }
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, std::max(4L, options.maxConnections));
  if (options.maxConnections > 1) {
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, options.maxConnections);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  }
  return std::unique_ptr<Session>(new Session(options, multi));
}

void* Session::NewEasy() const {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, m_options.agent.c_str());
  if (!m_options.proxy.empty()) curl_easy_setopt(easy, CURLOPT_PROXY, m_options.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, m_options.connectTimeoutMs);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBufferSize);
  SetCertificatePolicy(easy, m_options.relaxCertificates);
  if (!m_options.caBundle.empty())
    curl_easy_setopt(easy, CURLOPT_CAINFO, m_options.caBundle.c_str());
  return easy;
}

namespace {

// Moves the user and password of url into the proxy credentials of easy. Returns the URL
// without them; url unchanged when it has none or cannot be parsed (curl reports that later).
std::string TakeProxyCredentials(CURL* easy, const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return url;
  std::string out = url;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* user = nullptr;
    char* password = nullptr;
    if (curl_url_get(u, CURLUPART_USER, &user, CURLU_URLDECODE) == CURLUE_OK && user) {
      curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, user);
      if (curl_url_get(u, CURLUPART_PASSWORD, &password, CURLU_URLDECODE) == CURLUE_OK && password)
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, password);
      else
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, "");
      curl_url_set(u, CURLUPART_USER, nullptr, 0);
      curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
      char* rebuilt = nullptr;
      if (curl_url_get(u, CURLUPART_URL, &rebuilt, 0) == CURLUE_OK && rebuilt) out = rebuilt;
      curl_free(rebuilt);
    }
    curl_free(user);
    curl_free(password);
  }
  curl_url_cleanup(u);
  return out;
}

// An https address promises a protected exchange all the way: a redirection may not give that
// up. curl refuses the redirection itself; CurrentError says why.
void SetAddress(Request::State& state, const std::string& url) {
  curl_easy_setopt(state.easy, CURLOPT_URL, url.c_str());
  state.httpsOnly = platform::StartsWithIgnoreAsciiCase(url, "https://");
  curl_easy_setopt(state.easy, CURLOPT_REDIR_PROTOCOLS_STR,
                   state.httpsOnly ? "https" : "http,https");
}

}  // namespace

std::unique_ptr<Request::State> Session::NewHttpState(ClientError* error) const {
  auto state = std::make_unique<Request::State>();
  state->multi = static_cast<CURLM*>(m_multi);
  state->easy = static_cast<CURL*>(NewEasy());
  state->SetLimits(m_options);
  if (!state->easy) {
    if (error) *error = MapCurlError(CURLE_OUT_OF_MEMORY, "", "");
    return nullptr;
  }
  // HTTP and HTTPS only, also after a redirection, and a bounded number of redirections.
  curl_easy_setopt(state->easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(state->easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(state->easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(state->easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  state->followRedirects = true;
  return state;
}

std::unique_ptr<Request> Session::StartRequest(std::unique_ptr<Request::State> state,
                                               ClientError* error) {
  state->InstallCallbacks();
  auto request = std::unique_ptr<Request>(new Request(std::move(state)));
  if (!request->Start(error)) return nullptr;
  return request;
}

std::unique_ptr<Request::State> Session::NewGetState(const std::string& url,
                                                     const UrlRequestOptions& options,
                                                     ClientError* error) const {
  std::unique_ptr<Request::State> state = NewHttpState(error);
  if (!state) return nullptr;
  CURL* easy = state->easy;
  std::string target = url;
  if (options.urlCredentialsForProxy) target = TakeProxyCredentials(easy, url);
  SetAddress(*state, target);
  // Always from the origin: no cached copy may answer for an update file.
  state->headers = curl_slist_append(state->headers, "Cache-Control: no-cache");
  state->headers = curl_slist_append(state->headers, "Pragma: no-cache");
  for (const auto& h : options.extraHeaders)
    state->headers = curl_slist_append(state->headers, h.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state->headers);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, options.keepConnection ? 0L : 1L);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, options.existingConnection ? 0L : 1L);
  if (options.relaxCertificates) SetCertificatePolicy(easy, true);
  state->sink = options.sink;
  // Side by side, a request waits for a connection it can share (HTTP/2) rather than open
  // one more.
  if (state->sink) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
  return state;
}

std::unique_ptr<Request> Session::OpenUrl(const std::string& url, const UrlRequestOptions& options,
                                          ClientError* error) {
  std::unique_ptr<Request::State> state = NewGetState(url, options, error);
  if (!state) return nullptr;
  return StartRequest(std::move(state), error);
}

std::unique_ptr<Request> Session::StartUrl(const std::string& url, const UrlRequestOptions& options,
                                           ClientError* error) {
  std::unique_ptr<Request::State> state = NewGetState(url, options, error);
  if (!state) return nullptr;
  state->InstallCallbacks();
  CURLM* multi = state->multi;
  CURL* easy = state->easy;
  auto request = std::unique_ptr<Request>(new Request(std::move(state)));
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    if (error) *error = MapCurlError(CURLE_OUT_OF_MEMORY, "cannot start the request", "");
    return nullptr;
  }
  request->m->added = true;
  return request;
}

void Session::WaitForActivity(int waitMs) {
  curl_multi_poll(static_cast<CURLM*>(m_multi), nullptr, 0, waitMs, nullptr);
}

std::unique_ptr<Request> Session::Post(const std::string& url,
                                       const std::vector<std::string>& headers,
                                       const std::string& body, ClientError* error) {
  std::unique_ptr<Request::State> state = NewHttpState(error);
  if (!state) return nullptr;
  CURL* easy = state->easy;
  state->postBody = body;
  SetAddress(*state, url);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(state->postBody.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, state->postBody.data());
  for (const auto& h : headers) state->headers = curl_slist_append(state->headers, h.c_str());
  // The body goes out at once; no waiting for a "100 Continue" first.
  state->headers = curl_slist_append(state->headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state->headers);
  return StartRequest(std::move(state), error);
}

// ---- URL parts -------------------------------------------------------------------------------

std::string HttpServerUrl(const std::string& host, int port) {
  if (host.empty()) return {};
  for (unsigned char c : host)
    if (c <= ' ' || c == 0x7f || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#')
      return {};
  CURLU* u = curl_url();
  if (!u) return {};
  std::string out;
  const std::string hostPart =
      host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
  const std::string portText = std::to_string(port);
  if (curl_url_set(u, CURLUPART_SCHEME, "http", 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_HOST, hostPart.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_PORT, portText.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
      out = text;
      if (!out.empty() && out.back() == '/') out.pop_back();
    }
    curl_free(text);
  }
  curl_url_cleanup(u);
  return out;
}

std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char)) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string HttpObjectPath(const std::string& object) {
  for (const char ch : object) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return {};
  }
  const auto fitsRequestLine = [](unsigned char c) {
    return !(c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
             c == '{' || c == '|' || c == '}' || c >= 0x80);
  };
  const std::string path = PercentEncode(object, fitsRequestLine);
  return object.empty() || object.front() != '/' ? "/" + path : path;
}

}  // namespace quilvo::transfer
