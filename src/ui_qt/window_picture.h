// A picture of a window as a person sees it, for the screenshots in docs/: the window's content
// under a plain title bar with its caption and, when it has one, a close box. Off screen a
// window has no frame of its own, so the title bar is drawn here. UI thread only.
#pragma once

#include <QImage>

class QWidget;

namespace quilvo::ui_qt {

// Shows the window, lets it lay itself out, and takes its picture; the window is hidden again
// afterwards when keepShown is false.
QImage WindowPicture(QWidget& window, bool keepShown = false);

}  // namespace quilvo::ui_qt
