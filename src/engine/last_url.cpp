// The last control-file address: where a control file redirected us to (URLGet, URLPut),
// kept in the settings store so that the next run starts there.

#include "engine/transfer_state.h"
#include "platform/settings_store.h"

namespace quilvo {

namespace {

constexpr char kLastUrlValue[] = "LastURL";

// The store is used only when the entry says where and that it may be used.
bool LastUrlEnabled(const TLastURLEntry& e) {
  return e.Save() && !e.Key().empty() && !e.Section().empty();
}

}  // namespace

std::string TDizUvoded::URLGet() {
  const TLastURLEntry& entry = LastURLEntry();
  if (!LastUrlEnabled(entry)) return {};
  platform::SettingsStore store = m_in->SettingsStoreFor(entry.RegRoot());
  // Opening the key makes it, as with the stored update date; a store that cannot be
  // written is still read.
  (void)store.CreateKey(entry.Key());
  std::string url;
  if (!store.ReadString(entry.Key() + "\\" + entry.Section(), kLastUrlValue, url)) return {};
  return url;
}

void TDizUvoded::URLPut(const std::string& url) {
  const TLastURLEntry& entry = LastURLEntry();
  if (!LastUrlEnabled(entry)) return;
  platform::SettingsStore store = m_in->SettingsStoreFor(entry.RegRoot());
  // A store that cannot be written loses the redirection; the next run uses URL again.
  (void)store.WriteString(entry.Key() + "\\" + entry.Section(), kLastUrlValue, url);
}

}  // namespace quilvo
