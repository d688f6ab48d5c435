// Splits RTF bytes into tokens: group braces, control words with their parameters, control
// symbols, \'hh bytes and runs of plain text. It keeps no nesting state of its own (the reader
// does), never reads past the input, and does constant work per byte. Used by the RTF reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilvo::ui_qt::rtf {

enum class TokenKind {
  kGroupOpen,      // {
  kGroupClose,     // }
  kControlWord,    // \word or \wordN; word and (when hasParameter) parameter are set
  kControlSymbol,  // \ and one character other than a letter or '; symbol is set
  kHexByte,        // \'hh; symbol holds the byte
  kText,           // a run of bytes without braces, backslashes or line ends; text is set
  kEnd,            // the input is used up
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string_view word;
  bool hasParameter = false;
  int32_t parameter = 0;  // saturates at kMaxParameter in either direction
  unsigned char symbol = 0;
  std::string_view text;
};

class Tokenizer {
 public:
  // Parameters beyond this magnitude are read as this magnitude; the digits are still consumed.
  static constexpr int32_t kMaxParameter = 1'000'000'000;

  explicit Tokenizer(std::string_view input) : m_input(input) {}

  Token Next();

  // Passes over count bytes of binary data (what follows \binN) without reading them as RTF.
  // Returns false when fewer than count bytes were left; the input is then used up.
  bool SkipBinary(size_t count);

  // The first fault met (a text that ends inside a control word, \' without two hex digits),
  // with its offset; empty while there was none.
  const std::string& problem() const { return m_problem; }
  size_t offset() const { return m_pos; }

 private:
  Token ReadControl();
  void Fault(std::string what, size_t at);

  std::string_view m_input;
  size_t m_pos = 0;
  std::string m_problem;
};

}  // namespace quilvo::ui_qt::rtf
