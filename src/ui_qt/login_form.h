// The login form that asks for the credentials of an HTTP server (Basic authentication).
#pragma once

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TWuLoginForm;
}

namespace quilvo::ui_qt {

class TWuLoginForm : public QDialog {
 public:
  explicit TWuLoginForm(QWidget* parent = nullptr);
  ~TWuLoginForm() override;

  QString UserName() const;
  QString Password() const;

 private:
  std::unique_ptr<Ui::TWuLoginForm> m_ui;
};

// Shows the form modally with this caption; its fields start empty. On OK, true, with what was
// typed in user and password (empty answers too). On Cancel, Escape or the close box, false,
// and both are left as they were.
bool ShowLoginForm(const std::string& caption, std::string& user, std::string& password,
                   QWidget* parent = nullptr);

}  // namespace quilvo::ui_qt
