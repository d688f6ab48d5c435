#include "engine/control_file.h"

#include <algorithm>

#include "engine/engine_internal.h"
#include "platform/files.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo {

namespace {

// Trims every character up to and including the blank, as the INI readers of the system do.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

size_t IniDocument::CaseInsensitiveHash::operator()(std::string_view s) const {
  // FNV-1a over the lower-cased bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(platform::AsciiLower(c));
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool IniDocument::CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const {
  return platform::EqualsIgnoreAsciiCase(a, b);
}

IniDocument IniDocument::Parse(std::string_view bytes) {
  return ParseText(platform::DecodeText(bytes));
}

IniDocument IniDocument::ParseText(std::string_view all) {
  IniDocument doc;
  KeyMap* current = nullptr;
  size_t pos = 0;
  while (pos <= all.size()) {
    size_t end = pos;
    while (end < all.size() && all[end] != '\n' && all[end] != '\r') ++end;
    const std::string_view line = Trim(all.substr(pos, end - pos));
    // Step over CR LF as one break.
    pos = end + ((end + 1 < all.size() && all[end] == '\r' && all[end + 1] == '\n') ? 2 : 1);

    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      const std::string name(Trim(line.substr(1, line.size() - 2)));
      current = &doc.m_sections[name];
      continue;
    }
    if (!current) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(Trim(line.substr(0, eq)));
    current->emplace(key, std::string(Trim(line.substr(eq + 1))));
  }
  return doc;
}

bool IniDocument::Load(const std::string& path, IniDocument& out, std::string* error) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes, error)) {
    out = IniDocument();
    return false;
  }
  // The file's bytes become its text in place: a large control file is held once while it is
  // parsed, next to the document made of it.
  const std::string text = platform::DecodeText(std::move(bytes));
  out = ParseText(text);
  return true;
}

std::optional<std::string_view> IniDocument::Find(std::string_view section,
                                                  std::string_view key) const {
  const auto s = m_sections.find(std::string(section));
  if (s == m_sections.end()) return std::nullopt;
  const auto k = s->second.find(std::string(key));
  if (k == s->second.end()) return std::nullopt;
  return std::string_view(k->second);
}

bool IniDocument::HasSection(std::string_view section) const {
  return m_sections.find(std::string(section)) != m_sections.end();
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key,
                                    std::string_view def) const {
  const auto v = Find(section, key);
  return std::string(v ? *v : def);
}

int32_t IniDocument::ReadInteger(std::string_view section, std::string_view key,
                                 int32_t def) const {
  const auto v = Find(section, key);
  if (!v || v->empty()) return def;
  return ParseControlInteger(*v).value_or(def);
}

bool IniDocument::ReadFlag(std::string_view section, std::string_view key, bool def) const {
  const auto v = Find(section, key);
  if (!v || v->empty()) return def;
  const auto n = ParseControlInteger(*v);
  return n ? *n == 1 : def;
}

std::string IniDocument::ReadMultiLine(std::string_view section, std::string_view key) const {
  const auto v = Find(section, key);
  return v ? ExpandLineBreaks(*v) : std::string();
}

std::optional<int32_t> ParseControlInteger(std::string_view s) {
  s = Trim(s);
  const platform::ScannedInteger n = platform::ScanInteger(s);
  if (n.digits == 0 || n.end != s.size()) return std::nullopt;
  return n.value;
}

std::string ExpandLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\r');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---- The engine's reading of the control file ------------------------------------------------

std::string TDizUvoded::GetControlFileURL() {
  // A redirection stored by an earlier run wins over the configured address. The stored
  // address comes from the settings store, which is read only when it may also be written.
  std::string url;
  if (!LastURLEntry().Key().empty() && !LastURLEntry().Section().empty() && LastURLEntry().Save()) {
    url = URLGet();
  }
  if (url.empty()) url = URL();
  return ExpandPrefixes(url);
}

std::string TDizUvoded::ReadPathKey(const IniDocument& doc, const std::string& section,
                                    const std::string& key) {
  return ExpandPrefixes(doc.ReadString(section, key));
}

void TDizUvoded::ReadFileEntries(const IniDocument& doc) {
  TFileList& list = m_in->MutableFileList();
  list.Clear();
  // A count far beyond any real product would only fill memory with empty entries.
  const int32_t count = std::min(doc.ReadInteger("files", "count", 0), kMaxFileEntries);
  for (int32_t i = 1; i <= count; ++i) {
    const std::string sec = "file" + std::to_string(i);
    TFileDescription& e = list.Add();
    e.SetURL(ReadPathKey(doc, sec, "url"));
    // Local paths written on Windows use "\\"; they are held, compared and reported in the
    // one form this system's files have.
    e.SetLocalVersion(platform::NativePath(ReadPathKey(doc, sec, "localversion")));
    e.SetNewVersion(doc.ReadString(sec, "newversion"));
    e.SetNewSize(doc.ReadInteger(sec, "newsize", 0));
    e.SetNewCheckSum(doc.ReadInteger(sec, "newchecksum", -1));
    e.SetNewCustomVer(doc.ReadString(sec, "customversion"));
    e.SetNewDate(doc.ReadString(sec, "date"));
    e.SetNewTime(doc.ReadString(sec, "time"));
    e.SetDescription(doc.ReadString(sec, "descr"));
    e.SetTargetDir(AddBackslash(platform::NativePath(ReadPathKey(doc, sec, "targetdir"))));
    e.SetCompressed(doc.ReadFlag(sec, "compressed"));
    e.SetFileSize(doc.ReadInteger(sec, "filesize", 0));
    e.SetMandatory(doc.ReadFlag(sec, "mandatory"));
    e.SetPreselect(doc.ReadFlag(sec, "preselect", true));
    e.SetHidden(doc.ReadFlag(sec, "hidden"));
    e.SetSha256(doc.ReadString(sec, "sha256"));
    e.SetPatch(ReadPathKey(doc, sec, "patch"));
    e.SetPatchFrom(doc.ReadString(sec, "patchfrom"));
    e.SetPatchSize(doc.ReadInteger(sec, "patchsize", 0));
    e.SetPatchSha256(doc.ReadString(sec, "patchsha256"));
  }
}

}  // namespace quilvo
