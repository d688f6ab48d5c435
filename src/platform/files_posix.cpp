/*
 * Implements the file layer on POSIX. Each function turns its path text into native form with
 * NativePath, calls the system, and reports failure through SetError, which writes PosixError text
 * only when the caller passed an error string. ReadWholeFile and CopyFileAtomic read through
 * InputFile, which refuses anything but a regular file when it opens. CopyFileAtomic writes
 * through a StagedFile that it commits over the target, and ReplaceFile falls back to it when
 * rename() crosses file systems. ForceDirectories, OpenFolderBeneath and ReplaceFile call a
 * journal hook before they create or replace anything, and a false from the hook stops them before
 * that step.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/durability.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "platform/update_journal.h"

namespace quilvo::platform {

std::string PosixError(const std::string& context, const std::string& path, int err) {
  return context + " " + path + ": " + std::strerror(err);
}

void SetError(std::string* error, const std::string& context, const std::string& path, int err) {
  if (error) *error = PosixError(context, path, err);
}

// Loops until every byte is taken. A short write advances data and shrinks n by the amount taken:
// 10 bytes with a first write of 6 leave 4 for the next call. EINTR retries with nothing advanced.
bool WriteAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that takes nothing and reports nothing would otherwise repeat forever.
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat() follows links, so a link to a regular file counts and a dangling link does not.
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<int64_t> FileSize(const std::string& path) {
  struct stat st {};
  // Folders, devices and FIFOs give nothing rather than a size that is not a file length.
  if (stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

std::optional<int64_t> FileModTime(const std::string& path) {
  struct stat st {};
  // Unlike FileSize, any kind of entry, a folder included, has a modification time here.
  if (stat(NativePath(path).c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error,
                   uint64_t max_bytes) {
  const std::unique_ptr<InputFile> in = InputFile::Open(path, error);
  if (!in) return false;
  // A file that announces more than is accepted is refused before it is read; one that grows
  // while it is read (or says 0, as /proc files do) is bounded below.
  const std::optional<int64_t> size = in->Size();
  if (size && static_cast<uint64_t>(*size) > max_bytes) {
    SetError(error, "read", NativePath(path), EFBIG);
    return false;
  }
  out.clear();
  if (size) out.reserve(static_cast<size_t>(*size));
  char buf[65536];
  for (;;) {
    const long n = in->Read(buf, sizeof buf, error);
    // On a failed read, out keeps whatever was appended before it.
    if (n < 0) return false;
    if (n == 0) return true;
    // The check comes before the append, so out never holds more than max_bytes. With max_bytes
    // 100000, a first block of 65536 fits, and a second makes 131072, which fails with EFBIG.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      SetError(error, "read", NativePath(path), EFBIG);
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

bool ForceDirectories(const std::string& path, std::string* error) {
  std::string native = NativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // Only an empty native path gets here empty, because the loop above stops at one character, so
  // there is nothing to create.
  if (native.empty()) return true;
  if (DirectoryExists(native)) return true;
  // Parents are made first, by recursion on the text before the last slash. A slash at index 0
  // means the parent is the root, which is not recursed on. For "/a/b/c" with only "/a" existing,
  // the call recurses to "/a/b", which finds "/a" and creates "/a/b", and then "/a/b/c" is
  // created.
  const size_t slash = native.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (!ForceDirectories(native.substr(0, slash), error)) return false;
  }
  if (!journal_hooks::BeforeFolder(native, error)) return false;
  // EEXIST is accepted because the folder may appear between the check and mkdir. The
  // DirectoryExists check below still refuses a file of that name.
  if (mkdir(native.c_str(), 0755) != 0 && errno != EEXIST) {
    SetError(error, "mkdir", native, errno);
    return false;
  }
  if (!DirectoryExists(native)) {
    SetError(error, "mkdir", native, ENOTDIR);
    return false;
  }
  return true;
}

int OpenFolderBeneath(const std::string& base, const std::string& relative, bool create,
                      std::string* error) {
  // shown is only the text for error messages. It grows one part at a time, so a failure names the
  // part that failed.
  std::string shown = NativePath(base);
  if (shown.empty()) shown = ".";
  int fd = open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved because building the error string may change it before the caller reads it.
    const int err = errno;
    SetError(error, "open", shown, err);
    errno = err;
    return -1;
  }
  const std::string rel = NativePath(relative);
  size_t pos = 0;
  while (pos < rel.size()) {
    size_t end = rel.find('/', pos);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(pos, end - pos);
    pos = end + 1;
    // Empty parts from doubled or trailing separators and "." parts are skipped, so "a//b/" opens
    // a and then b.
    if (part.empty() || part == ".") continue;
    if (shown.back() != '/') shown += '/';
    shown += part;
    int err = 0;
    int next = -1;
    // ".." is refused with EINVAL rather than opened, since it would lead out of the folder
    // reached so far.
    if (part == "..") {
      err = EINVAL;
    } else {
      // Each part is opened relative to the descriptor of the folder before it, with O_NOFOLLOW,
      // so a link in any part fails the open instead of being followed.
      next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == ENOENT && create) {
        std::string why;
        if (!journal_hooks::BeforeFolderAt(fd, part, &why)) {
          if (error) *error = why;
          close(fd);
          errno = EIO;
          return -1;
        }
        // On EEXIST the part was made by someone else first. It is then opened like an existing
        // part, still with O_NOFOLLOW, so a link made in the meantime is refused.
        if (mkdirat(fd, part.c_str(), 0755) == 0 || errno == EEXIST)
          next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        else
          err = errno;
      }
      // err keeps mkdirat's errno when creation failed; otherwise it takes the errno of the last
      // openat.
      if (next < 0 && err == 0) err = errno;
    }
    if (next < 0) {
      // O_NOFOLLOW with O_DIRECTORY may say ENOTDIR rather than ELOOP for a link; the link is
      // what the caller must hear about.
      struct stat st {};
      // fstatat without following tells a link apart from other failures, so the caller hears
      // ELOOP whichever code the failed open gave.
      if (err != EINVAL && fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        err = ELOOP;
        if (error) *error = shown + " is a symbolic link";
      } else {
        SetError(error, err == EINVAL ? "refuse" : "open", shown, err);
      }
      close(fd);
      errno = err;
      return -1;
    }
    // The parent's descriptor is closed once the child is open, so at most two are open at a time
    // and only the last is returned.
    close(fd);
    fd = next;
  }
  return fd;
}

std::optional<uint64_t> FreeSpace(const std::string& folder, std::string* error) {
  std::string path = NativePath(folder);
  if (path.empty()) path = ".";
  for (;;) {
    struct statvfs vfs {};
    if (statvfs(path.c_str(), &vfs) == 0)
      return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
    // Only ENOENT moves the search to the parent. Any other error, or reaching "." or "/", ends it
    // with the reason.
    if (errno != ENOENT || path == "." || path == "/") {
      SetError(error, "statvfs", path, errno);
      return std::nullopt;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // For a missing "/data/new/sub" the search tries "/data/new" and then "/data". "/a" goes to
    // "/", and a relative "x" without a slash goes to ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
      path = ".";
    else
      path.resize(slash == 0 ? 1 : slash);
  }
}

bool CheckFreeSpace(const std::string& folder, uint64_t need, std::string* error) {
  const std::optional<uint64_t> free = FreeSpace(folder, error);
  if (!free) return false;
  if (*free >= need) return true;
  if (error) {
    // The message names the folder that was asked about, not the parent that FreeSpace measured.
    const std::string shown = folder.empty() ? "." : NativePath(folder);
    *error = "not enough free space in " + shown + ": " + std::to_string(need) + " bytes needed, " +
             std::to_string(*free) + " available";
  }
  return false;
}

bool AppendToFile(const std::string& path, std::string_view bytes, std::string* error) {
  const std::string native = NativePath(path);
  // O_NOFOLLOW makes a link in path's place fail with ELOOP. O_NOCTTY keeps a terminal device
  // opened here from becoming the controlling terminal.
  const int fd =
      open(native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
  if (fd < 0) {
    SetError(error, "open", native, errno);
    return false;
  }
  if (!WriteAll(fd, bytes.data(), bytes.size())) {
    SetError(error, "write", native, errno);
    close(fd);
    return false;
  }
  // A failing close is reported too, so a true result also means close() succeeded.
  if (close(fd) != 0) {
    SetError(error, "close", native, errno);
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path, std::string* error) {
  const std::string native = NativePath(path);
  // ENOENT counts as success, so deleting a missing file, or deleting twice, returns true.
  if (unlink(native.c_str()) == 0 || errno == ENOENT) return true;
  SetError(error, "unlink", native, errno);
  return false;
}

bool CopyFileAtomic(const std::string& source, const std::string& target, std::string* error) {
  const std::unique_ptr<InputFile> in = InputFile::Open(source, error);
  if (!in) return false;
  const std::string dst = NativePath(target);
  StagedFile out;
  // The staged file is made in the target's folder, so that Commit renames within one file system.
  // It is given the source's 0777 bits as its mode.
  if (!out.Create(ExtractFileDir(dst), error, {.mode = in->Permissions(), .keepTargetMode = true}))
    return false;
  // The 1 MiB buffer is on the heap to keep the copy loop's stack use small.
  std::vector<char> buf(1 << 20);
  for (;;) {
    const long n = in->Read(buf.data(), buf.size(), error);
    // On a read or write failure, Commit is never reached, so nothing is renamed over the target.
    if (n < 0) return false;
    if (n == 0) break;
    if (!out.Write(buf.data(), static_cast<size_t>(n), error)) return false;
  }
  return out.Commit(dst, error);
}

namespace {

// Reopens the file by path, without following a link, and fsyncs it, so its data is on disk before
// rename() makes it visible under the target's name.
bool FlushFile(const std::string& path, std::string* error) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || fsync(fd.get()) != 0) {
    SetError(error, "fsync", path, errno);
    return false;
  }
  return true;
}

}  // namespace

bool ReplaceFile(const std::string& source, const std::string& target, std::string* error) {
  const std::string src = NativePath(source);
  const std::string dst = NativePath(target);
  struct stat old {};
  // lstat rather than stat: a link at dst is not a regular file here, so the mode of what it
  // points to is never read.
  if (lstat(dst.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The new file keeps the permissions of the one it replaces (an executable stays
    // executable), but not its set-user-ID, set-group-ID or sticky bit. A link is not looked
    // through: rename() below replaces the link itself.
    (void)fchmodat(AT_FDCWD, src.c_str(), old.st_mode & 0777, AT_SYMLINK_NOFOLLOW);
  }
  // The hook runs before dst changes; when it refuses, rename is never tried.
  if (!journal_hooks::BeforeFile(dst, error)) return false;
  if (durability_hooks::MustFlushBeforeRename() && !FlushFile(src, error)) return false;
  if (rename(src.c_str(), dst.c_str()) == 0) {
    durability_hooks::RenamedInto(ExtractFileDir(dst));
    return true;
  }
  // Only EXDEV, where source and target are on different file systems, falls back to copying. Any
  // other rename failure returns with both names as they were.
  if (errno != EXDEV) {
    SetError(error, "rename", src + " -> " + dst, errno);
    return false;
  }
  if (!CopyFileAtomic(src, dst, error)) return false;
  // The source is removed only after the copy has been committed over the target.
  unlink(src.c_str());
  return true;
}

// ---- InputFile -----------------------------------------------------------------------------

std::unique_ptr<InputFile> InputFile::Open(const std::string& path, std::string* error) {
  const std::string native = NativePath(path);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer, and a device may
  // wait for its hardware, before the check below can refuse them. Reads of a regular file
  // never block anyway.
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    SetError(error, "open", native, errno);
    return nullptr;
  }
  struct stat st {};
  const bool stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // A folder gives EISDIR, and any other kind that is not a regular file (FIFO, device, socket)
    // gives EINVAL. A failed fstat keeps its own errno.
    const int err = !stated ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    SetError(error, "open", native, err);
    return nullptr;
  }
  // Only the 0777 bits are kept, so set-user-ID, set-group-ID and sticky bits never reach a copy
  // made from Permissions().
  return std::unique_ptr<InputFile>(new InputFile(native, fd, st.st_mode & 0777u));
}

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) ::close(m_fd);
}

InputFile::~InputFile() {
  close(m_fd);
}

std::optional<int64_t> InputFile::Size() {
  // Seeking to the end and back to 0 also rewinds the file. A call after reading has begun
  // therefore restarts reads from the start, which is why ReadWholeFile calls it first.
  const off_t end = lseek(m_fd, 0, SEEK_END);
  if (end < 0) return std::nullopt;
  if (lseek(m_fd, 0, SEEK_SET) < 0) return std::nullopt;
  return static_cast<int64_t>(end);
}

long InputFile::Read(char* buf, size_t n, std::string* error) {
  for (;;) {
    const ssize_t r = read(m_fd, buf, n);
    // 0 means end of file. A short positive count is returned as it is, so callers loop until 0.
    if (r >= 0) return static_cast<long>(r);
    if (errno == EINTR) continue;
    SetError(error, "read", m_path, errno);
    return -1;
  }
}

}  // namespace quilvo::platform
