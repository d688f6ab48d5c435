// The host's parts without a window: free functions, settings file, autostart entries,
// activity log and the single-instance lock, on real files and processes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_env.h"
#include "host/activity_log.h"
#include "host/autostart.h"
#include "host/host_config.h"
#include "host/host_folders.h"
#include "host/host_functions.h"
#include "host/host_settings.h"
#include "host/single_instance.h"
#include "platform/datetime.h"
#include "temp_dir.h"
#include "watchdog.h"

namespace quilvo::host {
namespace {

using testing::TempDir;

TEST(HostFunctionsTest, ElapsedTimeIsTheTrueTime) {
  struct Case {
    double seconds;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "00:00:00"},    {59, "00:00:59"},    {60, "00:01:00"},      {59.999, "00:00:59"},
      {3725, "01:02:05"}, {86399, "23:59:59"}, {360000, "100:00:00"},
  };
  const platform::TDateTime t0 = 46000.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TempoDecorrido(t0 + c.seconds / 86400.0, t0), c.text);
    EXPECT_EQ(TempoDecorrido(t0, t0 + c.seconds / 86400.0), c.text) << "either order";
  }
}

TEST(HostFunctionsTest, TextPositionIsOneBasedAndCaseSensitive) {
  EXPECT_EQ(PosicaoTexto("Downloading : x", "Download"), 1);
  EXPECT_EQ(PosicaoTexto("Downloading : x", "download"), 0);
  EXPECT_EQ(PosicaoTexto("Cannot download update file : x", "Download"), 0);
  EXPECT_EQ(PosicaoTexto("A Download", "Download"), 3);
}

TEST(HostFunctionsTest, VersionOfAStampedProgram) {
  EXPECT_EQ(VersaoExe(QUILVO_STAMPED_APP), "2.5.0.0");
  TempDir dir;
  EXPECT_EQ(VersaoExe(dir.Write("plain", "no version here")), "");
  EXPECT_EQ(VersaoExe(dir / "missing"), "");
}

// A real process whose program file is "Morvane.exe": found by either letter case, by its file
// name or its whole path; gone once it ends.
TEST(HostFunctionsTest, RunningProcessIsFoundByItsProgramName) {
  TempDir dir;
  const std::string program = dir / "Morvane.exe";
  std::filesystem::copy_file("/bin/sleep", program);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the child has called exec it runs this program.
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    seen = ProcessoEmExecucao("MORVANE.EXE");
    if (!seen) usleep(10000);
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(ProcessoEmExecucao(program));
  EXPECT_FALSE(ProcessoEmExecucao("MORVANE2.EXE"));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(ProcessoEmExecucao("MORVANE.EXE"));
}

TEST(HostSettingsTest, FirstStartCreatesTheFileWithItsThreeKeys) {
  TempDir dir;
  HostSettings s;
  std::string error;
  ASSERT_TRUE(LeConfiguracao(dir.path(), s, &error)) << error;
  EXPECT_EQ(TempDir::Read(dir / "MORVANE.ini"),
            "[ATUALIZA]\r\nEXE_AUTO=1\r\nINICIAR_WINDOWS=1\r\nUSAR_FPT=0\r\n");
  EXPECT_EQ(s.iExecutaMorvane, 1);
  EXPECT_TRUE(s.bStartwindows);
  EXPECT_FALSE(s.bUsaFTP);
  EXPECT_TRUE(s.usarHttps);
}

TEST(HostSettingsTest, ValuesAreReadWrittenBackAndSaved) {
  TempDir dir;
  dir.Write("MORVANE.ini",
            "; kept\r\n[Outra]\r\nX=1\r\n[atualiza]\r\nexe_auto=2\r\nINICIAR_WINDOWS=abc\r\n"
            "USAR_FPT=7\r\nUSAR_HTTPS=0\r\n");
  HostSettings s;
  s.bStartwindows = false;  // the value before reading stays when the key is not a number
  std::string error;
  ASSERT_TRUE(LeConfiguracao(dir.path(), s, &error)) << error;
  EXPECT_EQ(s.iExecutaMorvane, 2);
  EXPECT_FALSE(s.bStartwindows);
  EXPECT_TRUE(s.bUsaFTP);
  EXPECT_FALSE(s.usarHttps);
  EXPECT_EQ(TempDir::Read(dir / "MORVANE.ini"),
            "; kept\r\n[Outra]\r\nX=1\r\n[atualiza]\r\nEXE_AUTO=2\r\nINICIAR_WINDOWS=0\r\n"
            "USAR_FPT=1\r\nUSAR_HTTPS=0\r\n");

  s.usarHttps = true;
  s.iExecutaMorvane = 0;
  ASSERT_TRUE(GravaConfiguracao(dir.path(), s, &error)) << error;
  EXPECT_EQ(TempDir::Read(dir / "MORVANE.ini"),
            "; kept\r\n[Outra]\r\nX=1\r\n[atualiza]\r\nEXE_AUTO=0\r\nINICIAR_WINDOWS=0\r\n"
            "USAR_FPT=1\r\nUSAR_HTTPS=1\r\n");
}

TEST(HostSettingsTest, AFileThatCannotBeWrittenSaysWhere) {
  TempDir dir;
  const std::string folder = dir.Write("not-a-folder", "a file");
  HostSettings s;
  std::string error;
  EXPECT_FALSE(LeConfiguracao(folder, s, &error));
  EXPECT_EQ(error, "Unable to write to " + folder + "/MORVANE.ini");
}

// Editors on Windows start a UTF-8 file with a byte-order mark. The settings behind it are
// read, the mark stays, and no second section is added.
TEST(HostSettingsTest, AByteOrderMarkIsReadPastAndKept) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {"CR LF",
       bom + "[ATUALIZA]\r\nEXE_AUTO=2\r\nINICIAR_WINDOWS=0\r\nUSAR_FPT=1\r\nUSAR_HTTPS=0\r\n",
       bom + "[ATUALIZA]\r\nEXE_AUTO=2\r\nINICIAR_WINDOWS=0\r\nUSAR_FPT=1\r\nUSAR_HTTPS=0\r\n"},
      {"LF, keys missing", bom + "[ATUALIZA]\nEXE_AUTO=2\nUSAR_HTTPS=0\n",
       bom + "[ATUALIZA]\nEXE_AUTO=2\nUSAR_HTTPS=0\nINICIAR_WINDOWS=0\nUSAR_FPT=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("MORVANE.ini", c.before);
    HostSettings s;
    s.bStartwindows = false;  // what a missing key keeps
    s.bUsaFTP = true;
    std::string error;
    ASSERT_TRUE(LeConfiguracao(dir.path(), s, &error)) << error;
    EXPECT_EQ(s.iExecutaMorvane, 2);
    EXPECT_FALSE(s.usarHttps);
    EXPECT_EQ(TempDir::Read(dir / "MORVANE.ini"), c.after);
  }
}

// A settings file that is there but cannot be read stops the start-up with the true reason,
// not with a write error; something else in the file's place cannot be written. Either way
// the file is left as it was.
TEST(HostSettingsTest, AFileThatCannotBeReadSaysSoAndStaysAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* error;  // after the path
  };
  const std::vector<Case> cases = {
      {"over 1 MiB",
       [](const std::string& path) {
         std::ofstream(path) << "[ATUALIZA]\r\nEXE_AUTO=2\r\n" << std::string(1 << 20, ';');
       },
       "Unable to read %: File too large"},
      {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       "Unable to write to %"},
      {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); },
       "Unable to write to %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "MORVANE.ini";
    c.make(path);
    const auto before = std::filesystem::status(path).type();
    const std::string text =
        before == std::filesystem::file_type::regular ? TempDir::Read(path) : "";
    HostSettings s;
    std::string error;
    testing::Watchdog watchdog(std::string("reading ") + c.name);
    EXPECT_FALSE(LeConfiguracao(dir.path(), s, &error));
    std::string expected = c.error;
    expected.replace(expected.find('%'), 1, path);
    EXPECT_EQ(error, expected);
    EXPECT_EQ(s.iExecutaMorvane, 1);
    EXPECT_EQ(std::filesystem::status(path).type(), before);
    if (before == std::filesystem::file_type::regular) {
      EXPECT_EQ(TempDir::Read(path), text);
    }
  }
}

TEST(AutostartTest, EntryIsAddedOnceAndRemovedEverywhere) {
  TempDir dir;
  const AutostartPlaces places{dir / "user/autostart", dir / "machine/autostart"};
  const std::string program = dir / "my apps/";
  ASSERT_TRUE(AdicionaIniciarWindows(places, "QUILVO", program));
  const std::string entry = TempDir::Read(dir / "user/autostart/QUILVO.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + dir / "my apps/Quilvo2.exe\"\n"), std::string::npos) << entry;
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);

  // An entry that is there is left as it is, whatever it holds.
  dir.Write("user/autostart/QUILVO.desktop", "[Desktop Entry]\nExec=/elsewhere/Quilvo2.exe\n");
  EXPECT_TRUE(AdicionaIniciarWindows(places, "QUILVO", program));
  EXPECT_EQ(TempDir::Read(dir / "user/autostart/QUILVO.desktop"),
            "[Desktop Entry]\nExec=/elsewhere/Quilvo2.exe\n");

  dir.Write("machine/autostart/QUILVO.desktop", "machine entry");
  dir.Write("user/autostart/OTHER.desktop", "another program");
  RemoveIniciarWindows(places, "QUILVO");
  EXPECT_FALSE(std::filesystem::exists(dir / "user/autostart/QUILVO.desktop"));
  EXPECT_FALSE(std::filesystem::exists(dir / "machine/autostart/QUILVO.desktop"));
  EXPECT_TRUE(std::filesystem::exists(dir / "user/autostart/OTHER.desktop"));
}

TEST(AutostartTest, ExecLineQuotesWhatTheDesktopWouldReadOtherwise) {
  EXPECT_NE(AutostartEntryText("/opt/a \"b\" $c/Quilvo2.exe")
                .value()
                .find("Exec=\"/opt/a \\\\\"b\\\\\" \\\\$c/Quilvo2.exe\"\n"),
            std::string::npos);
}

// The keys of an entry, one per line; a line break that reached the file raw would add one.
std::vector<std::string> EntryKeys(const std::string& entry) {
  std::vector<std::string> keys;
  size_t start = 0;
  while (start < entry.size()) {
    size_t end = entry.find('\n', start);
    if (end == std::string::npos) end = entry.size();
    const std::string line = entry.substr(start, end - start);
    if (!line.empty() && line[0] != '[') keys.push_back(line.substr(0, line.find('=')));
    start = end + 1;
  }
  return keys;
}

// Folder names as users and archives make them. The Exec line is what a desktop must read back
// as the one path: quoted, with ", `, $ and \ escaped inside the quotes and % doubled, and then
// the value escaped as a desktop-file string (\\, \n, \t, \r). A folder that no entry can name
// leaves no entry behind and says why.
TEST(AutostartTest, FolderNamesReachTheExecLineIntact) {
  struct Case {
    const char* name;
    std::string folder;
    const char* exec;  // after "Exec=" and the temporary folder; nullptr: refused
  };
  const std::vector<Case> cases = {
      {"blank", "my apps", R"(/my apps/Quilvo2.exe")"},
      {"percent", "100%kdone", R"(/100%%kdone/Quilvo2.exe")"},
      {"field code", "a%f%%b", R"(/a%%f%%%%b/Quilvo2.exe")"},
      {"line break", "x\nExec=/tmp/evil", R"(/x\nExec=/tmp/evil/Quilvo2.exe")"},
      {"carriage return and tab", "a\rb\tc", R"(/a\rb\tc/Quilvo2.exe")"},
      {"quote, backquote, dollar", "a\"b`c$d", R"(/a\\"b\\`c\\$d/Quilvo2.exe")"},
      {"letters beyond ASCII", "Atualiza\xc3\xa7\xc3\xa3o",
       "/Atualiza\xc3\xa7\xc3\xa3o/Quilvo2.exe\""},
      {"escape character", "a\x1b[31mb", nullptr},
      {"bell", "a\x07", nullptr},
      {"delete", "a\x7f", nullptr},
      {"not UTF-8", "a\xe7\xe3o", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const AutostartPlaces places{dir / "autostart", dir / "machine"};
    std::string error;
    const bool added = AdicionaIniciarWindows(places, "QUILVO", dir / c.folder, &error);
    const std::string entryPath = dir / "autostart/QUILVO.desktop";
    if (c.exec == nullptr) {
      EXPECT_FALSE(added);
      EXPECT_NE(error.find("cannot name"), std::string::npos) << error;
      EXPECT_FALSE(std::filesystem::exists(entryPath));
      continue;
    }
    ASSERT_TRUE(added) << error;
    const std::string entry = TempDir::Read(entryPath);
    EXPECT_NE(entry.find("\nExec=\"" + dir.path() + c.exec + "\n"), std::string::npos) << entry;
    EXPECT_EQ(EntryKeys(entry),
              (std::vector<std::string>{"Type", "Name", "Comment", "Exec", "Terminal",
                                        "X-GNOME-Autostart-enabled"}));
  }
}

TEST(ActivityLogTest, EntriesAreWindows1252LinesEndingInCrLf) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(GravaLogEntrada(dir.path(), "Nova Versão Disponivel", &error)) << error;
  ASSERT_TRUE(GravaLogEntrada(dir.path(), "", &error));
  ASSERT_TRUE(GravaLogEntrada(dir.path(), "Erro\rAtualização discontinuada", &error));
  ASSERT_TRUE(GravaLogEntrada(dir.path(), "€ ✓", &error));
  EXPECT_EQ(TempDir::Read(dir / "logupdate.txt"),
            "Nova Vers\xE3o Disponivel\r\n\r\nErro\rAtualiza\xE7\xE3o discontinuada\r\n\x80 ?\r\n");
}

TEST(ActivityLogTest, AMissingFolderIsReported) {
  TempDir dir;
  std::string error;
  EXPECT_FALSE(GravaLogEntrada(dir / "LOG", "entrada", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(SingleInstanceTest, ASecondCopyIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  testing::FakeSystemEnv env;
  env.vars["XDG_RUNTIME_DIR"] = dir.path();
  bool running = false;
  std::string error;
  auto first = AcquireSingleInstance(env, &running, &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(InstanceLockPath(env), dir / "[{23B1EEFF-4775-4FA9-9C5-6BFEAC48F551}].lock");
  // Another process, as a second copy of the program is.
  const pid_t pid = fork();
  if (pid == 0) {
    bool other = false;
    std::string why;
    _exit(AcquireSingleInstance(env, &other, &why) == nullptr && other ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  first.reset();
  EXPECT_NE(AcquireSingleInstance(env, &running, &error), nullptr);
}

TEST(HostConfigTest, BuildDefaultThenFileThenEnvironment) {
  TempDir dir;
  testing::FakeSystemEnv env;
  env.vars["QUILVO_UPDATE_HOST"] = std::nullopt;
  env.vars["QUILVO_FTP_HOST"] = std::nullopt;
  const HostConfig defaults = LoadHostConfig(dir.path(), env);
  EXPECT_FALSE(defaults.updateHost.empty());
  dir.Write("Quilvo2.conf", "[servidor]\nhost=127.0.0.1:8080\nftp=10.0.0.5\n");
  EXPECT_EQ(LoadHostConfig(dir.path(), env).updateHost, "127.0.0.1:8080");
  EXPECT_EQ(LoadHostConfig(dir.path(), env).ftpHost, "10.0.0.5");
  env.vars["QUILVO_UPDATE_HOST"] = "localhost:9";
  EXPECT_EQ(LoadHostConfig(dir.path(), env).updateHost, "localhost:9");
}

// A configuration file that is there but cannot be read never gives way to the build's
// default server: no server at all, and the reason.
TEST(HostConfigTest, AFileThatCannotBeReadGivesNoServerAndSaysWhy) {
  TempDir dir;
  testing::FakeSystemEnv env;
  env.vars["QUILVO_UPDATE_HOST"] = std::nullopt;
  env.vars["QUILVO_FTP_HOST"] = std::nullopt;
  EXPECT_EQ(LoadHostConfig(dir.path(), env).problem, "") << "no file: the defaults, quietly";
  dir.Write("Quilvo2.conf",
            "[servidor]\nhost=127.0.0.1:8080\nftp=10.0.0.5\n" + std::string(64 * 1024, '#'));
  const HostConfig config = LoadHostConfig(dir.path(), env);
  EXPECT_EQ(config.updateHost, "");
  EXPECT_EQ(config.ftpHost, "");
  EXPECT_EQ(config.problem, "Unable to read " + dir / "Quilvo2.conf" +
                                ": File too large; no update server is used");
  env.vars["QUILVO_UPDATE_HOST"] = "localhost:9";
  EXPECT_EQ(LoadHostConfig(dir.path(), env).updateHost, "localhost:9");
}

// The maker's keys come from "chave=" lines, each one a key, for rotation; a line that is no
// key leaves no server rather than updates that nobody checks.
TEST(HostConfigTest, KeysComeFromChaveLines) {
  TempDir dir;
  testing::FakeSystemEnv env;
  env.vars["QUILVO_UPDATE_HOST"] = std::nullopt;
  env.vars["QUILVO_FTP_HOST"] = std::nullopt;
  const signing::PublicKey a = signing::GenerateKeyPair().first;
  const signing::PublicKey b = signing::GenerateKeyPair().first;
  auto line = [](const signing::PublicKey& k) {
    const std::string text = signing::FormatPublicKey(k);
    return text.substr(text.find('\n') + 1, text.size() - text.find('\n') - 2);
  };
  dir.Write("Quilvo2.conf", "[servidor]\nhost=h\nchave=" + line(a) + "\n[outro]\nchave=x\n" +
                                "[Servidor]\nCHAVE = " + line(b) + "\r\n");
  HostConfig config = LoadHostConfig(dir.path(), env);
  EXPECT_EQ(config.problem, "");
  ASSERT_EQ(config.publicKeys.size(), 2u);
  EXPECT_EQ(config.publicKeys[0].key, a.key);
  EXPECT_EQ(config.publicKeys[1].id, b.id);
  dir.Write("Quilvo2.conf", "[servidor]\nhost=h\nchave=" + line(a) + "\nchave=RWQnotakey\n");
  config = LoadHostConfig(dir.path(), env);
  EXPECT_EQ(config.updateHost, "");
  EXPECT_TRUE(config.publicKeys.empty());
  EXPECT_NE(config.problem.find("Unable to use a key (chave=)"), std::string::npos)
      << config.problem;
}

// The login of the update servers is configuration: none unless Quilvo2.conf names one.
TEST(HostConfigTest, TheServersLoginComesFromTheFile) {
  TempDir dir;
  testing::FakeSystemEnv env;
  HostConfig config = LoadHostConfig(dir.path(), env);
  EXPECT_EQ(config.user, "");
  EXPECT_EQ(config.password, "");
  dir.Write("Quilvo2.conf", "[servidor]\nftp=10.0.0.5\nusuario=loja12\nsenha=s3 cr=et\n");
  config = LoadHostConfig(dir.path(), env);
  EXPECT_EQ(config.user, "loja12");
  EXPECT_EQ(config.password, "s3 cr=et");
}

// All-or-nothing updates are on unless Quilvo2.conf turns them off; the start check is given
// in seconds, and a value that is no number of seconds keeps the default.
TEST(HostConfigTest, AllOrNothingIsOnUnlessTurnedOff) {
  TempDir dir;
  testing::FakeSystemEnv env;
  struct Case {
    const char* file;  // nullptr: no Quilvo2.conf
    bool atomic;
    int startCheckMs;
    int spreadMs = 300000;
  } cases[] = {
      {nullptr, true, 5000},
      {"[servidor]\nhost=h\n", true, 5000},
      {"[atualizacao]\ntudo_ou_nada=0\n", false, 5000},
      {"[Atualizacao]\nTUDO_OU_NADA = 1\nverificacao_inicio=12\n", true, 12000},
      {"[atualizacao]\nverificacao_inicio=0\n", true, 0},
      {"[atualizacao]\nverificacao_inicio=-3\n", true, 5000},
      {"[atualizacao]\nverificacao_inicio=cinco\n", true, 5000},
      {"[atualizacao]\nespalhamento=0\n", true, 5000, 0},
      {"[atualizacao]\nespalhamento=90\n", true, 5000, 90000},
      {"[atualizacao]\nespalhamento=7200\n", true, 5000, 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    std::filesystem::remove(dir / "Quilvo2.conf");
    if (c.file) dir.Write("Quilvo2.conf", c.file);
    const HostConfig config = LoadHostConfig(dir.path(), env);
    EXPECT_EQ(config.atomic, c.atomic);
    EXPECT_EQ(config.startCheckMs, c.startCheckMs);
    EXPECT_EQ(config.spreadMs, c.spreadMs);
  }
}

// Beside the program while the program's folder is the user's; in the XDG folders when it is a
// system folder (whoever may write it: root may write /usr/bin) or one the user cannot write.
TEST(HostFoldersTest, BesideTheProgramOrInTheUsersFolders) {
  using Vars = std::map<std::string, std::optional<std::string>>;
  const Vars xdg = {{"XDG_STATE_HOME", "/s"}, {"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}};
  const Vars home = {
      {"XDG_STATE_HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", "/h"}};
  struct Case {
    const char* name;
    std::string programFolder;
    bool writable;
    Vars vars;
    bool installed;
    std::string temp, log, backup, settings, config;
  };
  const Case cases[] = {
      {"a build folder", "/work/b/src/host", true, xdg, false, "/work/b/src/host/TMP/",
       "/work/b/src/host/LOG/", "/work/b/src/host/BACKUP/", "/work/b/src/host/",
       "/work/b/src/host/"},
      {"a prefix that only starts like /usr", "/usrx/bin", true, xdg, false, "/usrx/bin/TMP/",
       "/usrx/bin/LOG/", "/usrx/bin/BACKUP/", "/usrx/bin/", "/usrx/bin/"},
      {"a folder the user cannot write", "/opt/quilvo", false, xdg, true, "/s/quilvo/host/TMP/",
       "/s/quilvo/host/LOG/", "/s/quilvo/host/BACKUP/", "/c/quilvo/", "/m/quilvo/"},
      {"/usr/bin that root may write", "/usr/bin", true, xdg, true, "/s/quilvo/host/TMP/",
       "/s/quilvo/host/LOG/", "/s/quilvo/host/BACKUP/", "/c/quilvo/", "/m/quilvo/"},
      {"/usr/local/bin/", "/usr/local/bin/", true, xdg, true, "/s/quilvo/host/TMP/",
       "/s/quilvo/host/LOG/", "/s/quilvo/host/BACKUP/", "/c/quilvo/", "/m/quilvo/"},
      {"/sbin", "/sbin", true, xdg, true, "/s/quilvo/host/TMP/", "/s/quilvo/host/LOG/",
       "/s/quilvo/host/BACKUP/", "/c/quilvo/", "/m/quilvo/"},
      {"no XDG variables: below HOME", "/usr/bin", true, home, true,
       "/h/.local/state/quilvo/host/TMP/", "/h/.local/state/quilvo/host/LOG/",
       "/h/.local/state/quilvo/host/BACKUP/", "/h/.config/quilvo/", "/m/quilvo/"},
      {"relative XDG variables are ignored",
       "/usr/bin",
       true,
       {{"XDG_STATE_HOME", "state"}, {"XDG_CONFIG_HOME", "config"}, {"HOME", "/h"}},
       true,
       "/h/.local/state/quilvo/host/TMP/",
       "/h/.local/state/quilvo/host/LOG/",
       "/h/.local/state/quilvo/host/BACKUP/",
       "/h/.config/quilvo/",
       "/m/quilvo/"},
      {"no HOME either: nothing to write to",
       "/usr/bin",
       true,
       {{"XDG_STATE_HOME", std::nullopt},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"HOME", std::nullopt}},
       true,
       "",
       "",
       "",
       "",
       "/m/quilvo/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeSystemEnv env;
    env.vars = c.vars;
    env.machineSettings = "/m/quilvo/registry.ini";
    const HostFolders f = ResolveHostFolders(c.programFolder, c.writable, env);
    EXPECT_EQ(f.installed, c.installed);
    EXPECT_EQ(f.temp, c.temp);
    EXPECT_EQ(f.log, c.log);
    EXPECT_EQ(f.backup, c.backup);
    EXPECT_EQ(f.settings, c.settings);
    EXPECT_EQ(f.config, c.config);
  }
}

// Installed, the user's Quilvo2.conf is read when there is one, else the machine's; and the
// writability of a real folder decides the layout.
TEST(HostFoldersTest, TheUsersConfigurationBeforeTheMachines) {
  TempDir dir;
  testing::FakeSystemEnv env;
  env.vars["XDG_CONFIG_HOME"] = dir.path() + "/config";
  env.vars["XDG_STATE_HOME"] = dir.path() + "/state";
  env.vars["QUILVO_UPDATE_HOST"] = std::nullopt;
  env.machineSettings = dir.path() + "/etc/quilvo/registry.ini";
  dir.Write("etc/quilvo/Quilvo2.conf", "[servidor]\nhost=machine.example\n");

  HostFolders f = ResolveHostFolders("/usr/bin", true, env);
  EXPECT_EQ(LoadHostConfig(f.config, env).updateHost, "machine.example");
  dir.Write("config/quilvo/Quilvo2.conf", "[servidor]\nhost=user.example\n");
  f = ResolveHostFolders("/usr/bin", true, env);
  EXPECT_EQ(LoadHostConfig(f.config, env).updateHost, "user.example");

  // The settings file of an installed host is written in the user's folder.
  HostSettings settings;
  std::string error;
  ASSERT_TRUE(LeConfiguracao(f.settings, settings, &error)) << error;
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/config/quilvo/MORVANE.ini"));

  // A temporary folder of the test's own is the user's: the layout beside the program.
  const HostFolders beside = HostFoldersFor(dir.path(), env);
  EXPECT_FALSE(beside.installed);
  EXPECT_EQ(beside.temp, dir.path() + "/TMP/");
}

}  // namespace
}  // namespace quilvo::host
