/*
 * Expands brace names in package-list target folders into this machine's folders, then makes the
 * result a native folder path ending in a delimiter.
 */
#include "restart_helper/target_prefixes.h"

#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo::restart_helper {

namespace {

// Compares exactly against the already upper-cased name; any other name gives null, so its braces
// stay in the result.
const std::string* ValueOf(const std::string& upperName, const PrefixValues& v) {
  if (upperName == "WIN") return &v.win;
  if (upperName == "APP") return &v.app;
  if (upperName == "SYS") return &v.sys;
  if (upperName == "TMP") return &v.tmp;
  if (upperName == "PF") return &v.pf;
  return nullptr;
}

}  // namespace

PrefixValues MachinePrefixValues(const platform::SystemEnv& env, const std::string& workingDir) {
  // Positional: the values must follow the field order win, app, sys, tmp, pf, or they land under
  // the wrong name.
  return {env.WindowsFolder(), workingDir, env.SystemFolder(), env.SystemTempFolder(),
          env.GetEnv("ProgramFiles")};
}

std::string ResolveTargetFolder(const std::string& target, const PrefixValues& values) {
  std::string out;
  size_t i = 0;
  while (i < target.size()) {
    const size_t open = target.find('{', i);
    const size_t close = open == std::string::npos ? open : target.find('}', open + 1);
    // With no '{' left, or a '{' with no later '}', the rest is copied as is, so "a{b" stays
    // "a{b".
    if (close == std::string::npos) {
      out.append(target, i, std::string::npos);
      break;
    }
    out.append(target, i, open - i);
    const std::string name = platform::AsciiUpper(target.substr(open + 1, close - open - 1));
    const std::string* value = ValueOf(name, values);
    if (value && !value->empty()) {
      out += platform::NormalizeFolder(*value);
    } else {
      // Example: "{FOO}\bin" keeps "{FOO}" as written, and scanning resumes at "\bin".
      out.append(target, open, close - open + 1);
    }
    // A value is not searched for further names: a folder may hold braces of its own.
    i = close + 1;
  }
  if (out.empty()) return out;
  return platform::IncludeTrailingDelimiter(platform::NativePath(out));
}

}  // namespace quilvo::restart_helper
