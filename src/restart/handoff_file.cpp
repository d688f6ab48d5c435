#include "restart/handoff_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/staged_file.h"
#include "restart/ini_text.h"

namespace quilvo::restart {

std::string HandOffFilePath(const std::string& documentsFolder) {
  if (documentsFolder.empty()) return kHandOffFileName;
  std::string path = documentsFolder;
  if (!platform::IsPathDelim(path.back())) path += '/';
  return platform::NativePath(path + kHandOffFileName);
}

bool WriteHandOffFile(const std::string& path, const std::string& logFileName, std::string* error) {
  const std::string native = platform::NativePath(path);
  std::string text;
  // Only a regular file of ours is read: a link there is replaced by the new file.
  struct stat st {};
  if (lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (!platform::ReadWholeFile(native, text, error, 1u << 20)) return false;
  } else if (errno != ENOENT && !S_ISLNK(st.st_mode)) {
    platform::SetError(error, "open", native, errno);
    return false;
  }
  text = WriteIniValue(text, "CONFIG", "LOGFILENAME", logFileName);

  platform::StagedFile out;
  platform::StagedFile::Options options;
  options.keepTargetMode = true;
  return out.Create(platform::ExtractFilePath(native), error, options) &&
         out.Write(text.data(), text.size(), error) && out.Commit(native, error);
}

}  // namespace quilvo::restart
