/*
 * Keeps at most one catalogue installed by this code, held in a function-local static, so each new
 * install first removes and frees the one before it. Catalogues are loaded by locale from the
 * resource folder. InstallTranslationsOrPortuguese falls back to Portuguese (Brazil), while
 * PortugueseCatalogue loads its own translator once and never installs it.
 */
#include "ui_qt/translations.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace quilvo::ui_qt {

namespace {

// Where the build puts the catalogues among the program's resources (qt_add_translations).
constexpr char kFolder[] = ":/i18n";
constexpr char kName[] = "quilvo";

// Loads the best catalogue for locale's languages (pt_BR, then pt, ...) into translator.
bool Load(QTranslator& translator, const QLocale& locale) {
  return translator.load(locale, kName, "_", kFolder);
}

std::unique_ptr<QTranslator>& Installed() {
  static std::unique_ptr<QTranslator> installed;
  return installed;
}

}  // namespace

bool InstallTranslations(const QLocale& locale) {
  std::unique_ptr<QTranslator>& installed = Installed();
  if (installed) {
    QCoreApplication::removeTranslator(installed.get());
    installed.reset();
  }
  auto translator = std::make_unique<QTranslator>();
  if (!Load(*translator, locale)) return false;
  QCoreApplication::installTranslator(translator.get());
  installed = std::move(translator);
  return true;
}

QString InstallTranslationsOrPortuguese(const QLocale& locale) {
  // When both loads fail, no catalogue is installed and an empty string is returned; past this
  // check, Installed() is never null.
  if (!InstallTranslations(locale) && !InstallTranslations(PortugueseBrazil())) return {};
  return Installed()->language();
}

const QTranslator& PortugueseCatalogue() {
  static const std::unique_ptr<QTranslator> catalogue = [] {
    auto t = std::make_unique<QTranslator>();
    (void)Load(*t, PortugueseBrazil());
    return t;
  }();
  return *catalogue;
}

}  // namespace quilvo::ui_qt
