#include "restart_helper/component_installer.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "packtools/cabinet.h"
#include "packtools/lz_expand.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/run_folder.h"
#include "platform/staged_file.h"
#include "platform/text_codec.h"
#include "restart_helper/component_kind.h"
#include "restart_helper/helper_messages.h"
#include "restart_helper/package_list.h"

namespace quilvo::restart_helper {

namespace {

// The patch tool: a patcher.exe on PATH, as it always was; else the one the engine wrote
// beside this program.
std::string PatchTool() {
  constexpr char kTool[] = "patcher.exe";
  if (!platform::ResolveProgram(kTool).empty()) return kTool;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return kTool;
  self[n] = '\0';
  const std::string beside = platform::ExtractFileDir(self) + "/" + kTool;
  return access(beside.c_str(), X_OK) == 0 ? beside : kTool;
}

constexpr auto kProgramPause = std::chrono::milliseconds(500);
// A package list is a few lines; anything much larger is not one.
constexpr size_t kMaxPackageListBytes = 1 << 20;
constexpr char kSzddMagic[8] = {'S', 'Z', 'D', 'D', '\x88', '\xF0', '\x27', '\x33'};
constexpr char kShortSzddMagic[8] = {'S', 'Z', ' ', '\x88', '\xF0', '\x27', '\x33', '\xD1'};
constexpr size_t kSzddStoredCharOffset = 9;

// The libraries that read a file by name get the one already opened, by its descriptor's
// name: they see the file that was checked, whatever happens to its name meanwhile.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

bool ReadAt(int fd, char* buf, size_t n, off_t at, size_t* got) {
  *got = 0;
  while (*got < n) {
    const ssize_t r = pread(fd, buf + *got, n - *got, at + static_cast<off_t>(*got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) break;
    *got += static_cast<size_t>(r);
  }
  return true;
}

// True when target names the file st describes (so writing there would overwrite it).
bool IsSameFile(const std::string& target, const struct stat& st) {
  struct stat t {};
  return stat(platform::NativePath(target).c_str(), &t) == 0 && t.st_dev == st.st_dev &&
         t.st_ino == st.st_ino;
}

bool HasDotDotPart(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !platform::IsPathDelim(path[end])) ++end;
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// name with its extension replaced by ext ("app.PAT" -> "app.EXE").
std::string ChangeExtension(const std::string& name, const std::string& ext) {
  const std::string old = platform::ExtractFileExt(name);
  return name.substr(0, name.size() - old.size()) + ext;
}

}  // namespace

bool CopyOpenFile(int fd, unsigned mode, const std::string& target, std::string* error) {
  const std::string dst = platform::NativePath(target);
  platform::StagedFile out;
  if (!out.Create(platform::ExtractFileDir(dst), error,
                  {.mode = mode & 0777u, .keepTargetMode = true}))
    return false;
  std::vector<char> buf(1 << 20);
  off_t at = 0;
  for (;;) {
    size_t got = 0;
    if (!ReadAt(fd, buf.data(), buf.size(), at, &got)) {
      if (error) *error = platform::PosixError("read", DescriptorPath(fd), errno);
      return false;
    }
    if (got == 0) break;
    if (!out.Write(buf.data(), got, error)) return false;
    at += static_cast<off_t>(got);
  }
  return out.Commit(dst, error);
}

ComponentInstaller::ComponentInstaller(const HelperLog& log, std::string tempFolder,
                                       PrefixValues prefixes)
    : m_log(log), m_temp(std::move(tempFolder)), m_prefixes(std::move(prefixes)) {
  // The folder named on the line is taken as it is; what lies in it is never followed.
  if (!m_temp.empty()) m_tempFd = platform::OpenFolderBeneath(m_temp, "", false);
}

ComponentInstaller::~ComponentInstaller() {
  if (m_tempFd >= 0) close(m_tempFd);
}

int ComponentInstaller::Open(const std::string& name, struct stat* st) const {
  if (m_tempFd < 0) return -1;
  // O_NONBLOCK: a fifo planted under the name must not hang the helper in open().
  const int fd =
      openat(m_tempFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ComponentInstaller::FindIgnoringCase(const std::string& name) const {
  if (m_tempFd < 0) return {};
  struct stat st {};
  if (fstatat(m_tempFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  const int dirFd = openat(m_tempFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return {};
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return {};
  }
  // Of several matches the first in byte order, so that a run does not depend on the order
  // in which the file system lists them.
  std::string found;
  while (const dirent* e = readdir(dir)) {
    const std::string candidate = e->d_name;
    if (platform::EqualsIgnoreAsciiCase(candidate, name) && (found.empty() || candidate < found))
      found = candidate;
  }
  closedir(dir);
  return found;
}

std::string ComponentInstaller::PathOf(const std::string& name) const {
  // A bare name would be looked for on PATH by the programs that run it.
  return (m_temp.empty() ? std::string("./") : m_temp) + name;
}

void ComponentInstaller::Delete(const std::string& name) const {
  if (m_tempFd >= 0) unlinkat(m_tempFd, name.c_str(), 0);
}

void ComponentInstaller::SweepOnce(const std::string& targetFolder) {
  if (std::find(m_swept.begin(), m_swept.end(), targetFolder) != m_swept.end()) return;
  m_swept.push_back(targetFolder);
  platform::RemoveStaleTempFiles(targetFolder);
}

void ComponentInstaller::Finish() {
  if (m_skipped > 0) m_log.Line(messages::ComponentsSkipped(m_skipped));
}

void ComponentInstaller::Handle(const std::string& name, const std::string& targetFolder) {
  if (m_handled >= kMaxComponents) {
    if (m_skipped++ == 0) m_log.Line(messages::ComponentLimit(kMaxComponents, name));
    return;
  }
  ++m_handled;
  if (!IsPlainFileName(name)) {
    m_log.Line(messages::NameRefused(name));
    return;
  }
  const ComponentKind kind = ClassifyComponent(name);
  if (kind != ComponentKind::kPackageList) SweepOnce(targetFolder);
  switch (kind) {
    case ComponentKind::kReplacement:
      return Replace(name, targetFolder);
    case ComponentKind::kPackageList:
      return Package(name);
    case ComponentKind::kPatch:
      return Patch(name);
    case ComponentKind::kCabinet:
      return Cabinet(name, targetFolder);
    case ComponentKind::kProgram:
      return Program(name, targetFolder);
    case ComponentKind::kLzFile:
      return Expand(name, targetFolder);
  }
}

void ComponentInstaller::Replace(const std::string& name, const std::string& targetFolder) {
  const std::string base = name.substr(0, name.size() - 4);
  if (base.empty()) {
    m_log.Line(messages::NameRefused(name));
    return;
  }
  const std::string found = FindIgnoringCase(base + "_NEW");
  if (found.empty()) return;
  struct stat st {};
  const int fd = Open(found, &st);
  if (fd < 0) return;
  const platform::UniqueFd closer(fd);
  m_log.Line(messages::Copying(m_temp, base, targetFolder));
  std::string why;
  if (!CopyOpenFile(fd, st.st_mode, targetFolder + base, &why)) {
    ++m_failures;
    m_log.Line(messages::CopyError(m_temp, base, targetFolder));
  }
}

void ComponentInstaller::Package(const std::string& name) {
  m_log.Line(messages::PackageList(m_temp, name));
  struct stat st {};
  const int fd = Open(name, &st);
  if (fd < 0) return;
  const platform::UniqueFd closer(fd);
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (std::find(m_openLists.begin(), m_openLists.end(), id) != m_openLists.end()) {
    m_log.Line(messages::PackageCycle(m_temp, name));
    return;
  }
  if (m_openLists.size() >= kMaxPackageDepth) {
    m_log.Line(messages::PackageTooDeep(m_temp, name));
    return;
  }
  // Lists that name each other many times over would otherwise be read again for every
  // mention, their work multiplying with each level.
  if (std::find(m_readLists.begin(), m_readLists.end(), id) != m_readLists.end()) {
    m_log.Line(messages::PackageAlreadyRead(m_temp, name));
    return;
  }
  m_readLists.push_back(id);
  std::string bytes(std::min<size_t>(static_cast<size_t>(st.st_size), kMaxPackageListBytes), '\0');
  size_t got = 0;
  if (!ReadAt(fd, bytes.data(), bytes.size(), 0, &got)) return;
  bytes.resize(got);

  const PackageList list = ReadPackageList(bytes);
  m_openLists.push_back(id);
  for (const PackageEntry& e : list.entries) {
    m_log.Line(messages::PackageEntry(e.number, e.file, e.target));
    // A target may name any folder through its prefixes, but not climb out of one.
    if (HasDotDotPart(e.target)) {
      m_log.Line(messages::TargetRefused(e.number, e.target));
      continue;
    }
    Handle(e.file, ResolveTargetFolder(e.target, m_prefixes));
  }
  m_openLists.pop_back();
}

void ComponentInstaller::Patch(const std::string& name) {
  struct stat st {};
  const int fd = Open(name, &st);
  if (fd >= 0) {
    close(fd);
    const std::string patched = ChangeExtension(name, ".EXE");
    // The tool gets ">>ZARUVAVLOG" as an argument: no shell sees it.
    const std::vector<std::string> args =
        m_log.Logging() ? std::vector<std::string>{"-v", PathOf(name), patched, ">>ZARUVAVLOG"}
                        : std::vector<std::string>{PathOf(name), patched};
    // The tool may rewrite the file where it lies: it is kept by a copy.
    std::string why;
    if (m_journal && !m_journal->ProtectByCopy(patched, &why)) {
      ++m_failures;
      m_log.Line(messages::LzExpandFailed(why));
    } else if (platform::RunAndWait(PatchTool(), args).value_or(-1) != 0) {
      ++m_failures;
    }
  }
  Delete(name);
}

void ComponentInstaller::Cabinet(const std::string& name, const std::string& targetFolder) {
  m_log.Line(messages::CabinetExtract(name, targetFolder));
  struct stat st {};
  const int fd = Open(name, &st);
  int result = packtools::kCabinetFailed;
  if (fd >= 0) {
    const platform::UniqueFd closer(fd);
    result = packtools::ExtractCabinet(DescriptorPath(fd), targetFolder);
  }
  if (result == packtools::kCabinetExtracted) {
    Delete(name);
  } else {
    ++m_failures;
    m_log.Line(messages::CabinetFailed());
  }
}

void ComponentInstaller::Program(const std::string& name, const std::string& targetFolder) {
  m_log.Line(messages::Execute(name, targetFolder));
  struct stat st {};
  const int fd = Open(name, &st);
  if (fd >= 0) {
    // Downloads are written without the execute bit; the file checked is the one changed.
    if ((st.st_mode & S_IXUSR) == 0) (void)fchmod(fd, (st.st_mode & 0777u) | S_IXUSR);
    close(fd);
    (void)platform::RunAndWait(PathOf(name), {});
    std::this_thread::sleep_for(kProgramPause);
  }
  Delete(name);
}

void ComponentInstaller::Expand(const std::string& name, const std::string& targetFolder) {
  m_log.Line(messages::LzExpand(name, targetFolder));
  struct stat st {};
  const int fd = Open(name, &st);
  if (fd < 0) return;
  const platform::UniqueFd closer(fd);
  char head[kSzddStoredCharOffset + 1] = {};
  size_t got = 0;
  if (!ReadAt(fd, head, sizeof head, 0, &got)) return;
  const bool szdd = got >= sizeof head && std::memcmp(head, kSzddMagic, 8) == 0;
  const bool shortSzdd = got >= 8 && std::memcmp(head, kShortSzddMagic, 8) == 0;
  // A file that is not compressed is its own expanded file.
  const std::string expanded = szdd ? packtools::LzExpandedName(name, head[kSzddStoredCharOffset])
                               : shortSzdd ? packtools::LzExpandedName(name, '\0')
                                           : name;
  if (!IsPlainFileName(expanded)) {
    m_log.Line(messages::NameRefused(expanded));
    return;
  }
  m_log.Line(messages::LzExpandedName(expanded));
  const std::string target = targetFolder + expanded;
  // Writing onto the file being read would destroy the only copy of it.
  if (IsSameFile(target, st)) return;
  // The old file stays whole when this fails; the log says why it is still the old one.
  std::string why;
  if (szdd || shortSzdd) {
    const packtools::LzExpandResult r =
        packtools::ExpandLZFile(DescriptorPath(fd), {.keepSource = true, .outputPath = target});
    if (r.outcome == packtools::LzExpandOutcome::kFailed) why = r.error;
  } else if (!CopyOpenFile(fd, st.st_mode, target, &why) && why.empty()) {
    why = "cannot copy to " + target;
  }
  if (!why.empty()) {
    ++m_failures;
    m_log.Line(messages::LzExpandFailed(why));
  }
}

}  // namespace quilvo::restart_helper
