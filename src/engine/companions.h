// The engine's published sub-objects: where the last address and date are kept, the report
// posted after an update, the patch tool's companion, and the download window. Each belongs
// to one engine and its thread.
#pragma once

#include <string>

#include "engine/component.h"
#include "engine/engine_types.h"

namespace quilvo {

class UiServices;

// Where the last control-file address and the last update date are kept.
class TLastURLEntry {
 public:
  bool Save() const { return FSave; }
  void SetSave(bool v) { FSave = v; }
  const std::string& Key() const { return FKey; }
  void SetKey(const std::string& v) { FKey = v; }
  const std::string& Section() const { return FSection; }
  void SetSection(const std::string& v) { FSection = v; }
  TLastURLReg RegRoot() const { return FRegRoot; }
  void SetRegRoot(TLastURLReg v) { FRegRoot = v; }

 private:
  bool FSave = false;
  std::string FKey;
  std::string FSection;
  TLastURLReg FRegRoot = lurLOCALUSER;
};

// The HTTP POST report sent to the server after an update.
class TPostUpdateInfo {
 public:
  const std::string& Server() const { return FServer; }
  void SetServer(const std::string& v) { FServer = v; }
  const std::string& Action() const { return FAction; }
  void SetAction(const std::string& v) { FAction = v; }
  const std::string& Data() const { return FData; }
  void SetData(const std::string& v) { FData = v; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  const std::string& PostResult() const { return FPostResult; }

 private:
  friend class TDizUvoded;
  std::string FServer;
  std::string FAction;
  std::string FData;
  bool FEnabled = false;
  std::string FPostResult;
};

// Optional companion that styles the run of the patch tool.
class TDizUvodedUtility : public TComponent {
 public:
  using TComponent::TComponent;
  bool ShowWindow() const { return FShowWindow; }
  void SetShowWindow(bool v) { FShowWindow = v; }
  bool ShowAnimation() const { return FShowAnimation; }
  void SetShowAnimation(bool v) { FShowAnimation = v; }
  const std::string& StatusMessage() const { return FStatusMessage; }
  void SetStatusMessage(const std::string& v) { FStatusMessage = v; }
  const std::string& StatusCaption() const { return FStatusCaption; }
  void SetStatusCaption(const std::string& v) { FStatusCaption = v; }

 private:
  bool FShowWindow = false;
  bool FShowAnimation = false;
  std::string FStatusMessage;
  std::string FStatusCaption;
};

// The engine's download window, shown through the UI services while files are fetched.
class TProgressForm {
 public:
  explicit TProgressForm(UiServices& ui);
  ~TProgressForm();
  TProgressForm(const TProgressForm&) = delete;
  TProgressForm& operator=(const TProgressForm&) = delete;

  // The window is shown only while a file is being fetched.
  void Show();
  void Hide();
  void SetProgress(int min, int max, int position, const std::string& label,
                   const std::string& caption);

 private:
  UiServices& m_ui;
  bool m_shown = false;
};

}  // namespace quilvo
