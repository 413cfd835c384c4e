// The client station's login dialog (32195): the server station, the
// password of the link, the refresh period and whether to download the maps.
#pragma once

#include <QDialog>

#include "platform/messages.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class ClientLoginDialog : public QDialog {
 public:
  // passwordBuffer (char[20]) receives the password at "Login".
  ClientLoginDialog(QWidget* parent, char* passwordBuffer);
  ~ClientLoginDialog() override;

  // "Login" and the default button: takes the entries (AcceptClientLogin)
  // and ends the dialog with 1. Closing it ends it with 0.
  void LogIn();

  HWND WindowHandle() const { return handle_; }
  QLineEdit* ServerEdit() const { return server_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* RefreshEdit() const { return refresh_; }
  QCheckBox* DownloadMapsBox() const { return downloadMaps_; }
  QPushButton* LoginButton() const { return login_; }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  char* passwordBuffer_;
  QLineEdit* server_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* refresh_ = nullptr;
  QCheckBox* downloadMaps_ = nullptr;
  QPushButton* login_ = nullptr;
  HWND handle_ = nullptr;
};

// The dialog's window procedure: WM_COMMAND 1539 logs in, WM_CLOSE ends it with 0.
LRESULT ClientLoginDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the dialog modally over owner (the ClientLoginDialogRunner of client mode).
int32_t RunClientLoginDialog(HWND owner, char* passwordBuffer);
// Installs RunClientLoginDialog as client mode's login dialog (start-up).
void RegisterClientLoginDialog();
