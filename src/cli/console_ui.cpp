#include "cli/console_ui.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "platform/paths.h"
#include "platform/text_codec.h"

namespace quilvo::cli {

namespace {

// "\x9b" for a byte, "\u009b" for a code point below 0x100.
void AppendCode(std::string& out, const char* prefix, unsigned char c) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += prefix;
  out.push_back(kDigits[c >> 4]);
  out.push_back(kDigits[c & 15]);
}

// What a message box's icon tells, as the word in front of a question.
const char* IconWord(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return "info";
    case MessageIcon::Confirmation:
      return "pergunta";
    case MessageIcon::Warning:
      return "aviso";
    case MessageIcon::Error:
      return "erro";
  }
  return "pergunta";
}

}  // namespace

std::string TerminalText(const std::string& text) {
  // Texts come from the server. A terminal obeys control sequences in what it prints (a new
  // title, a cleared screen, a rewritten line), so every control character but line breaks
  // and tabs is shown as a visible code instead of being sent.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n' || c == '\t') {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      out.push_back('^');
      out.push_back(static_cast<char>(c ^ 0x40));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char32_t cp = 0;
      const size_t n = platform::DecodeUtf8At(text, i, &cp);
      if (n == 0) {
        // Not UTF-8: a lone byte from 0x80 up may be a control to an 8-bit terminal.
        AppendCode(out, "\\x", c);
      } else if (cp <= 0x9F) {
        AppendCode(out, "\\u00", static_cast<unsigned char>(cp));
      } else {
        out.append(text, i, n);
      }
      if (n > 1) i += n - 1;
    }
  }
  return out;
}

ConsoleUi::ConsoleUi(bool assumeYes, bool showProgress)
    : m_assumeYes(assumeYes), m_showProgress(showProgress && isatty(STDERR_FILENO)) {}

void ConsoleUi::EndProgressLine() {
  if (m_barOpen) {
    std::fputc('\n', stderr);
    m_barOpen = false;
  }
}

bool ConsoleUi::ReadLine(bool echo, std::string& line) {
  termios old{};
  const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
  if (!echo && tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (!echo && tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    std::fputc('\n', stderr);
  }
  return got;
}

bool ConsoleUi::Ask(const std::string& prompt, bool defaultYes) {
  EndProgressLine();
  std::fprintf(stderr, "%s %s ", prompt.c_str(), defaultYes ? "[S/n]" : "[s/N]");
  if (m_assumeYes) {
    std::fprintf(stderr, "s (--yes)\n");
    return true;
  }
  std::fflush(stderr);
  std::string answer;
  if (!ReadLine(true, answer)) {
    std::fprintf(stderr, "\n(no input: N)\n");
    return false;
  }
  // An empty line is Enter on the default button.
  if (answer.empty()) return defaultYes;
  return answer[0] == 's' || answer[0] == 'S' || answer[0] == 'y' || answer[0] == 'Y';
}

void ConsoleUi::ShowInformation(const std::string& text, const std::string& caption) {
  EndProgressLine();
  std::fprintf(stderr, "%s%s%s\n", TerminalText(caption).c_str(), caption.empty() ? "" : ": ",
               TerminalText(text).c_str());
}

bool ConsoleUi::AskYesNo(const QuestionRequest& request) {
  std::string prompt = TerminalText(request.text);
  if (!request.caption.empty()) prompt = TerminalText(request.caption) + ": " + prompt;
  return Ask(std::string(IconWord(request.icon)) + ": " + prompt,
             request.defaultButton == QuestionButton::Yes);
}

void ConsoleUi::ShowError(const std::string& text, const std::string& caption) {
  EndProgressLine();
  std::fprintf(stderr, "erro: %s%s%s\n", TerminalText(caption).c_str(), caption.empty() ? "" : ": ",
               TerminalText(text).c_str());
}

namespace {

void PrintText(const TextDialogRequest& r) {
  std::fprintf(stderr, "==== %s ====\n", TerminalText(r.caption).c_str());
  if (r.rtf) {
    std::fprintf(stderr, "(rich text, %zu bytes)\n", r.content.size());
  } else {
    std::fprintf(stderr, "%s\n", TerminalText(platform::DecodeText(r.content)).c_str());
  }
  std::fprintf(stderr, "====\n");
}

}  // namespace

int ConsoleUi::ShowWhatsNew(const TextDialogRequest& request) {
  EndProgressLine();
  PrintText(request);
  return Ask(TerminalText(request.okCaption) + "?") ? 0 : -1;
}

int ConsoleUi::ShowEULA(const TextDialogRequest& request) {
  EndProgressLine();
  PrintText(request);
  return Ask(TerminalText(request.acceptCaption) + "?") ? 0 : -1;
}

bool ConsoleUi::ShowLogin(const std::string& caption, std::string& user, std::string& password) {
  EndProgressLine();
  if (m_assumeYes || !isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "%s: credentials needed, but nobody can type them\n",
                 TerminalText(caption).c_str());
    return false;
  }
  // As in the login window: the prompts start empty, what is typed is the answer (an empty
  // line is an empty name), and the end of input at either prompt cancels, leaving both
  // strings as they were.
  std::fprintf(stderr, "%s\nuser: ", TerminalText(caption).c_str());
  std::string u, p;
  if (!ReadLine(true, u)) return false;
  std::fprintf(stderr, "password: ");
  if (!ReadLine(false, p)) return false;
  user = std::move(u);
  password = std::move(p);
  return true;
}

void ConsoleUi::ProgressShow(const std::string&) {}
void ConsoleUi::ProgressSet(int, int, int, const std::string&, const std::string&) {}
void ConsoleUi::ProgressHide() {}

void ConsoleUi::ShowHTMLDialog(const std::string& url, DialogOwner) {
  EndProgressLine();
  std::fprintf(stderr, "page: %s\n", TerminalText(url).c_str());
}

void ConsoleUi::FileProgress(const std::string& fileName, long long position, long long size) {
  if (!m_showProgress) return;
  const int permille =
      size > 0 ? static_cast<int>(position * 1000 / size) : (position > 0 ? 1000 : 0);
  if (fileName == m_lastFile && permille == m_lastPermille && m_barOpen) return;
  m_lastFile = fileName;
  m_lastPermille = permille;
  constexpr int kWidth = 30;
  const int filled = std::min(kWidth, permille * kWidth / 1000);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r  [%s] %5.1f%%  %.1f/%.1f KiB  %s", bar.c_str(), permille / 10.0,
               static_cast<double>(position) / 1024.0, static_cast<double>(size) / 1024.0,
               TerminalText(platform::ExtractFileName(fileName)).c_str());
  if (m_total > 0)
    std::fprintf(stderr, "  (all files: %.1f%%)",
                 static_cast<double>(m_totalDone) * 100.0 / static_cast<double>(m_total));
  std::fflush(stderr);
  m_barOpen = true;
}

void ConsoleUi::TotalProgress(long long done, long long total) {
  m_totalDone = done;
  m_total = total;
}

}  // namespace quilvo::cli
