// The status channel: every report goes to OnStatus.

#include "engine/dizuvoded.h"
#include "engine/status_messages.h"

namespace quilvo {

void TDizUvoded::ReportStatus(int Ident, const std::string& Param, int StatusCode, int ErrCode) {
  const std::string text = FormatStatusMessage(StatusMessageText(Ident), Param);
  if (OnStatus) OnStatus(*this, text, StatusCode, ErrCode);
}

}  // namespace quilvo
