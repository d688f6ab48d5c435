// The settings store: where the engine keeps small text values between runs (the last update
// date, a redirected control-file address) and where the probes look for installed software.
//
// It is a tree of keys, each holding named text values, written as "Key\Sub\Sub" with
// backslashes as on Windows. There is one store per root: the user's
// ($XDG_CONFIG_HOME/quilvo/registry.ini, else ~/.config/quilvo/registry.ini) and the machine's
// (/etc/xdg/quilvo/registry.ini); SystemEnv names both files, so tests can move them. Each is
// an INI file whose section names are full key paths and whose lines are "name=value".
// Key and value names compare without regard to ASCII letter case. A key exists when it has a
// section of its own or any key below it does.
//
// Reads take no lock: writers replace the whole file by rename(), so a reader sees the old
// file or the new one, never a mix. Writers hold an exclusive flock() on "<file>.lock" while
// they read, change and replace the file, so two processes writing at once both keep their
// changes. Lines other than values (comments, blank lines) survive a write.
//
// Values are single lines; blanks around names and values are not kept. Writes of text with a
// line break are refused. Every function may be called from any thread; a SettingsStore
// object holds only the file's path.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quilvo::platform {

class SettingsStore {
 public:
  // path: the store's INI file. newFileMode: the permissions of the file when a write creates
  // it (an existing file keeps its own).
  explicit SettingsStore(std::string path, unsigned newFileMode = 0600);

  const std::string& Path() const { return m_path; }

  // True and the value in out when the key holds the value; false when it does not, or when
  // the file exists but cannot be read (then *error says why).
  [[nodiscard]] bool ReadString(const std::string& key, const std::string& name,
                                std::string& out, std::string* error = nullptr) const;
  bool ValueExists(const std::string& key, const std::string& name) const;
  bool KeyExists(const std::string& key) const;
  // Names of the keys directly below key, each once, in the order the file first names them.
  std::vector<std::string> SubKeys(const std::string& key) const;
  // Names of the values the key holds, in file order.
  std::vector<std::string> ValueNames(const std::string& key) const;

  // Sets one value, or several in one replacement of the file. The key is made when missing.
  // False, with the reason in *error, when the store cannot be written; the file is then left
  // as it was.
  [[nodiscard]] bool WriteString(const std::string& key, const std::string& name,
                                 const std::string& value, std::string* error = nullptr);
  [[nodiscard]] bool WriteStrings(const std::string& key,
                                  const std::vector<std::pair<std::string, std::string>>& values,
                                  std::string* error = nullptr);
  // Removes a value; true also when it was not there.
  [[nodiscard]] bool DeleteValue(const std::string& key, const std::string& name,
                                 std::string* error = nullptr);
  // Makes an empty key unless it exists.
  [[nodiscard]] bool CreateKey(const std::string& key, std::string* error = nullptr);
  // Removes a key with its values and every key below it; true also when it was not there.
  [[nodiscard]] bool DeleteKey(const std::string& key, std::string* error = nullptr);

  // "A\\B\\" and "\A\B" are both "A\B": separators at the ends and doubled ones are dropped.
  static std::string NormalizeKey(const std::string& key);

 private:
  struct Document;
  template <typename Change>
  bool Modify(Change&& change, std::string* error);
  bool Load(Document& doc, std::string* error) const;

  std::string m_path;
  unsigned m_newFileMode;
};

}  // namespace quilvo::platform
