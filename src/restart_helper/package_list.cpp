#include "restart_helper/package_list.h"

#include <map>
#include <optional>

#include "platform/ini_text.h"
#include "platform/integer_text.h"
#include "platform/text_codec.h"

namespace quilvo::restart_helper {

namespace {

constexpr std::string_view kSection = "FILES";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The entry number of key when it is word followed by a decimal number without leading zeros.
std::optional<long long> EntryNumber(std::string_view key, std::string_view word) {
  if (key.size() <= word.size() || !platform::StartsWithIgnoreAsciiCase(key, word))
    return std::nullopt;
  const std::string_view digits = key.substr(word.size());
  if (digits.front() == '0' || digits.size() > 10) return std::nullopt;
  long long n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string Cut(std::string value) {
  if (value.size() <= kMaxPackageValue) return value;
  size_t end = kMaxPackageValue;
  // Back off to the start of a UTF-8 sequence rather than leave half of one.
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  value.resize(end);
  return value;
}

long long ReadCount(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  const platform::ScannedInteger n = platform::ScanInteger(*text);
  if (n.digits == 0 || n.end != text->size() || n.value < 0) return 0;
  return n.value;
}

}  // namespace

PackageList ReadPackageList(std::string_view bytes) {
  const std::string text = platform::DecodeText(bytes);
  PackageList list;
  list.count = ReadCount(platform::ReadIniValue(text, kSection, "COUNT"));
  if (list.count == 0) return list;

  // One pass over the first FILES section: a reader that looked up every number from 1 to
  // COUNT would take as long as COUNT says, whatever the file holds.
  struct Slot {
    PackageEntry entry;
    bool fileSeen = false, targetSeen = false;
  };
  std::map<long long, Slot> entries;
  bool inSection = false, seen = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view raw = std::string_view(text).substr(start, nl - start);
    start = nl + 1;
    const std::string_view line = Trim(raw);
    if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
      if (seen) break;  // only the first section of the name counts
      inSection =
          platform::EqualsIgnoreAsciiCase(Trim(line.substr(1, line.find(']') - 1)), kSection);
      seen = inSection;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    const std::optional<long long> file = EntryNumber(key, "FILE");
    const std::optional<long long> target = EntryNumber(key, "TARGET");
    const std::optional<long long> n = file ? file : target;
    if (!n || *n < 1 || *n > list.count) continue;
    Slot& slot = entries[*n];
    bool& taken = file ? slot.fileSeen : slot.targetSeen;
    if (taken) continue;  // the first key of a name counts
    taken = true;
    // The value as the hand-off's reader reads it, from this one line: one pass in all.
    const std::string single = "[FILES]\n" + std::string(line);
    (file ? slot.entry.file : slot.entry.target) =
        Cut(platform::ReadIniValue(single, kSection, key).value_or(""));
  }
  for (auto& [n, slot] : entries) {
    slot.entry.number = n;
    list.entries.push_back(std::move(slot.entry));
  }
  return list;
}

}  // namespace quilvo::restart_helper
