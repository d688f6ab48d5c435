// Where the host looks for updates. The update server's host name and the FTP server's address
// are configuration, not code: the build gives defaults, a file "Quilvo2.conf" beside the
// program may name others, and the environment overrides both (for tests and the demo):
//
//   Quilvo2.conf                         environment
//   [servidor]
//   host=atualiza.example.com            QUILVO_UPDATE_HOST (a name, or name:port)
//   ftp=192.0.2.10                       QUILVO_FTP_HOST
//   usuario=...                          (the user and password of the update server's
//   senha=...                             login, FTP above all; none: anonymous)
//   chave=RWQ...                         (the maker's public keys, one line each: with any,
//   chave=RWQ...                          only releases they signed are installed)
//   [atualizacao]
//   tudo_ou_nada=1                       updates are all or nothing (the default; 0: off)
//   verificacao_inicio=5                 seconds the restarted program is watched
//   espalhamento=300                     the hourly check comes up to this many seconds late,
//                                        drawn anew each time (0: on the hour)
//
// MORVANE.ini is not used for them: other tools read its fixed layout. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/system_env.h"
#include "signing/minisign.h"

namespace quilvo::host {

inline constexpr char kHostConfigFileName[] = "Quilvo2.conf";

struct HostConfig {
  std::string updateHost;  // host name of the http and https locations, with ":port" if any
  std::string ftpHost;     // the FTP server
  std::string user;        // the servers' login ("usuario=", "senha="); empty: none
  std::string password;
  std::vector<signing::PublicKey> publicKeys;  // the maker's keys ("chave=" lines)
  // All-or-nothing updates (TDizUvoded::Atomic), and how long the restart helper watches the
  // restarted program (TDizUvoded::StartCheckTime).
  bool atomic = true;
  int startCheckMs = 5000;
  // The most an hourly check is put off, drawn at random each hour, so that a fleet that
  // signed in at nine does not check in one burst ever after.
  int spreadMs = 300000;
  // Why no server is configured: Quilvo2.conf is there but cannot be read (larger than
  // 64 KiB, no permission), or one of its keys is not a key (updates would otherwise run
  // without the check the maker asked for). The hosts are then empty, never the build's defaults,
  // unless the environment names them. Empty when all is well.
  std::string problem;
};

// The servers for the program in programFolder. Never fails; a file that cannot be read is
// told in problem.
HostConfig LoadHostConfig(const std::string& programFolder, const platform::SystemEnv& env);

}  // namespace quilvo::host
