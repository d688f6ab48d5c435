/*
 * Tests ReadRtf by reading RTF strings and fixture files into a QTextDocument and checking the
 * resulting text, the wellFormed flag with its problem string, and the formatting of chosen
 * characters. A global gtest environment creates an offscreen QGuiApplication before any test
 * runs. Each Case goes through Check, which fills the document with other text first, reads the
 * RTF into it, compares the text from TextOf, then passes each Look to ExpectLook. ExpectLook
 * checks only the fields a Look sets. Malformed inputs must still yield the readable text and a
 * non-empty problem.
 */
#include "ui_qt/rtf/rtf_reader.h"

#include <gtest/gtest.h>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quilvo::ui_qt {
namespace {

// Text documents need a QGuiApplication (fonts); the test runs without a display.
class QtEnvironment : public ::testing::Environment {
 public:
  // The platform is forced to offscreen only when the variable is unset, so a caller's own choice
  // is kept; it has to be set before the QGuiApplication is constructed, because the platform
  // plugin is chosen then.
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, which is why both are members that
    // outlive m_app instead of locals.
    m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
  }
  // Destroys the application after every test has finished, before gtest tears down the rest of
  // the process.
  void TearDown() override { m_app.reset(); }

 private:
  int m_argc = 1;
  // A writable array is needed because argv holds char*, and a string literal cannot bind to that;
  // "rtf_reader_test" is 15 characters plus the terminating NUL, exactly 16.
  char m_name[16] = "rtf_reader_test";
  char* m_argv[2] = {m_name, nullptr};
  // Held by pointer so the application is built in SetUp, after QT_QPA_PLATFORM is set, and not
  // when the environment object is created during static initialisation.
  std::unique_ptr<QGuiApplication> m_app;
};
::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The document's text with paragraph breaks as "\n", but line separators (U+2028) and
// no-break spaces kept as they are, unlike toPlainText().
std::string TextOf(const QTextDocument& document) {
  QString text = document.toRawText();
  text.replace(QChar::ParagraphSeparator, u'\n');
  return text.toStdString();
}

// What the character at position should look like; unset fields are not checked.
struct Look {
  // A document position: index into the text TextOf returns, with each "\n" counting as one
  // character.
  int position;
  std::optional<bool> bold = std::nullopt;
  std::optional<bool> italic = std::nullopt;
  std::optional<bool> underline = std::nullopt;
  std::optional<double> points = std::nullopt;       // 0: no size given
  std::optional<const char*> color = std::nullopt;   // "#rrggbb", or "" for the default colour
  std::optional<const char*> family = std::nullopt;  // "" for the default family
};

void ExpectLook(const QTextDocument& document, const Look& look) {
  SCOPED_TRACE("character " + std::to_string(look.position));
  // ASSERT returns only from this helper, so a position past the end is reported without ending
  // the rest of the test.
  ASSERT_LT(look.position, document.characterCount());
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
  cursor.setPosition(look.position + 1);  // charFormat() is that of the character before
  const QTextCharFormat format = cursor.charFormat();
  if (look.bold) {
    // Bold means a weight of exactly QFont::Bold; any other weight, unset included, counts as not
    // bold.
    EXPECT_EQ(format.fontWeight() == QFont::Bold, *look.bold);
  }
  if (look.italic) {
    EXPECT_EQ(format.fontItalic(), *look.italic);
  }
  if (look.underline) {
    EXPECT_EQ(format.fontUnderline(), *look.underline);
  }
  if (look.points) {
    EXPECT_DOUBLE_EQ(format.fontPointSize(), *look.points);
  }
  if (look.color) {
    // With no foreground brush set the colour reads as "", so "" means the reader left the default
    // colour; name() gives lowercase "#rrggbb".
    const std::string color = format.hasProperty(QTextFormat::ForegroundBrush)
                                  ? format.foreground().color().name().toStdString()
                                  : std::string();
    EXPECT_EQ(color, *look.color);
  }
  if (look.family) {
    // Only the first family is compared; an empty list reads as "".
    const QStringList families = format.fontFamilies().toStringList();
    EXPECT_EQ(families.isEmpty() ? std::string() : families.front().toStdString(), *look.family);
  }
}

// One table entry: the RTF input, the text expected from TextOf, whether the input should count as
// well formed, and the looks to check.
struct Case {
  const char* name;
  std::string rtf;
  std::string text;
  bool wellFormed = true;
  std::vector<Look> looks = {};
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  QTextDocument document;
  // The expected text never contains this sentence, so each case also checks that the reader
  // replaces what the document held before.
  document.setPlainText("left over from before");
  const RtfReadResult result = ReadRtf(c.rtf, document);
  EXPECT_EQ(TextOf(document), c.text);
  // The streamed problem is printed only on failure, to show why the reader judged the input the
  // way it did.
  EXPECT_EQ(result.wellFormed, c.wellFormed) << result.problem;
  // A problem string must be given exactly when the input is not well formed, and must be empty
  // otherwise.
  EXPECT_EQ(result.problem.empty(), c.wellFormed) << result.problem;
  for (const Look& look : c.looks) ExpectLook(document, look);
}

TEST(ReadRtf, TextAndFormats) {
  // Raw strings pass backslashes through unchanged. Looks use designated initializers, so every
  // field not named stays nullopt and goes unchecked. Sizes are in half-points: \fs36 is 18 points
  // and \fs21 is 10.5. Inputs built with std::string(n, '{') test deep nesting without writing the
  // braces out.
  const Case cases[] = {
      {"paragraphs", R"({\rtf1\ansi One\par Two\par\par Four\par})", "One\nTwo\n\nFour"},
      {"line break and tab", R"({\rtf1 a\line b\tab c})", "a\u2028b\tc"},
      {"control symbols", R"({\rtf1 \\\{\}a\~b\-c\_d})", "\\{}a\u00A0bc\u2011d"},
      {"named characters", R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
       "—–•‘’“”"},
      {"line ends are not text", "{\\rtf1 a\r\nb\nc\\\npar}", "abc\npar"},
      {"unknown words are ignored", R"({\rtf1\foo a\barbaz-12 b\zz})", "ab"},
      {"bold on and off",
       R"({\rtf1 a\b b\b0 c\b1 d})",
       "abcd",
       true,
       {{.position = 0, .bold = false},
        {.position = 1, .bold = true},
        {.position = 2, .bold = false},
        {.position = 3, .bold = true}}},
      {"italic and underline",
       R"({\rtf1\i i\i0\ul u\ulnone n\uldb v\ul0 w})",
       "iunvw",
       true,
       {{.position = 0, .italic = true, .underline = false},
        {.position = 1, .italic = false, .underline = true},
        {.position = 2, .underline = false},
        {.position = 3, .underline = true},
        {.position = 4, .underline = false}}},
      {"font size in half-points",
       R"({\rtf1 n\fs36 b\fs21 s})",
       "nbs",
       true,
       {{.position = 0, .points = 0.0},
        {.position = 1, .points = 18.0},
        {.position = 2, .points = 10.5}}},
      {"colour table",
       R"({\rtf1{\colortbl;\red255\green0\blue0;\red0\green128\blue0;}\cf1 r\cf2 g\cf0 d\cf9 x})",
       "rgdx",
       true,
       {{.position = 0, .color = "#ff0000"},
        {.position = 1, .color = "#008000"},
        {.position = 2, .color = ""},
        {.position = 3, .color = ""}}},
      {"font table",
       R"({\rtf1\deff0{\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman{\*\panose 02020603050405020304}Times New Roman;}\f2 Courier New;}a\f1 b\f2 c\f7 d})",
       "abcd",
       true,
       {{.position = 0, .family = "Arial"},
        {.position = 1, .family = "Times New Roman"},
        {.position = 2, .family = "Courier New"},
        {.position = 3, .family = "Arial"}}},
      {"nested groups restore formatting",
       R"({\rtf1{\colortbl;\red0\green0\blue255;}a{\b\fs40 b{\i\cf1 c}d}e})",
       "abcde",
       true,
       {{.position = 0, .bold = false, .italic = false, .points = 0.0},
        {.position = 1, .bold = true, .italic = false, .points = 20.0},
        {.position = 2, .bold = true, .italic = true, .points = 20.0, .color = "#0000ff"},
        {.position = 3, .bold = true, .italic = false, .color = ""},
        {.position = 4, .bold = false, .points = 0.0}}},
      {"plain resets characters, pard does not",
       R"({\rtf1\b\i\ul\fs40 a\pard b\plain c})",
       "abc",
       true,
       {{.position = 1, .bold = true, .italic = true, .underline = true, .points = 20.0},
        {.position = 2, .bold = false, .italic = false, .underline = false, .points = 0.0}}},
      {"windows-1252 by default", R"({\rtf1\ansi caf\'e9 \'80\'96\'e7\'e3o})", "café €–ção"},
      {"ansicpg 1250", R"({\rtf1\ansi\ansicpg1250 \'9a\'e8\'b9})", "ščą"},
      {"ansicpg 1251", R"({\rtf1\ansi\ansicpg1251 \'e0\'e1\'c6})", "абЖ"},
      {"pc is 437", R"({\rtf1\pc \'82\'b0})", "é░"},
      {"pca is 850", R"({\rtf1\pca \'82\'d5})", "éı"},
      {"an unknown code page reads as 1252", R"({\rtf1\ansi\ansicpg9999 \'e9})", "é"},
      {"a font's character set chooses its code page",
       R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\'e0\f1\'e0})", "àа"},
      {"unicode with one fallback character", R"({\rtf1 \u233?t\u8364?})", "ét€"},
      {"uc0 has no fallback", R"({\rtf1\uc0\u233 x})", "éx"},
      {"uc1 skips one hex byte", R"({\rtf1\uc1\u233\'e9 x})", "é x"},
      {"uc2 skips two", R"({\rtf1\uc2\u233\'3f\'3fx\u233 ab})", "éxé"},
      {"uc2 skips a control word as one", R"({\rtf1\uc2\u233\'3f\par x})", "éx"},
      {"uc ends with its group", R"({\rtf1{\uc2\u233 ab}\u233 cd})", "ééd"},
      {"negative unicode and surrogate pairs", R"({\rtf1 \u-4064?\u-10179?\u-8704?})", "\uF020😀"},
      {"characters a document would misread", R"({\rtf1 a\u-560?b\u-10179?c\u0?d\u10?e})",
       "a\uFFFDb\uFFFDcde"},
      {"skipped destinations",
       R"({\rtf1{\*\generator Foo 1.0;}{\info{\title T}{\author A}}{\stylesheet{\s0 Normal;}})"
       R"(a{\*\unknown hidden}b{\pict\pngblip 89504e47}c{\object{\*\objdata 0102}{\result R}})"
       R"(d{\header H}{\footerr F}e{\*\bkmkstart x}f})",
       "abcdef"},
      {"binary data in a picture is not read as RTF", "{\\rtf1 a{\\pict\\bin4 }}\\{}b}", "ab"},
      {"field result shows, its instruction not",
       R"({\rtf1{\field{\*\fldinst{HYPERLINK "https://x"}}{\fldrslt{\ul link}}}.})",
       "link.",
       true,
       {{.position = 0, .underline = true}, {.position = 4, .underline = false}}},
      {"huge parameters are bounded",
       R"({\rtf1\fs99999999999999999999 a\u99999999999999 b\cf-99999999999 c{\uc2147483648 \u233 xy}z})",
       "a\uFFFDcéz",
       true,
       {{.position = 0, .points = 400.0}}},
      {"trailing blanks after the document", std::string("{\\rtf1 a}\r\n \0", 11), "a"},
      {"RTF in capitals", R"({\RTF1 a})", "a"},
      // Malformed input: as much as can be read, and a reason.
      {"a close brace too many", R"({\rtf1 a}}b)", "ab", false},
      {"text after the document", R"({\rtf1 a} b)", "a b", false},
      {"truncated inside a group",
       R"({\rtf1 a{\b bold)",
       "abold",
       false,
       {{.position = 1, .bold = true}}},
      {"truncated in a control word", R"({\rtf1 abc\)", "abc", false},
      {"truncated in a hex escape", R"({\rtf1 abc\'4)", "abc", false},
      {"bad hex escape", R"({\rtf1 a\'zzb})", "azzb", false},
      {"binary data longer than the text", R"({\rtf1 a{\pict\bin999 xyz}})", "a", false},
      {"plain text that begins with {\\rtf",
       R"({\rtf is how this starts, but C:\temp\new file {x} is plain)",
       "is how this starts, but C:file x is plain", false},
      {"no header at all",
       R"(Hello {\b world})",
       "Hello world",
       false,
       {{.position = 6, .bold = true}}},
      {"empty input", "", "", false},
      {"100 000 open groups", "{\\rtf1 " + std::string(100000, '{') + "deep", "deep", false},
      {"deep groups keep the innermost formatting",
       "{\\rtf1 \\b " + std::string(1000, '{') + "x\\b0\\i y" + std::string(1000, '}') + "z}",
       "xyz",
       true,
       {{.position = 1, .bold = true, .italic = false}, {.position = 2, .bold = true}}},
      {"deep groups still skip destinations",
       "{\\rtf1 a" + std::string(300, '{') + "{\\*\\foo hidden{x}}{\\pict 00}" +
           std::string(300, '}') + "b}",
       "ab"},
  };
  // EXPECT failures do not stop the loop, so every case runs, and SCOPED_TRACE names each failing
  // case by its name field.
  for (const Case& c : cases) Check(c);
}

// The path is built from the QUILVO_SOURCE_DIR definition. Binary mode keeps CRLF bytes as they
// are in the file, so the reader sees the same bytes on every platform.
std::string ReadFixture(const char* name) {
  std::ifstream in(std::string(QUILVO_SOURCE_DIR) + "/tests/data/rtf/" + name, std::ios::binary);
  // A missing file is reported here, but an empty string is still returned, so the case then also
  // fails on its text.
  EXPECT_TRUE(in.good()) << name;
  // istreambuf_iterator copies every byte, whitespace included, which the formatted operator>>
  // would skip.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files written by real writers: pandoc's RTF output of release-notes.md, and a licence in the
// shape WordPad saves (code page 1252 accents as \'hh, list bullets in \pntext, CRLF lines).
TEST(ReadRtf, FilesFromRealWriters) {
  // Look positions index the expected text: "Novidades da versão 2.4" is 23 characters and its
  // newline is at 23, so 24 is the first character of the second paragraph; in the licence,
  // "Contrato de Licença de Uso" is 26 characters, so 27 starts the second paragraph.
  const Case cases[] = {
      {"pandoc",
       ReadFixture("release-notes-pandoc.rtf"),
       "Novidades da versão 2.4\n"
       "Esta versão traz correções importantes e melhorias — leia com atenção.\n"
       "•\tInstalação mais rápida\n"
       "•\tSuporte a “proxy” com autenticação\n"
       "Veja config.ini e o manual.",
       true,
       {{.position = 0, .bold = true, .points = 18.0, .family = "Helvetica"},
        {.position = 24, .bold = false, .points = 0.0, .family = "Helvetica"},
        {.position = 41, .bold = true, .italic = false},
        {.position = 65, .bold = false, .italic = true},
        {.position = 162, .family = "Courier"},
        {.position = 177, .underline = true}}},
      {"wordpad",
       ReadFixture("licenca-wordpad.rtf"),
       "Contrato de Licença de Uso\n"
       "Leia com atenção antes de continuar a instalação. A Empresa não se responsabiliza por "
       "danos.\n"
       "Aviso: ao clicar em “Aceito”, você concorda com os termos.\n"
       "Preço: € 10,00 – São Paulo\n"
       "·\tprimeiro item\n"
       "·\tsegundo item\n",
       true,
       {{.position = 0, .bold = true, .points = 14.0, .family = "Calibri"},
        {.position = 27, .bold = false, .points = 11.0, .family = "Calibri"},
        {.position = 79, .italic = true},
        {.position = 120, .underline = true, .color = "#ff0000"},
        {.position = 126, .underline = false, .color = ""},
        {.position = 179, .color = "#004dbb"},
        {.position = 206, .family = "Symbol"}}},
  };
  // Runs the two fixture cases through the same checks as the inline table.
  for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace quilvo::ui_qt
