// Binary patches between two versions of a file, in zstd's "patch-from" form: the new file
// compressed with the old one as the history before it (a raw-content prefix), long-distance
// matching on, and the frame's content checksum. The stock tool makes and applies the same
// frames (`zstd --patch-from=OLD NEW -o PATCH`, `zstd -d --patch-from=OLD PATCH -o NEW`).
//
// A patch made here starts with a skippable frame (the stock tool passes over it) that names
// the file it applies to and the file it makes, each by size and SHA-256: a wrong base file is
// refused before anything is decoded, and the result is checked whole before it is used. A
// patch without that frame (made by the stock tool) is checked by its frame's checksum only.
//
// Files are held in memory; each of the three is limited to kMaxPatchedFileBytes.
// Thread-safe: every call has its own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilvo::patch {

inline constexpr uint64_t kMaxPatchedFileBytes = uint64_t{1} << 30;

// What the leading frame of one of our patches says.
struct PatchHeader {
  uint64_t baseSize = 0;
  std::string baseSha256;  // 64 lower-case hexadecimal digits
  uint64_t targetSize = 0;
  std::string targetSha256;
};

// The patch that turns base into target; level 1 to 19 (19: the smallest, the slowest).
// Nothing, with the reason in *error, when a file is too large or zstd fails.
std::optional<std::string> MakePatch(std::string_view base, std::string_view target, int level,
                                     std::string* error);

// The leading frame of a patch made by MakePatch; nothing for any other bytes.
std::optional<PatchHeader> ReadPatchHeader(std::string_view patch);

// The bytes patch makes of base. Nothing, with the reason in *error, when the patch is damaged,
// was made for another file, or its result is not the one it names.
std::optional<std::string> ApplyPatch(std::string_view base, std::string_view patch,
                                      std::string* error);

// Applies the patch file at patchPath to the file at targetPath: the result is written beside
// the target under a temporary name, flushed, checked and renamed over it, keeping its mode.
// False, with the reason in *error, when anything fails; the target is untouched then.
bool PatchFileInPlace(const std::string& patchPath, const std::string& targetPath,
                      std::string* error);

}  // namespace quilvo::patch
