/*
 * Keeps the settings store as one INI text file that each call loads and parses whole into a
 * Document. Readers normalize the key and look it up by name without regard to case. Writers check
 * their input, then hand Modify a change that edits the Document and reports whether it changed
 * anything. Modify takes the lock file, reloads, applies the change and, only when something
 * changed, writes the serialized text in place through StagedFile. Lines that are not values stay
 * raw, so they go back out as they came.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/settings_store.h"
#include "platform/staged_file.h"
#include "platform/text_codec.h"

namespace quilvo::platform {

namespace {

// Key and value names match whatever the case of their ASCII letters.
bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoreAsciiCase(a, b);
}

// True when path names a key strictly below parent ("" is the root, above every key).
bool IsBelow(std::string_view path, std::string_view parent) {
  // The root "" is above every non-empty key. Otherwise the separator must follow the parent:
  // "A\B\C" is below "A\B" (path[3] is '\'), but "A\BC" is not.
  if (parent.empty()) return !path.empty();
  return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
         SameName(path.substr(0, parent.size()), parent);
}

// Strips only spaces and tabs, plus a trailing '\r' left by CRLF files; other blanks stay.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// The parsed file. Sections keep the order in which the file first names them, and each line keeps
// its place, so Serialize reproduces everything but the blanks around values.
struct SettingsStore::Document {
  struct Line {
    bool isValue = false;
    std::string name;   // values
    std::string value;  // values
    std::string raw;    // everything else, kept as it was
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };
  // Lines before the first section header; these never become values, even with an '=' in them.
  std::vector<Line> preamble;
  std::vector<Section> sections;

  static Document Parse(std::string_view text) {
    Document doc;
    std::vector<Line>* target = &doc.preamble;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view raw = text.substr(pos, end - pos);
      // A CRLF line ending is dropped here, and Serialize writes '\n' only.
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      pos = end + 1;

      const std::string_view t = Trim(raw);
      if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
        // The header is stored normalized, so "[\A\\B\]" is found as "A\B" and written back as
        // "[A\B]".
        const std::string name = NormalizeKey(std::string(t.substr(1, t.size() - 2)));
        // A section written twice is one key: later lines join the first occurrence.
        Section* s = doc.Find(name);
        if (!s) {
          doc.sections.push_back({name, {}});
          s = &doc.sections.back();
        }
        target = &s->lines;
        continue;
      }
      Line line;
      const size_t eq = t.find('=');
      // A value needs an enclosing section and must not start with ';' or '#'; such lines stay raw
      // comments.
      if (eq != std::string_view::npos && target != &doc.preamble && t.front() != ';' &&
          t.front() != '#') {
        line.isValue = true;
        line.name = std::string(Trim(t.substr(0, eq)));
        line.value = std::string(Trim(t.substr(eq + 1)));
      } else {
        line.raw = std::string(raw);
      }
      target->push_back(std::move(line));
    }
    return doc;
  }

  // Values come out as "name=value" with no blanks. Merged duplicate sections come out once, under
  // their first position.
  std::string Serialize() const {
    std::string out;
    auto put = [&out](const Line& l) {
      out += l.isValue ? l.name + "=" + l.value : l.raw;
      out += '\n';
    };
    for (const Line& l : preamble) put(l);
    for (const Section& s : sections) {
      out += "[" + s.name + "]\n";
      for (const Line& l : s.lines) put(l);
    }
    return out;
  }

  Section* Find(std::string_view key) {
    for (Section& s : sections) {
      if (SameName(s.name, key)) return &s;
    }
    return nullptr;
  }
  // Reuses the non-const search, which changes nothing.
  const Section* Find(std::string_view key) const {
    return const_cast<Document*>(this)->Find(key);
  }

  // Returns the existing section when the key matches in any case; otherwise appends a new section
  // at the end of the file.
  Section& Make(const std::string& key) {
    if (Section* s = Find(key)) return *s;
    sections.push_back({key, {}});
    return sections.back();
  }

  // One template serves const and non-const sections, and the return type follows the constness of
  // the section. Only the first match in file order is returned.
  template <typename S>
  static auto FindValue(S& s, std::string_view name) -> decltype(&s.lines.front()) {
    for (auto& l : s.lines) {
      if (l.isValue && SameName(l.name, name)) return &l;
    }
    return nullptr;
  }

  // True when the document changed.
  bool Set(const std::string& key, const std::string& name, const std::string& value) {
    Section& s = Make(key);
    if (Line* l = FindValue(s, name)) {
      if (l->value == value) return false;
      l->value = value;
      return true;
    }
    // After the last value, so comments and blank lines that end the section stay at its end.
    auto at = s.lines.begin();
    // Example: for lines "a=1", "; note", "b=2", "", the new value goes after "b=2", ahead of the
    // blank. In a section with no values it goes first, ahead of any comments.
    for (auto it = s.lines.begin(); it != s.lines.end(); ++it) {
      if (it->isValue) at = it + 1;
    }
    Line l;
    l.isValue = true;
    l.name = name;
    l.value = value;
    s.lines.insert(at, std::move(l));
    return true;
  }
};

SettingsStore::SettingsStore(std::string path, unsigned newFileMode)
    : m_path(std::move(path)), m_newFileMode(newFileMode) {}

// Example: "\\A\\\\B\\" yields "A\B". Empty parts are skipped, and a separator is added only
// between kept parts.
std::string SettingsStore::NormalizeKey(const std::string& key) {
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    if (key[i] == '\\') {
      ++i;
      continue;
    }
    const size_t end = std::min(key.find('\\', i), key.size());
    if (!out.empty()) out += '\\';
    out.append(key, i, end - i);
    i = end;
  }
  return out;
}

bool SettingsStore::Load(Document& doc, std::string* error) const {
  const std::string native = NativePath(m_path);
  struct stat st {};
  // Only a missing file counts as empty. Any other lstat failure falls through to ReadWholeFile,
  // which reports its own error.
  if (lstat(native.c_str(), &st) != 0 && errno == ENOENT) {
    // A store nobody has written yet is empty; any other failure must not pass for that.
    doc = Document();
    return true;
  }
  std::string text;
  if (!ReadWholeFile(native, text, error)) return false;
  doc = Document::Parse(text);
  return true;
}

bool SettingsStore::ReadString(const std::string& key, const std::string& name,
                               std::string& out, std::string* error) const {
  Document doc;
  if (!Load(doc, error)) return false;
  // Only Load fills *error; a missing key or value returns false and leaves *error as it was.
  const Document::Section* s = doc.Find(NormalizeKey(key));
  if (!s) return false;
  const Document::Line* l = Document::FindValue(*s, name);
  if (!l) return false;
  out = l->value;
  return true;
}

bool SettingsStore::ValueExists(const std::string& key, const std::string& name) const {
  std::string ignored;
  return ReadString(key, name, ignored);
}

bool SettingsStore::KeyExists(const std::string& key) const {
  Document doc;
  if (!Load(doc, nullptr)) return false;
  const std::string k = NormalizeKey(key);
  // The root always exists, even with no file.
  if (k.empty()) return true;
  return std::any_of(doc.sections.begin(), doc.sections.end(), [&](const Document::Section& s) {
    return SameName(s.name, k) || IsBelow(s.name, k);
  });
}

std::vector<std::string> SettingsStore::SubKeys(const std::string& key) const {
  std::vector<std::string> out;
  Document doc;
  if (!Load(doc, nullptr)) return out;
  const std::string k = NormalizeKey(key);
  for (const Document::Section& s : doc.sections) {
    if (!IsBelow(s.name, k)) continue;
    // Example: key "A" with sections "A\B\C", "A\b" and "A\D" gives {"B","D"}. "b" matches "B" in
    // another case, so it is skipped. When no further '\' follows, npos-start runs substr to the
    // end.
    const size_t start = k.empty() ? 0 : k.size() + 1;
    const std::string child = s.name.substr(start, s.name.find('\\', start) - start);
    if (std::none_of(out.begin(), out.end(),
                     [&](const std::string& c) { return SameName(c, child); })) {
      out.push_back(child);
    }
  }
  return out;
}

std::vector<std::string> SettingsStore::ValueNames(const std::string& key) const {
  std::vector<std::string> out;
  Document doc;
  if (!Load(doc, nullptr)) return out;
  if (const Document::Section* s = doc.Find(NormalizeKey(key))) {
    for (const Document::Line& l : s->lines) {
      if (l.isValue) out.push_back(l.name);
    }
  }
  return out;
}

template <typename Change>
bool SettingsStore::Modify(Change&& change, std::string* error) {
  const std::string native = NativePath(m_path);
  const std::string dir = ExtractFileDir(native);
  if (!dir.empty() && !ForceDirectories(dir, error)) return false;

  // The lock lives on a separate file because the store itself is replaced by rename. A lock on
  // the old store file would no longer guard the file that took its name.
  const std::string lockPath = native + ".lock";
  const UniqueFd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) {
    if (error) *error = PosixError("open", lockPath, errno);
    return false;
  }
  // A signal can interrupt the wait; only other failures give up.
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      if (error) *error = PosixError("flock", lockPath, errno);
      return false;
    }
  }

  // Under the lock: read what the last writer left, change it, put the result in place.
  Document doc;
  if (!Load(doc, error)) return false;
  // A change that alters nothing leaves the file untouched and still counts as success.
  if (!change(doc)) return true;
  const std::string text = doc.Serialize();

  // An existing store keeps its permission bits; a new one gets the root's.
  StagedFile out;
  // The new-file mode is used only when no regular file is already in the store's place.
  const StagedFile::Options options{.mode = m_newFileMode, .keepTargetMode = true};
  return out.Create(ExtractFileDir(native), error, options) &&
         out.Write(text.data(), text.size(), error) && out.Commit(native, error);
}

bool SettingsStore::WriteStrings(const std::string& key,
                                 const std::vector<std::pair<std::string, std::string>>& values,
                                 std::string* error) {
  const std::string k = NormalizeKey(key);
  for (const auto& [name, value] : values) {
    // Each refused shape would read back differently. With '=' the name would split at the wrong
    // point; a leading ';' or '#' reads as a comment; "[x" with value "y]" reads as a header.
    // Blanks around a name would be dropped on read.
    if (HasLineBreak(k) || HasLineBreak(name) || HasLineBreak(value) ||
        name.find('=') != std::string::npos || Trim(name) != name ||
        (!name.empty() && (name.front() == ';' || name.front() == '#' || name.front() == '['))) {
      if (error) *error = PosixError("write value " + name + " of", k, EINVAL);
      return false;
    }
  }
  return Modify(
      [&](Document& doc) {
        // A missing key counts as a change, so an empty values list still creates the key.
        bool changed = doc.Find(k) == nullptr;
        doc.Make(k);
        for (const auto& [name, value] : values)
          changed |= doc.Set(k, name, std::string(Trim(value)));
        return changed;
      },
      error);
}

bool SettingsStore::WriteString(const std::string& key, const std::string& name,
                                const std::string& value, std::string* error) {
  return WriteStrings(key, {{name, value}}, error);
}

bool SettingsStore::DeleteValue(const std::string& key, const std::string& name,
                                std::string* error) {
  const std::string k = NormalizeKey(key);
  // Checked before the lock, so an absent value costs no lock and no rewrite. Inside the lock the
  // change checks again.
  if (!ValueExists(k, name)) {
    // Nothing to remove; a file we cannot read is reported as such.
    Document doc;
    return Load(doc, error);
  }
  return Modify(
      [&](Document& doc) {
        Document::Section* s = doc.Find(k);
        if (!s) return false;
        const auto before = s->lines.size();
        // Removes every line with that name in any case, so duplicates go too.
        std::erase_if(s->lines, [&](const Document::Line& l) {
          return l.isValue && SameName(l.name, name);
        });
        return s->lines.size() != before;
      },
      error);
}

bool SettingsStore::CreateKey(const std::string& key, std::string* error) {
  const std::string k = NormalizeKey(key);
  // KeyExists is also true when only a subkey exists, and then no section is added.
  if (k.empty() || KeyExists(k)) return true;
  return Modify(
      [&](Document& doc) {
        if (doc.Find(k)) return false;
        doc.Make(k);
        return true;
      },
      error);
}

bool SettingsStore::DeleteKey(const std::string& key, std::string* error) {
  const std::string k = NormalizeKey(key);
  // The root cannot be deleted; this returns false and leaves *error unset.
  if (k.empty()) return false;
  if (!KeyExists(k)) return true;
  return Modify(
      [&](Document& doc) {
        const auto before = doc.sections.size();
        // The separator check in IsBelow keeps sibling keys such as "A\BC" when "A\B" is deleted.
        std::erase_if(doc.sections, [&](const Document::Section& s) {
          return SameName(s.name, k) || IsBelow(s.name, k);
        });
        return doc.sections.size() != before;
      },
      error);
}

}  // namespace quilvo::platform
