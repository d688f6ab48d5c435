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
#include <functional>
#include <string>


class QTextBrowser;

namespace quilvo {
class TDizUvoded;
}

namespace quilvo::ui_qt {

class PageBrowser;

// How a page on a server is fetched: the bytes at an http:// or https:// address, or
// std::runtime_error saying why there are none. It may run on any thread.
using PageFetcher = std::function<std::string(const std::string& url)>;

// Pages fetched as this engine's transfers are now (TDizUvoded::TextFetcher: agent, proxy and
// its credentials, time-outs, certificate policy).
PageFetcher PageFetcherOf(const TDizUvoded& engine);

// The bytes of the page at url: http:// and https:// through fetch (none: an engine's
// defaults), file:// addresses and plain paths from the file system. Throws
// std::runtime_error saying why when there is no page (no answer, an HTTP status of 300 or
// more, a missing file, a page too large, an address of another kind).
std::string FetchPage(const std::string& url, const PageFetcher& fetch);

class HtmlDialog : public QDialog {
 public:
  // page: the bytes at address. With an owner, the dialog is centred on it; without one, on
  // the screen.
  HtmlDialog(const std::string& page, const std::string& address, PageFetcher fetch,
             QWidget* owner);
  QTextBrowser* Browser() const;

 private:
  void Show(const std::string& page, const QUrl& address);
  void Follow(const QUrl& link);

  PageBrowser* m_browser;
  PageFetcher m_fetch;
  QUrl m_address;
};

// Fetches the page (off the UI thread, with the event loop going meanwhile, user input held
// back) and shows it modally. Throws std::runtime_error when it cannot be fetched; nothing is
// shown then.
void ShowHtmlDialog(const std::string& url, const PageFetcher& fetch, QWidget* owner);

}  // namespace quilvo::ui_qt
