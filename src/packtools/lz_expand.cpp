/*
 * Expands SZDD-compressed files through libmspack. ExpandLZFile reads the signature first, so a
 * plain file is reported as not compressed before any decoder is made. It then opens the header,
 * derives the output name (LzExpandedName, unless a path is given), checks free space and decodes
 * into a staged temporary file. That file takes the target name only after its size matches the
 * header's length. The source is deleted last, and only when it is not to be kept.
 */
#include "packtools/lz_expand.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "packtools/mspack_io.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "platform/text_codec.h"

namespace quilvo::packtools {

namespace {

constexpr char kSzddMagic[8] = {'S', 'Z', 'D', 'D', '\x88', '\xF0', '\x27', '\x33'};
// An older variant of the format: a shorter header without the stored character.
constexpr char kShortHeaderMagic[8] = {'S', 'Z', ' ', '\x88', '\xF0', '\x27', '\x33', '\xD1'};

struct SzddDeleter {
  void operator()(msszdd_decompressor* d) const { mspack_destroy_szdd_decompressor(d); }
};

bool IsAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Reads the first 8 bytes; true when they are one of the SZDD signatures. Fails only when the
// file cannot be opened or read.
bool HasSzddSignature(const std::string& native, bool& compressed, std::string& error) {
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = platform::PosixError("open", native, errno);
    return false;
  }
  char head[8];
  size_t got = 0;
  // Reads until 8 bytes or end of file, retrying interrupted reads; a file shorter than 8 bytes
  // counts as not compressed rather than failing.
  while (got < sizeof head) {
    const ssize_t r = ::read(fd, head + got, sizeof head - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      error = platform::PosixError("read", native, errno);
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  compressed = got == sizeof head && (std::memcmp(head, kSzddMagic, 8) == 0 ||
                                      std::memcmp(head, kShortHeaderMagic, 8) == 0);
  return true;
}

// A failure reports the source path as the result's path.
LzExpandResult Failed(const std::string& path, std::string error) {
  return {LzExpandOutcome::kFailed, path, std::move(error)};
}

}  // namespace

// Replaces the leaf's trailing '_' with the stored character, cased like the leaf's last ASCII
// letter: "setup.ex_" with 'e' gives "setup.exe", "SETUP.EX_" gives "SETUP.EXE", and a stored '\0'
// just drops the '_'. A leaf with no '_' at its end or no '.' comes back unchanged.
std::string LzExpandedName(const std::string& path, char storedChar) {
  size_t leafStart = 0;
  for (size_t i = path.size(); i > 0; --i) {
    if (platform::IsPathDelim(path[i - 1])) {
      leafStart = i;
      break;
    }
  }
  const std::string_view leaf = std::string_view(path).substr(leafStart);
  if (leaf.empty() || leaf.back() != '_' || leaf.find('.') == std::string_view::npos) return path;

  const std::string head = path.substr(0, path.size() - 1);
  if (storedChar == '\0') return head;
  unsigned char c = static_cast<unsigned char>(storedChar);
  if (IsAsciiLetter(c)) {
    // Walks back from the end but not past the leaf's start; with no letter in the leaf, the
    // stored character keeps its own case.
    for (size_t i = head.size(); i > leafStart; --i) {
      const auto prev = static_cast<unsigned char>(head[i - 1]);
      if (IsAsciiLetter(prev)) {
        const char letter = static_cast<char>(c);
        const bool upper = prev >= 'A' && prev <= 'Z';
        c = static_cast<unsigned char>(upper ? platform::AsciiUpper(letter)
                                             : platform::AsciiLower(letter));
        break;
      }
    }
  }
  // Names are UTF-8 here; an 8-bit character comes from a Windows code page.
  if (c >= 0x80) return head + platform::Windows1252ToUtf8(std::string(1, static_cast<char>(c)));
  return head + static_cast<char>(c);
}

LzExpandResult ExpandLZFile(const std::string& path, const LzExpandOptions& options) {
  const std::string native = platform::NativePath(path);
  bool compressed = false;
  std::string why;
  if (!HasSzddSignature(native, compressed, why)) return Failed(path, why);
  if (!compressed) return {LzExpandOutcome::kNotCompressed, path, {}};

  if (!MspackIo::SelfTest())
    return Failed(path, "LZ library built with a different file offset size");
  MspackIo io;
  std::unique_ptr<msszdd_decompressor, SzddDeleter> szd(
      mspack_create_szdd_decompressor(io.System()));
  if (!szd) return Failed(path, native + ": cannot create the decoder");
  msszddd_header* header = szd->open(szd.get(), native.c_str());
  if (!header) return Failed(path, native + ": " + MspackIo::ErrorText(szd->last_error(szd.get())));
  auto closeHeader = [&] { szd->close(szd.get(), header); };

  const unsigned char stored = static_cast<unsigned char>(header->missing_char);
  const std::string target =
      options.outputPath.empty() ? LzExpandedName(path, header->missing_char) : options.outputPath;
  const std::string targetNative = platform::NativePath(target);
  const std::string leaf = platform::ExtractFileName(targetNative);
  // An unchanged name would make the expanded file overwrite its own source.
  if (targetNative == native) {
    closeHeader();
    return Failed(path, native + ": compressed, but its name gives no expanded name");
  }
  // A stored slash only matters when it becomes part of a derived name; an explicit outputPath
  // does not use the stored character.
  if (leaf.empty() || leaf == "." || leaf == ".." || (stored != 0 && stored < 0x20) ||
      (options.outputPath.empty() && (stored == '/' || stored == '\\'))) {
    closeHeader();
    return Failed(path, native + ": the stored name character gives no usable file name");
  }

  // A few kilobytes can claim gigabytes: a file that cannot fit is refused before a byte is
  // written, rather than filling the disk and failing at the end.
  const std::string folder = platform::ExtractFilePath(targetNative);
  // Only a positive header length is checked against the free space of the target's folder.
  if (header->length > 0 &&
      !platform::CheckFreeSpace(folder, static_cast<uint64_t>(header->length), &why)) {
    closeHeader();
    return Failed(path, native + ": " + why);
  }
  platform::StagedFile out;
  platform::StagedFile::Options staging;
  staging.mode = options.mode;
  // A program replaced by its new version must stay a program.
  staging.keepTargetMode = !options.mode;
  if (!out.Create(folder, &why, staging)) {
    closeHeader();
    return Failed(path, why);
  }
  io.SetNextOutput(out.Fd());
  const int code = szd->extract(szd.get(), header, out.Path().c_str());
  // Read before closeHeader frees the header.
  const off_t expected = header->length;
  closeHeader();
  if (code != MSPACK_ERR_OK || io.OutputFailed()) {
    // The decoder's code explains the failure, or the I/O layer's message when only the output
    // failed; for read and write codes, the I/O layer's own message, when present, names the real
    // cause.
    why = code != MSPACK_ERR_OK ? MspackIo::ErrorText(code) : io.LastError();
    if ((code == MSPACK_ERR_READ || code == MSPACK_ERR_WRITE) && !io.LastError().empty()) {
      why = io.LastError();
    }
    return Failed(path, native + ": " + why);
  }
  // The decoder stops quietly at the end of its input, so a cut-off file "expands" to a short
  // one; the header's length is the only witness.
  struct stat st {};
  if (fstat(out.Fd(), &st) != 0)
    return Failed(path, platform::PosixError("stat", out.Path(), errno));
  if (st.st_size != expected) {
    return Failed(path, native + ": expands to " + std::to_string(st.st_size) +
                            " bytes, header says " + std::to_string(expected));
  }
  // The expanded file takes the target name only here, after the size check.
  if (!out.CommitAs(leaf, &why)) return Failed(path, why);

  LzExpandResult result{LzExpandOutcome::kExpanded, target, {}};
  // A source that cannot be deleted still reports kExpanded with the target, and the error text
  // says why.
  if (!options.keepSource && ::unlink(native.c_str()) != 0) {
    result.error = platform::PosixError("delete", native, errno);
  }
  return result;
}

}  // namespace quilvo::packtools
