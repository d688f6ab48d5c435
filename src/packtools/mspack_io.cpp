/*
 * Supplies libmspack with the mspack_system callbacks for one MspackIo. The constructor fills the
 * callback table, and each callback finds its MspackIo again through Sys::owner. Open hands out an
 * IoFile: a read open opens the path and owns its descriptor, while a write open takes the
 * descriptor queued by SetNextOutput and never closes it. Reads are served from a 256 KiB buffer
 * that pread refills at the logical position. Writes collect in that buffer and reach the
 * descriptor when it fills, on a seek or on Close. Failures store a text in m_lastError, and
 * failures on an output also set m_outputFailed.
 */
#include "packtools/mspack_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/files.h"

namespace quilvo::packtools {

namespace {

// Large enough that a 64 MiB file costs a few hundred system calls instead of tens of
// thousands; small enough to keep per-extraction memory trivial.
constexpr size_t kBufferSize = 256 * 1024;

// The handle libmspack passes back to every callback; because it derives from mspack_file, a
// static_cast turns the pointer back into an IoFile.
struct IoFile : mspack_file {
  MspackIo* io = nullptr;
  std::string path;
  int fd = -1;
  // True only for read opens: an output descriptor stays the caller's, so Close flushes it but
  // does not close it.
  bool ownsFd = false;
  bool writing = false;
  std::vector<char> buf;
  // Reading: buf holds the file bytes [bufStart, bufStart + bufLen); pos is the logical offset.
  // Writing: buf holds bufLen bytes not yet written, which belong at pos - bufLen.
  off_t bufStart = 0;
  size_t bufLen = 0;
  // The offset libmspack sees through Tell. For reads it is independent of the descriptor's own
  // offset, because every read uses pread.
  off_t pos = 0;
};

}  // namespace

// Static callbacks with access to MspackIo's private state.
struct MspackIoCallbacks {
  // Works because m_sys is a Sys, and libmspack hands that same pointer back to each callback.
  static MspackIo* Owner(mspack_system* self) { return static_cast<MspackIo::Sys*>(self)->owner; }

  // Output failures also set the flag, because a flush that fails inside Close has no return value
  // through which libmspack could see it.
  static void Fail(IoFile* f, const char* context, int err) {
    f->io->m_lastError = platform::PosixError(context, f->path, err);
    if (f->writing) f->io->m_outputFailed = true;
  }

  static mspack_file* Open(mspack_system* self, const char* filename, int mode) {
    MspackIo* io = Owner(self);
    // On allocation failure this returns nullptr, which libmspack treats as a failed open, so no
    // exception crosses the C callbacks.
    auto* f = new (std::nothrow) IoFile;
    if (!f) return nullptr;
    f->io = io;
    f->path = filename ? filename : "";
    if (mode == MSPACK_SYS_OPEN_READ) {
      f->fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (f->fd < 0) {
        io->m_lastError = platform::PosixError("open", f->path, errno);
        delete f;
        return nullptr;
      }
      f->ownsFd = true;
    } else if (mode == MSPACK_SYS_OPEN_WRITE && io->m_nextOutputFd >= 0) {
      // The queued descriptor is used up: a second write open falls into the EPERM branch until
      // SetNextOutput queues another.
      f->fd = io->m_nextOutputFd;
      io->m_nextOutputFd = -1;
      f->writing = true;
    } else {
      // Nothing we extract opens a file for update or append, or a second output by name.
      io->m_lastError = platform::PosixError("open", f->path, EPERM);
      delete f;
      return nullptr;
    }
    try {
      f->buf.resize(kBufferSize);
    } catch (const std::bad_alloc&) {
      // Close releases the handle and the read descriptor it owns; there are no pending bytes to
      // flush yet.
      Close(f);
      return nullptr;
    }
    return f;
  }

  static bool Flush(IoFile* f) {
    // bufLen is reset even when the write fails, so a later flush never writes the failed bytes
    // again.
    if (!f->writing || f->bufLen == 0) return true;
    const bool ok = platform::WriteAll(f->fd, f->buf.data(), f->bufLen);
    if (!ok) Fail(f, "write", errno);
    f->bufLen = 0;
    return ok;
  }

  static void Close(mspack_file* file) {
    auto* f = static_cast<IoFile*>(file);
    if (!f) return;
    Flush(f);
    if (f->ownsFd) ::close(f->fd);
    delete f;
  }

  static int Read(mspack_file* file, void* buffer, int bytes) {
    auto* f = static_cast<IoFile*>(file);
    if (f->writing || bytes < 0) return -1;
    char* out = static_cast<char*>(buffer);
    size_t want = static_cast<size_t>(bytes);
    size_t done = 0;
    // libmspack takes a short read for the end of the file, so fill the request completely.
    while (done < want) {
      const off_t bufEnd = f->bufStart + static_cast<off_t>(f->bufLen);
      // Serves from the buffered window. Example: bufStart 0, bufLen 262144, pos 1000 and a
      // 100-byte request give off 1000 and n 100.
      if (f->pos >= f->bufStart && f->pos < bufEnd) {
        const size_t off = static_cast<size_t>(f->pos - f->bufStart);
        const size_t n = std::min(want - done, f->bufLen - off);
        std::memcpy(out + done, f->buf.data() + off, n);
        done += n;
        f->pos += static_cast<off_t>(n);
        continue;
      }
      // Large requests bypass the buffer; small ones refill it at the current position.
      const bool direct = want - done >= f->buf.size();
      // A request for 300 KiB with the buffer missed is read straight into the caller's memory. A
      // 10-byte request instead refills the buffer from pos, and the next pass copies from it.
      char* dst = direct ? out + done : f->buf.data();
      const size_t cap = direct ? want - done : f->buf.size();
      ssize_t r;
      do {
        r = ::pread(f->fd, dst, cap, f->pos);
      } while (r < 0 && errno == EINTR);
      if (r < 0) {
        Fail(f, "read", errno);
        return -1;
      }
      // At end of file the loop stops and the count read so far is returned. It can be short or 0.
      if (r == 0) break;
      if (direct) {
        done += static_cast<size_t>(r);
        f->pos += r;
      } else {
        // The new window starts at pos, so the next pass of the loop finds its data there.
        f->bufStart = f->pos;
        f->bufLen = static_cast<size_t>(r);
      }
    }
    return static_cast<int>(done);
  }

  static int Write(mspack_file* file, void* buffer, int bytes) {
    auto* f = static_cast<IoFile*>(file);
    if (!f->writing || bytes < 0) return -1;
    const char* in = static_cast<const char*>(buffer);
    const size_t n = static_cast<size_t>(bytes);
    // If the new bytes do not fit behind the pending ones, the pending bytes go out first to keep
    // the order. Example: bufLen 200000 plus n 100000 flushes 200000, then copies 100000 into the
    // emptied buffer.
    if (f->bufLen + n > f->buf.size()) {
      if (!Flush(f)) return -1;
    }
    if (n >= f->buf.size()) {
      if (!platform::WriteAll(f->fd, in, n)) {
        Fail(f, "write", errno);
        return -1;
      }
    } else {
      std::memcpy(f->buf.data() + f->bufLen, in, n);
      f->bufLen += n;
    }
    // pos counts buffered bytes as well, which is why the buffer belongs at pos - bufLen.
    f->pos += static_cast<off_t>(n);
    return bytes;
  }

  static int Seek(mspack_file* file, off_t offset, int mode) {
    auto* f = static_cast<IoFile*>(file);
    off_t base = 0;
    switch (mode) {
      case MSPACK_SYS_SEEK_START:
        base = 0;
        break;
      case MSPACK_SYS_SEEK_CUR:
        base = f->pos;
        break;
      case MSPACK_SYS_SEEK_END: {
        // Flushing first makes fstat's size include output still in the buffer.
        if (!Flush(f)) return -1;
        struct stat st {};
        if (fstat(f->fd, &st) != 0) {
          Fail(f, "stat", errno);
          return -1;
        }
        base = st.st_size;
        break;
      }
      default:
        return -1;
    }
    const off_t target = base + offset;
    if (target < 0) return -1;
    // A read seek only moves pos, and the window check in Read decides whether the buffer still
    // applies. A write seek has to flush at the old place before the descriptor moves.
    if (f->writing && target != f->pos) {
      // Outputs are written front to back; a jump means writing at a new place.
      if (!Flush(f) || ::lseek(f->fd, target, SEEK_SET) < 0) {
        Fail(f, "seek", errno);
        return -1;
      }
    }
    f->pos = target;
    return 0;
  }

  static off_t Tell(mspack_file* file) { return static_cast<IoFile*>(file)->pos; }

  static void Message(mspack_file*, const char*, ...) {}

  // Copy takes the source first, so its arguments are swapped for memcpy.
  static void* Alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
  static void Free(void* ptr) { std::free(ptr); }
  static void Copy(void* src, void* dest, size_t bytes) { std::memcpy(dest, src, bytes); }
};

// The table points back at this object, and copying is deleted, so System() stays valid for the
// object's whole life.
MspackIo::MspackIo() {
  m_sys.open = &MspackIoCallbacks::Open;
  m_sys.close = &MspackIoCallbacks::Close;
  m_sys.read = &MspackIoCallbacks::Read;
  m_sys.write = &MspackIoCallbacks::Write;
  m_sys.seek = &MspackIoCallbacks::Seek;
  m_sys.tell = &MspackIoCallbacks::Tell;
  m_sys.message = &MspackIoCallbacks::Message;
  m_sys.alloc = &MspackIoCallbacks::Alloc;
  m_sys.free = &MspackIoCallbacks::Free;
  m_sys.copy = &MspackIoCallbacks::Copy;
  m_sys.null_ptr = nullptr;
  m_sys.owner = this;
}

bool MspackIo::SelfTest() {
  int result = 0;
  MSPACK_SYS_SELFTEST(result);
  return result == MSPACK_ERR_OK;
}

// Codes not listed here come out as "error N".
std::string MspackIo::ErrorText(int mspackError) {
  switch (mspackError) {
    case MSPACK_ERR_OK:
      return "no error";
    case MSPACK_ERR_ARGS:
      return "bad arguments";
    case MSPACK_ERR_OPEN:
      return "cannot open the file";
    case MSPACK_ERR_READ:
      return "read error or unexpected end of data";
    case MSPACK_ERR_WRITE:
      return "write error";
    case MSPACK_ERR_SEEK:
      return "seek error";
    case MSPACK_ERR_NOMEMORY:
      return "out of memory";
    case MSPACK_ERR_SIGNATURE:
      return "not a file of this format";
    case MSPACK_ERR_DATAFORMAT:
      return "bad data in the headers";
    case MSPACK_ERR_CHECKSUM:
      return "checksum mismatch";
    case MSPACK_ERR_CRUNCH:
      return "compression error";
    case MSPACK_ERR_DECRUNCH:
      return "corrupt compressed data";
    default:
      return "error " + std::to_string(mspackError);
  }
}

}  // namespace quilvo::packtools
