/*
 * Sets keys of one section in an INI file on disk. Any current text is read, each pair is applied
 * in order with WriteIniValue, and the result is written to a StagedFile and committed over the
 * path.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/paths.h"
#include "platform/staged_file.h"

namespace quilvo::platform {

bool WriteIniFile(const std::string& path, std::string_view section,
                  const std::vector<std::pair<std::string, std::string>>& values,
                  std::string* error) {
  const std::string native = platform::NativePath(path);
  std::string text;
  struct stat st {};
  // lstat sees a link in the file's place as itself. Its target is then never read, the text
  // starts empty, and the committed file replaces the link.
  if (lstat(native.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      if (!platform::ReadWholeFile(native, text, error, 1u << 20)) return false;
    } else if (!S_ISLNK(st.st_mode)) {
      // A folder or a device in the file's place is not replaced.
      platform::SetError(error, "open", native, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
      return false;
    }
  } else if (errno != ENOENT) {
    platform::SetError(error, "open", native, errno);
    return false;
  }
  for (const auto& [key, value] : values) text = WriteIniValue(text, section, key, value);

  platform::StagedFile out;
  platform::StagedFile::Options options;
  options.keepTargetMode = true;
  return out.Create(platform::ExtractFilePath(native), error, options) &&
         out.Write(text.data(), text.size(), error) && out.Commit(native, error);
}

}  // namespace quilvo::platform
