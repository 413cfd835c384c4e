/*
 * Asks for a name and password and puts the verified account into the global CurrentUser. The
 * constructor either signs the auto-login account in, in which case the dialog is never executed,
 * or clears the current user until LogIn() or reject() sets one. Wherever a user is set, the log
 * menus are updated before the dialog ends.
 */
#include "station/shell/ui/login_dialog.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/shell/ui/main_menu.h"

namespace {

constexpr int kTextPassword = 82;
constexpr int kTextUsername = 466;
constexpr int kTextLogin = 702;
constexpr int kIconLogin = 394;
constexpr int kMaxTyped = 256;

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }

// Returns a copy of its own, so the characters outlive the temporary QString that utf16() points
// into.
std::u16string Typed(const QLineEdit* edit) {
  const QString text = edit->text().left(kMaxTyped);
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// The Log and Reports menus follow the current user's View Logs right.
void SetLogMenus() { EnableLogMenus(MainWindow, CurrentUserHasRight(UserRight::kViewLogs)); }

}  // namespace

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(UiText(kTextLogin));
  setWindowIcon(StationIcon(kIconLogin));
  handle_ = shell::CreateWidgetHandle(this);

  name_ = new QLineEdit(this);
  name_->setObjectName("1483");
  name_->setMaxLength(kMaxTyped);
  password_ = new QLineEdit(this);
  password_->setObjectName("1431");
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(kMaxTyped);
  login_ = new QPushButton(UiText(kTextLogin), this);
  login_->setObjectName("1539");
  login_->setDefault(true);
  auto* nameLabel = new QLabel(UiText(kTextUsername), this);
  nameLabel->setObjectName("31202");
  auto* passwordLabel = new QLabel(UiText(kTextPassword), this);
  passwordLabel->setObjectName("1438");

  auto* grid = new QGridLayout(this);
  grid->addWidget(nameLabel, 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(passwordLabel, 1, 0);
  grid->addWidget(password_, 1, 1);
  grid->addWidget(login_, 2, 1, Qt::AlignRight);
  connect(login_, &QPushButton::clicked, this, [this] { LogIn(); });
  name_->setFocus();

  UserRecord autoLogin;
  // This looks at the user who is logging out, so it must run before ClearCurrentUser() below
  // wipes that record.
  if (!IsAutoLoginRecord(CurrentUser) && FindAutoLoginUser(autoLogin) >= 0) {
    CurrentUser = autoLogin;
    SetLogMenus();
    signedInAtOnce_ = true;
    setResult(2);
    return;
  }
  ClearCurrentUser();  // no rights while the dialog is open
}

LoginDialog::~LoginDialog() { shell::DestroyWidgetHandle(handle_); }

LRESULT LoginDialog::Handle(UINT, WPARAM, LPARAM) { return 0; }

// Verifies into a local record, so a failed attempt leaves CurrentUser as it was. The password
// field is emptied either way, and after a failure the dialog stays open for another try.
void LoginDialog::LogIn() {
  UserRecord user;
  const std::u16string name = Typed(name_);
  const std::u16string password = Typed(password_);
  const bool ok = VerifyLogin(handle_, user, name.c_str(), password.c_str()) == 1;
  password_->clear();
  if (ok) CurrentUser = user;
  SetLogMenus();
  if (ok) done(1);
}

void LoginDialog::reject() {
  UserRecord autoLogin;
  if (FindAutoLoginUser(autoLogin) >= 0) {
    CurrentUser = autoLogin;
    SetLogMenus();
    // Ends with 1, not 2: the caller in login.cpp shows its auto-login notice only for 2.
    done(1);
  } else if (IsClientStation != 0) {
    done(0);
  }
  // A server station keeps the dialog open: someone must log in.
}

// Ignoring the event stops Qt from closing the window by itself. reject() alone decides, and its
// done() hides the dialog when it may end.
void LoginDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  reject();
}

int RunLoginDialog(HWND owner) {
  LoginDialog dialog(shell::WidgetForHandle(owner));
  // Must be tested before exec(), which would show the dialog and reset the result the constructor
  // set.
  if (dialog.SignedInAtOnce()) return 2;
  return dialog.exec();
}
