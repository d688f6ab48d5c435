#include "ui_qt/html_dialog.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "engine/dizuvoded.h"
#include "platform/files.h"
#include "platform/text_codec.h"
#include "ui_qt/widget_text.h"

namespace quilvo::ui_qt {

namespace {

// A page is text for a person to read; anything larger is not one.
constexpr int64_t kMaxPageBytes = 16 * 1024 * 1024;
// A picture or style sheet beside a local page.
constexpr uint64_t kMaxResourceBytes = 16 * 1024 * 1024;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

bool HasScheme(const std::string& url, std::string_view scheme) {
  return platform::StartsWithIgnoreAsciiCase(url, scheme);
}

std::string FetchFile(const std::string& path, const std::string& url) {
  std::string page, error;
  if (!platform::ReadWholeFile(path, page, &error, kMaxPageBytes))
    throw std::runtime_error("Cannot open " + url + ": " + error);
  return page;
}

QString DecodePage(const std::string& page) {
  const QByteArrayView bytes(page.data(), static_cast<qsizetype>(page.size()));
  QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
  // A page that names no character set is taken as our texts are: UTF-8, else Windows-1252.
  if (!decoder.isValid() ||
      (decoder.name() && QByteArray(decoder.name()) == "UTF-8" && !platform::IsValidUtf8(page)))
    return FromUtf8(platform::DecodeText(page));
  return decoder.decode(bytes);
}

// Runs fn on a thread of its own while this thread's event loop goes on (repaints, timers, no
// user input), and returns what it returned or throws what it threw.
std::string OffTheUiThread(std::function<std::string()> fn) {
  struct Outcome {
    std::string value;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  QEventLoop loop;
  std::thread worker([&loop, outcome, fn = std::move(fn)] {
    try {
      outcome->value = fn();
    } catch (...) {
      outcome->error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(outcome->value);
}

// Whether a page at this address came from a server rather than from this machine.
bool FromServer(const QUrl& address) {
  return !address.isLocalFile() && !address.scheme().isEmpty();
}

}  // namespace

// What a page names beside itself (pictures, style sheets) is looked up here, never by the
// text document's own loader, which reads any local file whole: a page could name a device
// that never ends or a FIFO that never answers, and a server's page could show the user's
// own files back as pictures. A page from a server gets nothing from this machine; a local
// page gets regular files only, each up to kMaxResourceBytes. Pictures written into the page
// itself (data: addresses) are left to the document: they are no larger than the page.
class PageBrowser : public QTextBrowser {
 public:
  explicit PageBrowser(QWidget* parent) : QTextBrowser(parent) {}
  void SetPageAddress(const QUrl& address) { m_page = address; }

  QVariant loadResource(int type, const QUrl& name) override {
    (void)type;
    const QUrl target = m_page.resolved(name);
    if (target.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return {};
    // An empty value rather than none: with none, the document would try the file itself.
    const QVariant nothing = QByteArray();
    if (FromServer(m_page) || !target.isLocalFile()) return nothing;
    std::string bytes;
    if (!platform::ReadWholeFile(target.toLocalFile().toStdString(), bytes, nullptr,
                                 kMaxResourceBytes))
      return nothing;
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }

 private:
  QUrl m_page;
};

PageFetcher PageFetcherOf(const TDizUvoded& engine) {
  return engine.TextFetcher(kMaxPageBytes);
}

std::string FetchPage(const std::string& url, const PageFetcher& fetch) {
  if (url.find('\0') != std::string::npos) throw std::runtime_error("Invalid address");
  if (HasScheme(url, "http://") || HasScheme(url, "https://")) {
    if (fetch) return fetch(url);
    return PageFetcherOf(TDizUvoded())(url);
  }
  if (HasScheme(url, "file:")) {
    const QUrl address(FromUtf8(url));
    if (!address.isLocalFile()) throw std::runtime_error("Cannot open " + url);
    return FetchFile(address.toLocalFile().toStdString(), url);
  }
  if (url.find("://") != std::string::npos)
    throw std::runtime_error("Cannot open " + url + ": not an http, https or file address");
  return FetchFile(url, url);
}

HtmlDialog::HtmlDialog(const std::string& page, const std::string& address,
                       PageFetcher fetch, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_browser(new PageBrowser(this)),
      m_fetch(std::move(fetch)) {
  setObjectName("HTMLDialog");
  setModal(true);
  m_browser->setObjectName("Browser");
  // Links go through our transfer layer too, never to a browser of the system's.
  m_browser->setOpenLinks(false);
  m_browser->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_browser);
  resize(kWidth, kHeight);
  connect(m_browser, &QTextBrowser::anchorClicked, this, &HtmlDialog::Follow);

  const bool isUrl = HasScheme(address, "http://") || HasScheme(address, "https://") ||
                     HasScheme(address, "file:");
  const QUrl url = isUrl ? QUrl(FromUtf8(address))
                         : QUrl::fromLocalFile(QFileInfo(FromUtf8(address)).absoluteFilePath());
  Show(page, url);
  CentreWindow(*this, owner);
}

QTextBrowser* HtmlDialog::Browser() const {
  return m_browser;
}

void HtmlDialog::Show(const std::string& page, const QUrl& address) {
  m_address = address;
  // Pictures and style sheets named relative to the page are looked up beside it.
  m_browser->SetPageAddress(address);
  m_browser->document()->setBaseUrl(address);
  m_browser->setHtml(DecodePage(page));
  const QString title = m_browser->documentTitle();
  setWindowTitle(title.isEmpty() ? address.toDisplayString() : title);
}

void HtmlDialog::Follow(const QUrl& link) {
  const QUrl target = m_address.resolved(link);
  if (target.adjusted(QUrl::RemoveFragment) == m_address.adjusted(QUrl::RemoveFragment)) {
    if (target.hasFragment()) m_browser->scrollToAnchor(target.fragment());
    return;
  }
  const std::string address = target.toString().toStdString();
  try {
    // A server's page may link to other pages of servers, never to a file of this machine.
    if (FromServer(m_address) && !FromServer(target))
      throw std::runtime_error("Cannot open " + address + ": a page from a server cannot open " +
                               "a file of this computer");
    const PageFetcher fetch = m_fetch;
    Show(OffTheUiThread([address, fetch] { return FetchPage(address, fetch); }), target);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8(e.what()));
  }
}

void ShowHtmlDialog(const std::string& url, const PageFetcher& fetch, QWidget* owner) {
  const std::string page = OffTheUiThread([url, fetch] { return FetchPage(url, fetch); });
  HtmlDialog dialog(page, url, fetch, owner);
  dialog.exec();
}

}  // namespace quilvo::ui_qt
