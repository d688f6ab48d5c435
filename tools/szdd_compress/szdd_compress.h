// An SZDD ("LZ") compressor: the format the old COMPRESS tools wrote and our LZ expander reads.
//
// The decoder library we use cannot compress, and the distribution's compressor leaves the
// header's name character empty, so this one exists for the build (the restart helper's
// image) and for test fixtures. LZSS over a 4096-byte window with hash chains, so compression
// time grows linearly with the input. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quilvo {

// The biggest input the 32-bit length field of the header can describe.
inline constexpr uint64_t kSzddMaxInput = 0xFFFFFFFFull;

// The complete SZDD image of data: the 14-byte header (signature, mode 'A', storedChar, the
// length) and the compressed stream. storedChar is the character the compressed file's name
// lost to its final "_", or 0. data must not exceed kSzddMaxInput bytes.
std::string SzddCompress(std::string_view data, char storedChar);

// Compresses the file at inputPath into outputPath (replaced when it exists). False with the
// reason in *error when a file cannot be read or written or the input is too big.
[[nodiscard]] bool SzddCompressFile(const std::string& inputPath, const std::string& outputPath,
                                    char storedChar, std::string* error = nullptr);

}  // namespace quilvo
