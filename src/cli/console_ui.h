// The engine's questions and progress on a terminal, for the command-line front end.
//
// Questions are asked on standard error and answered from standard input ("y"/"s" for yes,
// "n" for no, an empty line for the default button); with assumeYes every question is
// answered Yes and every text accepted without reading anything, which is what scripts and
// servers want. End of input answers No. A question's icon becomes the word in front of it.
// The progress bar is drawn on standard error only when it is a terminal. Single-threaded:
// the front end runs the engine on its own thread, and never a threaded run, so there is no
// dispatcher here. RequestTerminate only notes the request for the front end.
#pragma once

#include <cstdio>
#include <string>

#include "engine/user_interaction.h"

namespace quilvo::cli {

class ConsoleUi : public UiServices, public AppLifecycle {
 public:
  ConsoleUi(bool assumeYes, bool showProgress);

  void ShowInformation(const std::string& text, const std::string& caption) override;
  bool AskYesNo(const QuestionRequest& request) override;
  void ShowError(const std::string& text, const std::string& caption) override;
  int ShowWhatsNew(const TextDialogRequest& request) override;
  int ShowEULA(const TextDialogRequest& request) override;
  bool ShowLogin(const std::string& caption, std::string& user, std::string& password) override;
  void ProgressShow(const std::string& caption) override;
  void ProgressSet(int min, int max, int position, const std::string& label,
                   const std::string& caption) override;
  void ProgressHide() override;
  void ShowHTMLDialog(const std::string& url, DialogOwner owner) override;
  void RequestTerminate() override { m_terminateRequested = true; }

  // Draws the bar for one download; called for every block, so it redraws only when what it
  // shows changes.
  void FileProgress(const std::string& fileName, long long position, long long size);
  // With files fetched side by side: what arrived of them all, shown on the progress line.
  void TotalProgress(long long done, long long total);
  // Ends the current bar's line, so the next output starts on a fresh line.
  void EndProgressLine();

  bool TerminateRequested() const { return m_terminateRequested; }

 private:
  bool Ask(const std::string& prompt, bool defaultYes = false);
  // One line of standard input; false at its end.
  bool ReadLine(bool echo, std::string& line);

  bool m_assumeYes;
  bool m_showProgress;
  long long m_totalDone = 0;
  long long m_total = 0;
  bool m_barOpen = false;
  int m_lastPermille = -1;
  std::string m_lastFile;
  bool m_terminateRequested = false;
};

// Terminal text for a message with the engine's line breaks (carriage returns).
std::string TerminalText(const std::string& text);

}  // namespace quilvo::cli
