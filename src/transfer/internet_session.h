// The Internet handle and its requests, on libcurl.
//
// A Session holds what every request shares: user agent, proxy, time-outs, certificate policy
// and the pool of open connections. A Request is one exchange with a server that the caller
// reads in blocks of its own size: open it (the response's status and length are known as soon
// as it is returned), then Read until 0. The engine's transfer loop is written against this
// pull interface so that its per-block work (progress, cancel, UI events) runs on the caller's
// thread between reads. Internally a request stops the download when more than a small buffer
// is waiting, so memory stays bounded whatever the body's size.
//
// Threading: a session and its requests belong to one thread; two sessions are independent.
// At most one request of a session is open at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/client_error.h"

namespace quilvo::transfer {

// Used when a time-out of 0 or less is configured.
inline constexpr long kDefaultConnectTimeoutMs = 60000;
inline constexpr long kDefaultReceiveTimeoutMs = 60000;
// A server that sends fewer bytes than this over a stall window has stalled.
inline constexpr long kDefaultStallMinBytes = 1024;

// Each limit of a request ends it with kErrTimeout: the connect time-out, the receive time-out
// (a silent server), the stall rule (a trickling one) and the time limit (the whole request,
// counted from its opening). Only time spent waiting for the server counts towards the receive
// time-out and the stall window, never the caller's own work between reads. With the defaults,
// a server that sends fewer than 1024 bytes a minute is dropped after a minute, as a silent
// one is.
struct SessionOptions {
  std::string agent;
  std::string proxy;          // empty: the proxy variables of the environment
  long connectTimeoutMs = 0;  // <= 0: kDefaultConnectTimeoutMs
  long receiveTimeoutMs = 0;  // longest wait for the next bytes; <= 0: the default
  // The stall rule: fewer than stallMinBytes arriving over stallWindowMs of waiting ends the
  // request. <= 0: the receive time-out, and kDefaultStallMinBytes.
  long stallWindowMs = 0;
  long stallMinBytes = 0;
  long maxTimeMs = 0;              // longest time for a whole request; <= 0: no limit
  bool relaxCertificates = false;  // accept an unknown authority, a wrong name, a bad date
  std::string caBundle;            // extra trusted authorities (PEM file); empty: the system's
  // Set from any thread, it ends the request being opened or read within a poll slice
  // (kErrOperationCancelled): a run cancelled while a server stays silent does not wait for
  // the time-outs. Must outlive the session.
  const std::atomic<bool>* cancel = nullptr;
  // The most connections kept open, and open to one server at a time, for requests that run
  // side by side; <= 1: the defaults. Answers over HTTP/2 share one connection.
  long maxConnections = 0;
};

struct UrlRequestOptions {
  std::vector<std::string> extraHeaders;  // complete header lines without line ends
  bool keepConnection = false;            // the connection may serve later requests
  bool existingConnection = false;        // an open connection may serve this request
  bool relaxCertificates = false;         // in addition to the session's policy
  // The user and password in the URL are the proxy's credentials; they go to the proxy and
  // never to the server.
  bool urlCredentialsForProxy = false;
  // When set, the body of a 2xx answer goes to sink as it arrives, instead of waiting for
  // Read; the body of any other answer is dropped. A false return ends the request with a
  // write error. For downloads that run side by side (Session::StartUrl).
  std::function<bool(const char* data, size_t n)> sink = nullptr;
};

class Session;

class Request {
 public:
  ~Request();
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // The final response's HTTP status; 0 when there is none (FTP).
  int StatusCode() const;
  // The body length the server announced; 0 when it announced none.
  int64_t ContentLength() const;
  // The final response's ETag and Last-Modified as sent; empty when it sent none.
  const std::string& ETag() const;
  const std::string& LastModified() const;
  // The final response's Content-Range as sent (a 206 answer's "bytes first-last/total").
  const std::string& ContentRange() const;
  // The file's modification time that an FTP server reported (MDTM), in seconds since the
  // epoch; -1 when unknown.
  int64_t FileTime() const;

  // Copies up to n bytes of the body into buf and returns how many; 0 at the end of the body.
  // A server that closes before the announced length is an end, not a failure: the caller
  // compares the length itself. Returns -1 on a failure (time-out, reset), see LastError().
  [[nodiscard]] long Read(char* buf, size_t n);

  const ClientError& LastError() const;

  // For a request with a sink (Session::StartUrl): runs the session's transfers, this one
  // among them, waiting up to waitMs for the network; this request's limits are enforced.
  void Poll(int waitMs);
  // Whether it has ended, and how: the final response came whole (Succeeded), or the reason
  // in LastError.
  bool Finished() const;
  bool Succeeded();

  struct State;  // the library's own; opaque outside src/transfer

 private:
  friend class Session;
  friend class FtpConnection;
  explicit Request(std::unique_ptr<State> state);
  // Runs the exchange until the response head is in (or the body begins, for FTP).
  [[nodiscard]] bool Start(ClientError* error);
  std::unique_ptr<State> m;
};

class Session {
 public:
  // Opens the handle. Fails (null, with *error set) only when the client library cannot be
  // initialised.
  [[nodiscard]] static std::unique_ptr<Session> Open(const SessionOptions& options,
                                                     ClientError* error);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const SessionOptions& Options() const { return m_options; }

  // HTTP or HTTPS GET of an absolute URL, following redirects to http and https only; from an
  // https address only to https (a redirection elsewhere fails with kErrRedirectFailed). Null
  // when no response came (with *error set); any response, 404 included, gives a request.
  [[nodiscard]] std::unique_ptr<Request> OpenUrl(const std::string& url,
                                                 const UrlRequestOptions& options,
                                                 ClientError* error);

  // The same GET, started without waiting for the answer: for downloads that run side by side,
  // each with a sink, driven by Request::Poll. Null only when it cannot be started.
  [[nodiscard]] std::unique_ptr<Request> StartUrl(const std::string& url,
                                                  const UrlRequestOptions& options,
                                                  ClientError* error);

  // Waits up to waitMs for the network to have something for the session's requests (those
  // with a sink then move on at their next Poll).
  void WaitForActivity(int waitMs);

  // HTTP POST of body with the given header lines. Null when no response came.
  [[nodiscard]] std::unique_ptr<Request> Post(const std::string& url,
                                              const std::vector<std::string>& headers,
                                              const std::string& body, ClientError* error);

 private:
  friend class Request;
  friend class FtpConnection;
  Session(const SessionOptions& options, void* multi);
  // A new easy handle with the session's options applied; null when out of memory.
  void* NewEasy() const;
  // The state of a new HTTP(S) request on a new easy handle, with the protocol and redirection
  // limits set; null (and *error) when out of memory.
  std::unique_ptr<Request::State> NewHttpState(ClientError* error) const;
  // The state of a GET of url with options, ready to start; null (and *error) when out of
  // memory.
  std::unique_ptr<Request::State> NewGetState(const std::string& url,
                                              const UrlRequestOptions& options,
                                              ClientError* error) const;
  // Installs the callbacks and starts the exchange; null when no response came.
  static std::unique_ptr<Request> StartRequest(std::unique_ptr<Request::State> state,
                                               ClientError* error);

  SessionOptions m_options;
  void* m_multi;
};

// "http://host:port" for a host name, IPv4 or IPv6 address; empty when host is not a valid host
// part of a URL (empty, spaces, control characters, "/", "@" ...).
std::string HttpServerUrl(const std::string& host, int port);

// object made into the path (and query) of a URL: prefixed with "/" when needed, characters
// that a request line cannot carry percent-encoded. Empty when object holds control
// characters, which would let it end the request line early.
std::string HttpObjectPath(const std::string& object);

// text with every byte that keep refuses written as "%" and two upper-case hexadecimal digits.
// The one percent-encoding of this layer: FTP path segments keep only the unreserved
// characters, HTTP object paths all that a request line can carry.
std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char));

}  // namespace quilvo::transfer
