// Private to the transfer library: the state behind a Request, shared by the HTTP and the FTP
// code that set requests up. Not for use outside src/transfer.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "transfer/internet_session.h"

namespace quilvo::transfer {

struct Request::State {
  using Clock = std::chrono::steady_clock;

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string postBody;  // the easy handle points into it while the request lives
  char errbuf[CURL_ERROR_SIZE] = {};
  bool http = true;
  bool followRedirects = false;
  bool httpsOnly = false;  // began at an https address: a redirection may not leave https
  long receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  long stallWindowMs = kDefaultReceiveTimeoutMs;
  long stallMinBytes = kDefaultStallMinBytes;
  long maxTimeMs = 0;
  const std::atomic<bool>* cancel = nullptr;

  // With a sink, the body goes there and nothing is buffered.
  std::function<bool(const char*, size_t)> sink;
  // Body bytes waiting to be read: buffer[head, buffer.size()).
  std::vector<char> buffer;
  size_t head = 0;
  bool paused = false;
  bool added = false;
  bool headDone = false;  // the final response head is in
  bool done = false;
  CURLcode result = CURLE_OK;
  bool timedOut = false;

  bool sawLocation = false;
  std::string location;  // the Location of the last redirection
  std::string partialLine;
  std::string lastResponse;
  // The final response's validators, for a conditional request later.
  std::string etag;
  std::string lastModified;
  std::string contentRange;  // of a 206 answer: "bytes first-last/total"

  Clock::time_point started = Clock::now();
  Clock::time_point lastPump{};  // the end of the last Pump
  Clock::time_point lastActivity = started;
  // The stall rule's current window: time spent waiting for the server, and what came in.
  Clock::duration waited{};
  int64_t windowBytes = 0;
  bool connected = false;
  bool consumed = false;  // Read handed out bytes since the last wait
  ClientError error;

  ~State();
  // Takes the session's time-outs and limits.
  void SetLimits(const SessionOptions& options);
  size_t Buffered() const { return buffer.size() - head; }
  // Registers the callbacks on easy; called once the handle is configured.
  void InstallCallbacks();
  // One round of the exchange: lets curl work, waits up to waitMs for the socket, enforces
  // the receive time-out, the stall rule and the time limit.
  void Pump(int waitMs);
  // Ends the exchange here with result code and a message for the user.
  void Abort(CURLcode code, const std::string& message);
  ClientError CurrentError() const;
};

}  // namespace quilvo::transfer
