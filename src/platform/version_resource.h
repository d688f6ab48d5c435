// The file version a program carries in a VS_VERSIONINFO block.
//
// Windows programs keep the block as a resource (type 16) in the .rsrc section of their PE
// image; our Linux programs carry the same block in an ELF section named ".quilvo_version",
// added after linking (see tools/stamp_version). The readers take the image through ByteSource,
// so a file is never read whole and a test or fuzzer can hand in bytes from memory.
//
// The readers trust nothing in the image: every offset and length is checked against the
// image's size before it is used, the resource tree is walked a fixed three levels deep, and
// every table is bounded, so malformed input yields "no version" and never a crash or a long
// loop. The writer, BuildVersionInfoBlock, makes the block that the build stamps into programs.
//
// Callers: the engine's version check (GetFileVersion), the stamping tool and the fuzzers.
// All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quilvo::platform {

// The fixed part of a version block: each version as a most and a least significant half
// (major << 16 | minor, release << 16 | build).
struct FixedFileVersion {
  uint32_t fileMS = 0;
  uint32_t fileLS = 0;
  uint32_t productMS = 0;
  uint32_t productLS = 0;
  bool operator==(const FixedFileVersion&) const = default;
};

// Random access to an image's bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes at offset; false when they are not all there or the read fails.
  [[nodiscard]] virtual bool ReadAt(uint64_t offset, void* out, size_t n) const = 0;
};

class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : m_bytes(bytes) {}
  uint64_t Size() const override { return m_bytes.size(); }
  [[nodiscard]] bool ReadAt(uint64_t offset, void* out, size_t n) const override;

 private:
  std::string_view m_bytes;
};

// The fixed part of a VS_VERSIONINFO block, when the block is whole, is keyed
// "VS_VERSION_INFO" and its fixed part carries the signature 0xFEEF04BD.
std::optional<FixedFileVersion> ParseVersionInfoBlock(std::string_view block);

// The version of a PE image (from its resources) or an ELF image (from ".quilvo_version").
std::optional<FixedFileVersion> ReadImageVersion(const ByteSource& image);

// The same for a file on disk. A file that cannot be opened, is not a regular file or has no
// valid block yields nothing; *error then says why when the file itself was the problem.
std::optional<FixedFileVersion> ReadFileVersionResource(const std::string& path,
                                                        std::string* error = nullptr);

// What the build stamps into a program.
struct VersionStamp {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  std::string productName;      // UTF-8
  std::string fileDescription;  // UTF-8
};

// A complete VS_VERSIONINFO block: the fixed part (file and product version both set from the
// stamp), a US-English string table with FileVersion, ProductVersion, ProductName and
// FileDescription, and the matching translation entry. Little-endian, as on Windows.
std::string BuildVersionInfoBlock(const VersionStamp& stamp);

// The section name our ELF programs carry the block in.
inline constexpr char kElfVersionSection[] = ".quilvo_version";

}  // namespace quilvo::platform
