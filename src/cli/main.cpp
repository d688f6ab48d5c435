// quilvo-update: the update engine on the command line, for scripts, servers and the demo.
//
//   quilvo-update [options] ADDRESS
//
// Checks ADDRESS (an http:// or https:// address, a file path, or with --ftp a file name on
// an FTP server) for an update and installs it. Prints every status report, draws a progress
// bar for each download on a terminal and asks its questions there (or answers Yes to all with
// --yes). Exit status: 0 when the update was installed or nothing was new, 1 when the run did
// not succeed (an error, a question answered No, a text declined, a file that could not be
// put in place, a restart that was refused or could not be handed over), 2 for a usage error,
// 3 when files of the running application were fetched and handed to the restart helper: the
// installation completes once this program (or the --wait-pid process) has ended and the
// helper has put them in place. SIGTERM, SIGINT and SIGHUP cancel the run, which then removes
// its temporary files.

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/console_ui.h"
#include "engine/dizuvoded.h"
#include "engine/status_codes.h"
#include "platform/paths.h"
#include "platform/process_info.h"
#include "platform/system_env.h"
#include "signing/key_files.h"

namespace {

using quilvo::TDizUvoded;

constexpr char kUsage[] =
    "usage: quilvo-update [options] ADDRESS\n"
    "\n"
    "ADDRESS is the control file: an http:// or https:// address, a file path, or with --ftp\n"
    "a file name in --ftp-dir on --host.\n"
    "\n"
    "  -y, --yes            answer Yes to every question and accept every text\n"
    "  -c, --check          only tell whether an update exists (exit 0: yes, 1: no or error)\n"
    "  -f, --force          install every listed file without any version check (a repair)\n"
    "      --app-dir DIR    the installation to update ({APP}); default: this program's folder\n"
    "      --temp-dir DIR   download into DIR instead of the private temporary folder\n"
    "      --keep           keep cabinets and compressed files after unpacking them\n"
    "      --no-unpack      do not unpack compressed entries\n"
    "      --ftp            ADDRESS is a file name on an FTP server\n"
    "      --host HOST      FTP server          --port N       FTP port (21)\n"
    "      --ftp-dir DIR    FTP folder          --passive      passive FTP\n"
    "      --user USER      user for FTP and HTTP\n"
    "      --password PW    password for FTP and HTTP\n"
    "      --proxy HOST:PORT  proxy server (default: the system's proxy variables)\n"
    "      --insecure       accept any server certificate (HTTPS)\n"
    "      --timeout MS     connect and receive time-out in milliseconds; a transfer that\n"
    "                       gets fewer than 1024 bytes in this time has stalled (default 60000)\n"
    "      --max-time S     stop any one transfer after S seconds (default: no limit)\n"
    "      --log FILE       also append every status report to FILE\n"
    "      --signature S    require the control file's signature S\n"
    "      --public-key KEY the maker's public key (minisign's base64 line, or @FILE for a\n"
    "                       key file); may be given more than once. With a key, only a\n"
    "                       control file signed by it (ADDRESS.minisig), not older than the\n"
    "                       last one accepted and not expired, is used, and every file must\n"
    "                       match its sha256\n"
    "      --no-restart     install the application's files at the restart hand-off, but\n"
    "                       do not start the application again\n"
    "      --wait-pid PID   when files of the running application must wait for a restart,\n"
    "                       the restart helper waits for process PID to end (default: this\n"
    "                       program) before it installs them and starts the application\n"
    "      --atomic         all or nothing: when a file fails or the run is cancelled or\n"
    "                       killed, every change of the run is undone; the restart helper\n"
    "                       undoes the update when the restarted application fails at once\n"
    "      --start-check MS how long the restarted application is watched (default 5000)\n"
    "      --patches        apply patches: a file installed at the version a release's\n"
    "                       patch was made from gets the patch instead of the whole file\n"
    "                       (and a listed .PAT file is applied to its localversion)\n"
    "      --parallel N     fetch up to N files at once (default 1), over kept connections;\n"
    "                       they are still checked and installed in the list's order\n"
    "      --no-resume      a broken-off download starts again from its first byte (by\n"
    "                       default what arrived is kept and only the rest is asked for)\n"
    "      --rollback       undo the last all-or-nothing update of the installation (no\n"
    "                       ADDRESS); exit 1 when there is none\n"
    "  -q, --quiet          print no status reports, only the outcome\n"
    "  -h, --help           this text\n"
    "      --version        the program's and the engine's versions\n";

// The program folder of the installation being updated, when it is not this program's own.
class AppDirEnv : public quilvo::platform::PosixSystemEnv {
 public:
  explicit AppDirEnv(std::string dir) : m_dir(std::move(dir)) {}
  std::string ProgramPath() const override { return m_dir + "/quilvo-update"; }

 private:
  std::string m_dir;
};

// The engine of the run in progress, for the signal handlers: cancelling only stores a flag.
TDizUvoded* g_engine = nullptr;
volatile sig_atomic_t g_signal = 0;

void OnTerminate(int sig) {
  g_signal = sig;
  if (g_engine) g_engine->Cancel();
}

// Without SA_RESTART, so that a question waiting for input gives up at once.
void CatchTerminationSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminate;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// After the run has cleaned up, the process ends by the signal it got, as its caller expects.
[[noreturn]] void EndBySignal(int sig) {
  std::fflush(stdout);
  signal(sig, SIG_DFL);
  raise(sig);
  std::_Exit(128 + sig);
}

struct Options {
  bool yes = false, check = false, force = false, quiet = false, keep = false, unpack = true;
  bool ftp = false, passive = false, insecure = false, restart = true;
  bool atomic = false, rollback = false, patches = false, resume = true;
  int startCheck = 5000;
  std::string appDir, tempDir, host, ftpDir, user, password, proxy, log, signature, address;
  std::vector<quilvo::signing::PublicKey> publicKeys;
  int port = 21, timeout = 0, maxTime = 0, parallel = 1;
  long long waitPid = 0;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "quilvo-update: %s needs a value\n", a.c_str());
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "-y" || a == "--yes")
      o.yes = true;
    else if (a == "-c" || a == "--check")
      o.check = true;
    else if (a == "--atomic")
      o.atomic = true;
    else if (a == "--patches")
      o.patches = true;
    else if (a == "--no-resume")
      o.resume = false;
    else if (a == "--rollback")
      o.rollback = true;
    else if (a == "-f" || a == "--force")
      o.force = true;
    else if (a == "-q" || a == "--quiet")
      o.quiet = true;
    else if (a == "--keep")
      o.keep = true;
    else if (a == "--no-unpack")
      o.unpack = false;
    else if (a == "--ftp")
      o.ftp = true;
    else if (a == "--passive")
      o.passive = true;
    else if (a == "--insecure")
      o.insecure = true;
    else if (a == "--no-restart")
      o.restart = false;
    else if (a == "--app-dir") {
      if (!value(o.appDir)) return false;
    } else if (a == "--temp-dir") {
      if (!value(o.tempDir)) return false;
    } else if (a == "--host") {
      if (!value(o.host)) return false;
    } else if (a == "--ftp-dir") {
      if (!value(o.ftpDir)) return false;
    } else if (a == "--user") {
      if (!value(o.user)) return false;
    } else if (a == "--password") {
      if (!value(o.password)) return false;
    } else if (a == "--proxy") {
      if (!value(o.proxy)) return false;
    } else if (a == "--log") {
      if (!value(o.log)) return false;
    } else if (a == "--public-key") {
      if (!value(v)) return false;
      std::string why;
      const std::optional<quilvo::signing::PublicKey> key =
          quilvo::signing::PublicKeyArgument(v, &why);
      if (!key) {
        std::fprintf(stderr, "quilvo-update: --public-key: %s\n", why.c_str());
        return false;
      }
      o.publicKeys.push_back(*key);
    } else if (a == "--signature") {
      if (!value(o.signature)) return false;
    } else if (a == "--wait-pid") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long long n = std::strtoll(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n <= 0 || n > INT_MAX) {
        std::fprintf(stderr, "quilvo-update: --wait-pid needs a process id, not '%s'\n", v.c_str());
        return false;
      }
      // Waiting for a process that is not the user's own would keep the helper waiting for
      // as long as that process runs, and installs nothing meanwhile.
      const std::optional<uid_t> owner = quilvo::platform::ProcessOwner(static_cast<pid_t>(n));
      if (!owner) {
        std::fprintf(stderr, "quilvo-update: --wait-pid: there is no process %lld\n", n);
        return false;
      }
      if (*owner != getuid()) {
        std::fprintf(stderr, "quilvo-update: --wait-pid: process %lld is not one of yours\n", n);
        return false;
      }
      o.waitPid = n;
    } else if (a == "--parallel") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > TDizUvoded::kMaxParallel) {
        std::fprintf(stderr, "quilvo-update: --parallel needs a number from 1 to %d, not '%s'\n",
                     TDizUvoded::kMaxParallel, v.c_str());
        return false;
      }
      o.parallel = static_cast<int>(n);
    } else if (a == "--port" || a == "--timeout" || a == "--max-time" || a == "--start-check") {
      if (!value(v)) return false;
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0 || n > 2147483647) {
        std::fprintf(stderr, "quilvo-update: %s needs a number, not '%s'\n", a.c_str(), v.c_str());
        return false;
      }
      (a == "--port"          ? o.port
       : a == "--timeout"     ? o.timeout
       : a == "--start-check" ? o.startCheck
                              : o.maxTime) = static_cast<int>(n);
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("quilvo-update %s (engine %s)\n", QUILVO_VERSION, quilvo::kEngineVersion);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "quilvo-update: unknown option %s\n", a.c_str());
      return false;
    } else if (o.address.empty()) {
      o.address = a;
    } else {
      std::fprintf(stderr, "quilvo-update: more than one address given\n");
      return false;
    }
  }
  if (o.rollback && !o.address.empty()) {
    std::fprintf(stderr, "quilvo-update: --rollback takes no address\n");
    return false;
  }
  if (o.address.empty() && !o.rollback) {
    std::fprintf(stderr, "quilvo-update: no control-file address given\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // The run works in the installation's folder, so local paths given here are made absolute
  // first.
  std::error_code ec;
  if (!o.appDir.empty()) o.appDir = std::filesystem::absolute(o.appDir, ec).string();
  if (!o.tempDir.empty()) o.tempDir = std::filesystem::absolute(o.tempDir, ec).string();
  if (!o.log.empty() && o.log.find('/') != std::string::npos) {
    o.log = std::filesystem::absolute(o.log, ec).string();
  }
  const bool http = o.address.rfind("http://", 0) == 0 || o.address.rfind("https://", 0) == 0;
  if (!http && !o.ftp) o.address = std::filesystem::absolute(o.address, ec).string();

  quilvo::cli::ConsoleUi ui(o.yes, !o.quiet);
  AppDirEnv appEnv(o.appDir);
  TDizUvoded engine;
  engine.SetUiServices(&ui);
  engine.SetAppLifecycle(&ui);
  if (!o.appDir.empty()) engine.SetSystemEnv(&appEnv);

  engine.SetUpdateType(o.ftp ? quilvo::ftpUpdate : http ? quilvo::httpUpdate : quilvo::fileUpdate);
  engine.SetURL(o.address);
  engine.SetHost(o.host);
  engine.SetPort(o.port);
  engine.SetFTPDirectory(o.ftpDir);
  engine.SetFTPPassive(o.passive);
  engine.SetUserID(o.user);
  engine.SetPassword(o.password);
  engine.SetProxy(o.proxy);
  engine.SetCertCheck(o.insecure ? quilvo::ccDisable : quilvo::ccEnable);
  engine.SetTimeOut(o.timeout);
  engine.SetReceiveTimeOut(o.timeout);
  engine.SetMaxTransferTime(o.maxTime > INT_MAX / 1000 ? INT_MAX : o.maxTime * 1000);
  // One connection serves the control file, the texts and every file of a run.
  engine.SetHTTPKeepAliveAuthentication(true);
  engine.SetExistingConnection(true);
  engine.SetForceUpdate(o.force);
  engine.SetForceFiles(o.force);
  engine.SetExtractCAB(o.unpack);
  engine.SetKeepIntermediateFiles(o.keep);
  engine.SetUpdateUpdate(o.yes ? quilvo::wuuSilent : quilvo::wuuPromptOnce);
  engine.SetAuthenticate(o.yes ? quilvo::waNever : quilvo::waAuto);
  if (!o.tempDir.empty()) {
    engine.SetUseWinTempDir(false);
    engine.SetTempDirectory(o.tempDir);
  }
  engine.SetPublicKeys(o.publicKeys);
  if (!o.signature.empty()) {
    engine.SetSignatureCheck(true);
    engine.SetSignature(o.signature);
  }
  if (!o.log.empty()) {
    engine.SetLogging(true);
    engine.SetLogFileName(o.log);
  }
  engine.SetHostProcessId(o.waitPid);
  engine.SetAutoRestart(o.restart);
  engine.SetAtomic(o.atomic);
  engine.SetApplyPatch(o.patches);
  engine.SetResumeDownloads(o.resume);
  engine.SetParallel(o.parallel);
  engine.SetStartCheckTime(o.startCheck);

  bool failed = false;
  bool succeeded = false;
  engine.OnStatus = [&](TDizUvoded&, const std::string& text, int code, int err) {
    if (quilvo::IsErrorStatusCode(code)) failed = true;
    if (o.quiet || text.empty()) return;
    ui.EndProgressLine();
    std::fprintf(stdout, "%s", quilvo::cli::TerminalText(text).c_str());
    if (err != 0) std::fprintf(stdout, " (error %d)", err);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
  engine.OnTotalProgress = [&](TDizUvoded&, int64_t done, int64_t total) {
    ui.TotalProgress(done, total);
  };
  engine.OnFileProgress = [&](TDizUvoded&, const std::string& file, int pos, int size) {
    ui.FileProgress(file, pos, size);
  };
  engine.OnSuccess = [&](TDizUvoded&) { succeeded = true; };
  g_engine = &engine;
  CatchTerminationSignals();

  if (o.rollback) {
    if (engine.UndoLastUpdate()) {
      std::printf("The last update was undone.\n");
      return 0;
    }
    std::fprintf(stderr, "quilvo-update: the last update was not undone\n");
    return 1;
  }

  try {
    // --force installs what the control file lists, new or not: no check comes first.
    const bool available = (o.force && !o.check) || engine.NewVersionAvailable(true);
    ui.EndProgressLine();
    if (g_signal) EndBySignal(g_signal);
    if (!available) {
      if (failed) {
        std::fprintf(stderr, "quilvo-update: the update could not be checked\n");
        return 1;
      }
      std::printf("No update available: the installation is current.\n");
      return o.check ? 1 : 0;
    }
    if (o.check) {
      std::printf("An update is available.\n");
      return 0;
    }
    engine.DoUpdate(true);
    ui.EndProgressLine();
  } catch (const std::exception& ex) {
    ui.EndProgressLine();
    if (g_signal) EndBySignal(g_signal);
    std::fprintf(stderr, "quilvo-update: %s\n", quilvo::cli::TerminalText(ex.what()).c_str());
    return 1;
  }
  g_engine = nullptr;
  if (g_signal) {
    std::fprintf(stderr, "quilvo-update: interrupted; the run was cancelled\n");
    EndBySignal(g_signal);
  }

  // The hand-off ends by asking this program to end: the helper is waiting for that.
  if (ui.TerminateRequested()) {
    std::string names;
    for (const std::string& f : engine.RestartPlan().Components)
      names += (names.empty() ? "" : ", ") + f;
    const std::string host = o.waitPid ? "process " + std::to_string(o.waitPid) : "quilvo-update";
    std::printf(
        "Update handed over to the restart helper: %s will be installed%s once %s has "
        "ended.\n",
        quilvo::cli::TerminalText(names).c_str(),
        o.restart ? " and the application started again" : "", host.c_str());
    return 3;
  }
  if (engine.AppNeedsRestart()) {
    // Files of the running application were fetched, but the restart that installs them was
    // refused or could not be handed over: the installation is not updated.
    std::fprintf(stderr,
                 "quilvo-update: the update is not installed: its application components wait "
                 "for a restart of the application that did not happen; they were left in %s\n",
                 quilvo::cli::TerminalText(engine.RestartPlan().Folder).c_str());
    return 1;
  }
  if (succeeded) {
    std::printf("Update installed.\n");
    return 0;
  }
  if (!engine.FailedFiles().empty()) {
    std::string names;
    for (const std::string& f : engine.FailedFiles()) names += (names.empty() ? "" : ", ") + f;
    std::fprintf(stderr,
                 o.atomic ? "quilvo-update: the update was rolled back, nothing of it is "
                            "installed; failed: %s\n"
                          : "quilvo-update: the update did not complete; not installed: %s\n",
                 quilvo::cli::TerminalText(names).c_str());
    return 1;
  }
  std::fprintf(stderr, "quilvo-update: the update did not complete\n");
  return 1;
}
