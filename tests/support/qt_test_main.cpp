// main() of a test program of windows: one QApplication for all its cases, off screen unless
// the caller chose a display platform, with the windows in Portuguese (Brazil), as the host
// shows them where the system's language has no catalogue.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui_qt/translations.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!quilvo::ui_qt::InstallTranslations(quilvo::ui_qt::PortugueseBrazil())) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
