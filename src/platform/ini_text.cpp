#include "platform/ini_text.h"

#include <vector>

#include "platform/text_codec.h"

namespace quilvo::platform {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

struct Line {
  size_t begin;  // first byte of the line
  size_t end;    // one past its last byte, before the line break
};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Where the first line begins: after a UTF-8 byte-order mark, which editors on Windows put at
// the start of a file and which is not part of the first section's name.
size_t TextStart(std::string_view text) {
  return text.substr(0, kUtf8Mark.size()) == kUtf8Mark ? kUtf8Mark.size() : 0;
}

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t start = TextStart(text);
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back({start, nl});
    start = nl + 1;
  }
  return lines;
}

// The section a "[name]" line opens, or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// Key and value of a "key=value" line.
bool KeyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

// Where section's key is: the index of its line, or of the line after which to add it.
struct Place {
  bool sectionFound = false;
  bool keyFound = false;
  size_t line = 0;  // the key's line, or the last line of the section (for adding)
};

Place Find(std::string_view text, const std::vector<Line>& lines, std::string_view section,
           std::string_view key) {
  Place place;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
    if (std::optional<std::string_view> name = SectionName(line)) {
      // Only the first section of the name counts.
      if (place.sectionFound) break;
      inSection = platform::EqualsIgnoreAsciiCase(*name, section);
      if (inSection) {
        place.sectionFound = true;
        place.line = i;
      }
      continue;
    }
    if (!inSection) continue;
    std::string_view k, v;
    if (KeyValue(line, k, v)) {
      if (platform::EqualsIgnoreAsciiCase(k, key)) {
        place.keyFound = true;
        place.line = i;
        return place;
      }
    }
    if (!Trim(line).empty()) place.line = i;
  }
  return place;
}

std::string Unquoted(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

}  // namespace

std::optional<std::string> ReadIniValue(std::string_view text, std::string_view section,
                                        std::string_view key) {
  const std::vector<Line> lines = SplitLines(text);
  const Place place = Find(text, lines, section, key);
  if (!place.keyFound) return std::nullopt;
  const Line& l = lines[place.line];
  std::string_view k, v;
  KeyValue(text.substr(l.begin, l.end - l.begin), k, v);
  return Unquoted(v);
}

std::vector<std::string> ReadIniValues(std::string_view text, std::string_view section,
                                       std::string_view key) {
  std::vector<std::string> out;
  bool inSection = false;
  for (const Line& l : SplitLines(text)) {
    const std::string_view line = text.substr(l.begin, l.end - l.begin);
    if (std::optional<std::string_view> name = SectionName(line)) {
      inSection = platform::EqualsIgnoreAsciiCase(*name, section);
      continue;
    }
    std::string_view k, v;
    if (inSection && KeyValue(line, k, v) && platform::EqualsIgnoreAsciiCase(k, key))
      out.push_back(Unquoted(v));
  }
  return out;
}

std::string WriteIniValue(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view value) {
  const std::vector<Line> lines = SplitLines(text);
  const bool crlf =
      !lines.empty() && lines[0].end > lines[0].begin && text[lines[0].end - 1] == '\r';
  const std::string eol = crlf || text.empty() ? "\r\n" : "\n";
  const std::string entry = std::string(key) + "=" + std::string(value);
  const Place place = Find(text, lines, section, key);

  // A byte-order mark stays where it was.
  std::string out(text.substr(0, TextStart(text)));
  auto appendLine = [&](size_t i) {
    out.append(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    out.append(lines[i].end < text.size() ? "\n" : "");
  };
  // A last line without its line break gets one before anything follows it.
  auto endLine = [&]() {
    if (out.size() > TextStart(text) && out.back() != '\n') out += eol;
  };
  if (!place.sectionFound) {
    out.assign(text);
    endLine();
    out += "[" + std::string(section) + "]" + eol + entry + eol;
    return out;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (place.keyFound && i == place.line) {
      const bool hadCr = lines[i].end > lines[i].begin && text[lines[i].end - 1] == '\r';
      out += entry;
      if (hadCr) out += '\r';
      if (lines[i].end < text.size()) out += '\n';
      continue;
    }
    appendLine(i);
    if (!place.keyFound && i == place.line) {
      endLine();
      out += entry + eol;
    }
  }
  return out;
}

}  // namespace quilvo::platform
