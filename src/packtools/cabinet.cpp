#include "packtools/cabinet.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "packtools/mspack_io.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "platform/staged_file.h"
#include "platform/text_codec.h"

namespace quilvo::packtools {

namespace {

// libmspack refills its input bit buffer from the cabinet in pieces of this size.
constexpr int kDecoderInputBuffer = 64 * 1024;

struct CabdDeleter {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using CabdPtr = std::unique_ptr<mscab_decompressor, CabdDeleter>;

struct Entry {
  mscabd_file* file = nullptr;
  std::string name;    // as stored, in UTF-8, for messages
  std::string folder;  // relative folder with "/" separators, "" for none
  std::string leaf;    // file name
};

// Splits an entry name into its relative folder and file name. Nothing is returned for a name
// that could land outside the destination: a ".." part, a leading separator (absolute or UNC
// path), a drive name ("C:x", "C:\x"), or no file name at all.
std::optional<Entry> SplitEntryName(const std::string& name) {
  if (name.empty() || platform::IsPathDelim(name.front())) return std::nullopt;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  std::string part;
  auto take = [&]() -> bool {
    if (part == "..") return false;
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
    return true;
  };
  for (char c : name) {
    if (platform::IsPathDelim(c)) {
      if (!take()) return std::nullopt;
    } else {
      part += c;
    }
  }
  const bool endsWithDelim = part.empty();
  if (!take() || endsWithDelim || parts.empty()) return std::nullopt;
  Entry e;
  e.name = name;
  e.leaf = parts.back();
  parts.pop_back();
  for (const std::string& p : parts) e.folder += p + "/";
  return e;
}

// The entry's stored DOS date and time as local time; nothing when none is stored (both 0)
// or the fields are not a real date, so the extraction time applies.
std::optional<std::time_t> EntryTime(const mscabd_file& f) {
  if (f.date_y == 1980 && f.date_m == 0 && f.date_d == 0 && f.time_h == 0 && f.time_m == 0 &&
      f.time_s == 0) {
    return std::nullopt;
  }
  platform::TDateTime date = 0, time = 0;
  if (!platform::TryEncodeDate(f.date_y, f.date_m, f.date_d, date) ||
      !platform::TryEncodeTime(f.time_h, f.time_m, f.time_s, 0, time)) {
    return std::nullopt;
  }
  return platform::ToUnixTimeLocal(date + time);
}

void Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

int ExtractCabinet(const std::string& cabinetPath, const std::string& destFolder,
                   std::string* error) {
  const std::string cab = platform::NativePath(cabinetPath);
  {
    const int fd = ::open(cab.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      Fail(error, platform::PosixError("open", cab, errno));
      return kCabinetFailed;
    }
    ::close(fd);
  }
  if (!MspackIo::SelfTest()) {
    Fail(error, "cabinet library built with a different file offset size");
    return kCabinetFailed;
  }

  MspackIo io;
  CabdPtr cabd(mspack_create_cab_decompressor(io.System()));
  if (!cabd) {
    Fail(error, "cabinet " + cab + ": cannot create the decoder");
    return kCabinetFailed;
  }
  cabd->set_param(cabd.get(), MSCABD_PARAM_DECOMPBUF, kDecoderInputBuffer);
  // Refuse damaged data rather than guessing at it.
  cabd->set_param(cabd.get(), MSCABD_PARAM_FIXMSZIP, 0);
  cabd->set_param(cabd.get(), MSCABD_PARAM_SALVAGE, 0);

  mscabd_cabinet* cabinet = cabd->open(cabd.get(), cab.c_str());
  if (!cabinet) {
    const int code = cabd->last_error(cabd.get());
    std::string why = MspackIo::ErrorText(code);
    if (code == MSPACK_ERR_READ && !io.LastError().empty()) why = io.LastError();
    Fail(error, "cabinet " + cab + ": " + why);
    return kCabinetFailed;
  }
  auto closeCabinet = [&] { cabd->close(cabd.get(), cabinet); };

  // Every name is checked before the first byte is written.
  std::vector<Entry> entries;
  for (mscabd_file* f = cabinet->files; f; f = f->next) {
    std::string name = f->filename ? f->filename : "";
    if (!(f->attribs & MSCAB_ATTRIB_UTF_NAME)) name = platform::Windows1252ToUtf8(name);
    std::optional<Entry> e = SplitEntryName(name);
    if (!e) {
      closeCabinet();
      Fail(error, "cabinet " + cab + ": entry \"" + name + "\" would be written outside " +
                      (destFolder.empty() ? "the working directory" : destFolder));
      return kCabinetFailed;
    }
    e->file = f;
    entries.push_back(std::move(*e));
  }

  std::string base = platform::NativePath(destFolder);
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string shownDest = destFolder.empty() ? "the working directory" : destFolder;

  // A link already sitting below the destination ("reports/link -> /elsewhere") would take an
  // innocent name outside it. Such an entry is refused like a name that leaves the
  // destination, before anything is written; the destination itself is the caller's and may
  // be a link.
  uint64_t need = 0;
  std::set<std::string> swept;
  for (const Entry& e : entries) {
    need += e.file->length;
    std::string why;
    const int fd = platform::OpenFolderBeneath(base, e.folder, false, &why);
    if (fd >= 0) {
      ::close(fd);
      // An extraction killed earlier left its temporary files here; whatever a live writer
      // holds stays.
      if (swept.insert(e.folder).second) platform::RemoveStaleTempFiles(base + e.folder);
    } else if (errno == ELOOP) {
      closeCabinet();
      Fail(error, "cabinet " + cab + ": entry \"" + e.name + "\" would be written outside " +
                      shownDest + ": " + why);
      return kCabinetFailed;
    }
  }
  // A small cabinet can hold gigabytes; one that cannot fit is refused before it fills the disk.
  {
    std::string why;
    if (!platform::CheckFreeSpace(base, need, &why)) {
      closeCabinet();
      Fail(error, "cabinet " + cab + ": " + why);
      return kCabinetFailed;
    }
  }
  {
    std::string why;
    if (!base.empty() && !platform::ForceDirectories(base, &why)) {
      closeCabinet();
      Fail(error, "cabinet " + cab + ": " + why);
      return kCabinetFailed;
    }
  }

  for (const Entry& e : entries) {
    // The folder is entered part by part without following links, so a link planted after
    // the check above is refused too.
    std::string why;
    const int folderFd = platform::OpenFolderBeneath(base, e.folder, true, &why);
    if (folderFd < 0) {
      closeCabinet();
      Fail(error, "cabinet " + cab + ": entry \"" + e.name + "\": " + why);
      return kCabinetFailed;
    }
    platform::StagedFile out;
    // An entry that replaces a program keeps its bits, so the program still starts.
    const bool created = out.CreateAt(folderFd, base + e.folder, &why, {.keepTargetMode = true});
    ::close(folderFd);
    if (!created) {
      closeCabinet();
      Fail(error, "cabinet " + cab + ": " + why);
      return kCabinetFailed;
    }
    io.SetNextOutput(out.Fd());
    const int code = cabd->extract(cabd.get(), e.file, out.Path().c_str());
    if (code != MSPACK_ERR_OK || io.OutputFailed()) {
      why = code != MSPACK_ERR_OK ? MspackIo::ErrorText(code) : io.LastError();
      if ((code == MSPACK_ERR_READ || code == MSPACK_ERR_WRITE) && !io.LastError().empty()) {
        why = io.LastError();
      }
      closeCabinet();
      Fail(error, "cabinet " + cab + ": entry \"" + e.name + "\": " + why);
      return kCabinetFailed;
    }
    out.SetModTime(EntryTime(*e.file));
    if (!out.CommitAs(e.leaf, &why)) {
      closeCabinet();
      Fail(error, "cabinet " + cab + ": " + why);
      return kCabinetFailed;
    }
  }
  closeCabinet();
  return kCabinetExtracted;
}

}  // namespace quilvo::packtools
