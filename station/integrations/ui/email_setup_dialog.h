// The Email Setup dialog (147): the recipients, the SMTP server and login,
// the sending mode, the message filter with one item per system alarm, and
// the repeat choice (station/integrations/email_setup.h keeps what it
// edits). Controls carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>

#include "platform/win_types.h"
#include "station/integrations/email_setup.h"
#include "station/core/ui/quit_routed_dialog.h"

class QComboBox;
class QListWidget;
class QTreeWidget;

namespace email_setup {
inline constexpr int kListLabel = 31170, kList = 1042, kAddressLabel = 1402, kAddress = 1399, kAdd = 1400;
inline constexpr int kDelete = 1403, kModeLabel = 36049, kMode = 36161, kSmtpGroup = 36073;
inline constexpr int kServerLabel = 1405, kServer = 1404, kPortLabel = 1754, kPort = 1486;
inline constexpr int kSecurityLabel = 1439, kSecurity = 1823, kAuthentication = 1361;
inline constexpr int kUserLabel = 1478, kUser = 1476, kPasswordLabel = 1438, kPassword = 1431;
inline constexpr int kFromLabel = 1677, kFrom = 1406, kFilterLabel = 36017, kFilter = 1718;
inline constexpr int kNoRepeat = 1550, kRepeat = 12015, kSave = 1401, kQuit = 1211;
}  // namespace email_setup

class EmailSetupDialog : public shell::QuitRoutedDialog {
 public:
  explicit EmailSetupDialog(QWidget* parent = nullptr);
  ~EmailSetupDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  // False when SystemAlarm.dat could not be opened: the dialog is not shown.
  bool Opened() const { return opened_; }
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  void Add();
  void Delete();
  void Save();
  void Quit() override;
  void ApplyMode();
  void TickAll(bool on);

 private:
  void Build();
  void Fill(const EmailSetupForm& form);
  EmailSetupForm Collected() const;
  void Error(int textSlot) const;

  QListWidget* list_ = nullptr;
  QTreeWidget* filter_ = nullptr;
  QComboBox* mode_ = nullptr;
  HWND handle_ = nullptr;
  bool opened_ = false;
};

// Runs dialog 147 modally over owner (System Setup's "Email Setup").
void EmailSetupDialogProc(HWND owner);
void RunEmailSetupDialog(HWND owner);
