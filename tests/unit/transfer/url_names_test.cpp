// File and host names taken from URLs, and the proxy credentials put into them.

#include <gtest/gtest.h>

#include <map>

#include "engine/dizuvoded.h"
#include "transfer/internet_session.h"

namespace quilvo {
namespace {

// The name is whatever follows the last '/', '\\' or '?', whichever comes last. So "?x=1" gives
// "x=1", "a?b/c" gives "c", and a trailing slash gives an empty name.
TEST(URLtoFile, TakesTheTextAfterTheLastSlashBackslashAndQuestionMark) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"http://h/dir/setup.exe", "setup.exe"},
      {"http://h/dir/setup.exe?x=1", "x=1"},
      {"http://h/dir/", ""},
      {"C:\\upd\\file.cab", "file.cab"},
      {"\\\\host\\share\\f.inf", "f.inf"},
      {"plain.txt", "plain.txt"},
      {"http://h/a?b/c", "c"},
      {"http://h/a\\b?c\\d", "d"},
  };
  // One engine serves all cases. URLtoFile is an engine member because the engine's
  // OnFileNameFromURL handler can change its result, as the next test shows.
  TDizUvoded engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(engine.URLtoFile(c.url), c.name);
  }
}

TEST(URLtoFile, TheHandlerMayRenameTheFile) {
  TDizUvoded engine;
  std::string seenUrl;
  // The handler receives the whole URL and, by reference, the name already cut from it. Its change
  // is what URLtoFile returns: "id=7" becomes "renamed-id=7".
  engine.OnFileNameFromURL = [&](TDizUvoded&, const std::string& url, std::string& name) {
    seenUrl = url;
    name = "renamed-" + name;
  };
  EXPECT_EQ(engine.URLtoFile("http://h/get.php?id=7"), "renamed-id=7");
  EXPECT_EQ(seenUrl, "http://h/get.php?id=7");
}

// The domain is the text after the scheme's "//" up to the next slash or backslash, kept whole
// with user, password and port. Without a scheme, it is the text before the first separator.
TEST(URLToDomain, KeepsPortAndUserPart) {
  struct Case {
    const char* url;
    const char* domain;
  };
  const Case cases[] = {
      {"http://www.example.com/x/y", "www.example.com"},
      {"https://u:p@host:8443/f", "u:p@host:8443"},
      {"host\\share\\f", "host"},
      {"ftp://h", "h"},
      {"noscheme/path", "noscheme"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(TDizUvoded::URLToDomain(c.url), c.domain);
  }
}

TEST(MakeProxyUrl, PutsCredentialsIntoHttpUrlsOnly) {
  struct Case {
    const char* name;
    const char* url;
    const char* user;
    const char* password;
    const char* expected;
  };
  const Case cases[] = {
      {"upper-case scheme, empty password", "HTTP://h/f", "u", "", "http://u:@h/f"},
      {"with password", "http://h/f", "u", "p", "http://u:p@h/f"},
      {"https untouched", "https://h/f", "u", "p", "https://h/f"},
      {"no user", "http://h/f", "", "p", "http://h/f"},
      {"ftp untouched", "ftp://h/f", "u", "p", "ftp://h/f"},
      {"short text", "http:/", "u", "p", "http:/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TDizUvoded::MakeProxyUrl(c.url, c.user, c.password), c.expected);
  }
}

// Object -> request path; an empty path means refused.
TEST(HttpObjectPath, EncodesWhatARequestLineCannotCarry) {
  // An empty object becomes "/" and a leading slash is not doubled. Space, quotes, brackets and
  // bytes above 0x7F are percent-encoded in upper-case hex, '%' is left as it is, and CR, LF or
  // DEL make the result empty.
  const std::map<std::string, std::string> paths{
      {"cgi/post.php", "/cgi/post.php"},
      {"/cgi/post.php?a=1&b=2", "/cgi/post.php?a=1&b=2"},
      {"", "/"},
      {"a b\"<>\\^`{|}", "/a%20b%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {"100%", "/100%"},  // an object the application encoded already stays as it is
      {"atualiza\xC3\xA7\xC3\xA3o", "/atualiza%C3%A7%C3%A3o"},
      {"post\r\nHost: other", ""},
      {"a\x7F", ""},
  };
  // std::map iterates in key order, so cases run sorted by object rather than as written.
  for (const auto& [object, path] : paths) {
    SCOPED_TRACE(object);
    EXPECT_EQ(transfer::HttpObjectPath(object), path);
  }
}

}  // namespace
}  // namespace quilvo
