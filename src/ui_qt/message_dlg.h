// The host's message dialog: Portuguese titles and button captions on a message with an icon
// and a row of buttons, returning the code of the button pressed.
#pragma once

#include <QDialog>
#include <memory>
#include <set>
#include <string>

namespace quilvo::ui_qt {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// In the order the dialog lays them out, left to right.
enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};
using TMsgDlgButtons = std::set<TMsgDlgBtn>;

// The result codes of the buttons.
enum ModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14
};

// Shows msg with the title of its type ("Atenção", "Erro", "Informação", "Confirmação",
// "Personalisada") and returns the code of the button pressed.
int MensagemDlg(const std::string& msg, TMsgDlgType type, const TMsgDlgButtons& buttons);
// The same with a title of the caller's.
int MensagemDlgTitulo(const std::string& title, const std::string& msg, TMsgDlgType type,
                      const TMsgDlgButtons& buttons);

// The title MensagemDlg gives a type.
std::string MensagemTitulo(TMsgDlgType type);

// The dialog as MensagemDlgTitulo shows it, not yet shown: its buttons carry the names of
// their kinds ("Yes", "No", "NoToAll", ...) and a "modalResult" property. exec() returns the
// code of the button pressed; Escape and the close box give the code of the button that
// cancels (Cancel, else No, else OK), or mrCancel when there is none of them.
std::unique_ptr<QDialog> CreateMensagemDlg(const std::string& title, const std::string& msg,
                                           TMsgDlgType type, const TMsgDlgButtons& buttons);
// The standard dialog before the Portuguese captions and the widening of "to all" buttons.
std::unique_ptr<QDialog> CreateMessageDialog(const std::string& msg, TMsgDlgType type,
                                             const TMsgDlgButtons& buttons);

}  // namespace quilvo::ui_qt
