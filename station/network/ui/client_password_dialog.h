// The "Client Password Setup" dialog (121): the remote-client access list,
// edited on varnettgate_staging.ini and saved over varnettgate.ini. Controls
// carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/messages.h"
#include "station/network/client_access.h"
#include "station/core/ui/quit_routed_dialog.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace client_passwords {
inline constexpr int kAddressList = 1761, kPasswordList = 1762, kAddressEdit = 1763;
inline constexpr int kAddAddress = 1764, kRemoveAddress = 1765, kRemoveAllAddresses = 1766;
inline constexpr int kPasswordEdit = 1769, kAddPassword = 31162, kRemovePassword = 1767, kRemoveAllPasswords = 1768;
inline constexpr int kFilterGroup = 1771, kPasswordGroup = 36033, kSave = 1278, kQuit = 1279;
}  // namespace client_passwords

class ClientPasswordDialog : public shell::QuitRoutedDialog {
 public:
  explicit ClientPasswordDialog(QWidget* parent = nullptr);
  ~ClientPasswordDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  // The selected address (0-based), -1 when none.
  int32_t SelectedAddress() const;
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  void LoadAddresses();
  void LoadPasswords();
  void AddAddress();
  void RemoveAddress();
  void RemoveAllAddresses();
  void AddPassword();
  void RemovePassword();
  void RemoveAllPasswords();
  void Save();
  void Quit() override;
  void Error(int textSlot) const;
  // Shows why an add was refused (a failed write goes to the error log); false when it was done.
  bool Refused(ClientAccessResult result) const;

  QTableWidget* addresses_ = nullptr;
  QTableWidget* passwords_ = nullptr;
  QLineEdit* address_ = nullptr;
  QLineEdit* password_ = nullptr;
  HWND handle_ = nullptr;
};

// Runs dialog 121 modally over owner (System Setup's "Client Password" button).
void ClientPasswordDialogProc(HWND owner);
