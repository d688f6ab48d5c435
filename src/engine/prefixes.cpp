// Folder names in braces ({APP}, {TMP} ...) inside configured paths and control-file values.
//
// On this platform an absolute POSIX path plays the part of a path on a drive, so a folder
// /opt/q/ normalises to /opt/q and the root to "/.". Windows paths written in control files
// keep their literal rule: C:\Windows stays as it is, a drive root becomes C:\. .

#include <cctype>

#include "engine/engine_internal.h"
#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo {

std::string TDizUvoded::AddBackslash(const std::string& t) {
  return platform::IncludeTrailingDelimiter(t);
}

std::string TDizUvoded::NormalizeFolder(const std::string& t) {
  return platform::NormalizeFolder(t);
}

std::string TDizUvoded::GetEnvVar(const std::string& name) const {
  return Env().GetEnv(name);
}
std::string TDizUvoded::DocumentsFolder() const {
  return Env().DocumentsFolder();
}
std::string TDizUvoded::LocalAppDataFolder() const {
  return Env().LocalAppDataFolder();
}
std::string TDizUvoded::CommonAppDataFolder() const {
  return Env().CommonAppDataFolder();
}
std::string TDizUvoded::ProgramFilesFolder() const {
  return GetEnvVar("ProgramFiles");
}

std::string TDizUvoded::WinTempDir() {
  return UseWinTempDir() ? m_in->RunFolderOrSystemTemp() : AddBackslash(TempDirectory());
}

void TDizUvoded::ConvertPrefix(const std::string& prefix, std::string& s) {
  if (prefix == "WIN") {
    s = Env().WindowsFolder();
  } else if (prefix == "SYS") {
    s = Env().SystemFolder();
  } else if (prefix == "APP") {
    s = platform::ExtractFileDir(Env().ProgramPath());
  } else if (prefix == "TMP") {
    s = WinTempDir();
  } else if (prefix == "DOC") {
    s = DocumentsFolder();
  } else if (prefix == "PF") {
    s = ProgramFilesFolder();
  } else if (prefix == "LAD") {
    s = LocalAppDataFolder();
  } else if (prefix == "APPDATA") {
    s = CommonAppDataFolder();
  }
  s = NormalizeFolder(s);
}

std::string TDizUvoded::ExpandPrefixes(const std::string& input) {
  std::string s = input;
  if (OnConvertPrefix) OnConvertPrefix(*this, s);

  // A value that expands to text containing its own name would loop for ever; a bound on the
  // number of replacements ends such a chain while leaving every ordinary path alone.
  constexpr int kMaxReplacements = 1000;
  int replacements = 0;
  size_t open = std::string::npos;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '{') {
      if (open == std::string::npos) open = i;
    } else if (s[i] == '}' && open != std::string::npos) {
      const std::string token = platform::AsciiUpper(s.substr(open + 1, i - open - 1));
      std::string value;
      ConvertPrefix(token, value);
      if (!value.empty() && replacements < kMaxReplacements) {
        ++replacements;
        s.replace(open, i - open + 1, value);
        // Resume at the first character of the inserted value, so that names inside it are
        // expanded in turn.
        i = open;
        open = std::string::npos;
        if (i < s.size() && s[i] == '{') open = i;
        continue;
      }
      open = std::string::npos;
    }
  }
  return s;
}

}  // namespace quilvo
