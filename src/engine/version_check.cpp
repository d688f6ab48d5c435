// Deciding whether an update exists and which listed files must be fetched.
//
// DoVersionCheck answers for the whole update from section "update" of the control file (by
// date, version, size, checksum, or the host's own validation). GetFileDetails builds the file
// list from the "fileN" sections and ProcessFileDetails drops every entry whose installed file
// is already current, then lets the host drop more. IsNewVersion is the comparison for one
// local file.

#include <cmath>
#include <cstdint>

#include "engine/control_file.h"
#include "engine/engine_internal.h"
#include "engine/status_codes.h"
#include "packtools/checksum.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/integer_text.h"
#include "platform/paths.h"
#include "platform/version_resource.h"

namespace quilvo {

namespace {

// One field of a version text read the way the classic integer reader does: leading blanks,
// an optional sign, then decimal digits or "$"/"0x" and hexadecimal digits, up to the first
// character that does not fit (a digit that would overflow 32 bits does not fit either).
// Clean when that reached the end and at least one digit was read.
struct Field {
  uint32_t value = 0;  // modulo 65536
  bool clean = false;
};

Field ReadField(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  const platform::ScannedInteger n = platform::ScanInteger(s.substr(i));
  Field f;
  f.value = static_cast<uint32_t>(n.value) & 0xFFFFu;
  f.clean = n.digits > 0 && i + n.end == s.size();
  return f;
}

int32_t Halves(uint32_t hi, uint32_t lo) {
  return static_cast<int32_t>((hi << 16) | lo);
}

// Moments compared to the millisecond, so that a date and a file time that name the same
// second compare equal whatever rounding the conversions left.
long long Millis(TDateTime d) {
  return std::llround(d * 86400000.0);
}

bool IsLater(TDateTime a, TDateTime b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return true;
  return Millis(a) > Millis(b);
}

std::string AfterLast(const std::string& s, char c) {
  const size_t p = s.rfind(c);
  return p == std::string::npos ? s : s.substr(p + 1);
}

}  // namespace

// ---- Version texts ---------------------------------------------------------------------------

tfvi TDizUvoded::StrToVersion(const std::string& s) {
  tfvi r;
  const char sep = s.find(',') != std::string::npos   ? ','
                   : s.find('.') != std::string::npos ? '.'
                                                      : '\0';
  const std::string_view all(s);
  if (sep == '\0') {
    const Field n = ReadField(all);
    if (n.clean) {
      r.versionms = Halves(n.value, 0);
      r.versionls = 0;
    }
    return r;
  }
  const size_t p1 = all.find(sep);
  const Field a = ReadField(all.substr(0, p1));
  const std::string_view rest1 = all.substr(p1 + 1);
  const size_t p2 = rest1.find(sep);
  if (p2 == std::string_view::npos || !a.clean) {
    r.versionms = Halves(a.value, ReadField(rest1).value);
    r.versionls = 0;
    return r;
  }
  const Field b = ReadField(rest1.substr(0, p2));
  r.versionms = Halves(a.value, b.value);
  const std::string_view rest2 = rest1.substr(p2 + 1);
  const size_t p3 = rest2.find(sep);
  if (p3 == std::string_view::npos || !b.clean) {
    r.versionls = Halves(ReadField(rest2).value, 0);
    return r;
  }
  const Field c = ReadField(rest2.substr(0, p3));
  const Field d = ReadField(rest2.substr(p3 + 1));
  if (d.clean) r.versionls = Halves(c.value, d.value);
  return r;
}

std::string TDizUvoded::VersionToStr(const tfvi& v) {
  const auto ms = static_cast<uint32_t>(v.versionms);
  const auto ls = static_cast<uint32_t>(v.versionls);
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." +
         std::to_string(ls >> 16) + "." + std::to_string(ls & 0xFFFF);
}

tfvi TDizUvoded::GetFileVersion(const std::string& FileName) {
  tfvi r;
  if (const auto v = platform::ReadFileVersionResource(FileName)) {
    r.versionms = static_cast<int32_t>(v->fileMS);
    r.versionls = static_cast<int32_t>(v->fileLS);
  }
  return r;
}

TDateTime TDizUvoded::StrToUpdateDate(const std::string& date, const std::string& time) const {
  TDateTime result = platform::MissingDate();
  TDateTime d = 0, t = 0;
  if (platform::ParseDate(date, DateFormat(), DateSeparator(), d)) result = d;
  if (!time.empty() && platform::ParseTime(time, TimeFormat(), TimeSeparator(), t)) result += t;
  return result;
}

// ---- One local file ----------------------------------------------------------------------------

bool TDizUvoded::IsNewVersion(std::string& NewVersion, std::string& LocalFile, int NewSize,
                              int NewCheckSum) {
  ReportStatus(kStatusCheckVersions, "", status_code::kInformation, 0);
  const TDizUvodedVersionCheck vc = VersionCheck();
  if (NewVersion.empty() && NewSize == 0 && NewCheckSum == -1) return true;
  if (LocalFile.empty() && vc == vcUpdateOnly) return true;
  if (!platform::FileExists(LocalFile)) return vc == vcAlways;

  if (NewCheckSum != -1) {
    int32_t c =
        UseCRC32() ? packtools::FileCRC32(LocalFile) : packtools::ByteSumChecksum(LocalFile);
    // A zero sum (an empty file under CRC-32) is taken as a match.
    if (c == 0) c = NewCheckSum;
    const bool result = c != NewCheckSum && (c != 0 || vc == vcAlways);
    ReportStatus(kStatusVersionCheck,
                 "Checksum compare of " + platform::NativePath(LocalFile) + ":" +
                     std::to_string(c) + ":" + std::to_string(NewCheckSum),
                 status_code::kInformation, 0);
    return result;
  }

  if (NewSize > 0) {
    const int32_t s = packtools::GetFileSizeOf(LocalFile);
    return s != NewSize && (s > 0 || vc == vcAlways);
  }

  const tfvi l = GetFileVersion(LocalFile);
  const tfvi n = StrToVersion(NewVersion);
  ReportStatus(kStatusVersionCheck,
               "Version compare of " + platform::NativePath(LocalFile) + ":" + VersionToStr(l) +
                   " with " + NewVersion + ":" + VersionToStr(n),
               status_code::kInformation, 0);
  if (!n.Valid()) return false;
  if (!l.Valid() && vc != vcAlways) return false;
  LocalFile = VersionToStr(l);
  NewVersion = VersionToStr(n);
  // Signed halves: an unknown local version (-1) is below every known new one.
  return n.versionms > l.versionms || (n.versionms == l.versionms && n.versionls > l.versionls);
}

// ---- The whole update
// ----------------------------------------------------------------------------

int TDizUvoded::DoVersionCheck() {
  int result = kVersionNoUpdate;
  const IniDocument& doc = m_in->ControlDocument();
  FVersionState.FUpdateDescription = doc.ReadMultiLine("update", "descr");
  // Only a release that names its date has one to store at its end; the date of an earlier
  // control file is not this release's.
  FVersionState.FSaveUpdate = false;

  const std::string date = doc.ReadString("update", "date");
  if (!date.empty()) {
    ReportStatus(kStatusDateBasedUpdate, "", status_code::kInformation, 0);
    FVersionState.FNewVersionDate = StrToUpdateDate(date, doc.ReadString("update", "time"));
    FVersionState.FLocalFileDateCheck = ReadPathKey(doc, "update", "localversion");
    FVersionState.FCurVersionDate = UpdateDateGet();
    if (IsLater(FVersionState.FNewVersionDate, FVersionState.FCurVersionDate)) {
      ReportStatus(kStatusNewVersionFound, platform::FormatDate(FVersionState.FNewVersionDate, '/'),
                   status_code::kNewVersion, 0);
      result = kVersionDateBased;
    } else {
      ReportStatus(kStatusNoNewVersion, "", status_code::kNoNewVersion, 0);
    }
  }

  if (!doc.ReadString("update", "unconditional").empty() && result == kVersionNoUpdate)
    result = kVersionFileEntriesDecide;

  if (result == kVersionNoUpdate) {
    std::string newVersion = doc.ReadString("update", "newversion");
    const int newSize = doc.ReadInteger("update", "newsize", 0);
    std::string localVersion = ReadPathKey(doc, "update", "localversion");
    const int newCheckSum = doc.ReadInteger("update", "newchecksum", -1);
    if (!localVersion.empty() && (!newVersion.empty() || newSize > 0 || newCheckSum != -1)) {
      if (newCheckSum != -1) {
        result = kVersionChecksumBased;
        ReportStatus(kStatusChecksumBasedUpdate, "", status_code::kInformation, 0);
      } else if (newSize > 0) {
        result = kVersionSizeBased;
        ReportStatus(kStatusSizeBasedUpdate, "", status_code::kInformation, 0);
      } else {
        result = kVersionVersionBased;
        ReportStatus(kStatusVersionBasedUpdate, "", status_code::kInformation, 0);
      }
      if (IsNewVersion(newVersion, localVersion, newSize, newCheckSum)) {
        ReportStatus(kStatusNewVersionFound, newVersion, status_code::kNewVersion, 0);
      } else {
        ReportStatus(kStatusNoNewVersion, "", status_code::kNoNewVersion, 0);
        result = kVersionNoUpdate;
      }
    }
    FVersionState.FNewVersionInfo = newVersion;
    FVersionState.FCurVersionInfo = localVersion;
  }

  if (OnCustomValidate) {
    bool allow = result != kVersionNoUpdate;
    OnCustomValidate(*this, doc.ReadString("custom", "validatemsg"),
                     doc.ReadString("custom", "validateparam"), allow);
    result = allow ? kVersionHostAccepted : kVersionNoUpdate;
  }
  return result;
}

// ---- The listed files
// ------------------------------------------------------------------------------

int TDizUvoded::GetFileDetails() {
  m_in->MutableFileList().Clear();
  const IniDocument& doc = m_in->ControlDocument();
  const int32_t count = doc.ReadInteger("files", "count", 0);
  if (count > 0) {
    ReportStatus(kStatusFileUpdateInstruction, "", status_code::kInformation, 0);
    ReadFileEntries(doc);
  }
  return count;
}

int TDizUvoded::ProcessFileDetails() {
  TFileList& list = m_in->MutableFileList();
  // Entries are marked during the walk and leave the list together afterwards: removing each
  // one at once would move the rest of the list every time, quadratic in its length.
  std::vector<const TFileDescription*> dropped;
  for (int i = 0; i < list.Count(); ++i) {
    // Copies: the handlers called below may change the list.
    const TFileDescription& item = list.Items(i);
    const TFileDescription entry = item;
    std::string nv = entry.NewVersion();
    std::string lv = entry.LocalVersion();

    std::string where = entry.URL();
    if (HideURLInLogFile()) {
      where = AfterLast(AfterLast(AfterLast(where, '/'), '\\'), '?');
      if (OnFileNameFromURL) OnFileNameFromURL(*this, entry.URL(), where);
    }
    ReportStatus(kStatusProcessingFile,
                 where + "[" + platform::NativePath(lv) + ",nv=" + entry.NewVersion() +
                     ",nd=" + entry.NewDate() + ",ns=" + std::to_string(entry.NewSize()) +
                     ",nc=" + std::to_string(entry.NewCheckSum()) + "]",
                 status_code::kProgress, 0);

    bool drop = false;
    if (ForceFiles()) {
      // A repair: every listed file is fetched and put in place again.
    } else if (!lv.empty() && !entry.NewDate().empty()) {
      const TDateTime d = StrToUpdateDate(entry.NewDate(), entry.NewTime());
      if (platform::FileExists(lv)) {
        if (const auto mtime = platform::FileModTime(lv)) {
          const TDateTime age = platform::FromUnixTimeLocal(static_cast<std::time_t>(*mtime));
          drop = !IsLater(d, age);
        }
      }
    } else if (!IsNewVersion(nv, lv, entry.NewSize(), entry.NewCheckSum())) {
      ReportStatus(kStatusNoNewVersion, "", status_code::kProgress, 0);
      drop = true;
    } else {
      bool isNew = true;
      if (OnFileVersionCheck && !entry.NewCustomVer().empty()) {
        OnFileVersionCheck(*this, entry.NewCustomVer(), lv, isNew);
      }
      drop = !isNew;
    }
    if (drop) dropped.push_back(&item);
  }
  m_in->RemoveEntries(dropped);

  if (OnGetFileList) {
    TStringList names;
    for (int k = 0; k < list.Count(); ++k) names.Add(list.Items(k).Description());
    OnGetFileList(*this, names);
    // Line k stands for the k-th entry as the list was built; a blanked line drops its entry
    // unless the entry is mandatory. Lines beyond the entries are ignored.
    dropped.clear();
    for (int k = 0; k < names.Count() && k < list.Count(); ++k) {
      if (names[k].empty() && !list.Items(k).Mandatory()) dropped.push_back(&list.Items(k));
    }
    m_in->RemoveEntries(dropped);
  }
  return list.Count() == 0 ? -1 : 0;
}

void TDizUvoded::Internal::RemoveEntries(const std::vector<const TFileDescription*>& entries) {
  if (entries.empty()) return;
  auto& items = FFileList->FItems;
  // Both sequences are in list order, so one merge-like pass finds them all.
  size_t next = 0;
  std::erase_if(items, [&](const std::unique_ptr<TFileDescription>& e) {
    if (next < entries.size() && e.get() == entries[next]) {
      ++next;
      return true;
    }
    return false;
  });
}

}  // namespace quilvo
