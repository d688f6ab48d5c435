// URLGetFile and the URL helpers: one file from an HTTP(S) address, an FTP server or a path
// into a local folder.
//
// A retrieval never writes its target directly. The bytes go into a "WUPD" temporary file in
// the temporary folder, and only a complete file is renamed over the target, in one step: an
// interrupted, cancelled or failed transfer leaves the old target as it was and no temporary
// file behind.

#include <algorithm>
#include <array>
#include <climits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/status_codes.h"
#include "engine/transfer_state.h"
#include "packtools/cabinet.h"
#include "packtools/lz_expand.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "platform/text_codec.h"
#include "transfer/base64.h"

namespace quilvo {

namespace {

constexpr size_t kNetworkBlock = 4096;
constexpr size_t kCopyBlock = 32768;
// A fetched file takes the place of the one it updates, and keeps its permissions.
const platform::StagedFile::Options kReplacing{.keepTargetMode = true};

int ClampToInt(int64_t v) {
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The URL without a "user:password@" part in front of its host.
std::string WithoutCredentials(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t hostEnd = url.find_first_of("/\\?#", hostStart);
  const size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}

// Asks for credentials; on OK they replace UserID and Password for the rest of the engine's life.
bool PromptLogin(TDizUvoded& engine, const std::string& url) {
  // The caption names the server; credentials that travel in the URL are not shown.
  const std::string caption = "Connect to " + TDizUvoded::URLToDomain(WithoutCredentials(url));
  std::string user = engine.UserID();
  std::string password = engine.Password();
  if (!engine.Ui().ShowLogin(caption, user, password)) return false;
  engine.SetUserID(user);
  engine.SetPassword(password);
  return true;
}

}  // namespace

std::string TDizUvoded::URLtoFile(const std::string& url) {
  std::string name = url;
  for (char sep : {'/', '\\', '?'}) {
    const size_t p = name.rfind(sep);
    if (p != std::string::npos) name.erase(0, p + 1);
  }
  if (OnFileNameFromURL) OnFileNameFromURL(*this, url, name);
  return name;
}

std::string TDizUvoded::URLToDomain(const std::string& url) {
  std::string d = url;
  if (const size_t p = d.find("://"); p != std::string::npos) d.erase(0, p + 3);
  if (const size_t p = d.find('/'); p != std::string::npos) d.resize(p);
  if (const size_t p = d.find('\\'); p != std::string::npos) d.resize(p);
  return d;
}

std::string TDizUvoded::MakeProxyUrl(const std::string& url, const std::string& proxyuser,
                                     const std::string& proxypwd) {
  if (proxyuser.empty() || platform::AsciiUpper(url.substr(0, 7)) != "HTTP://") return url;
  return "http://" + proxyuser + ":" + proxypwd + "@" + url.substr(7);
}

void TDizUvoded::Internal::LimitNextDownload(int64_t bytes) {
  Transfer().downloadLimit = bytes > 0 ? bytes : 0;
}

bool TDizUvoded::Internal::OpenFtpRequest(Pointer hfile, const std::string& name,
                                          transfer::ClientError& error,
                                          std::unique_ptr<transfer::Request>& request,
                                          int64_t& size) {
  // Only the engine's own FTP connection is a valid handle here.
  transfer::FtpConnection* ftp = hfile && hfile == FHintConnect ? Transfer().ftp.get() : nullptr;
  if (!e.FTPDirectory().empty() && !e.FRun.FFTPDirSet) {
    const std::string dir = e.ExpandPrefixes(e.FTPDirectory());
    e.ReportStatus(kStatusChangeFtpDirectory, dir, status_code::kInformation, 0);
    if (!ftp || !ftp->SetCurrentDirectory(dir, &error)) {
      Transfer().Fail(error);
      e.ReportStatus(kStatusCannotChangeFtpDirectory, dir, status_code::kInformation, 8);
      return false;
    }
    e.FRun.FFTPDirSet = true;
  }
  std::optional<int64_t> found;
  int64_t mtime = -1;
  if (ftp) found = ftp->FindFile(name, &error, &mtime);
  if (!found)
    e.ReportStatus(kStatusControlFileNotFound, "", status_code::kBadSignature, error.code);
  size = found.value_or(0);
  m_validator = found ? FtpValidator(size, mtime) : std::string();
  // The kept bytes are taken up only for the same file: same length, same date.
  int64_t offset = 0;
  if (m_partial && found && m_partial->validator == m_validator && m_partial->total == size)
    offset = m_partial->have;
  if (ftp) request = ftp->OpenFile(name, &error, offset);
  // A server that cannot start at an offset (no REST) still gives the whole file.
  if (ftp && !request && offset > 0) {
    offset = 0;
    request = ftp->OpenFile(name, &error);
  }
  m_resumed = request && offset > 0;
  if (!request)
    e.ReportStatus(kStatusCannotDownloadUpdateFile, name, status_code::kLicence, error.code);
  return true;
}

bool TDizUvoded::Internal::OpenHttpRequest(Pointer hfile, const std::string& netUrl,
                                           transfer::ClientError& error,
                                           std::unique_ptr<transfer::Request>& request,
                                           int64_t& size) {
  transfer::Session* session = hfile && hfile == FHint ? Transfer().session.get() : nullptr;
  transfer::UrlRequestOptions options;
  options.keepConnection = e.HTTPKeepAliveAuthentication();
  options.existingConnection = e.ExistingConnection();
  options.relaxCertificates = e.CertCheck() == ccDisable;
  options.urlCredentialsForProxy = !e.ProxyUserID().empty();

  if (e.Authenticate() == waAlways && (e.UserID().empty() || e.Password().empty())) {
    if (!PromptLogin(e, netUrl)) {
      e.ReportStatus(kStatusAuthenticationCancelled, "", status_code::kProgress, 0);
      return false;
    }
  }
  m_notModified = false;
  m_resumed = false;
  for (;;) {
    options.extraHeaders.clear();
    AddCredentials(options.extraHeaders);
    // Only the rest, and only if the file is still the one the kept bytes came from.
    if (m_partial) {
      options.extraHeaders.push_back("Range: bytes=" + std::to_string(m_partial->have) + "-");
      options.extraHeaders.push_back("If-Range: " + m_partial->validator);
    }
    if (m_kept && !m_kept->etag.empty())
      options.extraHeaders.push_back("If-None-Match: " + m_kept->etag);
    if (m_kept && !m_kept->lastModified.empty())
      options.extraHeaders.push_back("If-Modified-Since: " + m_kept->lastModified);
    if (session) request = session->OpenUrl(netUrl, options, &error);
    if (!request) break;
    const int status = request->StatusCode();
    if (status == 401 && e.Authenticate() == waAuto) {
      request.reset();
      if (!PromptLogin(e, netUrl)) {
        e.ReportStatus(kStatusAuthenticationCancelled, "", status_code::kProgress, 0);
        return false;
      }
      continue;
    }
    // Unchanged since the kept copy: the server sent headers only.
    if (status == 304 && m_kept) {
      m_notModified = true;
      break;
    }
    if (m_partial && status == 206) {
      m_resumed = IsRestOf(request->ContentRange(), *m_partial);
      if (m_resumed) break;
    }
    // Any other answer to a resumed request (another range, "range not satisfiable", an
    // error) is asked again for the whole file; a 200 already is the whole file.
    if (m_partial && status != 200) {
      request.reset();
      ForgetPartial(m_partial->folder);
      m_partial.reset();
      continue;
    }
    if (status >= 300) {
      e.ReportStatus(kStatusHttpStatus, std::to_string(status), status_code::kHttpStatus, status);
      return false;
    }
    break;
  }
  if (request) {
    size = m_notModified ? static_cast<int64_t>(m_kept->bytes.size()) : request->ContentLength();
    if (m_resumed) size = m_partial->total;
    m_etag = request->ETag();
    m_lastModified = request->LastModified();
    m_validator = HttpValidator(*request);
  }
  return true;
}

// A server that sends more than the control file announced is not trusted with the rest; the
// address as the caller gave it keeps proxy credentials out of reports.
void TDizUvoded::Internal::ReportTooLarge(const std::string& url, int64_t limit) {
  ReportClientError(
      {transfer::kErrFileTooLarge,
       "The file is larger than the " + std::to_string(limit) + " bytes announced for it", "",
       false});
  e.ReportStatus(kStatusWrongLength, url, status_code::kWrongLength, 10);
}

bool TDizUvoded::Internal::ReceiveBody(transfer::Request& request, platform::StagedFile& file,
                                       const std::string& url, const std::string& target,
                                       int64_t size, int64_t limit, int64_t start,
                                       ReceivedBody* out) {
  std::array<char, kNetworkBlock> block;
  std::string ioError;
  transfer::ClientError error;
  int64_t sum = start;
  bool cancelled = e.FCancelled;
  bool readError = false;
  bool tooLarge = false;
  long count = 1;
  while (count > 0 && !cancelled) {
    e.Dispatcher().ProcessEvents();
    // One byte past the limit is enough to know it is exceeded.
    const size_t want = limit > 0
                            ? static_cast<size_t>(std::min<int64_t>(kNetworkBlock, limit - sum + 1))
                            : kNetworkBlock;
    count = request.Read(block.data(), want);
    if (count < 0 && e.FCancelled) {
      // The cancel ended the wait for the server: it is a cancel, not a failed transfer.
      cancelled = true;
      e.CheckCancel(cancelled);
      break;
    }
    if (count < 0) {
      readError = true;
      error = request.LastError();
      break;
    }
    if (limit > 0 && sum + count > limit) {
      tooLarge = true;
      break;
    }
    if (count > 0 && !file.Write(block.data(), static_cast<size_t>(count), &ioError)) {
      file.Discard(nullptr);
      throw std::runtime_error("Cannot write temporary file: " + ioError);
    }
    sum += count;
    e.ReportFileProgress(target, ClampToInt(sum), ClampToInt(size));
    cancelled = e.FCancelled;
    e.CheckCancel(cancelled);
    if (count > 0) out->gotBytes = true;
  }
  if (!file.Flush(&ioError)) {
    file.Discard(nullptr);
    throw std::runtime_error("Cannot write temporary file: " + ioError);
  }
  e.FCancelled = cancelled;
  out->bytes = sum;
  out->resumable = (cancelled || readError || (size > 0 && sum < size)) && !tooLarge;

  if (readError) {
    // A failed read says why; a silent false would leave the user guessing.
    ReportClientError(error);
  } else if (tooLarge) {
    readError = true;
    ReportTooLarge(url, limit);
  } else if (e.UpdateType() == httpUpdate && size > 0 && sum != size) {
    readError = true;
    // The address as the caller gave it: proxy credentials stay out of reports and logs.
    e.ReportStatus(kStatusWrongLength, url, status_code::kWrongLength, 10);
  }
  return !cancelled && !readError;
}

bool TDizUvoded::URLGetFile(Pointer hfile, const std::string& url, const std::string& tgt,
                            bool uncompress) {
  // A failure of an earlier call that nobody reported is not this retrieval's.
  m_in->Transfer().errorPending = false;
  // The limit is this call's alone, however it ends.
  const int64_t limit = std::exchange(m_in->Transfer().downloadLimit, 0);
  const std::string name = URLtoFile(url);
  ReportStatus(kStatusDownload, HideURLInLogFile() ? name : url, status_code::kInformation, 0);
  if (url.find('\0') != std::string::npos || tgt.find('\0') != std::string::npos) {
    // The system would see the text cut short at the NUL byte and so fetch or write another
    // file than the one named.
    ReportStatus(kStatusAddressNotFound, url, status_code::kFailed, 1);
    return false;
  }

  if (OnBeforeUrlToFile) {
    bool handled = false;
    bool success = false;
    OnBeforeUrlToFile(hfile, url, tgt, uncompress, handled, success);
    if (handled && platform::FileExists(tgt + name)) {
      CustomProcess(tgt + name);
      m_in->PostProcessDownload(tgt + name, tgt, uncompress, true);
      return success;
    }
  }

  if (UpdateType() == fileUpdate) {
    const std::string target = platform::ExtractFileName(tgt).empty() ? tgt + name : tgt;
    if (!m_in->CopyLocalFile(url, target)) return false;
    CustomProcess(target);
    m_in->PostProcessDownload(target, tgt, uncompress, true);
    return true;
  }

  const std::string netUrl = MakeProxyUrl(url, ProxyUserID(), ProxyPassword());
  transfer::ClientError error{transfer::kErrInvalidHandle, "No open Internet connection", "", true};
  std::unique_ptr<transfer::Request> request;
  int64_t size = 0;

  // A file fetched ahead, side by side with others, stands for the download made here.
  if (m_in->m_parallel && UpdateType() == httpUpdate) {
    bool cancelled = false;
    const std::string target = tgt + URLtoFile(netUrl);
    if (std::unique_ptr<platform::StagedFile> fetched =
            m_in->TakePrefetched(url, target, &cancelled)) {
      return m_in->PlaceDownload(*fetched, target, tgt, uncompress, true);
    }
    if (cancelled) {
      FCancelled = true;
      return false;
    }
  }

  // What an earlier, broken-off download of this address left is offered to the server.
  const std::string partialFolder = m_in->PartialFolder(url);
  m_in->m_partial = m_in->FindPartial(partialFolder);
  m_in->m_resumed = false;
  m_in->m_validator.clear();
  const bool opened = UpdateType() == ftpUpdate
                          ? m_in->OpenFtpRequest(hfile, name, error, request, size)
                          : m_in->OpenHttpRequest(hfile, netUrl, error, request, size);
  const std::optional<Internal::PartialDownload> partial = std::exchange(m_in->m_partial, {});
  const bool resumed = std::exchange(m_in->m_resumed, false) && partial;
  // The kept bytes serve this retrieval or none: a server that sent the whole file, or
  // another one, made them useless.
  if (partial && !resumed) m_in->ForgetPartial(partial->folder);
  if (!opened) return false;
  if (!request) {
    m_in->ReportClientError(error);
    ReportStatus(kStatusAddressNotFound, url, status_code::kFailed, 1);
    return false;
  }
  if (limit > 0 && size > limit) {
    m_in->ReportTooLarge(url, limit);
    return false;
  }

  // ---- Transfer ----
  const std::string target = tgt + URLtoFile(netUrl);
  const std::string tempFolder = m_in->DownloadFolder();
  std::string ioError;
  auto temp = std::make_unique<platform::StagedFile>();
  platform::StagedFile::Options options = kReplacing;
  options.scratch = m_in->m_scratchDownload;
  if (!temp->Create(tempFolder, &ioError, options))
    throw std::runtime_error("Cannot create temporary file: " + ioError);

  Internal::ReceivedBody body;
  bool received;
  if (m_in->m_notModified) {
    // The kept copy stands for the body the server did not send again.
    const std::string& kept = m_in->m_kept->bytes;
    received = temp->Write(kept.data(), kept.size(), &ioError);
    if (!received) ReportStatus(kStatusSystemError, ioError, status_code::kFailed, 1);
    body.gotBytes = received;
    if (received) ReportFileProgress(target, static_cast<int>(size), static_cast<int>(size));
  } else {
    int64_t start = 0;
    if (resumed) {
      // The kept bytes come first; should they be unreadable now, the server's answer is the
      // rest of a file we no longer have, and the next retrieval starts afresh.
      if (!Internal::CopyPartialInto(*partial, *temp, &ioError)) {
        m_in->ForgetPartial(partial->folder);
        ReportStatus(kStatusSystemError, ioError, status_code::kFailed, 1);
        return false;
      }
      start = partial->have;
    }
    received = m_in->ReceiveBody(*request, *temp, url, target, size, limit, start, &body);
  }
  request.reset();
  if (!received) {
    const std::string tempPath = temp->Path();
    if (body.resumable && !partialFolder.empty()) {
      m_in->KeepPartial(partialFolder, *temp, body.bytes, size, m_in->m_validator);
    } else if (!temp->Discard(nullptr)) {
      AddToLog("Unable to delete file " + tempPath);
    }
    return false;
  }
  if (resumed) m_in->ForgetPartial(partial->folder);
  return m_in->PlaceDownload(*temp, target, tgt, uncompress, body.gotBytes);
}

void TDizUvoded::Internal::AddCredentials(std::vector<std::string>& headers) const {
  if (!e.UserID().empty() || !e.Password().empty())
    headers.push_back("Authorization: Basic " +
                      transfer::Base64Encode(e.UserID() + ":" + e.Password()));
}

std::string TDizUvoded::Internal::DownloadFolder() const {
  return e.UseWinTempDir() ? e.WinTempDir() : e.TempDirectory();
}

bool TDizUvoded::Internal::FetchScratch(const std::string& url, const std::string& folder) {
  const bool was = std::exchange(m_scratchDownload, true);
  bool fetched = false;
  try {
    fetched = e.URLGetFile(e.HintConnect(), url, folder, false);
  } catch (...) {
    m_scratchDownload = was;
    throw;
  }
  m_scratchDownload = was;
  return fetched;
}

bool TDizUvoded::Internal::PlaceDownload(platform::StagedFile& temp, const std::string& target,
                                         const std::string& tgt, bool uncompress, bool gotBytes) {
  std::string ioError;
  const std::string tempPath = temp.Path();
  if (!temp.Commit(target, &ioError)) {
    ReportNotPutInPlace(tempPath, target, ioError);
    // What sits under the target's name is the older file: it is neither announced as
    // downloaded nor unpacked.
    return false;
  }
  e.CustomProcess(target);
  PostProcessDownload(target, tgt, uncompress, false);
  return gotBytes;
}

void TDizUvoded::Internal::PostProcessDownload(const std::string& path, const std::string& tgt,
                                               bool uncompress, bool anyCabInPath) {
  if (!uncompress) return;
  const bool cabinet = anyCabInPath
                           ? platform::AsciiUpper(path).find(".CAB") != std::string::npos
                           : platform::AsciiUpper(platform::ExtractFileExt(path)) == ".CAB";
  if (!cabinet) {
    // The outcome does not change the retrieval's result; a failed expansion keeps the file.
    (void)packtools::ExpandLZFile(path);
    return;
  }
  if (anyCabInPath) e.ReportStatus(kStatusExtractCabinet, path, status_code::kInformation, 0);
  // A whole target path (file mode) means its folder.
  const std::string folder =
      platform::ExtractFileName(tgt).empty() ? tgt : platform::ExtractFilePath(tgt);
  // A cabinet that did not come out whole is kept: it is the only copy of what it holds.
  if (packtools::ExtractCabinet(path, folder) == packtools::kCabinetExtracted &&
      !e.KeepIntermediateFiles())
    platform::DeleteFile(path);
}

bool TDizUvoded::Internal::CopyLocalFile(const std::string& src, const std::string& dst) {
  if (src == dst) {
    e.ReportStatus(kStatusEqualSourceAndTarget, src, status_code::kBadSource, 3);
    return false;
  }
  std::string ioError;
  auto in = platform::InputFile::Open(src, &ioError);
  if (!in) {
    e.ReportStatus(kStatusSourceNotFound, src, status_code::kFailed, 1);
    return false;
  }
  const std::optional<int64_t> size = in->Size();
  if (!size) {
    e.ReportStatus(kStatusZeroLengthSource, src, status_code::kBadSource, 2);
    return false;
  }
  const std::string tempFolder = DownloadFolder();
  auto temp = std::make_unique<platform::StagedFile>();
  if (!temp->Create(tempFolder, &ioError, kReplacing)) return false;

  std::vector<char> buffer(kCopyBlock);
  int64_t total = 0;
  bool cancelled = false;
  bool failed = false;
  for (;;) {
    const long got = in->Read(buffer.data(), buffer.size(), &ioError);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got > 0 && !temp->Write(buffer.data(), static_cast<size_t>(got), &ioError)) {
      failed = true;
      break;
    }
    total += got;
    e.ReportFileProgress(src, ClampToInt(total), ClampToInt(*size));
    e.CheckCancel(cancelled);
    e.Dispatcher().ProcessEvents();
    if (got == 0 || cancelled) break;
  }
  if (!failed && !temp->Flush(&ioError)) failed = true;
  e.FCancelled = cancelled;
  if (cancelled || failed) return false;  // the temporary file goes with `temp`

  const std::string tempPath = temp->Path();
  if (!temp->Commit(dst, &ioError)) {
    ReportNotPutInPlace(tempPath, dst, ioError);
    return false;
  }
  return true;
}

}  // namespace quilvo
