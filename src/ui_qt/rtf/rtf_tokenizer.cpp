/*
 * Splits RTF bytes into tokens: group braces, control words with an optional signed parameter,
 * control symbols, \'hh bytes and runs of plain text. Each call to Next reads one token from m_pos
 * onward and moves m_pos past it. SkipBinary lets the caller jump over \binN data, which must not
 * be tokenized. Fault records only the first problem, with its byte offset.
 */
#include "ui_qt/rtf/rtf_tokenizer.h"

#include <utility>

namespace quilvo::ui_qt::rtf {
namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Token Make(TokenKind kind) {
  Token token;
  token.kind = kind;
  return token;
}

Token Symbol(TokenKind kind, unsigned char symbol) {
  Token token = Make(kind);
  token.symbol = symbol;
  return token;
}

}  // namespace

// Text runs stop at braces, backslashes and line ends, so "ab\r\ncd" yields two text tokens, "ab"
// and "cd", with the line end dropped.
Token Tokenizer::Next() {
  while (m_pos < m_input.size()) {
    const char c = m_input[m_pos];
    switch (c) {
      case '{':
        ++m_pos;
        return Make(TokenKind::kGroupOpen);
      case '}':
        ++m_pos;
        return Make(TokenKind::kGroupClose);
      case '\\':
        return ReadControl();
      case '\r':
      case '\n':
        // Line ends are only there to keep lines short; they are not part of the text.
        ++m_pos;
        continue;
      default: {
        const size_t start = m_pos;
        while (m_pos < m_input.size()) {
          const char d = m_input[m_pos];
          if (d == '{' || d == '}' || d == '\\' || d == '\r' || d == '\n') break;
          ++m_pos;
        }
        Token token = Make(TokenKind::kText);
        token.text = m_input.substr(start, m_pos - start);
        return token;
      }
    }
  }
  // Once the input is used up, every further call returns a default Token.
  return Token{};
}

// Entered with m_pos on the backslash; start keeps that offset for fault messages.
Token Tokenizer::ReadControl() {
  const size_t start = m_pos++;
  if (m_pos >= m_input.size()) {
    Fault("the text ends inside a control word", start);
    return Token{};
  }
  const char c = m_input[m_pos];
  if (IsLetter(c)) {
    const size_t nameStart = m_pos;
    while (m_pos < m_input.size() && IsLetter(m_input[m_pos])) ++m_pos;
    Token token = Make(TokenKind::kControlWord);
    token.word = m_input.substr(nameStart, m_pos - nameStart);
    // A minus counts only when a digit follows it: "\f-x" gives the word f with no parameter and
    // leaves "-x" as text.
    const bool negative =
        m_pos + 1 < m_input.size() && m_input[m_pos] == '-' && IsDigit(m_input[m_pos + 1]);
    if (negative) ++m_pos;
    if (m_pos < m_input.size() && IsDigit(m_input[m_pos])) {
      int64_t value = 0;
      while (m_pos < m_input.size() && IsDigit(m_input[m_pos])) {
        value = value * 10 + (m_input[m_pos] - '0');
        // Clamping after each digit keeps the int64 from overflowing however many digits follow,
        // so "\fs99999999999999999999" yields kMaxParameter.
        if (value > kMaxParameter) value = kMaxParameter;
        ++m_pos;
      }
      token.hasParameter = true;
      token.parameter = static_cast<int32_t>(negative ? -value : value);
    }
    // One space ends a control word and belongs to it.
    if (m_pos < m_input.size() && m_input[m_pos] == ' ') ++m_pos;
    return token;
  }
  if (c == '\'') {
    // The quote and two digits need three bytes from m_pos.
    if (m_input.size() - m_pos < 3) {
      Fault("the text ends inside a \\' escape", start);
      m_pos = m_input.size();
      return Token{};
    }
    const int high = HexValue(m_input[m_pos + 1]);
    const int low = HexValue(m_input[m_pos + 2]);
    if (high < 0 || low < 0) {
      Fault("\\' without two hex digits", start);
      // Only the quote is consumed; the two bad characters are read again as ordinary input.
      ++m_pos;
      return Symbol(TokenKind::kControlSymbol, '\'');
    }
    m_pos += 3;
    return Symbol(TokenKind::kHexByte, static_cast<unsigned char>(high * 16 + low));
  }
  ++m_pos;
  return Symbol(TokenKind::kControlSymbol, static_cast<unsigned char>(c));
}

// A count past the end records a fault and moves to the end, so the next call to Next returns the
// end.
bool Tokenizer::SkipBinary(size_t count) {
  const size_t left = m_input.size() - m_pos;
  if (count > left) {
    Fault("the text ends inside binary data", m_pos);
    m_pos = m_input.size();
    return false;
  }
  m_pos += count;
  return true;
}

void Tokenizer::Fault(std::string what, size_t at) {
  if (!m_problem.empty()) return;
  m_problem = std::move(what) + " at byte " + std::to_string(at);
}

}  // namespace quilvo::ui_qt::rtf
