// How the engine asks the user, shows progress, gets work onto the UI thread and closes the
// application, without knowing the window toolkit.
//
// The host implements three interfaces and hands them to the engine (the Qt implementations
// live in ui_qt); the engine never includes a toolkit header.
//  - UiServices: message boxes, questions, the text dialogs, the login form, the download
//    window and the HTML dialog. Calls come from the thread that runs the update. In a
//    threaded run that is a worker: an implementation that must touch windows on the UI thread
//    marshals the call there and blocks the worker until the answer comes.
//  - UiDispatcher: the UI thread's event loop, which runs the end of a threaded run and lets
//    pending repaints and clicks through during long work.
//  - AppLifecycle: ending the application, after the restart hand-off.
// The Null implementations are what an engine without a host uses: they show nothing and
// decline every question, so a run without a user never does something it was not told to;
// there is no UI thread, and the application is never asked to end.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace quilvo {

// The icon of a message box; it tells the user what kind of message this is.
enum class MessageIcon { Information, Confirmation, Warning, Error };

enum class QuestionButton { Yes, No };

// A modal question with the buttons Yes and No.
struct QuestionRequest {
  std::string text;     // line breaks are carriage returns
  std::string caption;  // empty: the application's title
  MessageIcon icon = MessageIcon::Confirmation;
  // The button that Enter presses. No, where saying Yes by reflex would do something the user
  // may not want (downloading and installing).
  QuestionButton defaultButton = QuestionButton::Yes;
};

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

// Whether the HTML dialog belongs to the host's window (stays on top of it, centred on it) or
// stands alone, as it does when a control file asks for it before anything else is shown.
enum class DialogOwner { None, HostWindow };

class UiServices {
 public:
  virtual ~UiServices() = default;

  // Modal information box (information icon) with an OK button.
  virtual void ShowInformation(const std::string& text, const std::string& caption) = 0;
  // Modal question with Yes and No, showing request.icon, with request.defaultButton as the
  // default; true for Yes. Closing the box any other way answers No.
  virtual bool AskYesNo(const QuestionRequest& request) = 0;
  // Modal error box (error icon) with an OK button.
  virtual void ShowError(const std::string& text, const std::string& caption) = 0;

  // The what's-new and licence dialogs; 0 when the user accepted, another value otherwise.
  virtual int ShowWhatsNew(const TextDialogRequest& request) = 0;
  virtual int ShowEULA(const TextDialogRequest& request) = 0;

  // The login form. Its fields start empty: what user and password hold is not shown (the
  // password would otherwise be readable to whoever stands at the screen). On OK, true, with
  // what was typed stored into both, empty answers included. On Cancel, Escape or closing the
  // form, false, and both strings are left exactly as they were.
  virtual bool ShowLogin(const std::string& caption, std::string& user, std::string& password) = 0;

  // The engine's download window: made by ProgressShow, filled by ProgressSet, gone after
  // ProgressHide.
  virtual void ProgressShow(const std::string& caption) = 0;
  virtual void ProgressSet(int min, int max, int position, const std::string& label,
                           const std::string& caption) = 0;
  virtual void ProgressHide() = 0;

  // Modal HTML dialog for an address, owned by the host's window or by none. Throws
  // std::runtime_error when the service fails.
  virtual void ShowHTMLDialog(const std::string& url, DialogOwner owner) = 0;

  // Called on the UI thread by an engine that goes away during a threaded run, before it waits
  // for its worker: from DeclineCallsFrom(caller) until AcceptCallsFrom(caller), a call from
  // that thread that waits for the UI thread, including one waiting now, returns at once with
  // its declined answer. Services that never make a caller wait need not do anything.
  virtual void DeclineCallsFrom(std::thread::id /*caller*/) {}
  virtual void AcceptCallsFrom(std::thread::id /*caller*/) {}
};

// The UI thread's event loop. RunOnUiThread may be called from any thread; ProcessEvents only
// does something on the UI thread.
class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;

  // Runs fn on the UI thread, later, from its event loop; never inline on the caller. Used for
  // the completion of a threaded run.
  virtual void RunOnUiThread(std::function<void()> fn) = 0;
  // Lets the UI handle what is pending (repaints, clicks on Cancel) during long work.
  virtual void ProcessEvents() = 0;
};

class AppLifecycle {
 public:
  virtual ~AppLifecycle() = default;

  // Asks the application to end once its event loop gets to it (after the restart hand-off);
  // returns at once.
  virtual void RequestTerminate() = 0;
};

class NullUiServices : public UiServices {
 public:
  void ShowInformation(const std::string&, const std::string&) override {}
  bool AskYesNo(const QuestionRequest&) override { return false; }
  void ShowError(const std::string&, const std::string&) override {}
  int ShowWhatsNew(const TextDialogRequest&) override { return 1; }
  int ShowEULA(const TextDialogRequest&) override { return 1; }
  bool ShowLogin(const std::string&, std::string&, std::string&) override { return false; }
  void ProgressShow(const std::string&) override {}
  void ProgressSet(int, int, int, const std::string&, const std::string&) override {}
  void ProgressHide() override {}
  void ShowHTMLDialog(const std::string&, DialogOwner) override {}
};

// No UI thread. Nothing is ever run: running fn on the caller instead would run a threaded
// run's completion on its own worker, where the host's handlers do not expect to be and where
// one that destroys the engine would make the worker wait for itself. An engine with this
// dispatcher therefore refuses threaded runs.
class NullUiDispatcher : public UiDispatcher {
 public:
  void RunOnUiThread(std::function<void()>) override {}
  void ProcessEvents() override {}
};

class NullAppLifecycle : public AppLifecycle {
 public:
  void RequestTerminate() override {}
};

}  // namespace quilvo
