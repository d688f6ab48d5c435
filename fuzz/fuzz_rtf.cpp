// The RTF reader on arbitrary bytes. Besides not crashing: the result is well formed exactly
// when it gives no reason, the document never holds more characters than the input has bytes
// (every character and paragraph costs at least one byte), and no character that a text
// document reads as its own structure reaches it.
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui_qt/rtf/rtf_reader.h"

namespace {

void EnsureApplication() {
  static int argc = 1;
  static char name[] = "fuzz_rtf";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() != nullptr) return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Lives until the process ends: libFuzzer never returns from its loop.
  new QGuiApplication(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnsureApplication();
  QTextDocument document;
  const quilvo::ui_qt::RtfReadResult result =
      quilvo::ui_qt::ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size), document);
  if (result.wellFormed != result.problem.empty()) std::abort();
  if (static_cast<size_t>(document.characterCount()) > size + 1) std::abort();
  const QString text = document.toRawText();
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0xFDD0 && u <= 0xFDEF) || u == 0xFFFC) std::abort();
  }
  return 0;
}
