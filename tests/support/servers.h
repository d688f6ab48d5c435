// Real servers on 127.0.0.1 for tests: nginx (HTTP, HTTPS, Basic authentication), an FTP
// server (pyftpdlib), tinyproxy, and a small HTTP server that misbehaves on request (faults,
// slow bodies, redirects, recording POSTs).
//
// Each server runs as a child process on a port chosen when it starts, and is stopped by its
// PID when its object is destroyed, also when the test fails. A child also dies with the test
// process if that ends first. Start-up waits until the port accepts connections (bounded) and
// throws std::runtime_error with the server's own log when it does not.
//
// Fixtures are meant for any test that needs a server, the integration tests of a whole update
// run included. Used on the test's main thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace quilvo::testing {

// A child process, stopped by PID (SIGTERM, then SIGKILL) and reaped in the destructor.
class ChildProcess {
 public:
  // Starts argv[0] (a path) with stdout and stderr appended to logFile, in workingFolder
  // (empty: ours). A server gets a folder of its own: ours may be the folder of a test that
  // has ended and been removed, since an update run enters its program's folder.
  ChildProcess(const std::vector<std::string>& argv, const std::string& logFile,
               const std::string& workingFolder = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return m_pid; }
  bool Running();
  void Stop();
  std::string Log() const;

 private:
  pid_t m_pid = -1;
  std::string m_logFile;
};

// A port on 127.0.0.1 that nothing listens on right now.
uint16_t FreeLoopbackPort();

// Waits until 127.0.0.1:port accepts a connection. False when the process ends first or
// timeoutMs passes.
bool WaitForPort(uint16_t port, ChildProcess& process, int timeoutMs = 10000);

// The interpreter that has pyftpdlib (the python3 first on PATH may lack it).
inline constexpr char kSystemPython[] = "/usr/bin/python3";

// A test CA and server certificates made with openssl.
struct TestCertificates {
  std::string caFile;                       // the CA's certificate (PEM): trust this
  std::string certFile, keyFile;            // for 127.0.0.1 and localhost
  std::string wrongCertFile, wrongKeyFile;  // for "wrong.invalid" only
  static TestCertificates Make(const std::string& folder);
};

class NginxServer {
 public:
  struct Options {
    bool https = false;    // also an HTTPS port, and one with a wrong-name certificate
    std::string authUser;  // when set, /auth/ needs these credentials (Basic)
    std::string authPassword;
  };
  // Serves the files of docRoot.
  NginxServer(const std::string& docRoot, const Options& options);
  ~NginxServer();

  uint16_t HttpPort() const { return m_httpPort; }
  uint16_t HttpsPort() const { return m_httpsPort; }
  uint16_t WrongNamePort() const { return m_wrongPort; }
  std::string HttpUrl(const std::string& path) const;
  std::string HttpsUrl(const std::string& path) const;
  // The requests served so far, in order: what was asked for, the status, and every byte
  // sent for it (head and body). nginx writes a line when a response is done.
  struct Served {
    std::string path;
    int status = 0;
    long long bytesSent = 0;
  };
  std::vector<Served> Requests() const;
  const TestCertificates& Certificates() const { return m_certs; }

 private:
  TempDir m_dir;
  TestCertificates m_certs;
  uint16_t m_httpPort = 0, m_httpsPort = 0, m_wrongPort = 0;
  std::unique_ptr<ChildProcess> m_process;
};

class FtpServer {
 public:
  struct Options {
    std::string user = "quser";  // empty: no named account
    std::string password = "qpass";
    bool anonymous = true;  // anonymous logins may read
  };
  FtpServer(const std::string& root, const Options& options);
  ~FtpServer();
  uint16_t Port() const { return m_port; }

 private:
  TempDir m_dir;
  uint16_t m_port = 0;
  std::unique_ptr<ChildProcess> m_process;
};

// tests/support/http_fault_server.py. Paths select the behaviour; see that file.
class FaultServer {
 public:
  // port 0: any free port. recordDir: where POST requests are saved, one file each.
  explicit FaultServer(uint16_t port = 0, const std::string& recordDir = "",
                       const std::string& replyFile = "");
  // The same behaviours over HTTPS only, with the server certificate of certs.
  explicit FaultServer(const TestCertificates& certs);
  ~FaultServer();
  uint16_t Port() const { return m_port; }
  // http:// or https://127.0.0.1:port + path.
  std::string Url(const std::string& path) const;

 private:
  TempDir m_dir;
  uint16_t m_port = 0;
  bool m_https = false;
  std::unique_ptr<ChildProcess> m_process;
};

class TinyProxy {
 public:
  // With a user, the proxy wants these credentials (Basic).
  explicit TinyProxy(const std::string& user = "", const std::string& password = "");
  ~TinyProxy();
  uint16_t Port() const { return m_port; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  TempDir m_dir;
  uint16_t m_port = 0;
  std::unique_ptr<ChildProcess> m_process;
};

// Runs a command line through /bin/sh; throws with its output when it fails.
std::string RunOrThrow(const std::string& command);

}  // namespace quilvo::testing
