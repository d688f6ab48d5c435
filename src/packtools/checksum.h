// Checksums of local files for the version check: the engine's CRC-32 variant and the byte
// sum, plus the file size in the same 32-bit form the control file uses.
//
// The CRC-32 here is not the standard one: each step's result is added to the running value
// rather than assigned, which is what the checksums published in control files were made with.
// Callers are the version check (comparing "newchecksum") and the tools that write control
// files. Files are read in large blocks; nothing is kept between calls. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quilvo::packtools {

// One byte of the recurrence: the standard reflected table step, before the addition.
uint32_t Crc32Step(uint8_t b, uint32_t crc);

// Runs the additive recurrence over bytes, starting from crc (0xFFFFFFFF for a fresh sum);
// returns the running value, not yet complemented.
uint32_t Crc32AddBytes(uint32_t crc, const void* data, size_t size);

// The complemented recurrence over a whole file, as a signed 32-bit number. 0 for a file that
// cannot be opened or is not a regular file, and for an empty one. A read error ends the sum
// at the bytes read so far.
int32_t FileCRC32(const std::string& path);

// A 32-bit sum that starts at -1 and adds every byte as 0..255, wrapping. -1 for an empty file
// and for a file that cannot be opened or is not a regular file.
int32_t ByteSumChecksum(const std::string& path);

// The low 32 bits of the file's size, as a signed number; -1 when it cannot be opened for
// reading or is not a regular file.
int32_t GetFileSizeOf(const std::string& path);

}  // namespace quilvo::packtools
