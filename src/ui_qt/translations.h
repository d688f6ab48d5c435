// The catalogues of the windows' texts. Every text a window shows is written in English in the
// code and goes through Qt's translation (tr(), QCoreApplication::translate); the catalogues
// (translations/quilvo_<language>.ts, built into the program as resources) give it in the
// user's language. Portuguese (Brazil) is the language the product has always spoken, and the
// one it keeps where no catalogue matches. UI thread only.
#pragma once

#include <QLocale>

class QTranslator;

namespace quilvo::ui_qt {

// The language the windows speak where no catalogue matches the user's.
inline QLocale PortugueseBrazil() {
  return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

// Installs on the application the catalogue for locale, in place of one installed here before.
// False when no catalogue matches locale: then none is installed, and the windows show the
// texts as the code writes them (English).
bool InstallTranslations(const QLocale& locale);

// Installs the catalogue for locale, or the Portuguese one when none matches: what the host
// does with the system's locale. Returns the catalogue's language (for example "pt_BR").
QString InstallTranslationsOrPortuguese(const QLocale& locale);

// The Portuguese (Brazil) catalogue, loaded once and never installed: for texts that are
// Portuguese whatever the application's language.
const QTranslator& PortugueseCatalogue();

}  // namespace quilvo::ui_qt
