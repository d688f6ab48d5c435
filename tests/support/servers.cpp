/*
 * Starts the servers a test talks to as child processes and waits until each listens on 127.0.0.1.
 * Most server constructors pass StartWithRetries a lambda that picks free ports, writes the
 * server's configuration into the server's own TempDir and forks a ChildProcess. StartWithRetries
 * then polls the last port to be opened and, when the child exits or stays silent, stops it and
 * tries again with new ports. ChildProcess owns the PID: Running reaps it without blocking, Stop
 * escalates from SIGTERM to SIGKILL, and the destructor calls Stop. Certificates and password
 * hashes come from openssl, run through RunOrThrow.
 */
#include "servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#ifndef QUILVO_TEST_SUPPORT_DIR
#error "QUILVO_TEST_SUPPORT_DIR must name tests/support"
#endif

namespace quilvo::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Starts a server on fresh ports; a port taken between choosing and binding makes the server
// fail, and then another try with new ports follows.
template <typename Start>
std::unique_ptr<ChildProcess> StartWithRetries(const char* what, Start&& start) {
  // Only the log of the last failed attempt reaches the exception.
  std::string lastLog;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<ChildProcess> p;
    uint16_t port = 0;
    // start must set p, since *p is dereferenced next, and set port to the port to poll.
    start(p, port);
    // WaitForPort gives up at once when the child has exited, which is what a lost port race looks
    // like.
    if (WaitForPort(port, *p)) return p;
    lastLog = p->Log();
    // Reaps the failed child now; the destructor of p then finds m_pid at -1 and does nothing.
    p->Stop();
  }
  throw std::runtime_error(std::string(what) + " did not start; its log:\n" + lastLog);
}

}  // namespace

// ---- ChildProcess ----------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile,
                           const std::string& workingFolder)
    : m_logFile(logFile) {
  // Taken before fork so the child can tell whether its parent is still the one that started it.
  const pid_t parent = getpid();
  m_pid = fork();
  if (m_pid < 0) throw std::runtime_error(std::string("fork: ") + strerror(errno));
  if (m_pid == 0) {
    // The server must not outlive a test process that crashed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl armed the death signal would never trigger it; the child
    // then has another parent and exits instead of running unwatched.
    if (getppid() != parent) _exit(127);
    // A group of its own keeps signals sent to the test's process group, such as a terminal's
    // interrupt, from reaching the server directly.
    setpgid(0, 0);
    // stdout and stderr share this one file; if it cannot be opened, the child keeps the ones it
    // inherited.
    const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    // stdin comes from /dev/null so the server cannot read the test's input.
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // The message lands in the log, as fd 2 is the log by now; exit code 127 makes WaitForPort see
    // the child end.
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) {
      dprintf(2, "chdir %s: %s\n", workingFolder.c_str(), strerror(errno));
      _exit(127);
    }
    // The pointers refer to the child's own copy of argv, valid until execv; execv does not search
    // PATH, so argv[0] must be a path.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    dprintf(2, "exec %s: %s\n", args[0], strerror(errno));
    // _exit skips the atexit handlers and stdio buffers the child copied from the test process.
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  Stop();
}

// waitpid with WNOHANG returns the PID only once the child has ended, and reaps it then; m_pid
// becomes -1, so later calls and Stop return at once.
bool ChildProcess::Running() {
  if (m_pid <= 0) return false;
  int status = 0;
  if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
    m_pid = -1;
    return false;
  }
  return true;
}

// Polls every 5 ms for up to 3 seconds after SIGTERM, then sends SIGKILL and waits without a
// limit; calling it again does nothing.
void ChildProcess::Stop() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, &status, 0);
  m_pid = -1;
}

// A log file that does not exist reads as an empty string.
std::string ChildProcess::Log() const {
  return TempDir::Read(m_logFile);
}

// ---- Ports -----------------------------------------------------------------------------------

uint16_t FreeLoopbackPort() {
  // Binding port 0 makes the kernel choose an unused port, which getsockname reads back; once the
  // socket is closed, another program may take the port before the server binds it.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  close(fd);
  // sin_port is in network byte order.
  return ntohs(addr.sin_port);
}

// A new socket for every try, 10 ms apart; Running is checked first so a dead server fails fast
// instead of using up the timeout.
bool WaitForPort(uint16_t port, ChildProcess& process, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    if (!process.Running()) return false;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string RunOrThrow(const std::string& command) {
  std::string out;
  // stderr is merged into the output so that a failure message carries the command's own errors.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) throw std::runtime_error("popen failed: " + command);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  // pclose gives the wait status, so a non-zero exit and death by a signal both throw.
  if (rc != 0) throw std::runtime_error("command failed: " + command + "\n" + out);
  return out;
}

// ---- Certificates ----------------------------------------------------------------------------

TestCertificates TestCertificates::Make(const std::string& folder) {
  TestCertificates c;
  // openssl runs after cd into folder, so ca.key, the .csr, .ext and serial files land there too.
  const std::string d = folder + "/";
  c.caFile = d + "ca.pem";
  c.certFile = d + "server.pem";
  c.keyFile = d + "server.key";
  c.wrongCertFile = d + "wrong.pem";
  c.wrongKeyFile = d + "wrong.key";
  // EC keys: made in milliseconds, unlike RSA.
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // A self-signed CA valid for 2 days, with CA:TRUE and keyCertSign so it may sign the two leaf
  // certificates below.
  RunOrThrow("cd '" + folder + "' && openssl req -x509" + ec +
             " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quilvo Test CA'"
             " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign");
  // Makes a key and request, writes an extension file with the subjectAltName, and signs the
  // request with the CA.
  const auto leaf = [&](const std::string& name, const std::string& cn, const std::string& san) {
    RunOrThrow("cd '" + folder + "' && openssl req" + ec + " -keyout " + name + ".key -out " +
               name + ".csr -subj '/CN=" + cn + "' && printf 'subjectAltName=" + san +
               "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " + name +
               ".ext && openssl x509 -req -in " + name +
               ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " + name +
               ".ext -out " + name + ".pem");
  };
  leaf("server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
  // Chains to the same trusted CA but names another host, so only a client's host-name check can
  // reject it.
  leaf("wrong", "wrong.invalid", "DNS:wrong.invalid");
  return c;
}

// ---- nginx -----------------------------------------------------------------------------------

NginxServer::NginxServer(const std::string& docRoot, const Options& options) {
  // Configuration, logs, pid file, temporary paths and certificates all live in the server's own
  // folder.
  const std::string d = m_dir.path();
  if (options.https) m_certs = TestCertificates::Make(d);
  std::string auth;
  if (!options.authUser.empty()) {
    // An apr1 hash, a format nginx's auth_basic_user_file reads; the trailing newline is stripped
    // before writing user:hash.
    std::string hash = RunOrThrow("openssl passwd -apr1 '" + options.authPassword + "'");
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    m_dir.Write("htpasswd", options.authUser + ":" + hash + "\n");
    // Only paths under /auth/ ask for credentials; the wrong-name server gets no such block.
    auth = "    location /auth/ { auth_basic \"Quilvo test\"; auth_basic_user_file " + d +
           "/htpasswd; }\n";
  }
  // The member ports are overwritten on every attempt, so they end up as those of the attempt that
  // started.
  m_process = StartWithRetries("nginx", [&](std::unique_ptr<ChildProcess>& p, uint16_t& port) {
    m_httpPort = FreeLoopbackPort();
    std::string servers = "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpPort) +
                          ";\n    root " + docRoot + ";\n" + auth + "  }\n";
    if (options.https) {
      m_httpsPort = FreeLoopbackPort();
      m_wrongPort = FreeLoopbackPort();
      servers += "  server {\n    listen 127.0.0.1:" + std::to_string(m_httpsPort) +
                 " ssl;\n    ssl_certificate " + m_certs.certFile + ";\n    ssl_certificate_key " +
                 m_certs.keyFile + ";\n    root " + docRoot + ";\n" + auth + "  }\n";
      servers += "  server {\n    listen 127.0.0.1:" + std::to_string(m_wrongPort) +
                 " ssl;\n    ssl_certificate " + m_certs.wrongCertFile +
                 ";\n    ssl_certificate_key " + m_certs.wrongKeyFile + ";\n    root " + docRoot +
                 ";\n  }\n";
    }
    // daemon off and master_process off keep nginx as the forked process itself, so Stop signals
    // the server. The temporary paths keep nginx out of system folders, and the log format writes
    // the three fields Requests reads.
    const std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "error_log " +
        d + "/error.log;\npid " + d +
        "/nginx.pid;\n"
        "events { worker_connections 256; }\n"
        "http {\n  log_format requests '$request_uri $status $bytes_sent';\n"
        "  access_log " +
        d +
        "/access.log requests;\n  sendfile on;\n  default_type application/octet-stream;\n"
        "  client_body_temp_path " +
        d + "/body;\n  proxy_temp_path " + d +
        "/proxy;\n"
        "  fastcgi_temp_path " +
        d + "/fastcgi;\n  uwsgi_temp_path " + d +
        "/uwsgi;\n"
        "  scgi_temp_path " +
        d + "/scgi;\n" + servers + "}\n";
    // Rewritten on each attempt, as the ports change.
    m_dir.Write("nginx.conf", conf);
    // -p sets the prefix and -e the error log before the configuration is read.
    p = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/sbin/nginx", "-c", d + "/nginx.conf", "-p", d + "/", "-e",
                                 d + "/error.log"},
        d + "/stdout.log");
    // The last port is opened last.
    port = options.https ? m_wrongPort : m_httpPort;
  });
}

NginxServer::~NginxServer() {
  // Stops nginx before m_dir, destroyed after this body, removes its folder.
  m_process.reset();
}

// Reads the log as it stands: the line "/a.bin 200 1234" gives path "/a.bin", status 200 and 1234
// bytes; reading stops at the first line that does not parse.
std::vector<NginxServer::Served> NginxServer::Requests() const {
  std::vector<Served> out;
  std::istringstream log(TempDir::Read(m_dir / "access.log"));
  Served r;
  while (log >> r.path >> r.status >> r.bytesSent) out.push_back(r);
  return out;
}

std::string NginxServer::HttpUrl(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_httpPort) + path;
}

std::string NginxServer::HttpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(m_httpsPort) + path;
}

// ---- FTP -------------------------------------------------------------------------------------

FtpServer::FtpServer(const std::string& root, const Options& options) {
  m_process = StartWithRetries("FTP server", [&](std::unique_ptr<ChildProcess>& p, uint16_t& port) {
    m_port = FreeLoopbackPort();
    // The script's path is fixed at build time by QUILVO_TEST_SUPPORT_DIR.
    std::vector<std::string> argv{kSystemPython, QUILVO_TEST_SUPPORT_DIR "/ftp_server.py",
                                  "--port",      std::to_string(m_port),
                                  "--root",      root};
    // The named account is only added when a user is given.
    if (!options.user.empty()) {
      argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
    }
    if (options.anonymous) argv.push_back("--anonymous");
    // The FTP server changes directory and back for every CWD; a removed folder to come back
    // to would make it refuse them all.
    p = std::make_unique<ChildProcess>(argv, m_dir / "ftp.log", m_dir.path());
    port = m_port;
  });
}

FtpServer::~FtpServer() {
  m_process.reset();
}

// ---- Fault server ----------------------------------------------------------------------------

FaultServer::FaultServer(uint16_t fixedPort, const std::string& recordDir,
                         const std::string& replyFile) {
  const auto start = [&](std::unique_ptr<ChildProcess>& p, uint16_t& port) {
    // A fixed port is reused as given; port 0 means a fresh one on each call.
    m_port = fixedPort ? fixedPort : FreeLoopbackPort();
    std::vector<std::string> argv{kSystemPython, QUILVO_TEST_SUPPORT_DIR "/http_fault_server.py",
                                  "--port", std::to_string(m_port)};
    if (!recordDir.empty()) argv.insert(argv.end(), {"--record", recordDir});
    if (!replyFile.empty()) argv.insert(argv.end(), {"--reply", replyFile});
    p = std::make_unique<ChildProcess>(argv, m_dir / "fault.log");
    port = m_port;
  };
  // A fixed port cannot change between tries, so it gets a single attempt below.
  if (fixedPort == 0) {
    m_process = StartWithRetries("fault server", start);
    return;
  }
  // Another program on the port would answer in our server's place: refuse to start then.
  {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    // SO_REUSEADDR keeps connections of an earlier run in TIME_WAIT from counting as a program on
    // the port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(fixedPort);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Saved before close can overwrite errno.
    const int err = errno;
    close(fd);
    // EADDRINUSE means another program holds the port; any other error is reported as a low port
    // needing root.
    if (!free)
      throw std::runtime_error("cannot use 127.0.0.1:" + std::to_string(fixedPort) + ": " +
                               strerror(err) +
                               (err == EADDRINUSE ? " (another program listens there; stop it)"
                                                  : " (binding a low port needs root)"));
  }
  std::unique_ptr<ChildProcess> p;
  uint16_t port = 0;
  start(p, port);
  if (!WaitForPort(port, *p)) {
    const std::string log = p->Log();
    throw std::runtime_error("HTTP listener on 127.0.0.1:" + std::to_string(port) +
                             " did not start (is the port in use, or are we not root?):\n" + log);
  }
  // Only kept once the port answers; when the code above throws, p's destructor stops the child.
  m_process = std::move(p);
}

FaultServer::FaultServer(const TestCertificates& certs) : m_https(true) {
  m_process =
      StartWithRetries("HTTPS fault server", [&](std::unique_ptr<ChildProcess>& p, uint16_t& port) {
        m_port = FreeLoopbackPort();
        p = std::make_unique<ChildProcess>(
            std::vector<std::string>{kSystemPython, QUILVO_TEST_SUPPORT_DIR "/http_fault_server.py",
                                     "--port", std::to_string(m_port), "--cert", certs.certFile,
                                     "--key", certs.keyFile},
            m_dir / "fault.log");
        port = m_port;
      });
}

FaultServer::~FaultServer() {
  m_process.reset();
}

std::string FaultServer::Url(const std::string& path) const {
  return (m_https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port) + path;
}

// ---- tinyproxy -------------------------------------------------------------------------------

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
  m_process = StartWithRetries("tinyproxy", [&](std::unique_ptr<ChildProcess>& p, uint16_t& port) {
    m_port = FreeLoopbackPort();
    // Listen and Allow keep the proxy on loopback; a BasicAuth line is added only with a user.
    std::string conf = "Port " + std::to_string(m_port) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                       "LogLevel Info\nDisableViaHeader No\n";
    if (!user.empty()) conf += "BasicAuth " + user + " " + password + "\n";
    m_dir.Write("tinyproxy.conf", conf);
    // -d keeps tinyproxy in the foreground, so the PID held is the proxy's own.
    p = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", m_dir / "tinyproxy.conf"},
        m_dir / "tinyproxy.log");
    port = m_port;
  });
}

TinyProxy::~TinyProxy() {
  m_process.reset();
}

}  // namespace quilvo::testing
