// The file entries of an update: one TFileDescription per "fileN" section of the control
// file, held in order by the engine's TFileList. The engine fills the list during a run and
// hosts read it (and may drop entries) from its events; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quilvo {

// One file entry of the control file (a "fileN" section).
class TFileDescription {
 public:
  bool Compressed() const { return FCompressed; }
  void SetCompressed(bool v) { FCompressed = v; }
  int NewCheckSum() const { return FNewCheckSum; }
  void SetNewCheckSum(int v) { FNewCheckSum = v; }
  int NewSize() const { return FNewSize; }
  void SetNewSize(int v) { FNewSize = v; }
  const std::string& URL() const { return FURL; }
  void SetURL(const std::string& v) { FURL = v; }
  const std::string& TargetDir() const { return FTargetDir; }
  void SetTargetDir(const std::string& v) { FTargetDir = v; }
  const std::string& LocalVersion() const { return FLocalVersion; }
  void SetLocalVersion(const std::string& v) { FLocalVersion = v; }
  const std::string& NewVersion() const { return FNewVersion; }
  void SetNewVersion(const std::string& v) { FNewVersion = v; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& v) { FDescription = v; }
  const std::string& NewCustomVer() const { return FNewCustomVer; }
  void SetNewCustomVer(const std::string& v) { FNewCustomVer = v; }
  int FileSize() const { return FFileSize; }
  void SetFileSize(int v) { FFileSize = v; }
  const std::string& NewDate() const { return FNewDate; }
  void SetNewDate(const std::string& v) { FNewDate = v; }
  const std::string& NewTime() const { return FNewTime; }
  void SetNewTime(const std::string& v) { FNewTime = v; }
  bool Mandatory() const { return FMandatory; }
  void SetMandatory(bool v) { FMandatory = v; }
  bool Preselect() const { return FPreselect; }
  void SetPreselect(bool v) { FPreselect = v; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool v) { FHidden = v; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool v) { FSelected = v; }
  // The SHA-256 the control file gives for the downloaded bytes ("sha256="), as written.
  const std::string& Sha256() const { return FSha256; }
  void SetSha256(const std::string& v) { FSha256 = v; }
  // A patch from the previous version, offered beside the whole file: its address, the
  // SHA-256 of the file it applies to, its size and its own SHA-256 ("patch", "patchfrom",
  // "patchsize", "patchsha256"). Used only with ApplyPatch, for a file installed at exactly
  // that previous version.
  const std::string& Patch() const { return FPatch; }
  void SetPatch(const std::string& v) { FPatch = v; }
  const std::string& PatchFrom() const { return FPatchFrom; }
  void SetPatchFrom(const std::string& v) { FPatchFrom = v; }
  int PatchSize() const { return FPatchSize; }
  void SetPatchSize(int v) { FPatchSize = v; }
  const std::string& PatchSha256() const { return FPatchSha256; }
  void SetPatchSha256(const std::string& v) { FPatchSha256 = v; }

 private:
  bool FCompressed = false;
  int FNewCheckSum = -1;
  int FNewSize = 0;
  std::string FURL;
  std::string FTargetDir;
  std::string FLocalVersion;
  std::string FNewVersion;
  std::string FDescription;
  std::string FNewCustomVer;
  int FFileSize = 0;
  std::string FNewDate;
  std::string FNewTime;
  bool FMandatory = false;
  bool FPreselect = true;
  bool FHidden = false;
  bool FSelected = false;
  std::string FSha256;
  std::string FPatch;
  std::string FPatchFrom;
  int FPatchSize = 0;
  std::string FPatchSha256;
};

// The ordered file entries of the current update. Entries are owned by the list; references
// stay valid until the entry is deleted or the list cleared.
class TFileList {
 public:
  TFileDescription& Add();
  TFileDescription& Insert(int index);
  TFileDescription& Items(int index) const;
  void SetItems(int index, const TFileDescription& value);
  int Count() const { return static_cast<int>(FItems.size()); }
  void Clear() { FItems.clear(); }
  // Destroys the entry at index; later entries move down by one.
  void Delete(int index);

  int ActiveItem() const { return FActiveItem; }
  // Sum of FileSize over all entries, and over the entries before ActiveItem.
  int64_t TotalSize() const;
  int64_t CompletedSize() const;

 private:
  friend class TDizUvoded;
  std::vector<std::unique_ptr<TFileDescription>> FItems;
  int FActiveItem = 0;
};

}  // namespace quilvo
