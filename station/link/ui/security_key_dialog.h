// The Security Key dialog (123): the active and the previous link key set
// (mode, key text, security code), Create New Key, Update RTU Keys, Save and
// Quit. System Setup's button 1298 opens it, so only a user with the
// Configuration right reaches it. The key fields keep their fixed form of
// "%03u" groups (ApplyKeyFieldEdit). While open, the dialog reloads its fields
// on kKeyDialogReloadMessage (a key broadcast taken from another station);
// its copies of the keys are wiped when it closes. Controls carry their
// identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <string>

#include "platform/win_types.h"
#include "station/link/link_keys.h"
#include "station/core/ui/quit_routed_dialog.h"

class QLineEdit;
class QRadioButton;

namespace security_keys {
inline constexpr int kActiveKey = 1483, kActiveCode = 1299, kActiveLegacy = 1695, kActiveAes = 1696;
inline constexpr int kPreviousKey = 1484, kPreviousCode = 1300, kPreviousLegacy = 1697, kPreviousAes = 1698;
inline constexpr int kCreateKey = 1719, kUpdateRtus = 1799, kSave = 1747, kQuit = 2;
}  // namespace security_keys

class SecurityKeyDialog : public shell::QuitRoutedDialog {
 public:
  explicit SecurityKeyDialog(QWidget* parent = nullptr);
  ~SecurityKeyDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  void Reload();
  void CreateKey();
  void Save();
  void UpdateRtus();
  void Quit() override;

 private:
  void Build();
  void Show();
  void Collect();
  void KeyEdited(bool active);
  void ModeChosen(bool active, bool aes);
  void Box(int text, int caption);

  HWND handle_ = nullptr;
  KeyDialogFields fields_;
  bool guard_ = false;  // set while the dialog writes to its own fields
};

// Runs dialog 123 modally over owner.
void SecurityKeyDialogProc(HWND owner);
void RunSecurityKeyDialog(HWND owner);
