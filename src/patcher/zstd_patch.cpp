/*
 * Makes and applies zstd patch-from patches held wholly in memory. MakePatch writes a skippable
 * frame naming base and target by size and SHA-256, then the target compressed with the base as
 * its prefix; ReadPatchHeader parses that layout back. ApplyPatch checks the base against that
 * frame, skips leading skippable frames, stream-decodes the rest with the base re-referenced for
 * each frame, and checks the output. PatchFileInPlace runs it on two files and commits the result
 * through a StagedFile.
 */
#include "patcher/zstd_patch.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_d_windowLogMax's bounds, the frame header reader
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "signing/sha256.h"

namespace quilvo::patch {

namespace {

// A skippable frame: magic 0x184D2A5A, then the length of what follows, then our header:
// "QVPATCH1", the base's size and SHA-256, the target's size and SHA-256 (sizes little-endian).
constexpr uint32_t kHeaderMagic = 0x184D2A5AU;
constexpr char kHeaderTag[8] = {'Q', 'V', 'P', 'A', 'T', 'C', 'H', '1'};
// Tag 8 + size 8 + hash 32 + size 8 + hash 32 = 88; with the 4-byte magic and 4-byte length in
// front, the header is 96 bytes.
constexpr size_t kHeaderBody = sizeof kHeaderTag + 8 + 32 + 8 + 32;
constexpr size_t kHeaderBytes = 8 + kHeaderBody;

void PutLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Least significant byte first, as PutLe writes; at + bytes must lie within in.
uint64_t GetLe(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// Two hex digits make one byte, so the 64-digit hash text becomes the 32 stored bytes.
std::string HexToBytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string BytesToHex(std::string_view bytes) {
  static const char* const kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out.push_back(kDigits[(static_cast<unsigned char>(c) >> 4) & 0xF]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
  }
  return out;
}

// The window that holds the base before the target: what both sides must allow.
int WindowLogFor(uint64_t base, uint64_t target) {
  // A 3 MiB base and a 2 MiB target span 5 MiB, which gives 23 (8 MiB); two empty files give
  // ZSTD_WINDOWLOG_MIN.
  const uint64_t span = std::max<uint64_t>(base + target, 1);
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < ZSTD_WINDOWLOG_MAX_64 && (uint64_t{1} << log) < span) ++log;
  return log;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

std::optional<std::string> MakePatch(std::string_view base, std::string_view target, int level,
                                     std::string* error) {
  if (base.size() > kMaxPatchedFileBytes || target.size() > kMaxPatchedFileBytes) {
    Fail(error, "a file larger than 1 GiB cannot be patched");
    return std::nullopt;
  }
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) {
    Fail(error, "out of memory");
    return std::nullopt;
  }
  ZSTD_CCtx* c = cctx.get();
  const int window = WindowLogFor(base.size(), target.size());
  // Each setting runs only while the ones before it succeeded, so rc holds the first error; level
  // 0 becomes 1 and 22 becomes 19.
  size_t rc = ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, std::clamp(level, 1, 19));
  if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window);
  if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1);
  // The checksum is the only end check that a reader without our header frame gets.
  if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1);
  // The prefix is referenced, not copied, and holds for the next frame only: base must outlive
  // ZSTD_compress2.
  if (!ZSTD_isError(rc)) rc = ZSTD_CCtx_refPrefix(c, base.data(), base.size());
  if (ZSTD_isError(rc)) {
    Fail(error, std::string("zstd: ") + ZSTD_getErrorName(rc));
    return std::nullopt;
  }
  std::string out;
  out.reserve(kHeaderBytes + ZSTD_compressBound(target.size()));
  PutLe(out, kHeaderMagic, 4);
  PutLe(out, kHeaderBody, 4);
  out.append(kHeaderTag, sizeof kHeaderTag);
  PutLe(out, base.size(), 8);
  out += HexToBytes(signing::Sha256OfBytes(base));
  PutLe(out, target.size(), 8);
  out += HexToBytes(signing::Sha256OfBytes(target));
  const size_t at = out.size();
  // Sized for zstd's worst case so the frame is written straight into out; rc then gives its real
  // length.
  out.resize(at + ZSTD_compressBound(target.size()));
  rc = ZSTD_compress2(c, out.data() + at, out.size() - at, target.data(), target.size());
  if (ZSTD_isError(rc)) {
    Fail(error, std::string("zstd: ") + ZSTD_getErrorName(rc));
    return std::nullopt;
  }
  out.resize(at + rc);
  return out;
}

std::optional<PatchHeader> ReadPatchHeader(std::string_view patch) {
  // A stock patch, or anything under 96 bytes, yields nothing rather than an error.
  if (patch.size() < kHeaderBytes || GetLe(patch, 0, 4) != kHeaderMagic ||
      GetLe(patch, 4, 4) != kHeaderBody ||
      std::memcmp(patch.data() + 8, kHeaderTag, sizeof kHeaderTag) != 0) {
    return std::nullopt;
  }
  // The base size is at 16 and its hash at 24; the target size is at 56 and its hash at 64.
  size_t at = 8 + sizeof kHeaderTag;
  PatchHeader h;
  h.baseSize = GetLe(patch, at, 8);
  h.baseSha256 = BytesToHex(patch.substr(at + 8, 32));
  at += 40;
  h.targetSize = GetLe(patch, at, 8);
  h.targetSha256 = BytesToHex(patch.substr(at + 8, 32));
  return h;
}

std::optional<std::string> ApplyPatch(std::string_view base, std::string_view patch,
                                      std::string* error) {
  if (base.size() > kMaxPatchedFileBytes || patch.size() > kMaxPatchedFileBytes) {
    Fail(error, "a file larger than 1 GiB cannot be patched");
    return std::nullopt;
  }
  const std::optional<PatchHeader> header = ReadPatchHeader(patch);
  // Without a header the base goes unchecked here; a wrong base then shows only while decoding.
  if (header && (header->baseSize != base.size() ||
                 !signing::Sha256Matches(header->baseSha256, signing::Sha256OfBytes(base)))) {
    Fail(error, "the patch was made for another version of the file");
    return std::nullopt;
  }
  // Skippable frames (ours or anyone's) carry nothing of the file.
  std::string_view frames = patch;
  // The mask takes all sixteen skippable magics, 0x184D2A50 to 0x184D2A5F. Each is passed over by
  // 8 bytes plus its stated length, and a length running past the end stops the loop.
  while (frames.size() >= 8 && (GetLe(frames, 0, 4) & 0xFFFFFFF0U) == 0x184D2A50U) {
    const uint64_t skip = 8 + GetLe(frames, 4, 4);
    if (skip > frames.size()) break;
    frames.remove_prefix(skip);
  }
  // Reads only the next frame header: ERROR when the bytes do not start a frame, UNKNOWN when the
  // frame omits its size.
  const unsigned long long size = ZSTD_getFrameContentSize(frames.data(), frames.size());
  if (size == ZSTD_CONTENTSIZE_ERROR) {
    Fail(error, "not a patch (no zstd frame)");
    return std::nullopt;
  }
  // A stock patch may leave its size out; then the output grows up to the limit.
  const uint64_t expected = header ? header->targetSize : size;
  if (expected != ZSTD_CONTENTSIZE_UNKNOWN && expected > kMaxPatchedFileBytes) {
    Fail(error, "the patched file would be larger than 1 GiB");
    return std::nullopt;
  }
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) {
    Fail(error, "out of memory");
    return std::nullopt;
  }
  ZSTD_DCtx* d = dctx.get();
  // MakePatch may choose a window beyond the decoder's default limit, and that limit would refuse
  // the frame.
  size_t rc = ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, ZSTD_WINDOWLOG_MAX_64);
  if (!ZSTD_isError(rc)) rc = ZSTD_DCtx_refPrefix(d, base.data(), base.size());
  if (ZSTD_isError(rc)) {
    Fail(error, std::string("zstd: ") + ZSTD_getErrorName(rc));
    return std::nullopt;
  }
  std::string out;
  // Without a known size, four times the patch is only a guess; the limit is still enforced per
  // chunk.
  out.reserve(expected == ZSTD_CONTENTSIZE_UNKNOWN ? frames.size() * 4 : expected);
  ZSTD_inBuffer in{frames.data(), frames.size(), 0};
  std::array<char, 1 << 16> chunk{};
  for (;;) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    // Returns 0 once a frame is complete and flushed, otherwise a positive hint.
    const size_t left = ZSTD_decompressStream(d, &o, &in);
    if (ZSTD_isError(left)) {
      Fail(error, std::string("the patch is damaged or was made for another version of the "
                              "file (zstd: ") +
                      ZSTD_getErrorName(left) + ")");
      return std::nullopt;
    }
    out.append(chunk.data(), o.pos);
    // Checked after each chunk, so the output stops at most 64 KiB past the limit.
    if (out.size() > kMaxPatchedFileBytes) {
      Fail(error, "the patched file would be larger than 1 GiB");
      return std::nullopt;
    }
    if (left == 0) {
      if (in.pos == in.size) break;
      // The next frame gets the base again, as the stock tool gives it.
      rc = ZSTD_DCtx_refPrefix(d, base.data(), base.size());
      if (ZSTD_isError(rc)) {
        Fail(error, std::string("zstd: ") + ZSTD_getErrorName(rc));
        return std::nullopt;
      }
    } else if (in.pos == in.size && o.pos < o.size) {
      Fail(error, "the patch is cut short");
      return std::nullopt;
    }
  }
  if (header && (out.size() != header->targetSize ||
                 !signing::Sha256Matches(header->targetSha256, signing::Sha256OfBytes(out)))) {
    Fail(error, "the patched file is not the one the patch names");
    return std::nullopt;
  }
  return out;
}

bool PatchFileInPlace(const std::string& patchPath, const std::string& targetPath,
                      std::string* error) {
  std::string base, patch, why;
  if (!platform::ReadWholeFile(targetPath, base, &why, kMaxPatchedFileBytes))
    return Fail(error, why);
  if (!platform::ReadWholeFile(patchPath, patch, &why, kMaxPatchedFileBytes))
    return Fail(error, why);
  const std::optional<std::string> result = ApplyPatch(base, patch, &why);
  if (!result) return Fail(error, patchPath + ": " + why);
  platform::StagedFile file;
  platform::StagedFile::Options options;
  // The staged file is made in the target's folder and keeps the target's mode. The chain stops at
  // the first failure, so Commit never sees a partly written file.
  options.keepTargetMode = true;
  if (!file.Create(platform::ExtractFileDir(targetPath), &why, options) ||
      !file.Write(result->data(), result->size(), &why) || !file.Commit(targetPath, &why)) {
    return Fail(error, why);
  }
  return true;
}

}  // namespace quilvo::patch
