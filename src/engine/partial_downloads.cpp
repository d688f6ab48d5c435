// Resumed downloads: what a broken-off download keeps, and how the next retrieval of the same
// address takes it up.
//
// The partial file lives in the installation's state folder ("<state>/partial/<key>/", the
// user's own, mode 0700), not in the run's folder: a run removes its folder when it ends, and
// the retry that matters most is the next run's, after the link came back. Nothing partial is
// ever put in place: the kept bytes are copied into the retrieval's temporary file, the rest is
// appended, and the whole file then goes through the same length and checksum checks as a
// download in one piece. A server that no longer has the same file (another validator, another
// length) answers with the whole file, and the partial one is dropped.

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "engine/engine_internal.h"
#include "platform/files.h"
#include "platform/run_folder.h"
#include "platform/staged_file.h"
#include "transfer/internet_session.h"

namespace quilvo {

namespace {

// Below this a resumed request saves less than it costs to keep the file.
constexpr int64_t kMinKeptBytes = 64 * 1024;
constexpr size_t kCopyBlock = 1 << 20;

bool ParseInt(std::string_view text, int64_t& out) {
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && p == end && out >= 0;
}

}  // namespace

std::string TDizUvoded::Internal::PartialFolder(const std::string& address) {
  if (!e.ResumeDownloads() || e.UpdateType() == fileUpdate || m_kept) return {};
  return InstallationStateFolder("partial", address);
}

std::optional<TDizUvoded::Internal::PartialDownload> TDizUvoded::Internal::FindPartial(
    const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  std::string text;
  if (!platform::ReadWholeFile(folder + "validator", text, nullptr, 4096)) return std::nullopt;
  PartialDownload partial;
  partial.folder = folder;
  const size_t nl = text.find('\n');
  if (nl == std::string::npos || !ParseInt(std::string_view(text).substr(0, nl), partial.total))
    return std::nullopt;
  partial.validator = text.substr(nl + 1);
  struct stat st {};
  if (::stat((folder + "data").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  partial.have = st.st_size;
  // A header line must not be split by what the file says; a kept file as long as the whole
  // one (or longer) has nothing left to ask for.
  if (partial.validator.empty() || partial.validator.find_first_of("\r\n") != std::string::npos ||
      partial.have <= 0 || partial.have >= partial.total) {
    ForgetPartial(folder);
    return std::nullopt;
  }
  return partial;
}

void TDizUvoded::Internal::KeepPartial(const std::string& folder, platform::StagedFile& file,
                                       int64_t bytes, int64_t total, const std::string& validator) {
  ForgetPartial(folder);
  if (bytes < kMinKeptBytes || bytes >= total || validator.empty()) {
    (void)file.Discard(nullptr);
    return;
  }
  std::string error;
  // The bytes first, on the disk: a validator is never kept without the file it stands for,
  // and a file taken up later must not be one a power cut emptied.
  if (::fdatasync(file.Fd()) != 0) {
    (void)file.Discard(nullptr);
    return;
  }
  platform::StagedFile note;
  const std::string text = std::to_string(total) + "\n" + validator;
  const bool kept =
      platform::ForceDirectories(folder, &error) && ::chmod(folder.c_str(), 0700) == 0 &&
      file.Commit(folder + "data", &error) && note.Create(folder, &error, {.mode = 0600}) &&
      note.Write(text.data(), text.size(), &error) && note.CommitAs("validator", &error);
  if (!kept) {
    (void)file.Discard(nullptr);
    ForgetPartial(folder);
    e.AddToLog("Unable to keep the partial download in " + folder + ": " + error);
  }
}

void TDizUvoded::Internal::ForgetPartial(const std::string& folder) {
  if (!folder.empty()) (void)platform::RemoveTree(folder);
}

std::string TDizUvoded::Internal::HttpValidator(const transfer::Request& request) {
  // A weak ETag may stand for other bytes of the same meaning: no good for a byte range.
  const std::string& etag = request.ETag();
  if (!etag.empty() && etag.rfind("W/", 0) != 0) return etag;
  return request.LastModified();
}

std::string TDizUvoded::Internal::FtpValidator(int64_t size, int64_t mtime) {
  return "ftp " + std::to_string(size) + " " + std::to_string(mtime);
}

bool TDizUvoded::Internal::IsRestOf(const std::string& contentRange,
                                    const PartialDownload& partial) {
  std::string_view r = contentRange;
  if (r.substr(0, 6) != "bytes ") return false;
  r.remove_prefix(6);
  const size_t dash = r.find('-');
  const size_t slash = r.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash)
    return false;
  int64_t first = 0, last = 0, total = 0;
  return ParseInt(r.substr(0, dash), first) &&
         ParseInt(r.substr(dash + 1, slash - dash - 1), last) &&
         ParseInt(r.substr(slash + 1), total) && first == partial.have && total == partial.total &&
         last == total - 1;
}

bool TDizUvoded::Internal::CopyPartialInto(const PartialDownload& partial,
                                           platform::StagedFile& file, std::string* error) {
  auto in = platform::InputFile::Open(partial.folder + "data", error);
  if (!in) return false;
  std::vector<char> block(kCopyBlock);
  int64_t copied = 0;
  while (copied < partial.have) {
    const long got = in->Read(block.data(), block.size(), error);
    if (got < 0) return false;
    if (got == 0) break;
    const size_t take = static_cast<size_t>(std::min<int64_t>(got, partial.have - copied));
    if (!file.Write(block.data(), take, error)) return false;
    copied += static_cast<int64_t>(take);
  }
  if (copied != partial.have) {
    if (error) *error = partial.folder + "data: shorter than when it was kept";
    return false;
  }
  return true;
}

}  // namespace quilvo
