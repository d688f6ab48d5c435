// The private places of one update run: a lock that keeps two runs off one installation, a
// fresh folder for the run's downloads, and the removal of what runs that were killed left.
//
// Callers: the engine, at the start and end of every run (a check, an update, a fetch of the
// what's-new text). A run that ends normally removes its own folder; a run killed with SIGKILL
// cannot, so every run first sweeps the folders and temporary files that no live run holds.
// Whether a run is live is told by its lock, never by age or process ids: the kernel drops an
// flock when its holder dies, however it dies.
//
// Thread-safe; each object belongs to one run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quilvo::platform {

// An exclusive flock on a lock file, held until the object is destroyed.
class FileLock {
 public:
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on path without waiting, creating the file (mode 0600) when it is missing.
  // Returns nothing when another holder has it (*busy is then true) or when the file cannot
  // be opened (*error says why; a symbolic link in its place is refused, not followed).
  static std::unique_ptr<FileLock> TryAcquire(const std::string& path, bool* busy,
                                              std::string* error);

  // The same, waiting for as long as another holder has it. *waited (when given) tells
  // whether it had to wait.
  static std::unique_ptr<FileLock> Acquire(const std::string& path, bool* waited,
                                           std::string* error);

  const std::string& Path() const { return m_path; }

 private:
  FileLock(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
  std::string m_path;
  int m_fd;
};

// A short name that stands for text and stays the same across runs and versions: 16
// lower-case hexadecimal digits (FNV-1a), for lock files and settings values named after a
// folder or an address. Pure.
std::string StableKey(std::string_view text);

// The run lock of the installation in folder installation: "app-<hash>.lock" in lockFolder
// (SystemEnv::LockFolder), the hash taken of the folder's real path, so that every way of
// naming one folder finds one lock. Every program that changes the installation (update runs,
// the restart helper) holds it meanwhile.
std::string InstallationLockPath(const std::string& lockFolder, const std::string& installation);

// One run's own folder "<parent>/run-XXXXXX/" (mkdtemp, mode 0700), locked by the run for as
// long as the object lives. The destructor removes the folder and everything in it, unless
// Keep() was called.
class RunFolder {
 public:
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  // Nothing, with the reason in *error, when the folder cannot be made or locked.
  static std::unique_ptr<RunFolder> Create(const std::string& parent, std::string* error);

  // The folder, ending with "/".
  const std::string& Path() const { return m_path; }

  // Leaves the folder and its files in place when the run ends: they are handed on to a
  // program that runs later. A sweep leaves a kept folder alone for a week.
  void Keep();

 private:
  RunFolder(std::string path, std::unique_ptr<FileLock> lock)
      : m_path(std::move(path)), m_lock(std::move(lock)) {}
  std::string m_path;
  std::unique_ptr<FileLock> m_lock;
  bool m_keep = false;
};

// Removes every "run-*" folder under parent that no live run holds, with all it contains.
// Links are removed, never followed. Returns how many folders went.
int SweepRunFolders(const std::string& parent);

// Removes the temporary files that a killed transfer or unpacking leaves in folder: regular
// files of ours whose names are those of StagedFile (IsStagedFileName) and that no live
// writer holds (each StagedFile keeps its file locked while it lives). Safe to call at any
// time, in any folder. Returns how many files went.
int RemoveStaleTempFiles(const std::string& folder);

// Removes path and, when it is a folder, everything below it, without following links. True
// when nothing of it is left.
bool RemoveTree(const std::string& path, std::string* error = nullptr);

}  // namespace quilvo::platform
