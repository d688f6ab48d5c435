// patcher.exe: applies a patch file to the file it was made from, in place.
//
//   patcher.exe [-v] PATCH TARGET [>>LOG]
//   patcher.exe --version
//
// The engine and the restart helper start it with the command lines they have always built:
// "patcher.exe -v app.PAT C:\path\app.EXE>> ZARUVAV.LOG" reaches it as the words "-v",
// "app.PAT", "C:\path\app.EXE>>" and "ZARUVAV.LOG", the helper's " >>ZARUVAVLOG" as one word;
// no shell reads the ">>", so the tool appends its own lines to that log when -v is given.
// The result is written beside TARGET, checked whole (the patch names the file it makes, or
// its frame's checksum) and renamed over TARGET; on any failure TARGET is untouched.
// Exit status: 0 patched, 1 not patched (the reason on the standard error and in the log),
// 2 a wrong command line.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "patcher/zstd_patch.h"
#include "platform/paths.h"

namespace {

struct Command {
  bool verbose = false;
  std::vector<std::string> files;
  std::string log;
};

// The words as the callers' command lines split them; see above.
bool Parse(int argc, char** argv, Command& c) {
  bool logNext = false;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (logNext) {
      c.log = word;
      logNext = false;
      continue;
    }
    if (word == "-v" && c.files.empty()) {
      c.verbose = true;
      continue;
    }
    const size_t redirect = word.find(">>");
    if (redirect != std::string::npos) {
      const std::string after = word.substr(redirect + 2);
      word.resize(redirect);
      if (after.empty()) {
        logNext = true;
      } else {
        c.log = after;
      }
      if (word.empty()) continue;
    }
    c.files.push_back(word);
  }
  return c.files.size() == 2 && !logNext;
}

void Log(const Command& c, const std::string& line) {
  if (!c.verbose || c.log.empty()) return;
  std::ofstream log(quilvo::platform::NativePath(c.log), std::ios::app | std::ios::binary);
  log << "patcher " << line << "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("patcher.exe %s\n", QUILVO_VERSION);
    return 0;
  }
  Command c;
  if (!Parse(argc, argv, c)) {
    std::fprintf(stderr, "usage: patcher.exe [-v] PATCH TARGET [>>LOG]\n");
    return 2;
  }
  const std::string patch = quilvo::platform::NativePath(c.files[0]);
  const std::string target = quilvo::platform::NativePath(c.files[1]);
  std::string error;
  if (!quilvo::patch::PatchFileInPlace(patch, target, &error)) {
    std::fprintf(stderr, "patcher: %s\n", error.c_str());
    Log(c, "failed: " + target + ": " + error);
    return 1;
  }
  Log(c, "patched " + target + " with " + patch);
  return 0;
}
