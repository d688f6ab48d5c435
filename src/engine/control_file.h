// The control file: an INI document that describes one update.
//
// IniDocument parses the text once (linear in its size) into a table of sections and keys, so
// that every later lookup is a hash lookup. Section and key names compare without regard to
// ASCII letter case; a section written twice is one section, and the first occurrence of a key
// in it wins. A line without "=" is no key at all, so lookups of it yield the caller's default.
// Lines before the first section, empty lines and lines starting with ";" are ignored.
//
// The value readers below turn the raw text into the kinds the engine uses: integer (decimal,
// "0x" or "$" hexadecimal, 32-bit range), flag, multi-line text. Paths are read by the engine
// (TDizUvoded::ReadPathKey) because they need its folder prefixes; dates and times by the
// version check with the engine's formats.
//
// An IniDocument is immutable after parsing and may be read from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quilvo {

class IniDocument {
 public:
  IniDocument() = default;

  // Parses raw file bytes: byte-order marks for UTF-8 and UTF-16, otherwise UTF-8 when valid,
  // else Windows-1252. Anything that is not INI text yields a document without sections.
  static IniDocument Parse(std::string_view bytes);
  // Parses text already decoded to UTF-8.
  static IniDocument ParseText(std::string_view text);

  // Reads and parses a file. A file that cannot be read yields an empty document and false.
  [[nodiscard]] static bool Load(const std::string& path, IniDocument& out,
                                 std::string* error = nullptr);

  // The raw value, trimmed; nothing when the section or key is absent.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;
  bool HasSection(std::string_view section) const;
  size_t SectionCount() const { return m_sections.size(); }

  // Values by kind; each yields def when the key is absent.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // def also for an empty value or one that is not a whole 32-bit number.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;
  // An integer that is exactly 1 means true; any other number false; def when absent or empty.
  bool ReadFlag(std::string_view section, std::string_view key, bool def = false) const;
  // The text with each "\n" (backslash, letter n) turned into one carriage return.
  std::string ReadMultiLine(std::string_view section, std::string_view key) const;

 private:
  struct CaseInsensitiveHash {
    size_t operator()(std::string_view s) const;
  };
  struct CaseInsensitiveEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  using KeyMap = std::unordered_map<std::string, std::string, CaseInsensitiveHash,
                                    CaseInsensitiveEqual>;
  std::unordered_map<std::string, KeyMap, CaseInsensitiveHash, CaseInsensitiveEqual> m_sections;
};

// The integer reading on its own: optional sign, then decimal digits, or "0x"/"$" and up to
// eight hexadecimal digits (taken as the 32-bit pattern, so $FFFFFFFF is -1). Anything else,
// including a decimal outside the 32-bit range, yields nothing.
std::optional<int32_t> ParseControlInteger(std::string_view text);

// "\n" pairs to carriage returns.
std::string ExpandLineBreaks(std::string_view text);

}  // namespace quilvo
