#include "ui_qt/rtf/rtf_reader.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui_qt/rtf/rtf_code_pages.h"
#include "ui_qt/rtf/rtf_tokenizer.h"

namespace quilvo::ui_qt {
namespace {

using rtf::Token;
using rtf::TokenKind;

// Groups kept with a state of their own. Real documents nest a few dozen deep at most; deeper
// groups are still matched brace for brace, but their text keeps the innermost kept formatting.
constexpr size_t kMaxKeptDepth = 256;
// A font name is hashed each time a run of text in that font is inserted, so a hostile name must
// not be long.
constexpr qsizetype kMaxFontName = 256;
constexpr int kMaxUnicodeSkip = 64;
constexpr int kFamilyHashProperty = QTextFormat::UserProperty + 1;
constexpr int kDefaultCodePage = 1252;
// Qt lays out a paragraph as one piece: one with hundreds of thousands of line breaks (\line)
// takes minutes, so after this many in one paragraph the next one starts a paragraph instead,
// which looks the same.
constexpr int kMaxLinesPerParagraph = 1000;
// Where a line holds no place to break, Qt looks for one to the end of the run for every line
// it wraps, which is quadratic in the run's length; a zero-width space every so many
// characters gives it one without changing what is shown.
constexpr int kMaxUnbrokenRun = 256;
// Font sizes are given in half-points; beyond this range the text would be unreadable.
constexpr int kMinHalfPoints = 2;
constexpr int kMaxHalfPoints = 2 * 400;

enum class Destination : uint8_t { kText, kFontTable, kColorTable, kSkip };

struct CharProps {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int font = -1;       // a number from the font table; -1 for the document's default
  int halfPoints = 0;  // 0 while the document gave no size
  int color = 0;       // an index into the colour table; 0 (auto) leaves the default colour
  bool operator==(const CharProps&) const = default;
};

struct GroupState {
  Destination destination = Destination::kText;
  CharProps chars;
  int unicodeSkip = 1;  // \ucN: fallback characters that follow each \uN
};

struct FontEntry {
  QString family;
  int codePage = 0;  // 0: the document's code page
};

enum class Word : uint8_t {
  kRtf,
  kAnsi,
  kMac,
  kPc,
  kPca,
  kAnsiCodePage,
  kDefaultFont,
  kFontTable,
  kColorTable,
  kSkippedDestination,
  kFont,
  kFontCharset,
  kRed,
  kGreen,
  kBlue,
  kParagraph,
  kCharacter,  // a control word that stands for one character (\tab, \emdash, ...)
  kParagraphDefaults,
  kPlain,
  kBold,
  kItalic,
  kUnderline,
  kUnderlineNone,
  kStrikeOut,
  kFontSize,
  kForeground,
  kUnicode,
  kUnicodeSkip,
  kBinary,
};

struct WordInfo {
  Word word;
  char16_t character = 0;  // for kCharacter
};

const std::unordered_map<std::string_view, WordInfo>& Words() {
  static const std::unordered_map<std::string_view, WordInfo> words = [] {
    std::unordered_map<std::string_view, WordInfo> w = {
        {"rtf", {Word::kRtf}},
        {"ansi", {Word::kAnsi}},
        {"mac", {Word::kMac}},
        {"pc", {Word::kPc}},
        {"pca", {Word::kPca}},
        {"ansicpg", {Word::kAnsiCodePage}},
        {"deff", {Word::kDefaultFont}},
        {"fonttbl", {Word::kFontTable}},
        {"colortbl", {Word::kColorTable}},
        {"f", {Word::kFont}},
        {"fcharset", {Word::kFontCharset}},
        {"red", {Word::kRed}},
        {"green", {Word::kGreen}},
        {"blue", {Word::kBlue}},
        {"par", {Word::kParagraph}},
        {"sect", {Word::kParagraph}},
        {"page", {Word::kParagraph}},
        {"row", {Word::kParagraph}},
        {"nestrow", {Word::kParagraph}},
        {"line", {Word::kCharacter, u'\u2028'}},
        {"tab", {Word::kCharacter, u'\t'}},
        {"cell", {Word::kCharacter, u'\t'}},
        {"nestcell", {Word::kCharacter, u'\t'}},
        {"emdash", {Word::kCharacter, u'\u2014'}},
        {"endash", {Word::kCharacter, u'\u2013'}},
        {"emspace", {Word::kCharacter, u'\u2003'}},
        {"enspace", {Word::kCharacter, u'\u2002'}},
        {"qmspace", {Word::kCharacter, u'\u2005'}},
        {"bullet", {Word::kCharacter, u'\u2022'}},
        {"lquote", {Word::kCharacter, u'\u2018'}},
        {"rquote", {Word::kCharacter, u'\u2019'}},
        {"ldblquote", {Word::kCharacter, u'\u201C'}},
        {"rdblquote", {Word::kCharacter, u'\u201D'}},
        {"pard", {Word::kParagraphDefaults}},
        {"plain", {Word::kPlain}},
        {"b", {Word::kBold}},
        {"i", {Word::kItalic}},
        {"ulnone", {Word::kUnderlineNone}},
        {"strike", {Word::kStrikeOut}},
        {"striked", {Word::kStrikeOut}},
        {"fs", {Word::kFontSize}},
        {"cf", {Word::kForeground}},
        {"u", {Word::kUnicode}},
        {"uc", {Word::kUnicodeSkip}},
        {"bin", {Word::kBinary}},
    };
    // Every style of underline shows as a plain underline.
    for (std::string_view ul : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                                "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
                                "ulthldash", "ululdbwave", "ulw", "ulwave"}) {
      w.emplace(ul, WordInfo{Word::kUnderline});
    }
    // Destinations whose text is not part of the document's body: document properties, style
    // definitions, running heads, notes, pictures, embedded objects, field codes, bookmarks,
    // list definitions (their visible numbers come again in \listtext and \pntext) and the
    // stores that newer word processors add.
    for (std::string_view skipped : {"stylesheet",   "info",
                                     "pict",         "object",
                                     "objdata",      "header",
                                     "headerl",      "headerr",
                                     "headerf",      "footer",
                                     "footerl",      "footerr",
                                     "footerf",      "footnote",
                                     "annotation",   "atnid",
                                     "atnauthor",    "fldinst",
                                     "bkmkstart",    "bkmkend",
                                     "listtable",    "listoverridetable",
                                     "pn",           "rsidtbl",
                                     "generator",    "filetbl",
                                     "revtbl",       "pgdsctbl",
                                     "themedata",    "colorschememapping",
                                     "latentstyles", "datastore",
                                     "xmlnstbl",     "mmathPr",
                                     "private",      "shp",
                                     "shpinst",      "nonshppict",
                                     "xe",           "tc",
                                     "txe",          "template",
                                     "author",       "operator",
                                     "title",        "subject",
                                     "keywords",     "comment",
                                     "doccomm",      "fchars",
                                     "lchars",       "userprops",
                                     "docvar",       "background"}) {
      w.emplace(skipped, WordInfo{Word::kSkippedDestination});
    }
    return w;
  }();
  return words;
}

// The code page that a font's \fcharsetN stands for; 0 for "the document's".
int CodePageOfCharset(int charset) {
  switch (charset) {
    case 77:
      return 10000;
    case 161:
      return 1253;
    case 162:
      return 1254;
    case 186:
      return 1257;
    case 204:
      return 1251;
    case 238:
      return 1250;
    case 255:
      return 437;
    default:
      return 0;
  }
}

// Characters that a text document would read as its own structure (frame marks, object
// placeholders) or that have no place in displayed text become U+FFFD or go; so do halves of
// surrogate pairs without their other half.
void Sanitize(QString& text) {
  qsizetype out = 0;
  const qsizetype n = text.size();
  QChar* d = text.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = d[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1].unicode())) {
      d[out++] = d[i];
      d[out++] = d[++i];
    } else if (QChar::isSurrogate(c) || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFC ||
               c == 0xFFFE || c == 0xFFFF) {
      d[out++] = QChar(char16_t{0xFFFD});
    } else if (c < 0x20 && c != u'\t') {
      continue;
    } else {
      d[out++] = d[i];
    }
  }
  text.truncate(out);
}

class Reader {
 public:
  Reader(std::string_view bytes, QTextDocument& document)
      : m_bytes(bytes), m_tokens(bytes), m_cursor(&document) {
    m_stack.reserve(kMaxKeptDepth + 1);
    m_stack.emplace_back();
  }

  RtfReadResult Run();

 private:
  GroupState& top() { return m_stack.back(); }
  const GroupState& top() const { return m_stack.back(); }
  bool overflowing() const { return m_overflow > 0; }
  Destination destination() const {
    return m_overflowSkipFrom != 0 ? Destination::kSkip : m_stack.back().destination;
  }

  void OpenGroup();
  void CloseGroup();
  void ControlWord(const Token& token);
  void ControlSymbol(unsigned char symbol);
  void TextBytes(std::string_view text);
  void Byte(unsigned char byte, bool literal);
  void EnterDestination(Destination destination);
  void Character(char16_t c);
  void Paragraph();
  void Flush();
  void CommitFont();
  void CommitColor();
  char16_t Decode(unsigned char byte) const;
  QTextCharFormat FormatOf(const CharProps& props) const;
  void Problem(std::string what);

  std::string_view m_bytes;
  rtf::Tokenizer m_tokens;
  QTextCursor m_cursor;

  std::vector<GroupState> m_stack;  // [0] is outside every group
  size_t m_overflow = 0;            // open groups beyond kMaxKeptDepth
  size_t m_overflowSkipFrom = 0;    // the overflow level at which a skipped destination began
  bool m_atGroupStart = false;   // for \*, which marks a destination only as a group's first word
  bool m_documentEnded = false;  // the group that \rtf opened has closed

  int m_unicodeFallbackLeft = 0;
  int m_codePage = kDefaultCodePage;
  int m_defaultFont = -1;
  std::unordered_map<int, FontEntry> m_fonts;
  int m_fontNumber = -1;  // the font table entry being read
  QString m_fontName;
  int m_fontCodePage = 0;
  std::vector<std::optional<QColor>> m_colors;  // nothing: "auto"
  int m_red = 0, m_green = 0, m_blue = 0;
  bool m_colorGiven = false;

  QString m_run;  // text not yet inserted, all in m_runProps
  CharProps m_runProps;
  size_t m_pendingParagraphs = 0;
  int m_linesInParagraph = 0;  // line breaks in the paragraph being filled
  int m_unbroken = 0;          // characters since the last place a line may break

  std::string m_problem;
};

RtfReadResult Reader::Run() {
  const std::string_view header = m_bytes.substr(0, 5);
  bool headed = header.size() == 5 && header[0] == '{' && header[1] == '\\';
  for (size_t i = 2; headed && i < 5; ++i) {
    headed = (header[i] | 0x20) == "rtf"[i - 2];
  }
  if (!headed) Problem("the text does not begin with {\\rtf");

  // Outside an edit block, every insertion lays out its whole paragraph again to place the
  // cursor, which makes a long paragraph with many format changes quadratic.
  m_cursor.beginEditBlock();

  for (;;) {
    const Token token = m_tokens.Next();
    if (token.kind == TokenKind::kEnd) break;
    if (m_documentEnded) {
      const bool blank = token.kind == TokenKind::kText &&
                         std::all_of(token.text.begin(), token.text.end(),
                                     [](char c) { return c == ' ' || c == '\t' || c == '\0'; });
      if (blank) continue;
      Problem("text after the end of the document at byte " + std::to_string(m_tokens.offset()));
      m_documentEnded = false;
    }
    const bool groupStart = m_atGroupStart;
    m_atGroupStart = false;
    switch (token.kind) {
      case TokenKind::kGroupOpen:
        OpenGroup();
        break;
      case TokenKind::kGroupClose:
        CloseGroup();
        break;
      case TokenKind::kControlWord:
        ControlWord(token);
        break;
      case TokenKind::kControlSymbol:
        if (token.symbol == '*') {
          if (groupStart) EnterDestination(Destination::kSkip);
        } else {
          ControlSymbol(token.symbol);
        }
        break;
      case TokenKind::kHexByte:
        Byte(token.symbol, false);
        break;
      case TokenKind::kText:
        TextBytes(token.text);
        break;
      case TokenKind::kEnd:
        break;
    }
  }

  if (!m_tokens.problem().empty()) Problem(m_tokens.problem());
  const size_t open = m_stack.size() - 1 + m_overflow;
  if (open > 0) Problem("the text ends with " + std::to_string(open) + " groups still open");

  Flush();
  // \par ends a paragraph; the last one ends the last paragraph and starts no new one.
  if (m_pendingParagraphs > 0) {
    --m_pendingParagraphs;
    Paragraph();
    Flush();
  }
  m_cursor.endEditBlock();
  RtfReadResult result;
  result.wellFormed = m_problem.empty();
  result.problem = std::move(m_problem);
  return result;
}

void Reader::OpenGroup() {
  m_unicodeFallbackLeft = 0;
  m_atGroupStart = true;
  if (m_stack.size() <= kMaxKeptDepth) {
    m_stack.push_back(m_stack.back());
  } else {
    ++m_overflow;
  }
}

void Reader::CloseGroup() {
  m_unicodeFallbackLeft = 0;
  if (m_overflow > 0) {
    if (m_overflowSkipFrom == m_overflow) m_overflowSkipFrom = 0;
    --m_overflow;
    return;
  }
  if (m_stack.size() <= 1) {
    Problem("a } without its { at byte " + std::to_string(m_tokens.offset() - 1));
    return;
  }
  const GroupState closing = m_stack.back();
  m_stack.pop_back();
  // A font entry may end with its group rather than with a semicolon.
  if (closing.destination == Destination::kFontTable) CommitFont();
  if (m_stack.size() == 1) m_documentEnded = true;
}

void Reader::EnterDestination(Destination destination) {
  if (overflowing()) {
    // Without a state of its own, a deep group can still hide its text.
    if (m_overflowSkipFrom == 0) m_overflowSkipFrom = m_overflow;
    return;
  }
  if (top().destination == Destination::kSkip) return;
  top().destination = destination;
  if (destination == Destination::kFontTable) {
    m_fontNumber = -1;
    m_fontName.clear();
  }
}

void Reader::ControlWord(const Token& token) {
  if (destination() == Destination::kSkip) {
    // Binary data in a skipped picture must not be read as RTF.
    if (token.word == "bin" && token.hasParameter && token.parameter > 0) {
      m_tokens.SkipBinary(static_cast<size_t>(token.parameter));
    }
    return;
  }
  const auto found = Words().find(token.word);
  if (m_unicodeFallbackLeft > 0) {
    // A fallback for the \uN before it: counts as one character and is not obeyed.
    --m_unicodeFallbackLeft;
    if (found != Words().end() && found->second.word == Word::kBinary && token.parameter > 0) {
      m_tokens.SkipBinary(static_cast<size_t>(token.parameter));
    }
    return;
  }
  if (found == Words().end()) return;  // unknown words are ignored, as RTF asks of readers
  const WordInfo info = found->second;
  const int32_t n = token.parameter;
  const bool on = !token.hasParameter || n != 0;  // \b and \b1 turn on, \b0 off
  CharProps& chars = top().chars;
  // A group too deep for a state of its own must not change the state of the group around it.
  const bool mayFormat = !overflowing();

  switch (info.word) {
    case Word::kRtf:
      break;
    case Word::kAnsi:
      m_codePage = 1252;
      break;
    case Word::kMac:
      m_codePage = 10000;
      break;
    case Word::kPc:
      m_codePage = 437;
      break;
    case Word::kPca:
      m_codePage = 850;
      break;
    case Word::kAnsiCodePage:
      m_codePage = token.hasParameter ? n : kDefaultCodePage;
      break;
    case Word::kDefaultFont:
      if (token.hasParameter) m_defaultFont = n;
      break;
    case Word::kFontTable:
      EnterDestination(Destination::kFontTable);
      break;
    case Word::kColorTable:
      EnterDestination(Destination::kColorTable);
      break;
    case Word::kSkippedDestination:
      EnterDestination(Destination::kSkip);
      break;
    case Word::kFont:
      if (destination() == Destination::kFontTable) {
        CommitFont();
        m_fontNumber = token.hasParameter ? n : 0;
        m_fontName.clear();
        m_fontCodePage = 0;
      } else if (mayFormat) {
        chars.font = token.hasParameter ? n : 0;
      }
      break;
    case Word::kFontCharset:
      if (destination() == Destination::kFontTable) m_fontCodePage = CodePageOfCharset(n);
      break;
    case Word::kRed:
    case Word::kGreen:
    case Word::kBlue:
      if (destination() == Destination::kColorTable) {
        const int value = std::clamp(n, 0, 255);
        (info.word == Word::kRed ? m_red : info.word == Word::kGreen ? m_green : m_blue) = value;
        m_colorGiven = true;
      }
      break;
    case Word::kParagraph:
      if (destination() == Destination::kText) ++m_pendingParagraphs;
      break;
    case Word::kCharacter:
      Character(info.character);
      break;
    case Word::kParagraphDefaults:
      break;  // paragraph formatting is not kept
    case Word::kPlain:
      if (mayFormat) chars = CharProps{};
      break;
    case Word::kBold:
      if (mayFormat) chars.bold = on;
      break;
    case Word::kItalic:
      if (mayFormat) chars.italic = on;
      break;
    case Word::kUnderline:
      if (mayFormat) chars.underline = on;
      break;
    case Word::kUnderlineNone:
      if (mayFormat) chars.underline = false;
      break;
    case Word::kStrikeOut:
      if (mayFormat) chars.strikeOut = on;
      break;
    case Word::kFontSize:
      if (mayFormat) {
        chars.halfPoints = token.hasParameter ? std::clamp(n, kMinHalfPoints, kMaxHalfPoints) : 24;
      }
      break;
    case Word::kForeground:
      if (mayFormat) chars.color = token.hasParameter ? std::max(n, 0) : 0;
      break;
    case Word::kUnicode:
      if (token.hasParameter) {
        // A signed 16-bit number: characters above U+7FFF are written negative.
        const int32_t unit = n < 0 ? n + 65536 : n;
        Character(unit >= 0 && unit <= 0xFFFF ? static_cast<char16_t>(unit) : u'\uFFFD');
        m_unicodeFallbackLeft = top().unicodeSkip;
      }
      break;
    case Word::kUnicodeSkip:
      if (mayFormat && token.hasParameter) top().unicodeSkip = std::clamp(n, 0, kMaxUnicodeSkip);
      break;
    case Word::kBinary:
      if (token.hasParameter && n > 0) m_tokens.SkipBinary(static_cast<size_t>(n));
      break;
  }
}

void Reader::ControlSymbol(unsigned char symbol) {
  if (destination() == Destination::kSkip) return;
  if (m_unicodeFallbackLeft > 0) {
    --m_unicodeFallbackLeft;
    return;
  }
  switch (symbol) {
    case '\\':
    case '{':
    case '}':
      Byte(symbol, true);
      break;
    case '~':
      Character(u'\u00A0');
      break;
    case '_':
      Character(u'\u2011');
      break;
    case '\r':
    case '\n':
      if (destination() == Destination::kText) ++m_pendingParagraphs;
      break;
    default:
      break;  // \- (an optional hyphen), \: and the rest show nothing
  }
}

void Reader::TextBytes(std::string_view text) {
  for (const char c : text) Byte(static_cast<unsigned char>(c), true);
}

// literal: the byte was written as itself rather than as \'hh, so a semicolon in a table ends
// an entry.
void Reader::Byte(unsigned char byte, bool literal) {
  if (m_unicodeFallbackLeft > 0) {
    --m_unicodeFallbackLeft;
    return;
  }
  switch (destination()) {
    case Destination::kText:
      Character(Decode(byte));
      break;
    case Destination::kFontTable:
      if (literal && byte == ';') {
        CommitFont();
      } else if (m_fontNumber >= 0 && m_fontName.size() < kMaxFontName) {
        m_fontName.append(QChar(Decode(byte)));
      }
      break;
    case Destination::kColorTable:
      if (literal && byte == ';') CommitColor();
      break;
    case Destination::kSkip:
      break;
  }
}

char16_t Reader::Decode(unsigned char byte) const {
  if (byte < 0x80) return byte;
  int codePage = m_codePage;
  if (destination() == Destination::kText) {
    auto it = m_fonts.find(top().chars.font);
    if (it == m_fonts.end()) it = m_fonts.find(m_defaultFont);
    if (it != m_fonts.end() && it->second.codePage != 0) codePage = it->second.codePage;
  } else if (destination() == Destination::kFontTable && m_fontCodePage != 0) {
    codePage = m_fontCodePage;
  }
  const char16_t* table = rtf::HighHalfOf(codePage);
  if (table == nullptr) table = rtf::HighHalfOf(kDefaultCodePage);
  return table[byte - 0x80];
}

void Reader::Character(char16_t c) {
  if (destination() != Destination::kText) return;
  if (m_pendingParagraphs > 0) Paragraph();
  if (c == u'\u2028') {
    if (++m_linesInParagraph >= kMaxLinesPerParagraph) {
      ++m_pendingParagraphs;
      return;
    }
    m_unbroken = 0;
  } else if (c == u' ' || c == u'\t' || c == u'\u200b') {
    m_unbroken = 0;
  } else if (++m_unbroken > kMaxUnbrokenRun && !QChar::isLowSurrogate(c)) {
    Character(u'\u200b');
    m_unbroken = 1;
  }
  const CharProps& props = top().chars;
  if (!m_run.isEmpty() && !(props == m_runProps)) Flush();
  if (m_run.isEmpty()) m_runProps = props;
  m_run.append(QChar(c));
}

void Reader::Paragraph() {
  Flush();
  for (; m_pendingParagraphs > 0; --m_pendingParagraphs) m_cursor.insertBlock();
  m_linesInParagraph = 0;
  m_unbroken = 0;
}

void Reader::Flush() {
  if (m_run.isEmpty()) return;
  Sanitize(m_run);
  if (!m_run.isEmpty()) m_cursor.insertText(m_run, FormatOf(m_runProps));
  m_run.resize(0);
}

QTextCharFormat Reader::FormatOf(const CharProps& props) const {
  QTextCharFormat format;
  if (props.bold) format.setFontWeight(QFont::Bold);
  if (props.italic) format.setFontItalic(true);
  if (props.underline) format.setFontUnderline(true);
  if (props.strikeOut) format.setFontStrikeOut(true);
  if (props.halfPoints > 0) format.setFontPointSize(props.halfPoints / 2.0);
  // A font missing from the table reads as the default font, as word processors show it.
  auto font = m_fonts.find(props.font);
  if (font == m_fonts.end()) font = m_fonts.find(m_defaultFont);
  if (font != m_fonts.end() && !font->second.family.isEmpty()) {
    format.setFontFamilies(QStringList{font->second.family});
    // The document finds a format among those it holds by its hash, and Qt hashes a list of
    // families by its type alone: formats that differ only in family would share one bucket,
    // and each insertion would cost as much as the fonts in use. The family again as a plain
    // string hashes apart.
    format.setProperty(kFamilyHashProperty, font->second.family);
  }
  if (props.color >= 0 && static_cast<size_t>(props.color) < m_colors.size() &&
      m_colors[static_cast<size_t>(props.color)].has_value()) {
    format.setForeground(*m_colors[static_cast<size_t>(props.color)]);
  }
  return format;
}

void Reader::CommitFont() {
  if (m_fontNumber >= 0) {
    QString family = m_fontName.trimmed();
    Sanitize(family);
    m_fonts[m_fontNumber] = FontEntry{std::move(family), m_fontCodePage};
  }
  m_fontNumber = -1;
  m_fontName.clear();
  m_fontCodePage = 0;
}

void Reader::CommitColor() {
  if (m_colorGiven) {
    m_colors.emplace_back(QColor(m_red, m_green, m_blue));
  } else {
    m_colors.emplace_back(std::nullopt);
  }
  m_red = m_green = m_blue = 0;
  m_colorGiven = false;
}

void Reader::Problem(std::string what) {
  if (m_problem.empty()) m_problem = std::move(what);
}

}  // namespace

RtfReadResult ReadRtf(std::string_view bytes, QTextDocument& document) {
  // Undo steps for a document filled once would only cost memory.
  const bool undo = document.isUndoRedoEnabled();
  document.setUndoRedoEnabled(false);
  document.clear();
  RtfReadResult result;
  {
    Reader reader(bytes, document);
    result = reader.Run();
  }
  document.setUndoRedoEnabled(undo);
  return result;
}

}  // namespace quilvo::ui_qt
