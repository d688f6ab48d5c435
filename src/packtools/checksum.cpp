#include "packtools/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/paths.h"

namespace quilvo::packtools {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();
static_assert(kTable[1] == 0x77073096u);

// Large enough that the system call cost vanishes next to the per-byte work, small enough to
// stay in the cache next to the table.
constexpr size_t kBlockSize = 256 * 1024;

// An open regular file, closed on scope exit. A FIFO or device named as a local file must not
// block the version check, so those are refused before the first read.
class InputFile {
 public:
  explicit InputFile(const std::string& path) {
    const std::string native = platform::NativePath(path);
    m_fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) return;
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(m_fd);
      m_fd = -1;
      return;
    }
    m_size = st.st_size;
  }
  ~InputFile() {
    if (m_fd >= 0) close(m_fd);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool ok() const { return m_fd >= 0; }
  off_t size() const { return m_size; }
  void AdviseSequential() const { (void)posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

  // Calls fn(data, n) for each block until the end of the file or a read error.
  template <typename Fn>
  void ForEachBlock(Fn&& fn) const {
    std::unique_ptr<uint8_t[]> buf(new uint8_t[kBlockSize]);
    while (true) {
      const ssize_t n = read(m_fd, buf.get(), kBlockSize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      fn(buf.get(), static_cast<size_t>(n));
    }
  }

 private:
  int m_fd = -1;
  off_t m_size = 0;
};

// The sum of the bytes, as 0..255 each. Any block size gives the same total modulo 2^32.
uint64_t SumBytes(const uint8_t* p, size_t n) {
  uint64_t total = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // psadbw adds 16 bytes at a time into two 64-bit lanes.
  __m128i acc = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; i + 64 <= n; i += 64) {
    const auto* q = reinterpret_cast<const __m128i*>(p + i);
    const __m128i a = _mm_add_epi64(_mm_sad_epu8(_mm_loadu_si128(q), zero),
                                    _mm_sad_epu8(_mm_loadu_si128(q + 1), zero));
    const __m128i b = _mm_add_epi64(_mm_sad_epu8(_mm_loadu_si128(q + 2), zero),
                                    _mm_sad_epu8(_mm_loadu_si128(q + 3), zero));
    acc = _mm_add_epi64(acc, _mm_add_epi64(a, b));
  }
  uint64_t lanes[2];
  std::memcpy(lanes, &acc, sizeof lanes);
  total = lanes[0] + lanes[1];
#endif
  for (; i < n; ++i) total += p[i];
  return total;
}

}  // namespace

uint32_t Crc32Step(uint8_t b, uint32_t crc) { return kTable[(b ^ crc) & 0xFF] ^ (crc >> 8); }

uint32_t Crc32AddBytes(uint32_t crc, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  const auto* end = p + size;
  for (; p != end; ++p) crc += kTable[(*p ^ crc) & 0xFF] ^ (crc >> 8);
  return crc;
}

int32_t FileCRC32(const std::string& path) {
  uint32_t crc = 0xFFFFFFFFu;
  InputFile f(path);
  if (f.ok()) {
    f.AdviseSequential();
    f.ForEachBlock([&](const uint8_t* p, size_t n) { crc = Crc32AddBytes(crc, p, n); });
  }
  return static_cast<int32_t>(~crc);
}

int32_t ByteSumChecksum(const std::string& path) {
  uint32_t sum = 0xFFFFFFFFu;
  InputFile f(path);
  if (!f.ok()) return -1;
  f.AdviseSequential();
  f.ForEachBlock([&](const uint8_t* p, size_t n) { sum += static_cast<uint32_t>(SumBytes(p, n)); });
  return static_cast<int32_t>(sum);
}

int32_t GetFileSizeOf(const std::string& path) {
  InputFile f(path);
  if (!f.ok()) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(f.size())));
}

}  // namespace quilvo::packtools
