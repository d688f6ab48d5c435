/*
 * Checks how the helper's one-argument command line is split into fields, and how the engine
 * builds that line from HelperFields. SplittingRules feeds hand-written lines to
 * SplitHelperCommandLine. BuiltLinesSplitIntoTheirFields builds lines with BuildHelperCommandLine
 * from one base set of fields and a program folder, then requires both the builder's
 * expectedFields and the splitter's result to equal the wanted fields. The last two tests check
 * the quoted parameter the builder gives back, and that inputs whose quoting would move field
 * boundaries come back with a non-empty error instead of a line.
 */
#include "restart/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quilvo::restart {
namespace {

using Fields = std::vector<std::string>;

// The cases show the splitter's rules: each byte from NUL up to the blank ends a field, quotes
// switch quoting on and off and are removed, and a backslash is never an escape. Worked case: in
// "a b"c x the first quote turns quoting on and the blank is kept. The second quote turns it off,
// so c joins the same field, giving "a bc", and the outer blank then separates x.
TEST(HelperCommandLineTest, SplittingRules) {
  struct Case {
    const char* name;
    std::string line;
    Fields fields;
  };
  // Three quotes before y in the "x """ y" case: the first two form an empty pair that is skipped,
  // the third turns quoting on, and because it is never closed, " y" runs to the end as one field.
  const std::vector<Case> cases = {
      {"blanks and control characters separate",
       "a  b\tc\x01"
       "d",
       {"a", "b", "c", "d"}},
      {"quotes group blanks and vanish", "\"a b\"c x", {"a bc", "x"}},
      {"a lone blank parameter", "app \" \" z", {"app", " ", "z"}},
      {"an empty quoted field is dropped", "x \"\" y", {"x", "y"}},
      {"several empty quoted fields", "\"\"\"\" \"\" y", {"y"}},
      {"a backslash before a closing quote is ordinary", "\"C:\\T\\\" z", {"C:\\T\\", "z"}},
      {"a backslash before an opening quote too", "a\\\"b c\"", {"a\\b c"}},
      {"an unclosed quote runs to the end", "a \" b", {"a", " b"}},
      {"a quote at the end is an empty field", "a \"", {"a"}},
      {"nothing", "   ", {}},
      // Separators: every character up to the blank, and nothing above it.
      {"tabs, line breaks and the lowest control characters separate",
       "a\tb\nc\rd\x1f"
       "e\x01\x02"
       "f",
       {"a", "b", "c", "d", "e", "f"}},
      {"a NUL character separates", std::string("a\0b", 3), {"a", "b"}},
      {"the first character above the blank is part of a field", "a!b", {"a!b"}},
      {"DEL is part of a field",
       "a\x7f"
       "b c",
       {"a\x7f"
        "b",
        "c"}},
      {"letters beyond ASCII are part of a field",
       "a\xc3\xa7\xc3\xa3o x",
       {"a\xc3\xa7\xc3\xa3o", "x"}},
      {"a tab inside quotes belongs to the field", "\"a\tb\" c", {"a\tb", "c"}},
      // Quotes switch quoting on and off anywhere in a field, and are dropped.
      {"quoting switched on and off mid-field", "ab\"c d\"ef g", {"abc def", "g"}},
      {"a field quoted in pieces", "\"a b\"c\" d\" e", {"a bc d", "e"}},
      {"doubled quotes inside a field are no quote character", "a\"\"b c", {"ab", "c"}},
      {"doubled quotes inside a quoted field switch twice", "\"a\"\"b c\" d", {"ab c", "d"}},
      // A backslash is a character like any other, also before quotes.
      {"two backslashes before a quote stay two", "a\\\\\"b c\"", {"a\\\\b c"}},
      {"a backslash before a quote that opens a field", "x \\\"a b\"", {"x", "\\a b"}},
      {"a quote after a backslash still ends quoting", "\"a\\\" b", {"a\\", "b"}},
      // Empty quoted fields before a field are skipped, the first one included.
      {"an empty quoted field before the first field", "\"\" x", {"x"}},
      {"an empty quoted field right against a field", "\"\"x y", {"x", "y"}},
      {"empty quoted fields right against a later field", "x \"\"\"\"y", {"x", "y"}},
      {"an empty quoted field against a quoted one", "\"\"\"a b\" c", {"a b", "c"}},
      {"three quotes: a pair skipped, then quoting on", "x \"\"\" y", {"x", " y"}},
      // The fields are counted up to the first empty one.
      {"a lone quote after empty quoted fields ends the count", "a b \"\"\"", {"a", "b"}},
      {"an unclosed quote at the end of a field", "a\" b", {"a b"}},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags each failure with the case name, and EXPECT_EQ lets every case run even
    // after one fails.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitHelperCommandLine(c.line), c.fields);
  }
}

// The engine's line, and what the helper's splitting makes of it: the same fields.
TEST(HelperCommandLineTest, BuiltLinesSplitIntoTheirFields) {
  // Every case starts from this valid set of fields. autoRestart keeps its default, which the
  // first case shows writes the application path. appParam is a lone blank because empty
  // parameters are refused.
  HelperFields base;
  base.processId = 4242;
  base.logging = true;
  base.appName = "app.exe";
  base.appParam = " ";
  base.tempFolder = "/tmp/quilvo-1000/run-ab12cd/";
  base.components = "Quilvo2.ex_";
  struct Case {
    const char* name;
    // Captureless lambdas convert to this function pointer; each one alters one field of the copy
    // made below.
    void (*change)(HelperFields&);
    std::string line;  // "" when only the fields are checked
    Fields fields;
  };
  // Worked paths with program folder "/prog": "app.exe" becomes "/prog/app.exe", "sub\app.exe"
  // becomes "/prog/sub\app.exe" with its backslash kept, and drive or absolute paths pass
  // unchanged. Components are split like any other field, so the doubled blank in the
  // several-components case still yields three fields, and empty components leave five.
  const std::vector<Case> cases = {
      {"a name relative to the working folder",
       [](HelperFields&) {},
       "4242 L /prog/app.exe \" \" \"/tmp/quilvo-1000/run-ab12cd/\" Quilvo2.ex_",
       {"4242", "L", "/prog/app.exe", " ", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"a name in a subfolder",
       [](HelperFields& f) { f.appName = "sub\\app.exe"; },
       "",
       {"4242", "L", "/prog/sub\\app.exe", " ", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"a drive path is taken unchanged",
       [](HelperFields& f) { f.appName = "D:\\x\\app.exe"; },
       "",
       {"4242", "L", "D:\\x\\app.exe", " ", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"an absolute path is taken unchanged",
       [](HelperFields& f) { f.appName = "/opt/q/app"; },
       "",
       {"4242", "L", "/opt/q/app", " ", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"an application path with a blank is quoted",
       [](HelperFields& f) { f.appName = "/opt/my app/app"; },
       "4242 L \"/opt/my app/app\" \" \" \"/tmp/quilvo-1000/run-ab12cd/\" Quilvo2.ex_",
       {"4242", "L", "/opt/my app/app", " ", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"parameters with a blank are quoted",
       [](HelperFields& f) { f.appParam = "-a -b"; },
       "4242 L /prog/app.exe \"-a -b\" \"/tmp/quilvo-1000/run-ab12cd/\" Quilvo2.ex_",
       {"4242", "L", "/prog/app.exe", "-a -b", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"no restart: null, and the parameters still follow",
       [](HelperFields& f) { f.autoRestart = false; },
       "4242 L null \" \" \"/tmp/quilvo-1000/run-ab12cd/\" Quilvo2.ex_",
       {"4242", "L", "null", " ", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"no logging",
       [](HelperFields& f) { f.logging = false; },
       "",
       {"4242", "X", "/prog/app.exe", " ", "/tmp/quilvo-1000/run-ab12cd/", "Quilvo2.ex_"}},
      {"a Windows-style folder whose backslash precedes the quote",
       [](HelperFields& f) { f.tempFolder = ".\\"; },
       "4242 L /prog/app.exe \" \" \".\\\" Quilvo2.ex_",
       {"4242", "L", "/prog/app.exe", " ", ".\\", "Quilvo2.ex_"}},
      {"several components, each a field",
       [](HelperFields& f) { f.components = "app.exe_NEW  pack.INF data.cab"; },
       "",
       {"4242", "L", "/prog/app.exe", " ", "/tmp/quilvo-1000/run-ab12cd/", "app.exe_NEW",
        "pack.INF", "data.cab"}},
      {"no components",
       [](HelperFields& f) { f.components = ""; },
       "",
       {"4242", "L", "/prog/app.exe", " ", "/tmp/quilvo-1000/run-ab12cd/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied so the change made by one case never reaches the next.
    HelperFields f = base;
    c.change(f);
    const HelperCommandLine built = BuildHelperCommandLine(f, "/prog");
    EXPECT_EQ(built.error, "");
    // Only cases with a written line pin its exact text; the rest check the fields alone.
    if (!c.line.empty()) {
      EXPECT_EQ(built.line, c.line);
    }
    // Both checks together tie the builder's own prediction to what the splitter really reads from
    // the built line.
    EXPECT_EQ(built.expectedFields, c.fields);
    EXPECT_EQ(SplitHelperCommandLine(built.line), c.fields);
  }
}

// quotedAppParam is the parameter field as it appears in the line: a lone blank comes back wrapped
// in quotes, and a word without blanks comes back unchanged.
TEST(HelperCommandLineTest, QuotedParametersAreGivenBack) {
  HelperFields f;
  f.appName = "app";
  f.tempFolder = "/t/";
  f.appParam = " ";
  EXPECT_EQ(BuildHelperCommandLine(f, "/p").quotedAppParam, "\" \"");
  f.appParam = "-x";
  EXPECT_EQ(BuildHelperCommandLine(f, "/p").quotedAppParam, "-x");
}

// Lines the helper would read with other fields than meant are refused, never built.
TEST(HelperCommandLineTest, LinesThatWouldShiftFieldsAreRefused) {
  struct Case {
    const char* name;
    void (*change)(HelperFields&);
  };
  const std::vector<Case> cases = {
      {"an empty temporary folder", [](HelperFields& f) { f.tempFolder = ""; }},
      {"a quote in the application", [](HelperFields& f) { f.appName = "a\"b c"; }},
      {"a quote in the parameters", [](HelperFields& f) { f.appParam = "x\" y"; }},
      {"a quote in the temporary folder", [](HelperFields& f) { f.tempFolder = "/t\"/"; }},
      {"empty parameters", [](HelperFields& f) { f.appParam = ""; }},
      {"a quote in a component", [](HelperFields& f) { f.components = "a\"b"; }},
      // The helper takes plain names from its temporary folder only: it would refuse these
      // after the host has ended, and nothing would be installed.
      {"a component in a subfolder", [](HelperFields& f) { f.components = "x.cab sub/x_NEW"; }},
      {"a component above", [](HelperFields& f) { f.components = "..\\x_NEW x.cab"; }},
      {"a component named ..", [](HelperFields& f) { f.components = ".."; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These fields build without error; each case changes one of them, so a refusal can be traced
    // to that change alone.
    HelperFields f;
    f.processId = 1;
    f.appName = "app";
    f.appParam = " ";
    f.tempFolder = "/t/";
    f.components = "x.cab";
    c.change(f);
    // Only the error is checked: a refused line must carry a non-empty message.
    EXPECT_NE(BuildHelperCommandLine(f, "/p").error, "");
  }
}

}  // namespace
}  // namespace quilvo::restart
