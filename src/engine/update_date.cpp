// The date of the last installed update, kept in the settings store so that a control file
// that announces its update by date is compared with what was really installed.
//
// Values under LastURLEntry's key and section: LastDate "dd/mm/yyyy" and LastTime "hh:nn:ss",
// the latter absent when the update's moment is exactly midnight.

#include <cmath>

#include "engine/engine_internal.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/settings_store.h"

namespace quilvo {

namespace {

constexpr char kDateFormat[] = "dd/mm/yyyy";
constexpr char kTimeFormat[] = "hh:nn:ss";

std::string StoreSection(const TLastURLEntry& e) {
  return e.Key() + "\\" + e.Section();
}

}  // namespace

platform::SettingsStore TDizUvoded::Internal::SettingsStoreFor(TLastURLReg root) const {
  if (root == lurLOCALMACHINE) return platform::SettingsStore(e.Env().MachineSettingsFile(), 0644);
  return platform::SettingsStore(e.Env().UserSettingsFile(), 0600);
}

TDateTime TDizUvoded::UpdateDateGet() {
  TDateTime result = platform::MissingDate();
  const TLastURLEntry& entry = LastURLEntry();
  if (!entry.Key().empty() && !entry.Section().empty()) {
    platform::SettingsStore store = m_in->SettingsStoreFor(entry.RegRoot());
    // Opening the key makes it, as the store's users expect to find it afterwards; a store
    // that cannot be written is still read.
    (void)store.CreateKey(entry.Key());
    std::string date, time;
    (void)store.ReadString(StoreSection(entry), "LastDate", date);
    (void)store.ReadString(StoreSection(entry), "LastTime", time);
    TDateTime d = 0, t = 0;
    if (!date.empty() && platform::ParseDate(date, kDateFormat, '/', d)) {
      result = d;
      if (!time.empty() && platform::ParseTime(time, kTimeFormat, ':', t)) result += t;
    }
    FVersionState.FSaveUpdate = true;
  } else if (!FVersionState.FLocalFileDateCheck.empty() &&
             platform::FileExists(FVersionState.FLocalFileDateCheck)) {
    if (const auto mtime = platform::FileModTime(FVersionState.FLocalFileDateCheck)) {
      result = platform::FromUnixTimeLocal(static_cast<std::time_t>(*mtime));
    }
  }
  return result;
}

void TDizUvoded::UpdateDatePut(TDateTime dt) {
  const TLastURLEntry& entry = LastURLEntry();
  if (entry.Key().empty() || entry.Section().empty() || !entry.Save()) return;
  if (!std::isfinite(dt)) return;
  std::vector<std::pair<std::string, std::string>> values;
  values.emplace_back("LastDate", platform::FormatDate(dt, '/'));
  const platform::DateFields f = platform::DecodeDateTime(dt);
  if (f.hour != 0 || f.minute != 0 || f.second != 0 || f.msec != 0) {
    values.emplace_back("LastTime", platform::FormatTime(dt, ':'));
  }
  platform::SettingsStore store = m_in->SettingsStoreFor(entry.RegRoot());
  // An update that is undone takes its date with it.
  const unsigned mode = entry.RegRoot() == lurLOCALMACHINE ? 0644 : 0600;
  m_in->JournalSettingsValue(store.Path(), mode, StoreSection(entry), "LastDate");
  m_in->JournalSettingsValue(store.Path(), mode, StoreSection(entry), "LastTime");
  (void)store.WriteStrings(StoreSection(entry), values);
}

}  // namespace quilvo
