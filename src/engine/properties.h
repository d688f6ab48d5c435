// The values behind TDizUvoded's published properties, as one plain struct the engine holds.
// The accessors in engine/dizuvoded.h are the way to them; the defaults the engine starts
// with are set by its constructor (model.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/companions.h"
#include "engine/engine_types.h"
#include "signing/minisign.h"

namespace quilvo {

// Holds one field for each published property, each starting at its declared default: for example
// resumed downloads and conditional checks on, certificate checking enabled, one parallel transfer
// and an HTTP update type. The last-URL entry and the post-update information are heap objects
// created with the struct and owned by it through unique_ptr, so each instance always has both and
// the struct can be moved but not copied. FUtility is a plain pointer that starts null, and the
// struct never deletes it.
struct TPublishedProperties {
  std::string FAgent;
  bool FApplyPatch = false;
  TDizUvodedAuthentication FAuthenticate = waNever;
  bool FAutoRestart = false;
  TDizUvodedCertCheck FCertCheck = ccEnable;
  std::string FDateFormat;
  char FDateSeparator = '/';
  bool FExtractCAB = false;
  bool FExistingConnection = false;
  bool FForceUpdate = false;
  bool FForceFiles = false;
  bool FAtomic = false;
  bool FConditionalChecks = true;
  bool FResumeDownloads = true;
  int FParallel = 1;
  int FStartCheckTime = 5000;
  std::vector<signing::PublicKey> FPublicKeys;
  std::string FFTPDirectory;
  bool FFTPPassive = false;
  std::string FHost;
  bool FHTTPKeepAliveAuthentication = false;
  bool FKeepIntermediateFiles = false;
  std::string FLanguageID;
  bool FLogging = false;
  std::string FLogFileName;
  std::unique_ptr<TLastURLEntry> FLastURLEntry = std::make_unique<TLastURLEntry>();
  std::string FPassword;
  int FPort = 0;
  std::unique_ptr<TPostUpdateInfo> FPostUpdateInfo = std::make_unique<TPostUpdateInfo>();
  std::string FProxy;
  std::string FProxyUserID;
  std::string FProxyPassword;
  bool FShowDownloadProgress = false;
  std::string FSignature;
  bool FSignatureCheck = false;
  std::string FTempDirectory;
  std::string FTimeFormat;
  int FTimeOut = 0;
  int FReceiveTimeOut = 0;
  int FMaxTransferTime = 0;
  char FTimeSeparator = ':';
  TDizUvodedType FUpdateType = httpUpdate;
  TDizUvodedConnect FUpdateConnect = wucNoConnect;
  TDizUvodedUpdate FUpdateUpdate = wuuPromptOnce;
  std::string FURL;
  bool FHideURLInLogFile = false;
  std::string FUserID;
  bool FUseCRC32 = false;
  bool FUseWinTempDir = false;
  TDizUvodedUtility* FUtility = nullptr;
  TDizUvodedVersionCheck FVersionCheck = vcUpdateOnly;
  long long FHostProcessId = 0;
};

}  // namespace quilvo
