// The "Login" dialog (238): a user name and a password. It signs the
// auto-login account in at once when one exists (unless that account is the
// one logging out), and again when the window is closed.
#pragma once

#include <QDialog>

#include "platform/messages.h"

class QLineEdit;
class QPushButton;

class LoginDialog : public QDialog {
 public:
  explicit LoginDialog(QWidget* parent = nullptr);
  ~LoginDialog() override;

  // True when opening signed the auto-login account in (the dialog ends with 2
  // without being shown).
  bool SignedInAtOnce() const { return signedInAtOnce_; }
  // Log In: the typed name and password against u2008; ends with 1 on success.
  void LogIn();
  // The close box and Escape: the auto-login account signs in (1); else a
  // server station keeps the dialog open and a client station ends it with 0.
  void reject() override;

  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QPushButton* LoginButton() const { return login_; }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLineEdit* name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* login_ = nullptr;
  HWND handle_ = nullptr;
  bool signedInAtOnce_ = false;
};

// Runs the dialog modally over the owner: 1 logged in, 2 the auto-login account
// signed in at once, 0 abandoned.
int RunLoginDialog(HWND owner);
