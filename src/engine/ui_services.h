// How the engine asks the user and shows progress, without knowing the window toolkit.
//
// The host implements UiServices (the Qt implementation lives in ui_qt) and hands it to the
// engine; the engine never includes a toolkit header. Calls come from the thread that runs the
// update. In a threaded run that is a worker: an implementation that must touch windows on the
// UI thread marshals the call there and blocks the worker until the answer comes.
// NullUiServices is what an engine without a host uses: it shows nothing and declines every
// question, so a run without a user never does something it was not told to.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace quilvo {

// What the what's-new and licence dialogs show. Captions come from the control file.
struct TextDialogRequest {
  std::string caption;
  std::string okCaption;
  std::string cancelCaption;     // what's new: the button that stops the update
  std::string acceptCaption;     // licence: the accepting choice
  std::string notAcceptCaption;  // licence: the refusing choice
  bool rtf = false;              // content is rich text rather than plain text
  std::string content;           // the text's bytes as fetched
};

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Modal information box with an OK button.
  virtual void ShowInformation(const std::string& text, const std::string& caption) = 0;
  // Modal question with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // Modal error box with an OK button.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;

  // The what's-new and licence dialogs; 0 when the user accepted, another value otherwise.
  virtual int ShowWhatsNew(const TextDialogRequest& request) = 0;
  virtual int ShowEULA(const TextDialogRequest& request) = 0;

  // The login form, filled with user and password; true when the user confirmed, with the
  // typed values stored back into them.
  virtual bool ShowLogin(const std::string& caption, std::string& user,
                         std::string& password) = 0;

  // The engine's download window: made by ProgressShow, filled by ProgressSet, gone after
  // ProgressHide.
  virtual void ProgressShow(const std::string& caption) = 0;
  virtual void ProgressSet(int min, int max, int position, const std::string& label,
                           const std::string& caption) = 0;
  virtual void ProgressHide() = 0;

  // Modal HTML dialog for an address. Throws std::runtime_error when the service fails.
  virtual void ShowHTMLDialog(const std::string& url) = 0;

  // Lets the UI handle what is pending (repaints, clicks on Cancel) during long work.
  virtual void ProcessEvents() = 0;

  // Asks the application to end (after the restart hand-off).
  virtual void RequestTerminate() = 0;

  // Runs fn on the UI thread, later; used for the completion of a threaded run.
  virtual void RunOnUiThread(std::function<void()> fn) = 0;

  // Called on the UI thread by an engine that goes away during a threaded run, before it waits
  // for its worker: from DeclineCallsFrom(caller) until AcceptCallsFrom(caller), a call from
  // that thread that waits for the UI thread, including one waiting now, returns at once with
  // its declined answer. Services that never make a caller wait need not do anything.
  virtual void DeclineCallsFrom(std::thread::id /*caller*/) {}
  virtual void AcceptCallsFrom(std::thread::id /*caller*/) {}
};

class NullUiServices : public UiServices {
 public:
  void ShowInformation(const std::string&, const std::string&) override {}
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  void ShowError(const std::string&, const std::string&) override {}
  int ShowWhatsNew(const TextDialogRequest&) override { return 1; }
  int ShowEULA(const TextDialogRequest&) override { return 1; }
  bool ShowLogin(const std::string&, std::string&, std::string&) override { return false; }
  void ProgressShow(const std::string&) override {}
  void ProgressSet(int, int, int, const std::string&, const std::string&) override {}
  void ProgressHide() override {}
  void ShowHTMLDialog(const std::string&) override {}
  void ProcessEvents() override {}
  void RequestTerminate() override {}
  void RunOnUiThread(std::function<void()> fn) override {
    if (fn) fn();
  }
};

}  // namespace quilvo
