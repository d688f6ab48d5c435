/*
 * Tests of ExtractCabinet on cabinets built in memory by BuildStoredCabinet or packed by the gcab
 * tool; the gcab tests first run QUILVO_REQUIRE_TOOL("gcab"). Each test writes into TempDir
 * folders and compares file contents, ListTree listings and modification times with what went in.
 * Cabinets that fail must report kCabinetFailed with an error text and leave the destination's
 * listing unchanged, or at least leave no partial or temporary file. Utc gives the expected times,
 * and MTime reads the actual ones.
 */
#include "packtools/cabinet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "fixtures.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace quilvo::packtools {
namespace {

using testing::BuildStoredCabinet;
using testing::CabEntry;
using testing::DosDate;
using testing::DosTime;
using testing::Entry;
using testing::ListTree;
using testing::Quote;
using testing::RunShell;
using testing::TempDir;

// On a failed stat the expectation fails and the zeroed st makes the result 0, which no expected
// time equals.
std::time_t MTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// Seconds since the epoch of a UTC wall-clock time (tests run with TZ=UTC).
std::time_t Utc(int y, int mo, int d, int h, int mi, int s) {
  // timegm reads the fields as UTC whatever TZ holds. For example, Utc(1980, 1, 1, 0, 0, 0) is
  // 315532800.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

// A ten-byte entry that claims to be almost 2 GiB long.
std::string AbsurdSize() {
  CabEntry e = Entry("big.bin", "ten bytes!");
  // 0x7FFFFFF0 is 2,147,483,632 bytes claimed against ten stored, so the extractor must fail on
  // short data and never trust the declared length.
  e.declaredLength = 0x7FFFFFF0u;
  return BuildStoredCabinet({e});
}

// Source files for gcab: a nested entry, a top-level one and one spanning several blocks,
// each with its own modification time.
struct GcabSource {
  std::string dir;
  std::string nested = "nested text\n";
  std::string top = "top level\n";
  std::string big;

  // big is 240000 bytes, 150000 of text and then 90000 of noise, so MSZIP meets both parts that
  // compress and parts that barely do.
  explicit GcabSource(const TempDir& tmp) : dir(tmp / "src") {
    big = testing::TextBytes(150000) + testing::NoiseBytes(90000, 7);
    tmp.Write("src/a/b/c.txt", nested);
    tmp.Write("src/top.txt", top);
    tmp.Write("src/big.bin", big);
    // Every time has an even second because DOS times keep seconds in two-second steps. An odd
    // second could not come back exactly.
    EXPECT_EQ(RunShell("cd " + Quote(dir) +
                       " && touch -d '2021-03-04 05:06:08' a/b/c.txt"
                       " && touch -d '1999-12-31 23:59:58' top.txt"
                       " && touch -d '2010-07-01 12:00:00' big.bin"),
              0);
  }
  // Packs the three files (in this order) with gcab; extraFlags "-z" for MSZIP.
  std::string Pack(const std::string& cab, const std::string& extraFlags) const {
    // Running from inside dir makes the entry names relative, with a/b/c.txt nested. top.txt is
    // packed before big.bin, which the damaged-cabinet test relies on.
    EXPECT_EQ(RunShell("cd " + Quote(dir) + " && gcab -c " + extraFlags + " " + Quote(cab) +
                       " top.txt a/b/c.txt big.bin"),
              0);
    return cab;
  }
};

TEST(ExtractCabinet, ExtractsGcabCabinetsWithFoldersAndTimes) {
  QUILVO_REQUIRE_TOOL("gcab");
  // The same three files are checked both stored and MSZIP-compressed.
  struct Case {
    const char* name;
    const char* flags;
  } cases[] = {{"stored", ""}, {"mszip", "-z"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    GcabSource src(tmp);
    const std::string cab = src.Pack(tmp / "x.cab", c.flags);
    // An older file of an entry's name is replaced; the destination's folders are made.
    tmp.Write("out/dest/top.txt", "older contents");
    std::string error;
    ASSERT_EQ(ExtractCabinet(cab, tmp / "out/dest/", &error), kCabinetExtracted) << error;

    EXPECT_EQ(ListTree(tmp / "out/dest"),
              (std::set<std::string>{"a/", "a/b/", "a/b/c.txt", "top.txt", "big.bin"}));
    EXPECT_EQ(TempDir::Read(tmp / "out/dest/a/b/c.txt"), src.nested);
    EXPECT_EQ(TempDir::Read(tmp / "out/dest/top.txt"), src.top);
    // EXPECT_TRUE on == keeps a failure from printing both 240000-byte strings.
    EXPECT_TRUE(TempDir::Read(tmp / "out/dest/big.bin") == src.big);
    EXPECT_EQ(MTime(tmp / "out/dest/a/b/c.txt"), Utc(2021, 3, 4, 5, 6, 8));
    EXPECT_EQ(MTime(tmp / "out/dest/top.txt"), Utc(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(MTime(tmp / "out/dest/big.bin"), Utc(2010, 7, 1, 12, 0, 0));
    // A successful extraction must not remove or move its input.
    EXPECT_TRUE(std::filesystem::exists(cab)) << "the cabinet is the caller's to delete";
  }
}

TEST(ExtractCabinet, EntryTimes) {
  TempDir tmp;
  // none.txt has a zero date and time. dated.txt is a leap day at the last even second of the day.
  const std::string cab =
      tmp.Write("t.cab", BuildStoredCabinet({
                             Entry("none.txt", "no time", 0, 0),
                             Entry("dated.txt", "dated", DosDate(2004, 2, 29), DosTime(23, 59, 58)),
                             Entry("midnight.txt", "1980", DosDate(1980, 1, 1), 0),
                         }));
  // before and after bracket the extraction, so a file given the current time must land between
  // them to the second.
  const std::time_t before = std::time(nullptr);
  std::string error;
  ASSERT_EQ(ExtractCabinet(cab, tmp / "d/", &error), kCabinetExtracted) << error;
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(MTime(tmp / "d/none.txt"), before);
  EXPECT_LE(MTime(tmp / "d/none.txt"), after);
  EXPECT_EQ(MTime(tmp / "d/dated.txt"), Utc(2004, 2, 29, 23, 59, 58));
  // In the FAT date layout 1980-01-01 is (0<<9)|(1<<5)|1 = 33, which is not zero, so it is kept as
  // a real date and not treated like none.txt.
  EXPECT_EQ(MTime(tmp / "d/midnight.txt"), Utc(1980, 1, 1, 0, 0, 0));
}

TEST(ExtractCabinet, MissingOrForeignFileFailsAndWritesNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // nothing: the file does not exist
  } cases[] = {
      {"missing", std::nullopt},
      {"text", std::string("just some text, not a cabinet\n")},
      {"empty", std::string()},
      {"signature only", std::string("MSCF")},
      {"header cut short", BuildStoredCabinet({Entry("a.txt", "abc")}).substr(0, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string cab = tmp / "in.cab";
    if (c.contents) tmp.Write("in.cab", *c.contents);
    std::string error;
    // All five cases fail the same way, from a file that does not exist to a header cut at 30
    // bytes.
    EXPECT_EQ(ExtractCabinet(cab, tmp / "dest/", &error), kCabinetFailed);
    EXPECT_NE(error.find(cab), std::string::npos) << error;
    // dest does not exist beforehand, so this shows the cabinet is rejected before any destination
    // folder is made.
    EXPECT_FALSE(std::filesystem::exists(tmp / "dest"));
  }
}

TEST(ExtractCabinet, RefusesNamesThatLeaveTheDestination) {
  struct Case {
    const char* name;
    std::string entry;
  } cases[] = {
      {"parent", "..\\evil.txt"},
      {"parent with slash", "../evil.txt"},
      {"deep parent", "a\\..\\..\\..\\evil.txt"},
      {"parent at the end", "a\\.."},
      {"root", "\\evil.txt"},
      {"absolute", "/tmp/quilvo-evil.txt"},
      {"unc", "\\\\server\\share\\evil.txt"},
      {"drive relative", "C:evil.txt"},
      {"drive absolute", "c:\\evil.txt"},
      {"folder only", "a\\b\\"},
  };
  // The bad name sits between two good entries. Both good ones must be missing too, so every name
  // is checked before the first write.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    // The destination sits two levels down so an escape would land inside tmp, where the
    // listing below sees it.
    const std::string cab = tmp.Write(
        "in.cab", BuildStoredCabinet({Entry("good.txt", "fine"), Entry(c.entry, "escaped"),
                                      Entry("after.txt", "fine too")}));
    tmp.Write("x/y/dest/keep.txt", "kept");
    // The whole temporary tree is listed, so a file that escaped to x/y or x also shows up as a
    // difference.
    const auto before = ListTree(tmp.path());
    std::string error;
    EXPECT_EQ(ExtractCabinet(cab, tmp / "x/y/dest/", &error), kCabinetFailed);
    EXPECT_EQ(ListTree(tmp.path()), before) << "nothing may be written, not even good.txt";
    // The absolute case names this path; it must not appear outside tmp either.
    EXPECT_FALSE(std::filesystem::exists("/tmp/quilvo-evil.txt"));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
  }
}

// A link already below the destination must not carry an entry out of it: such an entry fails
// the cabinet before anything is written, as a name that leaves the destination does.
TEST(ExtractCabinet, RefusesToDescendThroughLinksBelowTheDestination) {
  QUILVO_REQUIRE_TOOL("gcab");
  struct Case {
    const char* name;
    const char* linkAt;  // below the destination
    const char* linkTo;  // below tmp
  } cases[] = {
      {"link to a folder", "reports/link", "outside"},
      {"link as the first folder", "reports", "outside"},
      {"dangling link", "reports", "outside/missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    tmp.Write("src/top.txt", "top\n");
    tmp.Write("src/reports/link/x.txt", "escaped\n");
    // gcab stores reports/link/x.txt with backslashes, which is why the error is searched for
    // "reports\link\x.txt".
    ASSERT_EQ(RunShell("cd " + Quote(tmp / "src") + " && gcab -c " + Quote(tmp / "in.cab") +
                       " top.txt reports/link/x.txt"),
              0);
    tmp.Write("outside/keep.txt", "outside\n");
    tmp.Write("dest/keep.txt", "kept\n");
    const std::string link = tmp / (std::string("dest/") + c.linkAt);
    // This makes dest/reports for the first case; for the other two it is dest itself, which
    // already exists.
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    // The targets are absolute paths, so the links point to tmp/outside whatever folder they sit
    // in.
    ASSERT_EQ(symlink((tmp / c.linkTo).c_str(), link.c_str()), 0);
    const auto before = ListTree(tmp.path());
    std::string error;
    EXPECT_EQ(ExtractCabinet(tmp / "in.cab", tmp / "dest", &error), kCabinetFailed);
    EXPECT_EQ(ListTree(tmp.path()), before) << "nothing may be written, not even top.txt";
    EXPECT_NE(error.find("reports\\link\\x.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
    // The error names the link itself, so a reader can find which path carried the entry out.
    EXPECT_NE(error.find(link), std::string::npos) << error;
  }
}

// The destination itself may be a link (the caller chose it), and a link in an entry's own
// place is replaced by the entry rather than written through.
TEST(ExtractCabinet, DestinationLinkIsFollowedAndEntryLinkIsReplaced) {
  TempDir tmp;
  const std::string cab =
      tmp.Write("in.cab", BuildStoredCabinet({Entry("sub\\f.txt", "new"), Entry("g.txt", "g")}));
  tmp.Write("real/g.txt", "old");
  tmp.Write("outside/f.txt", "someone else's\n");
  std::filesystem::create_directories(tmp / "real/sub");
  // f.txt's own place in the destination is a link to a file outside that must stay unchanged.
  ASSERT_EQ(symlink((tmp / "outside/f.txt").c_str(), (tmp / "real/sub/f.txt").c_str()), 0);
  // dest is made only after real is filled. Extracting through dest must reach real/sub/f.txt and
  // real/g.txt.
  ASSERT_EQ(symlink((tmp / "real").c_str(), (tmp / "dest").c_str()), 0);
  std::string error;
  ASSERT_EQ(ExtractCabinet(cab, tmp / "dest", &error), kCabinetExtracted) << error;
  // The entry replaced the link instead of writing through it, as outside/f.txt below confirms.
  EXPECT_FALSE(std::filesystem::is_symlink(tmp / "real/sub/f.txt"));
  EXPECT_EQ(TempDir::Read(tmp / "real/sub/f.txt"), "new");
  EXPECT_EQ(TempDir::Read(tmp / "real/g.txt"), "g");
  EXPECT_EQ(TempDir::Read(tmp / "outside/f.txt"), "someone else's\n");
}

TEST(ExtractCabinet, DamagedCabinetLeavesNoPartialFile) {
  QUILVO_REQUIRE_TOOL("gcab");
  TempDir tmp;
  GcabSource src(tmp);
  std::string mszip;
  ASSERT_TRUE(platform::ReadWholeFile(src.Pack(tmp / "z.cab", "-z"), mszip));
  std::string stored;
  ASSERT_TRUE(platform::ReadWholeFile(src.Pack(tmp / "s.cab", ""), stored));

  // One byte: the format's block checksum is an XOR of 32-bit words, blind to changes that
  // cancel out, so a single change is what it is sure to see.
  auto flipped = [](std::string s, size_t at) {
    // ~ inverts all eight bits of the one byte.
    s[at] = static_cast<char>(~s[at]);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"mszip cut in the last block", mszip.substr(0, mszip.size() - 2000)},
      {"mszip cut in the middle", mszip.substr(0, mszip.size() / 2)},
      {"mszip byte changed in the text", flipped(mszip, 200)},
      {"mszip byte changed in the noise", flipped(mszip, mszip.size() * 3 / 4)},
      {"stored cut in the middle", stored.substr(0, stored.size() / 2)},
      {"stored cut one byte short", stored.substr(0, stored.size() - 1)},
      {"absurd size", AbsurdSize()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir out;
    const std::string cab = out.Write("damaged.cab", c.bytes);
    // A big.bin that was already there must keep its old contents when its new data is damaged.
    out.Write("dest/big.bin", "the older big.bin");
    std::string error;
    EXPECT_EQ(ExtractCabinet(cab, out / "dest", &error), kCabinetFailed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TempDir::Read(out / "dest/big.bin"), "the older big.bin");
    // top.txt and a/b/c.txt come before big.bin and may already be written. If they are, they must
    // be complete, and no file whose name holds "WUPD" may be left behind.
    for (const std::string& name : ListTree(out / "dest")) {
      EXPECT_EQ(name.find("WUPD"), std::string::npos) << "temporary file left: " << name;
      if (name == "top.txt") {
        EXPECT_EQ(TempDir::Read(out / "dest/top.txt"), src.top);
      }
      if (name == "a/b/c.txt") {
        EXPECT_EQ(TempDir::Read(out / "dest/a/b/c.txt"), src.nested);
      }
    }
  }
}

TEST(ExtractCabinet, DestinationForms) {
  TempDir tmp;
  const std::string cab = tmp.Write("in.cab", BuildStoredCabinet({Entry("sub\\f.txt", "data")}));
  std::string error;

  // Without a trailing separator the destination is still a folder, not a name prefix.
  ASSERT_EQ(ExtractCabinet(cab, tmp / "plain", &error), kCabinetExtracted) << error;
  // The entry's folder sub is made under plain, so the destination acts as a folder even without a
  // trailing separator.
  EXPECT_EQ(TempDir::Read(tmp / "plain/sub/f.txt"), "data");

  // Windows-style separators in the destination work as well.
  std::string winDest = tmp / "win";
  // Turning every slash into a backslash gives a destination written the Windows way, to which
  // another backslash is added.
  for (char& ch : winDest)
    if (ch == '/') ch = '\\';
  ASSERT_EQ(ExtractCabinet(cab, winDest + "\\", &error), kCabinetExtracted) << error;
  EXPECT_EQ(TempDir::Read(tmp / "win/sub/f.txt"), "data");

  // An empty destination is the working directory.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::create_directories(tmp / "cwd");
  std::filesystem::current_path(tmp / "cwd");
  const int rc = ExtractCabinet(cab, "", &error);
  // The old working directory comes back before the ASSERT. A failing ASSERT returns at once and
  // would leave the process inside a folder that TempDir deletes.
  std::filesystem::current_path(cwd);
  ASSERT_EQ(rc, kCabinetExtracted) << error;
  EXPECT_EQ(TempDir::Read(tmp / "cwd/sub/f.txt"), "data");
}

TEST(ExtractCabinet, EightBitNamesBecomeUtf8) {
  TempDir tmp;
  const std::string cab = tmp.Write(
      "in.cab", BuildStoredCabinet({Entry("relat\xf3rio\\caf\xe9.txt", "x"),
                                    Entry("j\xc3\xa1.txt", "y", DosDate(2020, 1, 1), 0, 0xA0)}));
  std::string error;
  // The first entry's 0xF3 and 0xE9 bytes come out as the two-byte sequences C3 B3 and C3 A9. The
  // second entry, given 0xA0 as its last Entry argument, keeps its name bytes as they are.
  ASSERT_EQ(ExtractCabinet(cab, tmp / "d", &error), kCabinetExtracted) << error;
  EXPECT_EQ(ListTree(tmp / "d"),
            (std::set<std::string>{"relat\xc3\xb3rio/", "relat\xc3\xb3rio/caf\xc3\xa9.txt",
                                   "j\xc3\xa1.txt"}));
}

TEST(ExtractCabinet, IndependentExtractionsRunAtOnce) {
  QUILVO_REQUIRE_TOOL("gcab");
  TempDir tmp;
  GcabSource src(tmp);
  const std::string zipped = src.Pack(tmp / "z.cab", "-z");
  const std::string plain = src.Pack(tmp / "s.cab", "");
  // The && stops further extractions from counting once one fails, but the loop still runs all
  // eight. Each run uses its own folder, such as z0 to z7 and s0 to s7.
  auto work = [&](const std::string& cab, const std::string& tag, bool& ok) {
    ok = true;
    for (int i = 0; i < 8; ++i) {
      const std::string dest = tmp / (tag + std::to_string(i));
      // A null error pointer is passed here, so extraction must not need one.
      ok = ok && ExtractCabinet(cab, dest, nullptr) == kCabinetExtracted &&
           TempDir::Read(dest + "/big.bin") == src.big &&
           TempDir::Read(dest + "/a/b/c.txt") == src.nested;
    }
  };
  bool ok1 = false, ok2 = false;
  // std::ref lets the thread write the caller's ok1; std::thread would otherwise hand the lambda a
  // copy.
  std::thread t1(work, zipped, "z", std::ref(ok1));
  std::thread t2(work, plain, "s", std::ref(ok2));
  t1.join();
  // Both threads are joined before their results are read, so the reads do not race with the
  // writes.
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
}  // namespace quilvo::packtools
