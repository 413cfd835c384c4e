// The "User Setup" dialog (234): edits the accounts on the staging copy
// u2008.tmp; Save checks the accounts and replaces u2008 with it, Quit drops it.
#pragma once

#include <QDialog>
#include <map>

#include "platform/messages.h"
#include "station/core/users.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;

// The open User Setup dialog, or null (the login sequence closes it).
extern HWND UserSetupWindow;

class UserSetupDialog : public QDialog {
 public:
  // The check boxes of the dialog, by control number.
  enum Box : int {
    kConfiguration = 1361,
    kToolsMenu = 1362,
    kManualActivation = 1363,
    kLockedOut = 1364,
    kPublicAddress = 1365,
    kUl2572 = 1366,
    kGlobalAdministrator = 1390,
    kTerminate = 1391,
    kTouchMenu = 1392,
    kViewLogs = 1393,
    kActivationPassword = 1394,
    kSendPlexnote = 1400,
    kShowOutOfService = 1888,
  };
  // Modes of EnableUserControls.
  enum Mode : int { kNone = 0, kOrdinary = 1, kAutoLogin = 2, kAdministrator = 3 };

  explicit UserSetupDialog(QWidget* parent = nullptr);
  ~UserSetupDialog() override;

  void EnableUserControls(int mode);
  // Shows the record of the selected list row.
  void ShowSelectedUser();
  // Stores the fields into record index of u2008.tmp: the index, or -1 when
  // refused (a message was shown). A record that has the kept user's name
  // becomes the kept copy.
  int SaveSelectedUser(int index, UserRecord& kept);

  void AddUser();
  void AddAutoLoginUser();
  void DeleteSelected();
  void DeleteAll();
  // Column header of the hot-key list: 0 checks all, 1 clears all.
  void HeaderClicked(int column);
  void Save();
  // Quit; fromLogin: the login sequence closes the dialog without asking.
  void Quit(bool fromLogin);
  void reject() override;

  QLineEdit* NameEdit() const { return name_; }
  QLineEdit* PasswordEdit() const { return password_; }
  QLineEdit* MinutesEdit() const { return minutes_; }
  QListWidget* UserList() const { return users_; }
  QTreeWidget* HotKeyList() const { return hotKeys_; }
  QCheckBox* CheckBox(Box box) const { return boxes_.at(box); }
  QPushButton* AddAutoLoginButton() const { return addAutoLogin_; }
  HWND Handle() const { return handle_; }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillUserList();
  void SelectRow(int row);
  void RowChanged(int row);
  bool SaveShownUser();
  void AddNamed(int nameSlot, bool firstGetsAdministrator);
  void Finish(int result);

  QLineEdit* name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* minutes_ = nullptr;
  QListWidget* users_ = nullptr;
  QTreeWidget* hotKeys_ = nullptr;
  QPushButton* addAutoLogin_ = nullptr;
  std::map<int, QCheckBox*> boxes_;
  UserRecord kept_{};
  int shown_ = -1;  // the row whose record the fields show
  bool noUsersLeft_ = false;  // opened without users, or a deletion left none
  bool finished_ = false;
  HWND handle_ = nullptr;
};

// Runs the dialog modally over the owner.
int RunUserSetupDialogModal(HWND owner);
