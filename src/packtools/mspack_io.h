// The file access that libmspack's decompressors run on, one instance per extraction.
//
// libmspack calls back into an mspack_system for every open, read, write and seek. Its default
// one does 4 KiB system calls and has nowhere to keep per-call state; this one buffers reads
// and writes and belongs to a single extraction, so two extractions in one process never share
// anything. Output files are not opened by name: the caller creates its own file (under a
// temporary name) and hands the descriptor over with SetNextOutput, so libmspack can never
// create or truncate a file the caller did not choose.
//
// Used by cabinet.cpp and lz_expand.cpp only. Not thread-safe: one extraction, one thread.
#pragma once

#include <mspack.h>

#include <string>

namespace quilvo::packtools {

class MspackIo {
 public:
  MspackIo();
  MspackIo(const MspackIo&) = delete;
  MspackIo& operator=(const MspackIo&) = delete;

  // The callback table to pass to mspack_create_*_decompressor. Valid while this lives.
  mspack_system* System() { return &m_sys; }

  // The next open for writing gets this descriptor, whatever name libmspack asks for. The
  // descriptor stays the caller's: closing the libmspack handle flushes but does not close it.
  void SetNextOutput(int fd) {
    m_nextOutputFd = fd;
    m_outputFailed = false;
  }

  // Whether a write to an output failed since the last SetNextOutput. A failed flush at
  // close is invisible to libmspack, so callers check this after an extraction that libmspack
  // calls successful.
  bool OutputFailed() const { return m_outputFailed; }

  // "read /x/y.cab: Input/output error" for the last failing system call; empty when none.
  const std::string& LastError() const { return m_lastError; }

  // libmspack reports failures as numbers; this is the one place they become text.
  static std::string ErrorText(int mspackError);

  // True when libmspack was built with the same off_t as we are.
  static bool SelfTest();

 private:
  struct Sys : mspack_system {
    MspackIo* owner;
  };
  friend struct MspackIoCallbacks;

  Sys m_sys{};
  int m_nextOutputFd = -1;
  bool m_outputFailed = false;
  std::string m_lastError;
};

}  // namespace quilvo::packtools
