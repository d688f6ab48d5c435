// The engine's windows in Qt, driven as a user would: each button, Escape and the close box
// give the answer the engine expects, and the windows show what they were given.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <stdexcept>

#include "modal.h"
#include "temp_dir.h"
#include "ui_qt/html_dialog.h"
#include "ui_qt/login_form.h"
#include "ui_qt/qt_ui_services.h"
#include "ui_qt/text_dialogs.h"
#include "watchdog.h"

namespace quilvo::ui_qt {
namespace {

using testing::ClickChild;
using testing::WhenModal;

// What the user does to a modal window.
enum class Act { Click, Escape, CloseBox, Enter };
// Gives the label used in the scoped traces. The final return covers values outside the enum,
// which the switch does not handle.
const char* Name(Act a) {
  switch (a) {
    case Act::Click:
      return "click";
    case Act::Escape:
      return "Escape";
    case Act::CloseBox:
      return "close box";
    case Act::Enter:
      return "Enter";
  }
  return "";
}
// Click needs the object name of a child button. Escape goes to the window. CloseBox calls
// close(), which sends the window the same close event the title bar's box sends.
void Do(QWidget* w, Act act, const QString& button = {}) {
  switch (act) {
    case Act::Click:
      ClickChild(w, button);
      break;
    case Act::Escape:
      QTest::keyClick(w, Qt::Key_Escape);
      break;
    case Act::CloseBox:
      w->close();
      break;
    case Act::Enter:
      // Return is sent to the focused widget when there is one, because that is where the default
      // button or the focused button reacts to it.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w,
                      Qt::Key_Return);
      break;
  }
}

// ---- Message boxes ---------------------------------------------------------------------------

TEST(QtMessageBoxes, QuestionAnswersByButtonAndClosingSaysNo) {
  struct Case {
    Act act;
    QString button;
    QuestionButton defaultButton;
    bool expected;
  };
  // Enter follows the default button, while Escape and the close box answer No even when Yes is
  // the default.
  const Case cases[] = {
      {Act::Click, "Yes", QuestionButton::No, true},
      {Act::Click, "No", QuestionButton::Yes, false},
      {Act::Enter, "", QuestionButton::Yes, true},
      {Act::Enter, "", QuestionButton::No, false},
      {Act::Escape, "", QuestionButton::Yes, false},
      {Act::CloseBox, "", QuestionButton::Yes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.act)) + " " + c.button.toStdString() + " default " +
                 (c.defaultButton == QuestionButton::Yes ? "Yes" : "No"));
    // Each case gets a fresh services object, so no state carries over between cases.
    QtUiServices ui;
    QString title, text;
    QMessageBox::Icon icon{};
    QString defaultText;
    // The callback is registered before AskYesNo, because that call returns only once the box is
    // closed. It records what the box shows and then acts on it.
    WhenModal("MessageBox", [&](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      // A box without a default button leaves defaultText empty, which then fails the check below.
      defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
      if (c.act == Act::Click)
        box->button(c.button == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
      else
        Do(w, c.act);
    });
    // The message uses \r as its line break. The box must show each one as \n, so "\r\r" becomes
    // an empty line.
    const bool yes = ui.AskYesNo({"Nova versão disponivel\rApp 2.5\r\rDeseja Atualizar?", "Confirm",
                                  MessageIcon::Confirmation, c.defaultButton});
    EXPECT_EQ(yes, c.expected);
    EXPECT_EQ(title, "Confirm");
    EXPECT_EQ(text, "Nova versão disponivel\nApp 2.5\n\nDeseja Atualizar?");
    EXPECT_EQ(icon, QMessageBox::Question);
    // remove('&') strips the mnemonic marker, so "&Yes" compares as "Yes".
    EXPECT_EQ(defaultText.remove('&'), c.defaultButton == QuestionButton::Yes ? "Yes" : "No");
  }
}

TEST(QtMessageBoxes, IconsAsAsked) {
  QtUiServices ui;
  QMessageBox::Icon seen{};
  // Escape closes each box, so every call below returns after its icon has been recorded.
  auto note = [&](QWidget* w) {
    seen = static_cast<QMessageBox*>(w)->icon();
    Do(w, Act::Escape);
  };
  WhenModal("MessageBox", note);
  ui.ShowInformation("done", "Info");
  EXPECT_EQ(seen, QMessageBox::Information);
  WhenModal("MessageBox", note);
  ui.ShowError("failed", "Error");
  EXPECT_EQ(seen, QMessageBox::Critical);
  WhenModal("MessageBox", note);
  // With the Information icon, the question shows Information rather than Question, so the icon
  // follows the request.
  ui.AskYesNo({"go?", "", MessageIcon::Information, QuestionButton::Yes});
  EXPECT_EQ(seen, QMessageBox::Information);
}

// ---- Download window -------------------------------------------------------------------------

TEST(QtProgressWindow, ShownFilledAndGone) {
  QtUiServices ui;
  ui.ProgressShow("Downloading...");
  TProgressForm* form = ui.ProgressForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->objectName(), "TProgressForm");
  EXPECT_EQ(form->windowTitle(), "Downloading...");
  // A fixed 300x110 window: the label at (10,10), and the bar at (10,40), 264 wide.
  EXPECT_EQ(form->size(), QSize(300, 110));
  EXPECT_EQ(form->FileLabel()->pos(), QPoint(10, 10));
  EXPECT_EQ(form->ProgressBar()->pos(), QPoint(10, 40));
  EXPECT_EQ(form->ProgressBar()->width(), 264);
  EXPECT_FALSE(form->windowFlags() & Qt::WindowCloseButtonHint) << "no border icons";
  EXPECT_FALSE(form->windowFlags() & Qt::WindowSystemMenuHint);

  // The arguments are minimum, maximum, position, the label's text and the caption, as checked
  // below: 0, 4000, 1000.
  ui.ProgressSet(0, 4000, 1000, "Downloading file : big.cab", "Downloading...");
  EXPECT_EQ(form->ProgressBar()->minimum(), 0);
  EXPECT_EQ(form->ProgressBar()->maximum(), 4000);
  EXPECT_EQ(form->ProgressBar()->value(), 1000);
  EXPECT_EQ(form->FileLabel()->text(), "Downloading file : big.cab");

  ui.ProgressHide();
  // After ProgressHide the services hold no form, and the next ProgressShow would have to make a
  // new one.
  EXPECT_EQ(ui.ProgressForm(), nullptr);
  // Set without a window (after Hide) shows nothing and does not fail.
  ui.ProgressSet(0, 1, 1, "x", "y");
  EXPECT_EQ(ui.ProgressForm(), nullptr);
}

// ---- What's new and licence ------------------------------------------------------------------

TextDialogRequest WhatsNewRequest() {
  TextDialogRequest r;
  r.caption = "Novidades";
  r.okCaption = "Continuar";
  r.cancelCaption = "Parar";
  // The content uses CRLF line ends, which the pane shows as single line breaks (checked in the
  // layout test).
  r.content = "Linha um\r\nLinha dois";
  return r;
}

TEST(QtTextDialogs, WhatsNewAcceptsOnlyByItsOkButton) {
  struct Case {
    Act act;
    QString button;
    int expected;
  };
  // Only the OK button and Enter give 0. Cancel, Escape and the close box all give -1.
  const Case cases[] = {
      {Act::Click, "OkButton", 0}, {Act::Click, "CancelButton", -1}, {Act::Enter, "", 0},
      {Act::Escape, "", -1},       {Act::CloseBox, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.act)) + " " + c.button.toStdString());
    QtUiServices ui;
    WhenModal("WhatsNewDialog", [&](QWidget* w) { Do(w, c.act, c.button); });
    EXPECT_EQ(ui.ShowWhatsNew(WhatsNewRequest()), c.expected);
  }
}

TEST(QtTextDialogs, WhatsNewLayoutAndTexts) {
  TextDialog d(TextDialog::Kind::WhatsNew, WhatsNewRequest());
  EXPECT_EQ(d.windowTitle(), "Novidades");
  EXPECT_EQ(d.size(), QSize(400, 400));
  EXPECT_FALSE(d.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
  auto* pane = d.findChild<QPlainTextEdit*>("TextPane");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isReadOnly());
  EXPECT_EQ(pane->geometry(), QRect(10, 10, 380, 340));
  EXPECT_EQ(pane->toPlainText(), "Linha um\nLinha dois");
  auto* ok = d.findChild<QPushButton*>("OkButton");
  auto* cancel = d.findChild<QPushButton*>("CancelButton");
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(ok->text(), "Continuar");
  EXPECT_EQ(cancel->text(), "Parar");
  // OK sits at x = 230 and Cancel at x = 315, both at y = 360 and 75x25. That leaves a 10-pixel
  // gap between OK's right edge at 305 and Cancel.
  EXPECT_EQ(ok->geometry(), QRect(390 - 150 - 10, 360, 75, 25));
  EXPECT_EQ(cancel->geometry(), QRect(390 - 75, 360, 75, 25));
  // Tab moves from OK to Cancel.
  EXPECT_EQ(ok->nextInFocusChain(), cancel);
}

TEST(QtTextDialogs, PlainTextInTheEncodingsOfItsWriters) {
  struct Case {
    std::string bytes;
    QString shown;
  };
  // All four inputs must show the same text. The first two carry no byte-order mark, so their
  // encoding must be told from the bytes alone, while the last two begin with one.
  const Case cases[] = {
      {"a\xe7\xe3o", QString::fromUtf8("ação")},              // Windows-1252
      {"a\xc3\xa7\xc3\xa3o", QString::fromUtf8("ação")},      // UTF-8
      {"\xef\xbb\xbf\x61\xc3\xa7", QString::fromUtf8("aç")},  // UTF-8 with its mark
      {std::string("\xff\xfe"
                   "a\0\xe7\0",
                   6),
       QString::fromUtf8("aç")},  // UTF-16LE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    EXPECT_EQ(PlainTextOf(c.bytes), c.shown);
  }
}

TEST(QtTextDialogs, RichTextGoesToARichPane) {
  TextDialogRequest r = WhatsNewRequest();
  r.rtf = true;
  // Only the bold word is checked afterwards. The rest of the RTF markup only has to be accepted.
  r.content = "{\\rtf1\\ansi Vers\\'e3o {\\b nova}\\par}";
  TextDialog d(TextDialog::Kind::WhatsNew, r);
  auto* pane = d.findChild<QTextEdit*>("TextPane");
  ASSERT_NE(pane, nullptr);
  EXPECT_TRUE(pane->isReadOnly());
  EXPECT_TRUE(pane->toPlainText().contains("nova"));
  // A rich request creates a QTextEdit pane and no QPlainTextEdit at all.
  EXPECT_EQ(d.findChild<QPlainTextEdit*>(), nullptr);
}

// The text of the pane, whichever kind it is.
QTextDocument* PaneDocument(TextDialog& d) {
  // QTextEdit and QPlainTextEdit share no document() in a common base class, so each kind is cast
  // for separately.
  if (auto* rich = qobject_cast<QTextEdit*>(d.Pane())) return rich->document();
  return qobject_cast<QPlainTextEdit*>(d.Pane())->document();
}

// A text larger than a pane shows is cut where a character begins (a UTF-8 text stays
// UTF-8), and a note after it says so; a text just within the bound is shown whole.
TEST(QtTextDialogs, AHugeTextIsCutWithANote) {
  // kMaxShownTextBytes is the byte bound the note speaks of, checked at the end as "4 MiB".
  const size_t cap = kMaxShownTextBytes;
  struct Case {
    const char* name;
    std::string content;
    bool rtf;
    bool cut;
  };
  std::string lines;
  while (lines.size() < cap + 4096) lines += "Linha de texto com a\xc3\xa7\xc3\xa3o\r\n";
  // The leading one-byte 'x' shifts the lines so that the bound falls inside a two-byte character.
  // A text of exactly cap bytes must not be cut, and the RTF header alone pushes the third case
  // past the bound.
  const Case cases[] = {
      {"plain UTF-8, cut inside a character", std::string(1, 'x') + lines, false, true},
      {"plain, just within", std::string(cap, 'a'), false, false},
      {"RTF", "{\\rtf1\\ansi " + std::string(cap, 'b') + "}", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextDialogRequest r = WhatsNewRequest();
    r.rtf = c.rtf;
    r.content = c.content;
    TextDialog d(TextDialog::Kind::WhatsNew, r);
    QTextDocument* doc = PaneDocument(d);
    const QString last = doc->lastBlock().text();
    // The last block equals the note exactly when the text was cut.
    EXPECT_EQ(last == TextCutNote(), c.cut) << last.left(80).toStdString();
    // The limit allows cap characters plus one inserted break per 256 characters (cap / 256),
    // matching the run bound of the next test, plus 1024 of slack.
    EXPECT_LE(doc->characterCount(), static_cast<int>(cap + cap / 256 + 1024));
    EXPECT_FALSE(doc->toPlainText().contains(QString::fromUtf8("\xc3\x83"))) << "read as UTF-8";
  }
  EXPECT_TRUE(TextCutNote().contains("4 MiB"));
}

// Hostile texts leave the panes nothing that lays out in quadratic time: no paragraph with
// more than 1,000 line breaks, no run of more than 256 characters without a place to break,
// and the text itself is all there.
TEST(QtTextDialogs, HostileTextsAreBoundedForLayout) {
  struct Case {
    const char* name;
    std::string content;
    bool rtf;
    QString text;  // what the pane holds, without the zero-width spaces
  };
  std::string lines = "{\\rtf1\\ansi ";
  // 640,500 \line commands with no \par make one paragraph full of line breaks.
  for (int i = 0; i < 640500; ++i) lines += "\\line ";
  lines += "}";
  const Case cases[] = {
      {"plain, 1 MB without a blank", std::string(1 << 20, 'x'), false,
       QString(1 << 20, QChar('x'))},
      {"RTF, 1 MB without a blank", "{\\rtf1\\ansi " + std::string(1 << 20, 'y') + "}", true,
       QString(1 << 20, QChar('y'))},
      {"RTF, 640,500 line breaks in one paragraph", lines, true, QString(640500, '\n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextDialogRequest r = WhatsNewRequest();
    r.rtf = c.rtf;
    r.content = c.content;
    TextDialog d(TextDialog::Kind::WhatsNew, r);
    QTextDocument* doc = PaneDocument(d);
    int mostLines = 0;
    qsizetype longestRun = 0;
    // Inside a block a line break is U+2028. A run counts the characters in a row that are not
    // whitespace, U+2028 or the zero-width space U+200B.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      const QString t = b.text();
      mostLines = std::max(mostLines, static_cast<int>(t.count(QChar(0x2028))));
      qsizetype run = 0;
      for (const QChar ch : t) {
        // For example, "ab", a zero-width space and then "cd" give two runs of 2.
        run = ch.isSpace() || ch == QChar(0x2028) || ch == QChar(0x200B) ? 0 : run + 1;
        longestRun = std::max(longestRun, run);
      }
    }
    EXPECT_LE(mostLines, 1000);
    EXPECT_LE(longestRun, 256);
    // With the zero-width spaces removed and line separators turned into \n, the text must equal
    // the input. A paragraph split into separate blocks still gives one \n at each split, so the
    // counts still match.
    QString text = doc->toPlainText();
    text.remove(QChar(0x200B));
    text.replace(QChar(0x2028), '\n');
    // The sizes are compared first, and equality goes through EXPECT_TRUE, so a failure does not
    // print megabytes of text.
    EXPECT_EQ(text.size(), c.text.size());
    EXPECT_TRUE(text == c.text);
  }
}

// The request has no cancel caption, and the licence dialog has no Cancel button.
TextDialogRequest EulaRequest() {
  TextDialogRequest r;
  r.caption = "Licença";
  r.okCaption = "Fechar";
  r.acceptCaption = "Aceito";
  r.notAcceptCaption = "Não aceito";
  r.content = "Termos";
  return r;
}

TEST(QtTextDialogs, LicenceIsDecidedByTheChoiceHoweverClosed) {
  struct Case {
    bool chooseAccept;
    Act act;
    int expected;
  };
  // The result depends only on the radio choice: 0 when Accept is chosen and -1 otherwise, however
  // the dialog is closed.
  const Case cases[] = {
      {false, Act::Click, -1}, {false, Act::Escape, -1}, {false, Act::CloseBox, -1},
      {true, Act::Click, 0},   {true, Act::Escape, 0},   {true, Act::CloseBox, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chooseAccept ? "accept, " : "as opened, ") + Name(c.act));
    QtUiServices ui;
    bool preselected = false;
    WhenModal("EULADialog", [&](QWidget* w) {
      // Checked before any click, so this shows what the dialog opens with.
      preselected = w->findChild<QRadioButton*>("NotAcceptRadio")->isChecked();
      if (c.chooseAccept)
        QTest::mouseClick(w->findChild<QRadioButton*>("AcceptRadio"), Qt::LeftButton);
      // The button name matters only for Click. Escape and the close box ignore it.
      Do(w, c.act, "OkButton");
    });
    EXPECT_EQ(ui.ShowEULA(EulaRequest()), c.expected);
    EXPECT_TRUE(preselected);
  }
}

TEST(QtTextDialogs, LicenceLayoutAndTexts) {
  TextDialog d(TextDialog::Kind::EULA, EulaRequest());
  EXPECT_EQ(d.windowTitle(), "Licença");
  auto* ok = d.findChild<QPushButton*>("OkButton");
  auto* accept = d.findChild<QRadioButton*>("AcceptRadio");
  auto* notAccept = d.findChild<QRadioButton*>("NotAcceptRadio");
  ASSERT_TRUE(ok && accept && notAccept);
  EXPECT_EQ(d.findChild<QPushButton*>("CancelButton"), nullptr);
  EXPECT_EQ(ok->text(), "Fechar");
  EXPECT_EQ(accept->text(), "Aceito");
  EXPECT_EQ(notAccept->text(), "Não aceito");
  // The single OK button takes the right-hand place that Cancel has in the what's-new dialog, at
  // 390 - 75 = 315.
  EXPECT_EQ(ok->geometry(), QRect(390 - 75, 360, 75, 25));
  EXPECT_EQ(accept->x(), 10);
  // A 10-pixel margin, Accept's width, then a 10-pixel gap: Not accept's x equals Accept's width
  // plus 20.
  EXPECT_EQ(notAccept->x(), accept->width() + 20);
  // Tab moves from OK to Accept.
  EXPECT_EQ(ok->nextInFocusChain(), accept);
  EXPECT_FALSE(accept->isChecked());
  EXPECT_TRUE(notAccept->isChecked());
}

// ---- Login form ------------------------------------------------------------------------------

TEST(QtLoginForm, AnswersAndLeavesTheStringsAloneWhenCancelled) {
  struct Case {
    Act act;
    QString button;
    bool expected;
  };
  // Button1 accepts and Button2 cancels. Enter accepts because Button1 is the default (checked in
  // the layout test).
  const Case cases[] = {
      {Act::Click, "Button1", true}, {Act::Enter, "", true},     {Act::Click, "Button2", false},
      {Act::Escape, "", false},      {Act::CloseBox, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.act)) + " " + c.button.toStdString());
    QtUiServices ui;
    // The strings start with old values. Only an accepted form overwrites them, and a cancelled
    // one leaves them as they were.
    std::string user = "old user", password = "old secret";
    QString title, startUser, startPassword;
    QLineEdit::EchoMode echo{};
    WhenModal("TWuLoginForm", [&](QWidget* w) {
      title = w->windowTitle();
      auto* e1 = w->findChild<QLineEdit*>("Edit1");
      auto* e2 = w->findChild<QLineEdit*>("Edit2");
      startUser = e1->text();
      startPassword = e2->text();
      echo = e2->echoMode();
      // The fields start empty, as checked below, so after typing they hold exactly the typed
      // text.
      QTest::keyClicks(e1, "maria");
      QTest::keyClicks(e2, "s3cr3t");
      Do(w, c.act, c.button);
    });
    // ShowLogin writes the typed user name and password into the two strings by reference, and
    // only when the form is accepted.
    EXPECT_EQ(ui.ShowLogin("Connect to 127.0.0.1", user, password), c.expected);
    EXPECT_EQ(title, "Connect to 127.0.0.1");
    EXPECT_EQ(startUser, "");
    EXPECT_EQ(startPassword, "");
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_EQ(user, c.expected ? "maria" : "old user");
    EXPECT_EQ(password, c.expected ? "s3cr3t" : "old secret");
  }
}

// Accepting with both fields empty overwrites the strings with "" and still counts as an answer.
TEST(QtLoginForm, EmptyAnswersAreAnswers) {
  QtUiServices ui;
  std::string user = "old", password = "old";
  WhenModal("TWuLoginForm", [](QWidget* w) { ClickChild(w, "Button1"); });
  EXPECT_TRUE(ui.ShowLogin("c", user, password));
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
}

TEST(QtLoginForm, Layout) {
  TWuLoginForm form;
  EXPECT_EQ(form.size(), QSize(320, 189));
  struct Place {
    const char* name;
    QPoint at;
    QSize size;
  };
  const Place places[] = {
      {"Image1", {0, 0}, {320, 60}},     {"Edit1", {104, 80}, {193, 21}},
      {"Edit2", {104, 112}, {193, 21}},  {"Button1", {144, 152}, {75, 25}},
      {"Button2", {224, 152}, {75, 25}},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    QWidget* w = form.findChild<QWidget*>(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), QRect(p.at, p.size));
  }
  // The labels share the y of their fields and sit at x = 16.
  EXPECT_EQ(form.findChild<QLabel*>("Label1")->pos(), QPoint(16, 80));
  EXPECT_EQ(form.findChild<QLabel*>("Label2")->pos(), QPoint(16, 112));
  EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(), "&User name: ");
  // The buddies let each label's & mnemonic move focus to its field.
  EXPECT_EQ(form.findChild<QLabel*>("Label1")->buddy(), form.findChild<QWidget*>("Edit1"));
  EXPECT_EQ(form.findChild<QLabel*>("Label2")->buddy(), form.findChild<QWidget*>("Edit2"));
  EXPECT_TRUE(form.findChild<QPushButton*>("Button1")->isDefault());
  EXPECT_EQ(form.findChild<QWidget*>("Edit1")->nextInFocusChain(),
            form.findChild<QWidget*>("Edit2"));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  // The labels may grow into the gap before the fields, never over them.
  EXPECT_LE(form.findChild<QLabel*>("Label1")->geometry().right(), 103);
}

// ---- HTML dialog -----------------------------------------------------------------------------

TEST(QtHtmlDialog, ShowsALocalPageWithAndWithoutOwner) {
  // The page declares UTF-8 and has a non-ASCII title, which the dialog must show as its window
  // title.
  testing::TempDir dir;
  const std::string page =
      dir.Write("page.html",
                "<html><head><title>Notas da vers\xc3\xa3o</title><meta charset=\"utf-8\"></head>"
                "<body><h1>Bem-vindo</h1><p>Texto</p></body></html>");
  QWidget host;
  host.resize(500, 400);
  // The host window is shown so that it can serve as the owner window.
  host.show();
  struct Case {
    std::string url;
    DialogOwner owner;
  };
  const Case cases[] = {
      {"file://" + page, DialogOwner::None},
      {page, DialogOwner::HostWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    QtUiServices ui(&host);
    QString title, text;
    // Starts at &host, so the case with no owner passes only if the callback ran and found no
    // parent.
    QWidget* parent = &host;
    bool modal = false;
    WhenModal("HTMLDialog", [&](QWidget* w) {
      title = w->windowTitle();
      text = w->findChild<QTextBrowser*>("Browser")->toPlainText();
      parent = w->parentWidget();
      modal = w->isModal();
      Do(w, Act::Escape);
    });
    ui.ShowHTMLDialog(c.url, c.owner);
    EXPECT_EQ(title, QString::fromUtf8("Notas da versão"));
    EXPECT_TRUE(text.contains("Bem-vindo"));
    EXPECT_EQ(parent, c.owner == DialogOwner::HostWindow ? &host : nullptr);
    EXPECT_TRUE(modal);
  }
}

// Missing files, given both as a URL and as a path, and an unsupported scheme all throw
// runtime_error and leave no modal window open.
TEST(QtHtmlDialog, APageThatCannotBeFetchedThrowsAndShowsNothing) {
  testing::TempDir dir;
  QtUiServices ui;
  for (const std::string& url : {"file://" + dir / "missing.html", dir / "missing.html",
                                 std::string("gopher://127.0.0.1/x")}) {
    SCOPED_TRACE(url);
    EXPECT_THROW(ui.ShowHTMLDialog(url, DialogOwner::None), std::runtime_error);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// A local page gets the pictures and style sheets beside it, but only regular files: a FIFO
// (which would never answer) and /dev/zero (which never ends) are passed over.
TEST(QtHtmlDialog, ALocalPageLoadsRegularFilesOnly) {
  // Caps the address space at 4 GiB, so an endless read of /dev/zero fails instead of using up the
  // machine's memory. The limit stays in force for the rest of the test program.
  rlimit limit{size_t{4} << 30, size_t{4} << 30};
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
  testing::TempDir dir;
  // The image is 200 pixels high, which is the height the layout check below relies on.
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::blue);
  ASSERT_TRUE(image.save(QString::fromStdString(dir / "big.png"), "PNG"));
  dir.Write("red.css", "p { color: #ff0000 }");
  // A FIFO with no writer: opening it for reading would block.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  const std::string page =
      "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"red.css\">"
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"pipe\"></head><body><p>Texto</p>"
      "<img src=\"pipe\"><img src=\"file:///dev/zero\"><img src=\"big.png\"></body></html>";
  const std::string path = dir.Write("page.html", page);
  // The watchdog lives for the whole loop, and its text names what could hang.
  testing::Watchdog watchdog("a local page naming a FIFO and /dev/zero");
  for (const std::string& address : {path, "file://" + path}) {
    SCOPED_TRACE(address);
    HtmlDialog dialog(page, address, PageFetcher{}, nullptr);
    dialog.show();
    QTextDocument* document = dialog.Browser()->document();
    (void)document->idealWidth();  // lays the whole page out
    // The document reaches a height of 200 only if big.png was loaded.
    EXPECT_GE(document->size().height(), 200) << "the picture beside the page is shown";
    bool red = false;
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it)
        red = red || it.fragment().charFormat().foreground().color() == QColor(Qt::red);
    }
    EXPECT_TRUE(red) << "the style sheet beside the page is used";
  }
}

TEST(QtHtmlDialog, APageThatIsNotARegularFileIsNotRead) {
  testing::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  testing::Watchdog watchdog("a FIFO as the page");
  for (const std::string& url :
       {dir / "pipe", "file://" + dir / "pipe", std::string("/dev/zero")}) {
    SCOPED_TRACE(url);
    // A FIFO or /dev/zero given as the page itself must throw rather than block or read without
    // end.
    EXPECT_THROW(FetchPage(url, PageFetcher{}), std::runtime_error);
  }
}

}  // namespace
}  // namespace quilvo::ui_qt
