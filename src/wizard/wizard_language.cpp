/*
 * Fills the wizard's 28 texts from one table that pairs each English string with its setter. The
 * base constructor stores the English strings directly. The Portuguese subclass and
 * TranslateWizardTexts both go through Fill, which looks up each English string under one context
 * and keeps the English where the lookup gives nothing. Assign copies every field, using the same
 * macro list that declares them.
 */
#include "wizard/wizard_language.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>
#include <iterator>

#include "ui_qt/translations.h"

namespace quilvo {

namespace {

// Each name expands to +1, so the list becomes 0 +1 +1 …, the number of texts; adding a name
// without changing kTextCount fails to compile.
#define QUILVO_COUNT_TEXT(name) +1
static_assert(0 QUILVO_WIZARD_TEXTS(QUILVO_COUNT_TEXT) == TDizUvodedWizardLanguage::kTextCount);
#undef QUILVO_COUNT_TEXT

// The catalogues' context of the wizard's texts.
constexpr char kContext[] = "TDizUvodedWizardLanguage";

// Every text as the code writes it (English), with the property it fills.
struct Text {
  // Pointer to the setter that stores this text.
  void (TDizUvodedWizardLanguage::*set)(const std::string&);
  const char* english;
};
// One entry per text, in QUILVO_WIZARD_TEXTS order. QT_TRANSLATE_NOOP only marks each English
// string for the catalogue tools, under the same context that kContext spells, and leaves the
// string unchanged.
const Text kTexts[] = {
    {&TDizUvodedWizardLanguage::SetWelcome,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage",
                       "Press start to start checking for available application updates ...")},
    {&TDizUvodedWizardLanguage::SetStartButton,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Start")},
    {&TDizUvodedWizardLanguage::SetGetUpdateButton,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Get update")},
    {&TDizUvodedWizardLanguage::SetExitButton,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Exit")},
    {&TDizUvodedWizardLanguage::SetNextButton,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Next")},
    {&TDizUvodedWizardLanguage::SetNewVersionFound,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "New version found")},
    {&TDizUvodedWizardLanguage::SetCurrentVersion,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Current version")},
    {&TDizUvodedWizardLanguage::SetNewVersion,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "New version")},
    {&TDizUvodedWizardLanguage::SetNoNewVersionAvail,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "No new version available.")},
    {&TDizUvodedWizardLanguage::SetNewVersionAvail,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "New version available.")},
    {&TDizUvodedWizardLanguage::SetCannotConnect,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Could not connect to update server or")},
    {&TDizUvodedWizardLanguage::SetNoUpdateOnServer,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "No update found on server ...")},
    {&TDizUvodedWizardLanguage::SetWhatsNew,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "What's new")},
    {&TDizUvodedWizardLanguage::SetWhatsNewPopup,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "View in Notepad")},
    {&TDizUvodedWizardLanguage::SetLicense,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "License agreement")},
    {&TDizUvodedWizardLanguage::SetAcceptLicense,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "I accept")},
    {&TDizUvodedWizardLanguage::SetNotAcceptLicense,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "I do not accept")},
    {&TDizUvodedWizardLanguage::SetLicensePopup,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "View in Notepad")},
    {&TDizUvodedWizardLanguage::SetComponentsAvail,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Available application components")},
    {&TDizUvodedWizardLanguage::SetNoFilesFound,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "No files found for update")},
    {&TDizUvodedWizardLanguage::SetDownloadingFiles,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Downloading files")},
    {&TDizUvodedWizardLanguage::SetCurrentProgress,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Current file progress")},
    {&TDizUvodedWizardLanguage::SetTotalProgress,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Total file progress")},
    {&TDizUvodedWizardLanguage::SetCancelButton,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Cancel")},
    {&TDizUvodedWizardLanguage::SetFailedDownload,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Failed to download updates")},
    {&TDizUvodedWizardLanguage::SetUpdateComplete,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Update completed ...")},
    {&TDizUvodedWizardLanguage::SetRestartInfo,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage",
                       "Press restart to start the updated application.")},
    {&TDizUvodedWizardLanguage::SetRestartButton,
     QT_TRANSLATE_NOOP("TDizUvodedWizardLanguage", "Restart")},
};
// Together with the count assert above, this ties the table's length to the name list, so a
// missing or extra entry stops the build.
static_assert(std::size(kTexts) == TDizUvodedWizardLanguage::kTextCount);

// Sets every text to translate(its English text); a text without a translation stays English.
template <typename Translate>
void Fill(TDizUvodedWizardLanguage& texts, Translate translate) {
  for (const Text& t : kTexts) {
    // QTranslator::translate returns an empty string for a text it does not know, so such a text
    // keeps its English here.
    const QString translated = translate(t.english);
    (texts.*t.set)(translated.isEmpty() ? std::string(t.english) : translated.toStdString());
  }
}

}  // namespace

TDizUvodedWizardLanguage::TDizUvodedWizardLanguage(TComponent* aOwner) : TComponent(aOwner) {
  // No lookup happens here; the base class always starts from the English strings in the table.
  for (const Text& t : kTexts) (this->*t.set)(t.english);
}

void TDizUvodedWizardLanguage::Assign(const TComponent* source) {
  // A null source, a component of another type, or the same object returns with nothing changed.
  const auto* from = dynamic_cast<const TDizUvodedWizardLanguage*>(source);
  if (!from || from == this) return;
// Expands to one field copy per text, so all 28 are copied.
#define QUILVO_COPY_TEXT(name) F##name = from->F##name;
  QUILVO_WIZARD_TEXTS(QUILVO_COPY_TEXT)
#undef QUILVO_COPY_TEXT
}

TDizUvodedWizardPortugese::TDizUvodedWizardPortugese(TComponent* aOwner)
    : TDizUvodedWizardLanguage(aOwner) {
  // Portuguese whatever the application's language: the catalogue's, not the installed one.
  const QTranslator& portuguese = ui_qt::PortugueseCatalogue();
  // Looks up each English text in the Portuguese catalogue under kContext, ignoring whatever
  // translators the application has installed.
  Fill(*this, [&](const char* english) { return portuguese.translate(kContext, english); });
}

void TranslateWizardTexts(TDizUvodedWizardLanguage& texts) {
  // QCoreApplication::translate consults the installed translators and returns the English text
  // when none of them has it.
  Fill(texts,
       [](const char* english) { return QCoreApplication::translate(kContext, english); });
}

}  // namespace quilvo
