// The texts of the update wizard: a component holding every caption and message the wizard
// window shows, so that one wizard speaks whichever language its owner links. The base class
// holds the English texts as the code writes them; TDizUvodedWizardPortugese replaces all of
// them in its constructor with the Portuguese (Brazil) catalogue's, whatever catalogue the
// application has installed. TranslateWizardTexts gives them in the installed catalogue's
// language.
//
// TDizUvodedWizard::InitLanguage copies the texts into a window each time the wizard runs;
// changing a text afterwards does not touch a window that is open. Components belong to the
// UI thread.
#pragma once

#include <string>

#include "engine/component.h"

namespace quilvo {

// Every text, in the order the properties are declared.
#define QUILVO_WIZARD_TEXTS(X) \
  X(Welcome)                   \
  X(StartButton)               \
  X(GetUpdateButton)           \
  X(ExitButton)                \
  X(NextButton)                \
  X(NewVersionFound)           \
  X(CurrentVersion)            \
  X(NewVersion)                \
  X(NoNewVersionAvail)         \
  X(NewVersionAvail)           \
  X(CannotConnect)             \
  X(NoUpdateOnServer)          \
  X(WhatsNew)                  \
  X(WhatsNewPopup)             \
  X(License)                   \
  X(AcceptLicense)             \
  X(NotAcceptLicense)          \
  X(LicensePopup)              \
  X(ComponentsAvail)           \
  X(NoFilesFound)              \
  X(DownloadingFiles)          \
  X(CurrentProgress)           \
  X(TotalProgress)             \
  X(CancelButton)              \
  X(FailedDownload)            \
  X(UpdateComplete)            \
  X(RestartInfo)               \
  X(RestartButton)

class TDizUvodedWizardLanguage : public TComponent {
 public:
  // Sets the English texts.
  explicit TDizUvodedWizardLanguage(TComponent* aOwner = nullptr);

#define QUILVO_WIZARD_TEXT_ACCESSORS(name)                \
  const std::string& name() const { return F##name; }    \
  void Set##name(const std::string& v) { F##name = v; }
  QUILVO_WIZARD_TEXTS(QUILVO_WIZARD_TEXT_ACCESSORS)
#undef QUILVO_WIZARD_TEXT_ACCESSORS

  // Copies all texts from another texts component (of any language); any other component, or
  // none, changes nothing.
  void Assign(const TComponent* source);

  static constexpr int kTextCount = 28;

 private:
#define QUILVO_WIZARD_TEXT_FIELD(name) std::string F##name;
  QUILVO_WIZARD_TEXTS(QUILVO_WIZARD_TEXT_FIELD)
#undef QUILVO_WIZARD_TEXT_FIELD
};

// The Portuguese texts; the class adds nothing but its constructor.
class TDizUvodedWizardPortugese : public TDizUvodedWizardLanguage {
 public:
  explicit TDizUvodedWizardPortugese(TComponent* aOwner = nullptr);
};

// Sets every text of texts to the English text's translation in the catalogue installed on the
// application; a text without one, or all of them without a catalogue, are English.
void TranslateWizardTexts(TDizUvodedWizardLanguage& texts);

}  // namespace quilvo
