// A reader of Rich Text Format that fills a QTextDocument, for the what's-new and licence panes.
//
// Callers: the what's-new and licence dialogs, when a text begins with "{\rtf". The reader knows
// the part of RTF that word processors write for such texts: paragraphs, line breaks, tabs,
// bold, italic, underline, font family, size and colour, 8-bit text in the code page the
// document names, and Unicode characters. Pictures, objects, style sheets, headers, footers and
// every destination it does not know are skipped.
//
// Any byte sequence is safe input: nesting depth is bounded, the parser keeps its state on an
// explicit stack rather than recursing, and work grows linearly with the input. So does the
// work of laying the document out: a paragraph holds at most 1,000 line breaks (further ones
// start paragraphs), and a run of 256 characters without a blank gets a zero-width space
// where a line may break. Runs on the
// thread that owns the document (normally the UI thread); a QGuiApplication must exist.
#pragma once

#include <string>
#include <string_view>

class QTextDocument;

namespace quilvo::ui_qt {

struct RtfReadResult {
  bool wellFormed = true;  // false when the input was not valid RTF and only part could be read
  std::string problem;     // why, for a log or a test; empty when well formed
};

// Replaces document's content with the text and formats read from bytes. Never throws or
// crashes on any input; malformed input (unbalanced braces, a missing "{\rtf" header, a text
// cut short) shows as much as could be read, and the result says what was wrong.
[[nodiscard]] RtfReadResult ReadRtf(std::string_view bytes, QTextDocument& document);

}  // namespace quilvo::ui_qt
