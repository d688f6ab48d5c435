// The engine's enumerations and small values: how it connects and asks, file versions, and
// its own version. Pure declarations; any thread.
#pragma once

#include <cstdint>

namespace quilvo {

enum TDizUvodedType { ftpUpdate, httpUpdate, fileUpdate };
enum TDizUvodedUpdate { wuuPromptOnce, wuuPromptAll, wuuSilent };
enum TDizUvodedConnect {
  wucNoConnect,
  wucConnectPrompt,
  wucConnectSilent,
  wucConnectPromptHangup,
  wucConnectSilentHangup,
  wucNone
};
enum TDizUvodedVersionCheck { vcUpdateOnly, vcAlways };
enum TDizUvodedCertCheck { ccEnable, ccDisable };
enum TDizUvodedAuthentication { waAlways, waAuto, waNever };
enum TLastURLReg { lurLOCALUSER, lurLOCALMACHINE };

// A four-part file version: versionms = major*65536 + minor, versionls = release*65536 + build.
// -1 in either half means unknown.
struct tfvi {
  int32_t versionms = -1;
  int32_t versionls = -1;
  bool Valid() const { return versionms != -1 && versionls != -1; }
  bool operator==(const tfvi&) const = default;
};

// The most file entries a control file may announce; a larger count is read as this many.
inline constexpr int32_t kMaxFileEntries = 100000;

// The engine's own version, "2.4.2.0".
inline constexpr char kEngineVersion[] = "2.4.2.0";

}  // namespace quilvo
