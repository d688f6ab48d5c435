// A small Qt window that keeps its own installation up to date with the Quilvo engine: a
// "Check for updates" button runs the engine on its worker; the engine asks through the Qt
// windows of Quilvo::ui_qt (the question, the what's-new dialog, the download window).
//
//   embed_updater [CONTROL-FILE-ADDRESS]
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "engine/dizuvoded.h"
#include "ui_qt/qt_dispatch.h"
#include "ui_qt/qt_ui_services.h"
#include "ui_qt/translations.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  (void)quilvo::ui_qt::InstallTranslationsOrPortuguese(QLocale::system());

  QWidget window;
  window.setWindowTitle("Embedded updater");
  auto* layout = new QVBoxLayout(&window);
  auto* address = new QLineEdit(argc > 1 ? argv[1] : "https://updates.example.com/quilvo.inf");
  auto* check = new QPushButton("Check for updates");
  auto* status = new QLabel("Engine " + QString::fromStdString(quilvo::kEngineVersion));
  layout->addWidget(address);
  layout->addWidget(check);
  layout->addWidget(status);

  // The windows, and the marshal through which the engine's worker reaches them on this thread.
  quilvo::ui_qt::QtUiServices ui(&window);
  quilvo::ui_qt::QtUiDispatcher dispatcher;
  quilvo::ui_qt::QtAppLifecycle lifecycle;
  const auto marshal = quilvo::ui_qt::MakeQtUiThreadMarshal(ui, dispatcher, &lifecycle);

  quilvo::TDizUvoded engine;
  engine.SetUiServices(marshal.get());
  engine.SetUiDispatcher(marshal.get());
  engine.SetAppLifecycle(marshal.get());
  ui.FetchPagesLike(engine);
  engine.SetUpdateUpdate(quilvo::wuuPromptOnce);  // ask once before downloading
  engine.SetAtomic(true);
  // Reports come from the worker: they are posted to the window's thread.
  engine.OnStatus = [&](quilvo::TDizUvoded&, const std::string& text, int, int) {
    dispatcher.RunOnUiThread([&, text] { status->setText(QString::fromStdString(text)); });
  };
  engine.OnThreadUpdateDone = [&](quilvo::TDizUvoded&) { check->setEnabled(true); };

  QObject::connect(check, &QPushButton::clicked, &window, [&] {
    engine.SetURL(address->text().toStdString());
    check->setEnabled(false);
    engine.DoThreadUpdate();
  });

  window.show();
  return QApplication::exec();
}
