// Putting the application's components in place, one at a time, after the host has ended.
//
// Each component is a plain file name in the temporary folder; what happens to it depends on
// its kind (component_kind.h). Components are read only from that folder, through its
// descriptor and never through a symbolic link, and every file put in place is written beside
// its target and renamed over it, so a helper killed at any moment leaves each target either
// wholly old or wholly new. Nothing here fails as a whole: every failure is logged (when
// logging) or passed over, and the next component is handled. One thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/update_journal.h"
#include "restart_helper/helper_log.h"
#include "restart_helper/target_prefixes.h"

namespace quilvo::restart_helper {

// How deep package lists may name further package lists.
inline constexpr size_t kMaxPackageDepth = 16;
// How many components one hand-off handles in all, package entries included; the rest are
// skipped. Each package list is read at most once, so this bounds what lists that name each
// other many times can make the helper do.
inline constexpr size_t kMaxComponents = 4096;

class ComponentInstaller {
 public:
  // tempFolder: where the components are, ending in its separator (as logged). prefixes:
  // what the target folders of package lists may name.
  ComponentInstaller(const HelperLog& log, std::string tempFolder, PrefixValues prefixes);
  ~ComponentInstaller();
  ComponentInstaller(const ComponentInstaller&) = delete;
  ComponentInstaller& operator=(const ComponentInstaller&) = delete;

  // Handles component name for the target folder targetFolder ("" is the working directory;
  // otherwise it ends in its separator).
  void Handle(const std::string& name, const std::string& targetFolder);
  // Logs how many components were skipped over the limit, if any. Call once, at the end.
  void Finish();
  // How many components could not be put in place (a copy, expansion, cabinet or patch that
  // failed).
  size_t Failures() const { return m_failures; }
  // The journal of an all-or-nothing update: the file the patch tool rewrites is kept in it
  // first (the other changes reach it through the file layer).
  void SetJournal(platform::UpdateJournal* journal) { m_journal = journal; }

 private:
  void Replace(const std::string& name, const std::string& targetFolder);
  void Package(const std::string& name);
  void Patch(const std::string& name);
  void Cabinet(const std::string& name, const std::string& targetFolder);
  void Program(const std::string& name, const std::string& targetFolder);
  void Expand(const std::string& name, const std::string& targetFolder);

  // The component opened for reading: a regular file under exactly this name in the temporary
  // folder, not a link. -1 otherwise. The caller closes it.
  int Open(const std::string& name, struct stat* st) const;
  // The name in the temporary folder that equals name without regard to ASCII case (the exact
  // name first); empty when there is none.
  std::string FindIgnoringCase(const std::string& name) const;
  // The component's path, as handed to the programs that read it.
  std::string PathOf(const std::string& name) const;
  void Delete(const std::string& name) const;

  const HelperLog& m_log;
  std::string m_temp;
  PrefixValues m_prefixes;
  int m_tempFd = -1;
  // The package lists being handled, outermost first, by file identity.
  std::vector<std::pair<dev_t, ino_t>> m_openLists;
  // Every package list read so far, by file identity.
  std::vector<std::pair<dev_t, ino_t>> m_readLists;
  // The target folders swept of dead writers' temporary files so far.
  std::vector<std::string> m_swept;
  void SweepOnce(const std::string& targetFolder);
  size_t m_handled = 0;
  size_t m_skipped = 0;
  size_t m_failures = 0;
  platform::UpdateJournal* m_journal = nullptr;
};

// Copies the regular file open as fd (from its start) to target, written beside it and renamed
// over it; a new file gets mode's permission bits, a replaced one keeps its own. False, with
// the reason in *error, when the copy cannot be made; the target is then untouched.
[[nodiscard]] bool CopyOpenFile(int fd, unsigned mode, const std::string& target,
                                std::string* error);

}  // namespace quilvo::restart_helper
