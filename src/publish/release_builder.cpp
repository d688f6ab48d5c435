/*
 * Turns a skeleton control file and a folder of release files into a finished release folder,
 * signed when a key is given. BuildRelease reads the skeleton and any secret key, makes a stage
 * folder beside OUTDIR and runs a Builder. The Builder fills in each [fileN] entry, each whatsnew
 * or eula text section and [update] in its copy of the text, writes every published file into the
 * stage as it goes, and writes the filled-in control file last. Any Builder error is thrown as a
 * Failure naming the skeleton line it concerns, which LineOf finds in the unedited text, and
 * BuildRelease then removes the stage. With a key, the final control text is signed and written
 * beside it as NAME.minisig; only then does the stage take OUTDIR's place.
 */
#include "publish/release_builder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <vector>

#include "engine/dizuvoded.h"
#include "packtools/cabinet_writer.h"
#include "packtools/checksum.h"
#include "patcher/zstd_patch.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "platform/staged_file.h"
#include "platform/text_codec.h"
#include "signing/key_files.h"
#include "signing/minisign.h"
#include "signing/sha256.h"
#include "szdd_compress.h"

namespace quilvo::publish {

namespace {

// A skeleton is a few kilobytes; this bounds a wrong file named by mistake.
constexpr uint64_t kMaxSkeletonBytes = 1 << 20;
// Bounds [files] count: a larger, negative or non-numeric count fails at the count line.
constexpr int kMaxEntries = 10000;

// Not an std::exception, so only BuildRelease's catch handles it, and that catch removes the
// stage.
struct Failure {
  std::string text;
};

// The 1-based line of key in section of text; of the section's header when the key is
// missing (or key is empty); 0 when the section is missing too.
size_t LineOf(std::string_view text, std::string_view section, std::string_view key) {
  // Walks the lines once, skipping leading blanks. Section names and keys match ignoring ASCII
  // case, and a key is the text before '=' with trailing blanks cut. The first header after the
  // matching section ends the search, so only the first section of that name is searched. For
  // "[Files]\ncount=x", LineOf(text, "files", "count") is 2, and with an empty key it is 1.
  size_t line = 0, header = 0;
  bool inSection = false;
  size_t start = 0;
  while (start < text.size()) {
    ++line;
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view l = text.substr(start, nl - start);
    start = nl + 1;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.empty() && l.front() == '[') {
      const size_t close = l.find(']');
      if (inSection) break;
      inSection = close != std::string_view::npos &&
                  platform::EqualsIgnoreAsciiCase(l.substr(1, close - 1), section);
      if (inSection) header = line;
      continue;
    }
    const size_t eq = l.find('=');
    if (inSection && !key.empty() && eq != std::string_view::npos) {
      std::string_view name = l.substr(0, eq);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
      if (platform::EqualsIgnoreAsciiCase(name, key)) return line;
    }
  }
  return header;
}

// Fills in the skeleton in m_text one value at a time and keeps m_original for line numbers. m_o
// is a reference, so the BuildOptions must outlive the Builder, as they do in BuildRelease.
class Builder {
 public:
  Builder(const BuildOptions& o, std::string text)
      : m_o(o), m_original(text), m_text(std::move(text)) {
    m_name = platform::ExtractFileName(platform::NativePath(o.skeleton));
  }

  // Everything but the signature and the final rename, into stage.
  void Build(const std::string& stage) {
    m_stage = stage;
    // A missing count means no entries. Otherwise the entry sections are file1 to fileN in order,
    // and a missing one fails for lack of a url.
    const std::optional<std::string> countText = platform::ReadIniValue(m_text, "files", "count");
    int count = 0;
    if (countText) {
      char* end = nullptr;
      const long n = std::strtol(countText->c_str(), &end, 10);
      if (countText->empty() || *end != '\0' || n < 0 || n > kMaxEntries)
        Fail("files", "count", "[files] count=" + *countText + " is not a number of entries");
      count = static_cast<int>(n);
    }
    for (int i = 1; i <= count; ++i) Entry("file" + std::to_string(i));
    for (const std::string& section : TextSections()) Text(section);
    // The control file is written last because every step before it edits its text.
    Update();
    WriteOut(m_name, m_text);
  }

  const std::string& Text() const { return m_text; }

 private:
  [[noreturn]] void Fail(std::string_view section, std::string_view key, const std::string& why) {
    // Lines as the maker wrote them, not as filled in so far.
    const size_t line = LineOf(m_original, section, key);
    // The message is "SKELETON:LINE: why", or "SKELETON: why" when LineOf finds neither the key
    // nor the section.
    throw Failure{m_o.skeleton + (line ? ":" + std::to_string(line) : std::string()) + ": " + why};
  }

  void Set(const std::string& section, const std::string& key, const std::string& value) {
    // WriteIniValue returns the whole text with the value set, so each Set rewrites m_text and
    // later reads see the earlier values.
    m_text = platform::WriteIniValue(m_text, section, key, value);
  }

  std::string Source(const std::string& name) const {
    return platform::IncludeTrailingDelimiter(m_o.fromDir) + name;
  }

  // The url's file name: after its last separator, before any query.
  static std::string NameOf(std::string url) {
    // For "dl/app.ex_?v=2" the query is cut first, giving "app.ex_"; both kinds of slash count as
    // separators.
    url = url.substr(0, url.find('?'));
    const size_t cut = url.find_last_of("/\\");
    return cut == std::string::npos ? url : url.substr(cut + 1);
  }

  std::string Address(const std::string& url, const std::string& name) const {
    if (m_o.baseUrl.empty() || url.find("://") != std::string::npos) return url;
    std::string base = m_o.baseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + name;
  }

  void WriteOut(const std::string& name, std::string_view bytes) {
    // Two entries whose urls end in the same name would overwrite each other in the release
    // folder, so the second is refused.
    if (!m_written.insert(name).second)
      throw Failure{m_o.skeleton + ": two entries would both be published as " + name};
    std::string why;
    platform::StagedFile out;
    if (!out.Create(m_stage, &why, {.mode = 0644}) ||
        !out.Write(bytes.data(), bytes.size(), &why) || !out.CommitAs(name, &why))
      throw Failure{why};
  }

  std::string ReadSource(const std::string& path, std::string_view section, std::string_view key) {
    std::string bytes, why;
    // Sources are read whole, up to 0xFFFFFFFF bytes; a read failure points at the section and key
    // that named the file.
    if (!platform::ReadWholeFile(path, bytes, &why, 0xFFFFFFFFull))
      Fail(section, key, "cannot read " + path + ": " + why);
    return bytes;
  }

  // The version, size, checksum and date of a real file, as the engine will compare them.
  void Describe(const std::string& section, const std::string& real, bool withDate) {
    const tfvi v = TDizUvoded::GetFileVersion(real);
    // Set only when GetFileVersion finds a valid version, so a file without one keeps the
    // skeleton's newversion.
    if (v.Valid()) Set(section, "newversion", TDizUvoded::VersionToStr(v));
    const std::optional<int64_t> size = platform::FileSize(real);
    if (!size || *size > 0x7FFFFFFF) Fail(section, "", real + " is larger than 2 GiB");
    Set(section, "newsize", std::to_string(*size));
    Set(section, "newchecksum",
        std::to_string(m_o.crc32 ? packtools::FileCRC32(real) : packtools::ByteSumChecksum(real)));
    if (withDate) {
      // The date and time are the modification time in local time; when it cannot be read, they
      // stay as the skeleton has them.
      if (const std::optional<int64_t> mtime = platform::FileModTime(real)) {
        const TDateTime t = platform::FromUnixTimeLocal(static_cast<std::time_t>(*mtime));
        Set(section, "date", platform::FormatDate(t, '/'));
        Set(section, "time", platform::FormatTime(t, ':'));
      }
    }
  }

  void Entry(const std::string& section) {
    const std::optional<std::string> url = platform::ReadIniValue(m_text, section, "url");
    if (!url || url->empty()) Fail(section, "url", "[" + section + "] has no url");
    const std::string name = NameOf(*url);
    if (name.empty() || name == "." || name == "..")
      Fail(section, "url", "[" + section + "] url=" + *url + " names no file");
    const std::optional<std::string> compressed =
        platform::ReadIniValue(m_text, section, "compressed");
    // Only "1" counts; any other value, or no compressed key at all, publishes the file as it is.
    const bool packed = compressed && *compressed == "1";
    const std::string ext = platform::AsciiUpper(platform::ExtractFileExt(name));
    std::string real = Source(name);
    std::string bytes;
    // There are three cases. compressed=1 on a name that is not .cab is SZDD-compressed from the
    // one source file it stands for. A compressed .cab missing from FROMDIR, with a folder of its
    // base name, is built from that folder, so url "data.cab" packs FROMDIR/data. Anything else is
    // copied as is.
    if (packed && ext != ".CAB") {
      if (name.back() != '_')
        Fail(section, "compressed",
             "[" + section +
                 "] compressed=1 needs a name ending in \"_\" (data.tx_) or .cab, not " + name);
      real = UniqueSourceFor(section, name);
      const std::string leaf = platform::ExtractFileName(real);
      // The source's real last character, the one that '_' replaces in the published name, is
      // passed to SzddCompress.
      bytes = SzddCompress(ReadSource(real, section, "url"), leaf.back());
    } else if (packed && !platform::FileExists(real) &&
               platform::DirectoryExists(Source(name.substr(0, name.size() - 4)))) {
      // The folder of the cabinet's name holds what goes into it.
      bytes = CabinetOf(section, Source(name.substr(0, name.size() - 4)));
    } else {
      bytes = ReadSource(real, section, "url");
    }
    // A date beside a localversion would make the engine decide by dates alone, and the
    // installed copy's time says nothing about its contents: the date is written only where
    // no local file is compared.
    const std::optional<std::string> local =
        platform::ReadIniValue(m_text, section, "localversion");
    // A cabinet's own version, size and checksum describe no installed file: what its entries
    // are compared by stays as the skeleton says.
    if (!(packed && ext == ".CAB")) Describe(section, real, !local || local->empty());
    // filesize and sha256 always describe the bytes actually published (compressed or cabinet
    // form), while newsize and newchecksum describe the real file.
    Set(section, "filesize", std::to_string(bytes.size()));
    Set(section, "url", Address(*url, name));
    Set(section, "sha256", Sha256(bytes));
    WriteOut(name, bytes);
    // Compressed entries never get a patch; patches are made only between plain published files.
    if (!packed) Patch(section, *url, name, bytes);
  }

  // A patch from the previous release's file of that name, when there is one and it differs.
  void Patch(const std::string& section, const std::string& url, const std::string& name,
             const std::string& bytes) {
    if (m_o.previousDir.empty()) return;
    const std::string previous = platform::IncludeTrailingDelimiter(m_o.previousDir) + name;
    if (!platform::FileExists(previous)) return;
    const std::string old = ReadSource(previous, section, "url");
    if (old == bytes) return;
    std::string why;
    const std::optional<std::string> patch = patch::MakePatch(old, bytes, 19, &why);
    if (!patch) Fail(section, "url", "cannot make a patch from " + previous + ": " + why);
    const std::string patchName = name + ".PAT";
    std::string patchUrl = Address(url, patchName);
    // An address given in full gets its patch beside it.
    if (patchUrl == url) patchUrl = url.substr(0, url.rfind(name)) + patchName;
    Set(section, "patch", patchUrl);
    Set(section, "patchfrom", Sha256(old));
    Set(section, "patchsize", std::to_string(patch->size()));
    Set(section, "patchsha256", Sha256(*patch));
    WriteOut(patchName, *patch);
  }

  // A cabinet of every file below folder, in name order, with its time; folders in the names
  // are separated by "\\" as in every cabinet.
  std::string CabinetOf(const std::string& section, const std::string& folder) {
    std::vector<packtools::CabinetSource> entries;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      packtools::CabinetSource e;
      e.name = std::filesystem::relative(it->path(), folder, ec).string();
      std::replace(e.name.begin(), e.name.end(), '/', '\\');
      e.data = ReadSource(it->path().string(), section, "url");
      e.mtime = static_cast<std::time_t>(platform::FileModTime(it->path().string()).value_or(0));
      entries.push_back(std::move(e));
    }
    if (ec) Fail(section, "url", "cannot list " + folder + ": " + ec.message());
    if (entries.empty()) Fail(section, "url", folder + " holds no file for the cabinet");
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    std::string why;
    std::optional<std::string> cab = packtools::BuildCabinet(entries, &why);
    if (!cab) Fail(section, "url", folder + ": " + why);
    return std::move(*cab);
  }

  // The one file of the source folder whose name is name with another last character.
  std::string UniqueSourceFor(const std::string& section, const std::string& name) {
    // Matches names of the same length that share all but the last character and do not end in
    // '_', so data.tx_ finds data.txt but not itself. A folder that cannot be opened counts as
    // holding none, and zero or several matches fail.
    const std::string head = name.substr(0, name.size() - 1);
    std::vector<std::string> found;
    if (DIR* dir = opendir(m_o.fromDir.c_str())) {
      while (dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        if (n.size() == name.size() && n.compare(0, head.size(), head) == 0 && n.back() != '_')
          found.push_back(n);
      }
      closedir(dir);
    }
    if (found.size() != 1)
      Fail(section, "url",
           "[" + section + "] " + name + " is the compressed form of one file " + head + "? in " +
               m_o.fromDir + ", but " +
               (found.empty() ? std::string("there is none") : "there are several"));
    return Source(found.front());
  }

  static std::string Sha256(std::string_view bytes) { return signing::Sha256OfBytes(bytes); }

  // The sections of what's-new and licence texts, in any language.
  std::vector<std::string> TextSections() const {
    // Unlike LineOf, a header here must start at the line's first character and be longer than two
    // characters; a name without ']' runs to the line's end. Names are matched by prefix ignoring
    // case, so [WhatsNew] and [eula2] both count.
    std::vector<std::string> out;
    size_t start = 0;
    while (start < m_text.size()) {
      size_t nl = m_text.find('\n', start);
      if (nl == std::string::npos) nl = m_text.size();
      const std::string line = m_text.substr(start, nl - start);
      start = nl + 1;
      if (line.size() > 2 && line.front() == '[') {
        const std::string name = line.substr(1, line.find(']') - 1);
        if (platform::StartsWithIgnoreAsciiCase(name, "whatsnew") ||
            platform::StartsWithIgnoreAsciiCase(name, "eula"))
          out.push_back(name);
      }
    }
    return out;
  }

  void Text(const std::string& section) {
    const std::optional<std::string> file = platform::ReadIniValue(m_text, section, "file");
    // A text section without a file key, or with an empty one, is left as it is and publishes
    // nothing.
    if (!file || file->empty()) return;
    const std::string name = NameOf(*file);
    const std::string bytes = ReadSource(Source(name), section, "file");
    Set(section, "file", Address(*file, name));
    Set(section, "sha256", Sha256(bytes));
    WriteOut(name, bytes);
  }

  void Update() {
    if (const std::optional<std::string> lv =
            platform::ReadIniValue(m_text, "update", "localversion");
        lv && !lv->empty()) {
      const std::string prefix = "{APP}";
      // localversion must be "{APP}" followed by one separator and a name. "{APP}\bin\app.exe"
      // maps to FROMDIR/bin/app.exe after NativePath, while "{APP}\" alone is refused.
      if (!platform::StartsWithIgnoreAsciiCase(*lv, prefix) || lv->size() <= prefix.size() + 1)
        Fail("update", "localversion",
             "[update] localversion=" + *lv + " is not a file of the installation ({APP}\\name)");
      std::string real = Source(platform::NativePath(lv->substr(prefix.size() + 1)));
      // A program that replaces itself is published as its "_NEW" copy.
      if (!platform::FileExists(real) && platform::FileExists(real + "_NEW")) real += "_NEW";
      if (!platform::FileExists(real))
        Fail("update", "localversion", "[update] localversion=" + *lv + ": there is no " + real);
      Describe("update", real, false);
    }
    // Without --serial the serial is the current Unix time in seconds; expires and rollout are
    // written only when given.
    Set("update", "serial",
        std::to_string(m_o.serial ? *m_o.serial : static_cast<long long>(std::time(nullptr))));
    if (!m_o.expires.empty()) Set("update", "expires", m_o.expires);
    if (m_o.rollout) Set("update", "rollout", std::to_string(*m_o.rollout));
  }

  const BuildOptions& m_o;
  const std::string m_original;
  std::string m_text;
  std::string m_name;
  std::string m_stage;
  // Every name written to the stage, which WriteOut checks so that duplicates are refused.
  std::set<std::string> m_written;
};

}  // namespace

// The skeleton is read with a 1 MiB limit, and the key and FROMDIR are checked before any folder
// is created, so these errors leave nothing behind.
bool BuildRelease(const BuildOptions& o, std::string* error) {
  std::string text, why;
  if (!platform::ReadWholeFile(o.skeleton, text, &why, kMaxSkeletonBytes)) {
    if (error) *error = why;
    return false;
  }
  std::optional<signing::SecretKey> key;
  if (!o.secretKey.empty()) {
    key = signing::ReadSecretKeyFile(o.secretKey, &why);
    if (!key) {
      if (error) *error = why;
      return false;
    }
  }
  struct stat st {};
  if (stat(o.fromDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (error) *error = o.fromDir + ": not a folder";
    return false;
  }
  // Trailing slashes are cut so that "out/" gives a stage named "out.building-XXXXXX" beside it,
  // with the Xs replaced by mkdtemp.
  std::string out = platform::NativePath(o.outDir);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // Built beside its place, so that the last step is one rename on one file system.
  std::string stage = out + ".building-XXXXXX";
  if (!mkdtemp(stage.data())) {
    if (error) *error = platform::PosixError("create", stage, errno);
    return false;
  }
  // mkdtemp creates the folder with mode 0700; 0755 gives the published folder ordinary
  // permissions.
  chmod(stage.c_str(), 0755);
  try {
    Builder builder(o, text);
    builder.Build(stage + "/");
    // The signature covers the final control text, in the prehashed form with a "hashed" trusted
    // comment, as sign writes by default, and goes beside the control file as NAME.minisig.
    if (key) {
      const std::string name = platform::ExtractFileName(platform::NativePath(o.skeleton));
      const std::string sig = signing::FormatSignature(signing::SignData(
          *key, builder.Text(), signing::SignatureForm::kPrehashed,
          "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + name + "\thashed"));
      platform::StagedFile f;
      if (!f.Create(stage, &why, {.mode = 0644}) || !f.Write(sig.data(), sig.size(), &why) ||
          !f.CommitAs(name + ".minisig", &why))
        throw Failure{why};
    }
  } catch (const Failure& f) {
    platform::RemoveTree(stage);
    if (error) *error = f.text;
    return false;
  }
  // An existing folder is exchanged with the new one in one step, then removed.
  if (syscall(SYS_renameat2, AT_FDCWD, stage.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) ==
      0) {
    // RENAME_EXCHANGE needs both paths to exist. After the swap, stage holds the previous release,
    // which is removed here.
    platform::RemoveTree(stage);
    return true;
  }
  // Reached when the exchange fails, for instance because OUTDIR does not exist yet. If the plain
  // rename fails too, the stage is removed and the error names both paths.
  if (rename(stage.c_str(), out.c_str()) != 0) {
    if (error) *error = platform::PosixError("rename " + stage + " to", out, errno);
    platform::RemoveTree(stage);
    return false;
  }
  return true;
}

}  // namespace quilvo::publish
