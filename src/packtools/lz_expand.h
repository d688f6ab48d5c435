// Expansion of files compressed in the SZDD ("LZ") format of the old COMPRESS tools.
//
// Callers: the engine's file installation and URL retrieval expand downloads marked as
// compressed; the restart hand-off expands its helper program. Each call has its own decoder
// and I/O state; calls on different files may run at once on different threads.
#pragma once

#include <optional>
#include <string>

namespace quilvo::packtools {

enum class LzExpandOutcome {
  kExpanded,       // the expanded file is in place under LzExpandResult::path
  kNotCompressed,  // no SZDD header: the file was left as it is
  kFailed,         // nothing was expanded; the compressed file is still there
};

struct LzExpandResult {
  LzExpandOutcome outcome = LzExpandOutcome::kFailed;
  // The expanded file's path when kExpanded, the given path otherwise: the value callers of
  // ExpandLZFile use as "the file to go on with".
  std::string path;
  // Why it failed ("open /d/x.dl_: No such file or directory", "/d/x.dl_: truncated: 812 of
  // 4096 bytes"), or a note on an expansion that succeeded but could not delete the source.
  std::string error;
};

struct LzExpandOptions {
  // Leave the compressed file in place after a successful expansion.
  bool keepSource = false;
  // Write the expanded file here instead of under the name derived from the header.
  std::string outputPath;
  // The expanded file's permission bits. Nothing: those of the regular file it replaces (an
  // executable stays executable), or 0666 less the umask for a new file.
  std::optional<unsigned> mode = std::nullopt;
};

// Expands the SZDD file at path into the file named by LzExpandedName, next to it, and deletes
// the compressed file (unless options.keepSource).
// - A file without an SZDD header (including one shorter than a header) is left untouched:
//   kNotCompressed, and path is returned.
// - The expanded data is written under a temporary name and renamed into place only when it
//   is complete: its length must match the header, so a truncated file is caught even where
//   the decoder would call it finished. Any failure removes the partial output and keeps the
//   compressed file, so the only copy of the data is never lost.
// - An expanded length (from the header) larger than the free space of the output's file
//   system fails before anything is written ("not enough free space in ...").
// - A compressed file whose name gives no other name (no "_" at the end of an extension),
//   or whose header would give an unusable name ("..", a separator), is not expanded: kFailed.
[[nodiscard]] LzExpandResult ExpandLZFile(const std::string& path,
                                          const LzExpandOptions& options = {});

// The name a compressed file expands to, given the character its header stores. When the file
// name (the part after the last separator) contains a point and ends in "_", that "_" becomes
// storedChar, taking the case of the last letter before it when storedChar is a letter
// ("x.dl_" + 'l' -> "x.dll", "X.DL_" + 'l' -> "X.DLL"); a stored 0 removes the "_". Any other
// name stays as it is. Pure.
std::string LzExpandedName(const std::string& path, char storedChar);

}  // namespace quilvo::packtools
