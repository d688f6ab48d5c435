// The host's message dialog: titles by type, Portuguese captions by button, the widening of
// the "to all" buttons, and the code of the button pressed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "modal.h"
#include "ui_qt/message_dlg.h"

namespace quilvo::ui_qt {
namespace {

using testing::WhenModal;

// Each dialog type must give its own window title. An empty button set still shows an OK button,
// which the handler clicks by its object name.
TEST(MensagemDlg, TitlesByType) {
  const std::pair<TMsgDlgType, QString> cases[] = {
      {mtWarning, "Atenção"},          {mtError, "Erro"},           {mtInformation, "Informação"},
      {mtConfirmation, "Confirmação"}, {mtCustom, "Personalisada"},
  };
  for (const auto& [type, title] : cases) {
    SCOPED_TRACE(title.toStdString());
    QString seen;
    // The handler is set before the call because MensagemDlg does not return until the dialog
    // closes.
    WhenModal("MessageDialog", [&](QWidget* w) {
      seen = w->windowTitle();
      w->findChild<QPushButton*>("OK")->click();
    });
    EXPECT_EQ(MensagemDlg("texto", type, {}), mrOk);
    EXPECT_EQ(seen, title);
  }
}

// Buttons are found by object name, the English button name, while the caption is Portuguese. The
// "to all" captions have no accelerator, and Help reads "Nenhum" with result mrNone.
TEST(MensagemDlg, CaptionsAndResultsByButton) {
  struct Case {
    TMsgDlgBtn kind;
    const char* name;
    QString caption;
    int result;
  };
  const Case cases[] = {
      {mbOK, "OK", "&Ok", mrOk},
      {mbCancel, "Cancel", "&Cancelar", mrCancel},
      {mbAbort, "Abort", "&Abortar", mrAbort},
      {mbRetry, "Retry", "&Repetir", mrRetry},
      {mbIgnore, "Ignore", "&Ignorar", mrIgnore},
      {mbYes, "Yes", "&Sim", mrYes},
      {mbNo, "No", "&Não", mrNo},
      {mbAll, "All", "&Todos", mrAll},
      {mbNoToAll, "NoToAll", "Não para todos", mrNoToAll},
      {mbYesToAll, "YesToAll", "Sim para todos", mrYesToAll},
      {mbClose, "Close", "&Close", mrClose},
      {mbHelp, "Help", "Nenhum", mrNone},
  };
  // All twelve buttons go into one dialog, so each caption is read from a dialog holding every
  // other button too.
  const TMsgDlgButtons all{mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                           mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,  mbClose};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // CreateMensagemDlg builds the dialog without running it, so captions can be read directly. A
    // new dialog is built for each case.
    auto d = CreateMensagemDlg("t", "m", mtConfirmation, all);
    auto* button = d->findChild<QPushButton*>(c.name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), c.caption);
    if (c.result == mrNone) continue;  // Help does not close the dialog
    WhenModal("MessageDialog", [&](QWidget* w) {
      QTest::mouseClick(w->findChild<QPushButton*>(c.name), Qt::LeftButton);
    });
    // Each run shows only the button under test plus Help, and the clicked button decides the
    // returned code.
    EXPECT_EQ(MensagemDlgTitulo("t", "m", mtConfirmation, {c.kind, mbHelp}), c.result);
  }
}

// Compared with the standard dialog for the same buttons, NoToAll is 100 pixels wide and the
// dialog grows by 37 pixels in width only.
TEST(MensagemDlg, NoToAllIsWidenedAndTheDialogWithIt) {
  const TMsgDlgButtons buttons{mbYes, mbNo, mbNoToAll};
  auto standard = CreateMessageDialog("Substituir o arquivo?", mtConfirmation, buttons);
  auto d = CreateMensagemDlg("Confirmação", "Substituir o arquivo?", mtConfirmation, buttons);
  auto* noToAll = d->findChild<QPushButton*>("NoToAll");
  ASSERT_NE(noToAll, nullptr);
  EXPECT_EQ(noToAll->text(), "Não para todos");
  EXPECT_EQ(noToAll->width(), 100);
  EXPECT_EQ(d->width(), standard->width() + 37);
  EXPECT_EQ(d->height(), standard->height());
  // The buttons left of it stay where they were.
  for (const char* name : {"Yes", "No"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(d->findChild<QPushButton*>(name)->geometry(),
              standard->findChild<QPushButton*>(name)->geometry());
  }
  // The dialog is also kept above other windows.
  EXPECT_TRUE(d->windowFlags() & Qt::WindowStaysOnTopHint);
}

// A wide button in the middle pushes its right-hand neighbour out of its way.
TEST(MensagemDlg, AButtonCoveredByAWidenedOneMovesRight) {
  // YesToAll sits between Yes and Help. Help shifts right by the same 37 pixels the dialog widens
  // by.
  const TMsgDlgButtons buttons{mbYes, mbYesToAll, mbHelp};
  auto standard = CreateMessageDialog("m", mtWarning, buttons);
  auto d = CreateMensagemDlg("t", "m", mtWarning, buttons);
  const QRect yesToAll = d->findChild<QPushButton*>("YesToAll")->geometry();
  const QRect help = d->findChild<QPushButton*>("Help")->geometry();
  EXPECT_EQ(help.x(), standard->findChild<QPushButton*>("Help")->x() + 37);
  EXPECT_GT(help.left(), yesToAll.right()) << "no overlap";
  EXPECT_EQ(d->width(), standard->width() + 37);
}

// Escape and the close box return the cancelling choice: Cancel if shown, otherwise No, mrOk for
// an empty set, and mrCancel for Abort with Retry even though no Cancel button is shown.
TEST(MensagemDlg, EscapeAndTheCloseBoxGiveTheCancellingButton) {
  struct Case {
    TMsgDlgButtons buttons;
    bool escape;
    int expected;
  };
  const Case cases[] = {
      {{mbYes, mbNo, mbCancel}, true, mrCancel}, {{mbYes, mbNo, mbNoToAll}, true, mrNo},
      {{mbYes, mbNo, mbNoToAll}, false, mrNo},   {{}, true, mrOk},
      {{mbAbort, mbRetry}, false, mrCancel},
  };
  // The cases have no names, so their index serves as the trace.
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i++);
    WhenModal("MessageDialog", [&](QWidget* w) {
      if (c.escape)
        QTest::keyClick(w, Qt::Key_Escape);
      else
        w->close();
    });
    EXPECT_EQ(MensagemDlgTitulo("t", "m", mtWarning, c.buttons), c.expected);
  }
}

TEST(MensagemDlg, EnterPressesTheDefaultButton) {
  WhenModal("MessageDialog", [](QWidget* w) {
    // Return goes to the focused widget, falling back to the dialog itself. With Yes and No, Yes
    // is expected to be the default.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_Return);
  });
  EXPECT_EQ(MensagemDlg("m", mtConfirmation, {mbYes, mbNo}), mrYes);
}

// A minimized main window must be restored while the dialog is up, which is checked inside the
// handler before OK closes it.
TEST(MensagemDlg, TheApplicationComesBackFromTheTaskBar) {
  QWidget main;
  main.show();
  main.showMinimized();
  // Starts true, so a handler that never runs fails the check.
  bool minimizedDuringDialog = true;
  WhenModal("MessageDialog", [&](QWidget* w) {
    minimizedDuringDialog = main.isMinimized();
    w->findChild<QPushButton*>("OK")->click();
  });
  EXPECT_EQ(MensagemDlg("m", mtInformation, {}), mrOk);
  EXPECT_FALSE(minimizedDuringDialog);
}

}  // namespace
}  // namespace quilvo::ui_qt
