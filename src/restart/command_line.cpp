/*
 * Builds the restart helper's parameter line and splits such a line back into fields.
 * BuildHelperCommandLine lists the fields the helper should see, joins them with quoting, then
 * re-splits the result with SplitHelperCommandLine and compares the two. Any mismatch, an empty
 * temporary folder or a component that is not a plain name sets error.
 */
#include "restart/command_line.h"

#include <algorithm>

namespace quilvo::restart {

namespace {

// The unsigned cast keeps bytes above 127 from counting as separators, since a plain char may be
// negative.
constexpr bool IsSeparator(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool NeedsQuotes(std::string_view s) {
  return std::any_of(s.begin(), s.end(), IsSeparator);
}

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// A colon anywhere counts, so both "C:\app" and "a:b" are taken as absolute.
bool IsAbsolute(std::string_view name) {
  return (!name.empty() && (name[0] == '/' || name[0] == '\\')) ||
         name.find(':') != std::string_view::npos;
}

}  // namespace

std::vector<std::string> SplitHelperCommandLine(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
    for (;;) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      // An empty quoted field is skipped along with the blanks, so in `7 "" app` the second field
      // is app.
      if (i + 1 < line.size() && line[i] == '"' && line[i + 1] == '"') {
        i += 2;
      } else {
        break;
      }
    }
    if (i >= line.size()) break;
    std::string field;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsSeparator(line[i]))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        field.push_back(line[i]);
      }
      ++i;
    }
    // A field with no characters, such as a lone quote at the end, ends the split.
    if (field.empty()) break;
    fields.push_back(std::move(field));
  }
  return fields;
}

HelperCommandLine BuildHelperCommandLine(const HelperFields& f, const std::string& workingFolder) {
  HelperCommandLine out;
  std::string app = "null";
  if (f.autoRestart) {
    app = IsAbsolute(f.appName) ? f.appName : workingFolder + "/" + f.appName;
    // A folder ending in a separator must not give "//".
    if (!IsAbsolute(f.appName) && !workingFolder.empty() &&
        (workingFolder.back() == '/' || workingFolder.back() == '\\')) {
      app = workingFolder + f.appName;
    }
  }
  out.quotedAppParam = NeedsQuotes(f.appParam) ? Quoted(f.appParam) : f.appParam;

  // Indexes 0 to 4 are the fixed fields; components follow from index 5. The parameter is listed
  // unquoted because the split drops the quotes.
  out.expectedFields = {std::to_string(f.processId), f.logging ? "L" : "X", app, f.appParam,
                        f.tempFolder};
  // The components travel as they stand: each name between blanks is meant as one field.
  for (size_t i = 0; i < f.components.size();) {
    while (i < f.components.size() && IsSeparator(f.components[i])) ++i;
    const size_t start = i;
    while (i < f.components.size() && !IsSeparator(f.components[i])) ++i;
    if (i > start) out.expectedFields.push_back(f.components.substr(start, i - start));
  }

  out.line = out.expectedFields[0] + " " + out.expectedFields[1] + " " +
             (NeedsQuotes(app) ? Quoted(app) : app) + " " + out.quotedAppParam + " " +
             Quoted(f.tempFolder) + " " + f.components;

  std::string folderPart;
  // Only components are checked: the first one that is ".", "..", or holds a slash or backslash is
  // reported.
  for (size_t i = 5; i < out.expectedFields.size() && folderPart.empty(); ++i) {
    const std::string& c = out.expectedFields[i];
    if (c == "." || c == ".." || c.find_first_of("/\\") != std::string::npos) folderPart = c;
  }
  if (f.tempFolder.empty()) {
    out.error = "the temporary folder is empty, so the components would take its place";
  } else if (!folderPart.empty()) {
    out.error = "the component name " + folderPart +
                " is not a plain file name, and the helper takes only such names";
  } else if (SplitHelperCommandLine(out.line) != out.expectedFields) {
    out.error = "a value holds a double quote or is empty, so the helper would read other fields";
  }
  return out;
}

}  // namespace quilvo::restart
