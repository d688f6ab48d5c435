// An FTP connection on a Session: login, working directory, size query and file download.
//
// The connection logs in when it is made, so a wrong password or an unreachable server shows at
// once. The working directory is kept here and sent with each request; the control connection
// stays open in the session's pool between requests. Downloads are binary and come back as a
// Request to read in blocks.
//
// Threading: like its Session, one thread; the Session must outlive the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "transfer/client_error.h"
#include "transfer/internet_session.h"

namespace quilvo::transfer {

struct FtpLogin {
  std::string host;
  uint16_t port = 21;
  std::string user;  // both empty: anonymous login
  std::string password;
  bool passive = false;  // false: active mode, the server connects back to us
};

class FtpConnection {
 public:
  // Connects and logs in. Null with *error set when the server cannot be reached or refuses
  // the login.
  [[nodiscard]] static std::unique_ptr<FtpConnection> Connect(Session& session,
                                                              const FtpLogin& login,
                                                              ClientError* error);

  // Changes the working directory: an absolute dir ("/pub") replaces it, a relative one goes
  // below it. False, with the working directory unchanged, when the server refuses.
  [[nodiscard]] bool SetCurrentDirectory(const std::string& dir, ClientError* error);
  const std::string& CurrentDirectory() const { return m_cwd; }

  // The size of a file in the working directory; nothing when the server has no such file.
  // *mtime (when given) gets its modification time, -1 when the server does not tell.
  [[nodiscard]] std::optional<int64_t> FindFile(const std::string& name, ClientError* error,
                                                int64_t* mtime = nullptr);

  // Starts a binary download of a file in the working directory, from byte offset on (REST).
  // Null when the server refuses.
  [[nodiscard]] std::unique_ptr<Request> OpenFile(const std::string& name, ClientError* error,
                                                  int64_t offset = 0);

 private:
  FtpConnection(Session& session, const FtpLogin& login);
  std::string UrlFor(const std::string& dir, const std::string& file) const;
  // A request on url, set up with the login; noBody: only the exchange, no download.
  std::unique_ptr<Request> Run(const std::string& url, bool noBody, ClientError* error,
                               int64_t offset = 0);

  Session& m_session;
  FtpLogin m_login;
  std::string m_cwd;  // as the server should see it; empty: the login directory
};

}  // namespace quilvo::transfer
