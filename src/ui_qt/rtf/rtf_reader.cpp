#include "ui_qt/rtf/rtf_reader.h"

#include <QString>
#include <QTextDocument>

namespace quilvo::ui_qt {

RtfReadResult ReadRtf(std::string_view bytes, QTextDocument& document) {
  document.setPlainText(QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())));
  return {false, "not implemented yet"};
}

}  // namespace quilvo::ui_qt
