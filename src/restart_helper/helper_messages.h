// Every line the restart helper writes to the log, in one place: what each step reports and
// how its failures read.
//
// The helper's log shares its file with the engine's, so readers (people and scripts) know
// these texts; keep them as they are. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace quilvo::restart_helper::messages {

std::string Started();  // "UPD v2.0.4.0 started"
std::string CurrentDirectory(const std::string& wd);
std::string Waited(const std::string& from, const std::string& to);

// tempFolder and targetFolder end in their separator (or are empty); base is the name without
// its "_NEW" suffix.
std::string Copying(const std::string& tempFolder, const std::string& base,
                    const std::string& targetFolder);
std::string CopyError(const std::string& tempFolder, const std::string& base,
                      const std::string& targetFolder);

std::string PackageList(const std::string& tempFolder, const std::string& name);
std::string PackageEntry(long long number, const std::string& file, const std::string& target);
// A package list met again while it is being handled (it names itself, or one of the lists it
// names does): it is not read a second time.
std::string PackageCycle(const std::string& tempFolder, const std::string& name);
// A package list named again after it has been handled: it is not read a second time.
std::string PackageAlreadyRead(const std::string& tempFolder, const std::string& name);
// The first component over the limit of one hand-off, and how many were skipped in all.
std::string ComponentLimit(size_t limit, const std::string& name);
std::string ComponentsSkipped(size_t count);
// Package lists nested deeper than the helper follows.
std::string PackageTooDeep(const std::string& tempFolder, const std::string& name);
// A target folder with a ".." part, which could lead anywhere.
std::string TargetRefused(long long number, const std::string& target);

// A component name that is not one plain file name of the temporary folder.
std::string NameRefused(const std::string& name);

std::string CabinetExtract(const std::string& name, const std::string& targetFolder);
std::string CabinetFailed();
std::string Execute(const std::string& name, const std::string& targetFolder);
std::string LzExpand(const std::string& name, const std::string& targetFolder);
std::string LzExpandedName(const std::string& expandedName);
// The file could not be expanded (or copied) into place; the old one stays.
std::string LzExpandFailed(const std::string& reason);

// A hand-off file that is not the user's own or that others may write: not used.
std::string HandOffIgnored(const std::string& reason);
// The process named on the line is another user's, or has taken over the host's id.
std::string HostNotWaitedFor(long long pid, bool otherUser);
// The installation's run lock could not be had (the components are installed all the same:
// the host is gone and nothing else would put them in place), or had to be waited for.
std::string NoInstallationLock(const std::string& reason);
std::string WaitedForRun();

// After an all-or-nothing update (written whether logging is on or not): the update was
// undone, and why; an undo that could not put everything back; the interrupted update a killed
// helper left, undone first; the restarted application that ended at once (how: "exit status
// 1", "signal 9").
std::string RolledBack(const std::string& why, const std::string& summary);
std::string RollbackIncomplete(const std::string& summary);
std::string InterruptedRolledBack(const std::string& summary);
std::string AppDidNotStart(const std::string& how);
std::string NoJournal(const std::string& reason);

std::string Restart(const std::string& application, const std::string& parameters);
std::string Restarted();
// The application could not be started (missing, not executable, ...): why, never a success.
std::string RestartFailed(const std::string& reason);

}  // namespace quilvo::restart_helper::messages
