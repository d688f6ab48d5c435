// The status channel and the engine's log file.
//
// Every report goes to the log (when Logging is on) and then to OnStatus. The log is appended
// one line at a time, each with its own open, write and close, because the worker of a
// threaded run and the restart helper append to the same file and nothing is locked.

#include <cerrno>
#include <cstring>

#include "engine/engine_internal.h"
#include "engine/status_messages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo {

namespace {

constexpr size_t kMaxErrorText = 1024;

// At most n characters of UTF-8 text, never cutting one in two.
std::string TruncateUtf8(const std::string& s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) return s.substr(0, i);
      ++chars;
    }
  }
  return s;
}

std::optional<PendingError> SystemError(int code) {
  if (code == 0) return std::nullopt;
  return PendingError{code, std::strerror(code)};
}

}  // namespace

void TDizUvoded::ReportStatus(int Ident, const std::string& Param, int StatusCode, int ErrCode) {
  const std::string text = FormatStatusMessage(StatusMessageText(Ident), Param);
  if (Logging()) {
    WriteLogLine(FormatStatusLogLine(platform::Now(), Ident, text, StatusCode, ErrCode));
  }
  if (OnStatus) OnStatus(*this, text, StatusCode, ErrCode);
}

std::string TDizUvoded::Internal::LogFilePath() const {
  return ResolveLogFileName(ProcessLogFileName(), e.Env().DocumentsFolder(),
                            platform::ExtractFilePath(e.Env().ProgramPath()));
}

void TDizUvoded::WriteLogLine(const std::string& line) {
  const std::string path = m_in->LogFilePath();
  const std::string folder = platform::ExtractFileDir(path);
  if (!folder.empty() && !platform::ForceDirectories(folder)) return;
  (void)platform::AppendToFile(path, line + "\r\n");
}

void TDizUvoded::AddToLog(const std::string& s) {
  WriteLogLine(s);
}

void TDizUvoded::Error() {
  // Read first: anything called below may change it.
  const int systemErrno = errno;
  const std::optional<PendingError> pending =
      m_in->m_lastErrorSource ? m_in->m_lastErrorSource(systemErrno) : SystemError(systemErrno);
  if (!pending || pending->Code == 0) return;
  const std::string text = TruncateUtf8(pending->Text, kMaxErrorText);
  ReportStatus(kStatusSystemError, text, status_code::kError, pending->Code);
  if (!OnStatus && UpdateUpdate() != wuuSilent) Ui().ShowError(text, "Error");
}

}  // namespace quilvo
