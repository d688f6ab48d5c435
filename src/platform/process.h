// Starting other programs: detached (actions of a control file, the browser, documents and
// addresses opened with the desktop's handler), or waited for (the patch tool).
//
// Command lines in control files are written for Windows, so they are split by the Windows
// rules: blanks separate arguments, double quotes group, backslashes are literal except before
// a quote. A program name without a folder comes from PATH only, never from the working
// folder (see ResolveProgram). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quilvo::platform {

// Arguments of a Windows-style command line.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The file that would run for program: a path with a folder as it is (separators converted),
// else the first executable match in an absolute folder of PATH. A bare name is never looked
// up in the working folder: empty and relative entries of PATH, which would lead there, are
// passed over. Empty when nothing is found.
std::string ResolveProgram(const std::string& program);

// What a started program gets of ours: our standard streams and the descriptors we have not
// marked close-on-exec, or nothing (standard input, output and error on /dev/null, every
// other descriptor closed), for a program that must not hold our terminal, pipes or locks
// once we are gone.
enum class InheritedFiles { kStandardStreams, kNone };

// Starts program with args in a new session, so that it outlives us, without waiting.
// False, with the reason in *error, when the program cannot be found or started.
[[nodiscard]] bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                                 std::string* error = nullptr,
                                 InheritedFiles inherited = InheritedFiles::kStandardStreams);

// What a program started by SpawnAndWatch did while it was watched.
struct WatchedStart {
  bool started = false;   // false: it could not be started (reason in *error)
  bool ended = false;     // it ended within the time; otherwise it runs on, unwatched
  int code = 0;           // its exit code, or 128 + the signal's number
  bool signaled = false;  // it was ended by a signal
};

// Starts program with args as SpawnDetached does and watches it for at most watchMs
// milliseconds: whether it ended meanwhile, and how.
WatchedStart SpawnAndWatch(const std::string& program, const std::vector<std::string>& args,
                           int watchMs, std::string* error = nullptr,
                           InheritedFiles inherited = InheritedFiles::kStandardStreams);

// Runs program with args and waits without a time limit. The exit code, or nothing when the
// program could not be started (reason in *error). A program killed by a signal yields
// 128 + the signal's number, as a shell reports it.
std::optional<int> RunAndWait(const std::string& program, const std::vector<std::string>& args,
                              std::string* error = nullptr);

// Opens a document or address with the desktop's default handler (xdg-open from PATH),
// detached. False, with the reason in *error, when the handler cannot be started; what the
// handler makes of target is not waited for (it may run until the document is closed).
[[nodiscard]] bool OpenWithDefaultHandler(const std::string& target, std::string* error = nullptr);

// What a desktop's "open" does with target: an executable file (as ResolveProgram finds it) is
// started with args by SpawnDetached; a document or a folder (a path with a folder in it that
// exists) or an address ("scheme:...") goes to OpenWithDefaultHandler, which takes no
// arguments, so args are dropped. A name without a folder is a program and comes from PATH
// only, as ResolveProgram says: it is never opened from the working folder. False, with the
// reason in *error, when target names nothing, or when what it needs cannot be started.
[[nodiscard]] bool OpenDetached(const std::string& target, const std::vector<std::string>& args,
                                std::string* error = nullptr);

}  // namespace quilvo::platform
