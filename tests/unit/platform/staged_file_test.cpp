#include "platform/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/run_folder.h"
#include "small_tmpfs.h"
#include "temp_dir.h"

namespace quilvo::platform {
namespace {

using quilvo::testing::SmallTmpfs;
using quilvo::testing::TempDir;

std::optional<struct stat> LinkStat(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The temporary files ("WUPD...") anywhere below folder.
int TemporaryFiles(const std::string& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.path().filename().string().rfind("WUPD", 0) == 0) ++n;
  return n;
}

// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : m_old(umask(mask)) {}
  ~Umask() { umask(m_old); }

 private:
  mode_t m_old;
};

// What sits in the target's place, the options, and what the put-in-place file must be. The
// umask is 027, so "as any new file" is 0640. "outside" stands for a file elsewhere that a
// link may point at: it must come through untouched.
enum class InPlace { kNothing, kRegular, kLinkToOutside, kDanglingLink, kFolder };

struct ContractCase {
  const char* name;
  InPlace inPlace;
  mode_t regularMode;  // for kRegular
  StagedFileOptions options;
  std::optional<std::time_t> mtime;
  bool placed;
  mode_t want;  // the bits of the file put in place
};

const ContractCase kContractCases[] = {
    {"a new file takes 0666 less the umask", InPlace::kNothing, 0, {}, std::nullopt, true, 0640},
    {"a fresh program", InPlace::kNothing, 0, {.mode = 0700}, std::nullopt, true, 0700},
    {"special bits asked for are dropped",
     InPlace::kNothing,
     0,
     {.mode = 04755},
     std::nullopt,
     true,
     0755},
    {"a replaced file's bits pass on only when asked",
     InPlace::kRegular,
     0755,
     {},
     1234567890,
     true,
     0640},
    {"a replaced program stays executable",
     InPlace::kRegular,
     0755,
     {.keepTargetMode = true},
     std::nullopt,
     true,
     0755},
    {"a replaced private file stays private",
     InPlace::kRegular,
     0600,
     {.mode = 0644, .keepTargetMode = true},
     std::nullopt,
     true,
     0600},
    {"set-user-ID, set-group-ID and sticky never pass on",
     InPlace::kRegular,
     07755,
     {.keepTargetMode = true},
     std::nullopt,
     true,
     0755},
    {"a link to a set-user-ID program is replaced",
     InPlace::kLinkToOutside,
     0,
     {.keepTargetMode = true},
     std::nullopt,
     true,
     0640},
    {"a dangling link is replaced", InPlace::kDanglingLink, 0, {}, 1234567890, true, 0640},
    {"a folder in the target's place", InPlace::kFolder, 0, {}, std::nullopt, false, 0},
};

TEST(StagedFile, PutsTheFileInPlaceAsItsContractSays) {
  Umask mask(027);
  // More than the write buffer, in two writes.
  const std::string big(200000, 'x');
  for (const ContractCase& c : kContractCases) {
    // Through a path (from a folder of its own) and through a folder descriptor, by name.
    for (const bool byName : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (byName ? ", by name in a folder descriptor" : ""));
      TempDir dir;
      const std::string outside = dir.Write("elsewhere/prog", "root's program");
      ASSERT_EQ(chmod(outside.c_str(), 04755), 0);
      std::filesystem::create_directories(dir / "app");
      std::filesystem::create_directories(dir / "tmp");
      const std::string target = dir / "app/prog";
      switch (c.inPlace) {
        case InPlace::kNothing:
          break;
        case InPlace::kRegular:
          dir.Write("app/prog", "old contents");
          ASSERT_EQ(chmod(target.c_str(), c.regularMode), 0);
          break;
        case InPlace::kLinkToOutside:
          ASSERT_EQ(symlink(outside.c_str(), target.c_str()), 0);
          break;
        case InPlace::kDanglingLink:
          ASSERT_EQ(symlink((dir / "nowhere/prog").c_str(), target.c_str()), 0);
          break;
        case InPlace::kFolder:
          std::filesystem::create_directories(dir / "app/prog/sub");
          break;
      }
      const auto before = LinkStat(target);

      StagedFile file;
      std::string error;
      bool placed = false;
      if (byName) {
        const int folderFd = open((dir / "app").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        ASSERT_TRUE(file.CreateAt(folderFd, dir / "app", &error, c.options)) << error;
        close(folderFd);
      } else {
        ASSERT_TRUE(file.Create(dir / "tmp", &error, c.options)) << error;
      }
      const auto staged = LinkStat(file.Path());
      ASSERT_TRUE(staged) << file.Path();
      EXPECT_EQ(staged->st_mode & 07777, 0600u) << "only the owner reads it until it is placed";
      ASSERT_TRUE(file.Write(big.data(), big.size(), &error)) << error;
      ASSERT_TRUE(file.Write("end", 3, &error)) << error;
      file.SetModTime(c.mtime);
      placed = byName ? file.CommitAs("prog", &error) : file.Commit(target, &error);

      EXPECT_EQ(placed, c.placed) << error;
      EXPECT_EQ(file.Path(), "");
      EXPECT_EQ(TemporaryFiles(dir.path()), 0);
      EXPECT_EQ(TempDir::Read(outside), "root's program");
      EXPECT_EQ(LinkStat(outside)->st_mode & 07777, 04755u);
      EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
      const auto after = LinkStat(target);
      ASSERT_TRUE(after);
      if (!c.placed) {
        EXPECT_NE(error.find(target), std::string::npos) << error;
        EXPECT_EQ(after->st_ino, before->st_ino);
        EXPECT_TRUE(std::filesystem::exists(dir / "app/prog/sub"));
        continue;
      }
      EXPECT_TRUE(S_ISREG(after->st_mode)) << "a link is replaced, not followed";
      EXPECT_EQ(after->st_mode & 07777, c.want) << std::oct << (after->st_mode & 07777);
      EXPECT_EQ(TempDir::Read(target), big + "end");
      if (c.mtime) {
        EXPECT_EQ(after->st_mtime, *c.mtime);
      }
    }
  }
}

// A name under which something already stands is never opened: neither a file (its contents
// would be overwritten) nor a link (what it points at would be).
TEST(StagedFile, NeverOpensAPlantedName) {
  TempDir dir;
  const std::string outside = dir.Write("elsewhere/secret", "keep");
  dir.Write("tmp/WUPDplant1.tmp", "someone's file");
  ASSERT_EQ(symlink(outside.c_str(), (dir / "tmp/WUPDplant2.tmp").c_str()), 0);
  std::vector<std::string> offered;
  StagedFileOptions options;
  options.names = [&] {
    offered.push_back("WUPDplant" + std::to_string(offered.size() + 1) + ".tmp");
    return offered.back();
  };
  StagedFile file;
  std::string error;
  ASSERT_TRUE(file.Create(dir / "tmp", &error, options)) << error;
  EXPECT_EQ(file.Path(), dir / "tmp/WUPDplant3.tmp");
  ASSERT_TRUE(file.Write("new", 3, &error));
  ASSERT_TRUE(file.Flush(&error));
  EXPECT_EQ(TempDir::Read(dir / "tmp/WUPDplant1.tmp"), "someone's file");
  EXPECT_EQ(TempDir::Read(outside), "keep");

  // When every name is taken, creation fails rather than take one.
  StagedFile none;
  options.names = [] { return std::string("WUPDplant1.tmp"); };
  EXPECT_FALSE(none.Create(dir / "tmp", &error, options));
  EXPECT_NE(error.find(dir / "tmp"), std::string::npos) << error;
  EXPECT_EQ(TempDir::Read(dir / "tmp/WUPDplant1.tmp"), "someone's file");
}

TEST(StagedFile, IsGoneWhenNotPutInPlace) {
  TempDir dir;
  std::string error;
  {
    StagedFile missing;
    EXPECT_FALSE(missing.Create(dir / "no-such-folder", &error));
    EXPECT_NE(error.find("no-such-folder"), std::string::npos) << error;
  }
  std::string path;
  {
    StagedFile file;
    ASSERT_TRUE(file.Create(dir.path(), &error)) << error;
    path = file.Path();
    ASSERT_TRUE(file.Write("abc", 3, &error));
    // The sweep of leftovers knows the name, and leaves a live writer's file alone.
    EXPECT_EQ(RemoveStaleTempFiles(dir.path()), 0) << path;
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  {
    StagedFile file;
    ASSERT_TRUE(file.Create(dir.path(), &error)) << error;
    path = file.Path();
    ASSERT_TRUE(file.Write("abc", 3, &error));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(TemporaryFiles(dir.path()), 0);
}

// Across file systems the file is copied beside the target first; a disk that fills up, on
// either side, leaves the target as it was and no temporary file on either.
TEST(StagedFile, FullDiskLeavesTheTargetAndNoTemporaryFile) {
  struct Case {
    const char* name;
    const char* stagedIn;  // below the test folder; "small" is a 64 KiB tmpfs
    size_t size;
    bool placed;
  } cases[] = {
      {"same file system, full", "small", 200000, false},
      {"across file systems, full", "tmp", 200000, false},
      {"across file systems, fits", "tmp", 20000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SmallTmpfs fs;
    MOUNT_SMALL_TMPFS(fs, dir / "small", "64k");
    const std::string target = dir.Write("small/prog", "old");
    ASSERT_EQ(chmod(target.c_str(), 0750), 0);
    std::filesystem::create_directories(dir / "tmp");
    const std::string bytes(c.size, 'q');

    StagedFile file;
    std::string error;
    ASSERT_TRUE(file.Create(dir / c.stagedIn, &error, {.keepTargetMode = true})) << error;
    file.SetModTime(1234567890);
    const bool written = file.Write(bytes.data(), bytes.size(), &error);
    const bool placed = written && file.Commit(target, &error);
    if (!c.placed) file.Discard();  // a failed Write leaves that to the caller
    EXPECT_EQ(placed, c.placed) << error;
    EXPECT_EQ(TemporaryFiles(dir.path()), 0);
    const auto st = LinkStat(target);
    ASSERT_TRUE(st);
    if (c.placed) {
      EXPECT_EQ(TempDir::Read(target), bytes);
      EXPECT_EQ(st->st_mode & 07777, 0750u);
      EXPECT_EQ(st->st_mtime, 1234567890);
    } else {
      EXPECT_NE(error.find(std::strerror(ENOSPC)), std::string::npos) << error;
      EXPECT_EQ(TempDir::Read(target), "old");
    }
  }
}

// Write sequences around the 64 KiB write buffer: writes smaller than it, exactly its size and
// larger, buffered bytes followed by a write that bypasses the buffer, and Flush between. The
// file put in place holds exactly the bytes written, in order. kFlush stands for a Flush.
constexpr size_t kBuffer = 64 * 1024;
constexpr size_t kFlush = static_cast<size_t>(-1);

struct WriteSequence {
  const char* name;
  std::vector<size_t> steps;
};

std::vector<size_t> Repeated(size_t size, int times) {
  return std::vector<size_t>(static_cast<size_t>(times), size);
}

const std::vector<WriteSequence>& WriteSequences() {
  static const std::vector<WriteSequence> sequences = {
      {"nothing written", {}},
      {"an empty write", {0}},
      {"one byte", {1}},
      {"one byte less than the buffer", {kBuffer - 1}},
      {"exactly the buffer", {kBuffer}},
      {"one byte more than the buffer", {kBuffer + 1}},
      {"several buffers at once", {3 * kBuffer + 5}},
      {"small writes that fill the buffer exactly, then one byte", {kBuffer / 2, kBuffer / 2, 1}},
      {"small writes that overflow the buffer by one byte", {kBuffer / 2, kBuffer / 2 + 1}},
      {"the buffer one byte short of full, then two bytes", {kBuffer - 1, 2}},
      {"the buffer one byte short of full, then one byte, then one", {kBuffer - 1, 1, 1}},
      {"a small write, then one of exactly the buffer's size", {10, kBuffer}},
      {"a small write, then a large one", {10, 3 * kBuffer + 7}},
      {"a large write, then small ones", {2 * kBuffer + 1, 1, 2, 3}},
      {"large writes back to back", {kBuffer + 1, kBuffer, kBuffer - 1, kBuffer + 1}},
      {"a flush first", {kFlush, 5}},
      {"a flush after every write", {100, kFlush, kBuffer, kFlush, 1, kFlush, kBuffer - 1, kFlush}},
      {"flushes twice in a row, between buffered and direct writes",
       {kBuffer - 3, kFlush, kFlush, 2 * kBuffer, 3, kFlush, kBuffer + 9}},
      {"a flush after a full buffer",
       {kBuffer / 4, kBuffer / 4, kBuffer / 4, kBuffer / 4, kFlush, 7}},
      {"many blocks of a network read", Repeated(4096, 40)},
      {"odd-sized blocks that never meet the buffer's edge", Repeated(4093, 50)},
  };
  return sequences;
}

// Bytes that differ from one position to the next over more than the buffer's length, so
// that bytes written twice, dropped or swapped show.
std::string Bytes(size_t from, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const size_t at = from + i;
    s[i] = static_cast<char>((at * 7 + at / 251 + at / 65521) & 0xFF);
  }
  return s;
}

// Writes the sequence into a StagedFile created in stageIn, commits it to target and returns
// what was written; failures are recorded in the test.
std::string WriteSequenceAndCommit(const WriteSequence& seq, const std::string& stageIn,
                                   const std::string& target) {
  StagedFile file;
  std::string error;
  EXPECT_TRUE(file.Create(stageIn, &error)) << error;
  std::string written;
  for (const size_t step : seq.steps) {
    if (step == kFlush) {
      EXPECT_TRUE(file.Flush(&error)) << error;
      // What was flushed is in the file, ahead of whatever is written next.
      struct stat st {};
      EXPECT_EQ(fstat(file.Fd(), &st), 0);
      EXPECT_EQ(static_cast<size_t>(st.st_size), written.size()) << "after a flush";
      continue;
    }
    const std::string bytes = Bytes(written.size(), step);
    EXPECT_TRUE(file.Write(bytes.data(), bytes.size(), &error)) << error;
    written += bytes;
  }
  EXPECT_TRUE(file.Commit(target, &error)) << error;
  return written;
}

// Compares without printing megabytes: the first differing position and the lengths.
void ExpectSameBytes(const std::string& got, const std::string& want) {
  if (got == want) return;
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  ADD_FAILURE() << "the file holds " << got.size() << " bytes, " << want.size()
                << " were written; the first difference is at byte " << at;
}

TEST(StagedFile, HoldsExactlyTheBytesWrittenAroundItsBuffer) {
  for (const WriteSequence& seq : WriteSequences()) {
    SCOPED_TRACE(seq.name);
    TempDir dir;
    const std::string target = dir.Write("app/data.bin", "old contents");
    const std::string written = WriteSequenceAndCommit(seq, dir / "app", target);
    ExpectSameBytes(TempDir::Read(target), written);
    EXPECT_EQ(TemporaryFiles(dir.path()), 0);
  }
}

// The same sequences staged on one file system and put in place on another, where the bytes
// are copied over rather than renamed.
TEST(StagedFile, HoldsExactlyTheBytesWrittenAcrossFileSystems) {
  for (const WriteSequence& seq : WriteSequences()) {
    SCOPED_TRACE(seq.name);
    TempDir dir;
    SmallTmpfs fs;
    MOUNT_SMALL_TMPFS(fs, dir / "other", "16m");
    std::filesystem::create_directories(dir / "tmp");
    const std::string target = dir.Write("other/data.bin", "old contents");
    const std::string written = WriteSequenceAndCommit(seq, dir / "tmp", target);
    ExpectSameBytes(TempDir::Read(target), written);
    EXPECT_EQ(TemporaryFiles(dir.path()), 0);
  }
}

}  // namespace
}  // namespace quilvo::platform
