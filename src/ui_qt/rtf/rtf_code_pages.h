// The 8-bit code pages that RTF text can be written in (\ansicpgN, \pc, \pca, \mac, and the
// character sets of fonts), as tables of their upper halves. Bytes below 0x80 are ASCII in all
// of them. Used by the RTF reader only; the tables are constant, so any thread may read them.
#pragma once

namespace quilvo::ui_qt::rtf {

// The characters of bytes 0x80 to 0xFF in codePage (indexed by byte - 0x80), or nullptr for a
// code page without a table here (among them the multi-byte East Asian ones).
const char16_t* HighHalfOf(int codePage);

}  // namespace quilvo::ui_qt::rtf
