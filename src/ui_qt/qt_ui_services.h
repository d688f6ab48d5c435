// The engine's UI services as Qt windows. Every call must come on the UI thread; a threaded run
// reaches them through a UiThreadMarshal (MakeQtUiThreadMarshal in qt_dispatch.h).
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "engine/user_interaction.h"
#include "ui_qt/html_dialog.h"
#include "ui_qt/progress_form.h"

class QWidget;

namespace quilvo::ui_qt {

class QtUiServices : public UiServices {
 public:
  // hostWindow: the window that owns the dialogs (may be null, and set later).
  explicit QtUiServices(QWidget* hostWindow = nullptr);
  ~QtUiServices() override;

  void SetHostWindow(QWidget* hostWindow) { m_host = hostWindow; }
  // How the HTML dialog fetches pages from servers: the provider is asked on this thread each
  // time a page is shown. Unset: as an engine with the defaults would (the proxy of the
  // environment, certificates checked).
  void SetPageFetcher(std::function<PageFetcher()> provider) { m_fetch = std::move(provider); }
  // Pages are fetched as this engine's transfers are, with its settings at the time of each
  // page; the engine must outlive these services.
  void FetchPagesLike(const TDizUvoded& engine) {
    SetPageFetcher([&engine] { return PageFetcherOf(engine); });
  }

  void ShowInformation(const std::string& text, const std::string& caption) override;
  bool AskYesNo(const QuestionRequest& request) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  int ShowWhatsNew(const TextDialogRequest& request) override;
  int ShowEULA(const TextDialogRequest& request) override;
  bool ShowLogin(const std::string& caption, std::string& user, std::string& password) override;
  void ProgressShow(const std::string& caption) override;
  void ProgressSet(int min, int max, int position, const std::string& label,
                   const std::string& caption) override;
  void ProgressHide() override;
  void ShowHTMLDialog(const std::string& url, DialogOwner owner) override;

  // The download window while it exists, else null.
  TProgressForm* ProgressForm() const { return m_progress.get(); }

 private:
  QWidget* Host() const { return m_host.data(); }

  QPointer<QWidget> m_host;
  std::function<PageFetcher()> m_fetch;
  std::unique_ptr<TProgressForm> m_progress;
};

}  // namespace quilvo::ui_qt
