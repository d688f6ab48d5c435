// The post-update report: one HTTP POST of the application's form data to its server.
//
// The report uses a session of its own with the environment's proxy settings; the engine's
// Proxy, time-outs and open handles are not involved.

#include <array>

#include "engine/status_codes.h"
#include "engine/transfer_state.h"

namespace quilvo {

void TDizUvoded::DoPostUpdateInfo() {
  const TPostUpdateInfo& info = PostUpdateInfo();
  if (info.Server().empty() || info.Action().empty()) return;
  const std::vector<std::string> headers{"Content-Type: application/x-www-form-urlencoded"};

  transfer::SessionOptions options;
  options.agent = Agent();
  transfer::ClientError error;
  auto session = transfer::Session::Open(options, &error);
  const std::string server = transfer::HttpServerUrl(info.Server(), 80);
  if (!session || server.empty()) {
    ReportStatus(kStatusCannotConnectForPost, "", status_code::kPostConnectFailed, 5);
    return;
  }
  // An object that would break the request line (a line end in it) is refused.
  const std::string object = transfer::HttpObjectPath(info.Action());
  if (object.empty()) {
    ReportStatus(kStatusCannotAccessPostResource, "", status_code::kPostFailed, 5);
    return;
  }

  auto request = session->Post(server + object, headers, info.Data(), &error);
  if (!request && error.beforeConnect) {
    ReportStatus(kStatusCannotConnectForPost, "", status_code::kPostConnectFailed, 5);
    return;
  }
  m_in->SetPostResult("");
  if (!request) return;  // sent, but no answer: PostResult stays empty

  std::string answer;
  std::array<char, 4096> block;
  for (;;) {
    Dispatcher().ProcessEvents();
    const long n = request->Read(block.data(), block.size());
    if (n <= 0) break;
    answer.append(block.data(), static_cast<size_t>(n));
  }
  m_in->SetPostResult(answer);
}

}  // namespace quilvo
