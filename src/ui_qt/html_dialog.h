// The HTML dialog: a page from an address in a modal window, fetched by our own transfer layer
// (so the proxy and certificate settings of the updates apply to it too) and shown as rich
// text. Scripts, plug-ins and style beyond what rich text knows are not run or honoured.
//
// What a page names beside itself is bounded: a page from a server loads nothing from this
// computer (no file: pictures or style sheets, no links to local files), and a local page
// loads regular files only, each of a bounded size, never a device or a FIFO.
#pragma once

#include <QDialog>
#include <QUrl>
#include <string>

#include "transfer/internet_session.h"

class QTextBrowser;

namespace quilvo {
class TDizUvoded;
}

namespace quilvo::ui_qt {

class PageBrowser;

// How pages are fetched: the session the engine's own transfers would use.
struct PageFetchSettings {
  transfer::SessionOptions session;
  transfer::UrlRequestOptions request;
  std::string proxyUser, proxyPassword;  // put into an http:// address, for the proxy alone
};

// The settings of this engine's transfers: agent, proxy and its credentials, time-outs and the
// certificate policy. Reads only the engine's configuration.
PageFetchSettings PageFetchSettingsOf(const TDizUvoded& engine);

// The bytes of the page at url: http:// and https:// through a session with these settings,
// file:// addresses and plain paths from the file system. Throws std::runtime_error saying why
// when there is no page (no answer, an HTTP status of 300 or more, a missing file, a page too
// large, an address of another kind).
std::string FetchPage(const std::string& url, const PageFetchSettings& settings);

class HtmlDialog : public QDialog {
 public:
  // page: the bytes at address. With an owner, the dialog is centred on it; without one, on
  // the screen.
  HtmlDialog(const std::string& page, const std::string& address, PageFetchSettings settings,
             QWidget* owner);
  QTextBrowser* Browser() const;

 private:
  void Show(const std::string& page, const QUrl& address);
  void Follow(const QUrl& link);

  PageBrowser* m_browser;
  PageFetchSettings m_settings;
  QUrl m_address;
};

// Fetches the page (off the UI thread, with the event loop going meanwhile, user input held
// back) and shows it modally. Throws std::runtime_error when it cannot be fetched; nothing is
// shown then.
void ShowHtmlDialog(const std::string& url, const PageFetchSettings& settings, QWidget* owner);

}  // namespace quilvo::ui_qt
