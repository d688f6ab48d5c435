// A real tmpfs of a given size, playing a small or full disk. Mounting needs root's powers:
// ctest runs the cases that use it in a mount namespace of their own (see quilvo_add_test's
// MOUNT_NAMESPACE), and a case run where mounting is refused is skipped.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace quilvo::testing {

// A tmpfs of the given size at path, unmounted when this goes.
class SmallTmpfs {
 public:
  SmallTmpfs() = default;
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Mount(const std::string& path, const char* size, std::string& why) {
    std::filesystem::create_directories(path);
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
      why = std::strerror(errno);
      return false;
    }
    m_path = path;
    return true;
  }
  ~SmallTmpfs() {
    if (!m_path.empty()) umount2(m_path.c_str(), MNT_DETACH);
  }

 private:
  std::string m_path;
};

}  // namespace quilvo::testing

// Mounts fs at path or skips the test.
#define MOUNT_SMALL_TMPFS(fs, path, size)                                               \
  do {                                                                                  \
    std::string why;                                                                    \
    if (!(fs).Mount(path, size, why))                                                   \
      GTEST_SKIP() << "cannot mount a tmpfs here (" << why << "); mounting needs root " \
                   << "or a mount namespace of one's own";                              \
  } while (0)
