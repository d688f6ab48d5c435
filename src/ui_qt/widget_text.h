// Small things every window of ours does: our UTF-8 text as a QString, and a window placed in
// the middle of its owner or of the screen. UI thread only.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace quilvo::ui_qt {

// Our strings are UTF-8.
inline QString FromUtf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Moves the window so that its frame is centred on owner's frame, or without an owner on the
// available area of its screen (the primary screen when it has none yet).
void CentreWindow(QWidget& window, const QWidget* owner = nullptr);

}  // namespace quilvo::ui_qt
