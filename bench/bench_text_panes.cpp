// The what's-new and licence panes on hostile texts: a text with no blank at all, one long
// paragraph of words, and an RTF paragraph of short lines (\line), each of the same size as a
// reference text of ordinary paragraphs, filled into the dialog and laid out completely. The
// work is bounded when every ratio against the reference stays small and does not grow with
// the size.
//
//   bench_text_panes [KIB ...]      (default: 256 1024)
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui_qt/text_dialogs.h"

namespace {

using quilvo::TextDialogRequest;
using quilvo::ui_qt::TextDialog;

// Lays out every line the pane holds, as scrolling through it to the end would.
void LayOut(TextDialog& dialog) {
  dialog.show();
  if (auto* rich = qobject_cast<QTextEdit*>(dialog.Pane())) {
    // A rich pane lays out in pieces between events; its ideal width needs all of them.
    (void)rich->document()->idealWidth();
    return;
  }
  auto* plain = qobject_cast<QPlainTextEdit*>(dialog.Pane());
  QAbstractTextDocumentLayout* layout = plain->document()->documentLayout();
  for (QTextBlock b = plain->document()->begin(); b.isValid(); b = b.next())
    (void)layout->blockBoundingRect(b);
}

double Seconds(const std::string& content, bool rtf) {
  TextDialogRequest request;
  request.caption = "bench";
  request.okCaption = "Ok";
  request.cancelCaption = "Cancel";
  request.content = content;
  request.rtf = rtf;
  const auto start = std::chrono::steady_clock::now();
  TextDialog dialog(TextDialog::Kind::WhatsNew, request);
  LayOut(dialog);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Words(size_t bytes, const char* separator) {
  std::string s;
  while (s.size() < bytes) s += std::string("update") + separator;
  s.resize(bytes);
  return s;
}

std::string Paragraphs(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += Words(70, " ") + "\n";
  s.resize(bytes);
  return s;
}

std::string RtfOf(const std::string& body) {
  return "{\\rtf1\\ansi " + body + "}";
}

std::string RtfLines(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += "ab\\line ";
  return s;
}

std::string RtfParagraphs(size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += Words(64, " ") + "\\par ";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10) * 1024);
  if (sizes.empty()) sizes = {256 * 1024, 1024 * 1024};

  for (const size_t bytes : sizes) {
    const double plainReference = Seconds(Paragraphs(bytes), false);
    const double rtfReference = Seconds(RtfOf(RtfParagraphs(bytes)), true);
    struct Case {
      const char* name;
      std::string content;
      bool rtf;
    };
    const std::vector<Case> cases = {
        {"plain, no blank", std::string(bytes, 'x'), false},
        {"plain, one paragraph of words", Words(bytes, " "), false},
        {"RTF, no blank", RtfOf(std::string(bytes, 'x')), true},
        {"RTF, one paragraph of \\line", RtfOf(RtfLines(bytes)), true},
    };
    std::printf("%zu KiB: reference (ordinary paragraphs) plain %.3f s, RTF %.3f s\n", bytes / 1024,
                plainReference, rtfReference);
    for (const Case& c : cases) {
      const double s = Seconds(c.content, c.rtf);
      const double reference = c.rtf ? rtfReference : plainReference;
      std::printf("  %-32s %8.3f s  %6.2f x reference\n", c.name, s, s / reference);
    }
  }
  return 0;
}
