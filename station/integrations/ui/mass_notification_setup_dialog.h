// Plexnote Setup (dialog 173): the login to the mass-notification server and
// the ten notification groups (recipients, message filter with one item per
// system alarm, priority, lifetime, no snooze, custom response) and the
// repeat choice (station/integrations/mass_notification_setup.h keeps what
// it edits). Controls carry their identifiers as object names. UI thread.
#pragma once

#include <QDialog>
#include <vector>

#include "platform/win_types.h"
#include "station/integrations/mass_notification_setup.h"
#include "station/core/ui/quit_routed_dialog.h"

class QComboBox;
class QListWidget;
class QTreeWidget;

namespace plexnote_setup {
inline constexpr int kUser = 1476, kPassword = 1431, kLoginGroup = 1469, kUserLabel = 1478, kPasswordLabel = 1438;
inline constexpr int kGroupNumber = 31195, kGroupSpin = 1486, kGroupLabel = 1487, kRecipients = 1453, kTo = 1546;
inline constexpr int kPriority = 1482, kPriorityLabel = 1465, kPriorityIcon = 31193, kLifetime = 1483;
inline constexpr int kLifetimeSpin = 1410, kLifetimeLabel = 1488, kNoSnooze = 1361, kResponse = 1543;
inline constexpr int kResponseLabel = 31208, kFilter = 1718, kFilterLabel = 36017, kNoRepeat = 1550;
inline constexpr int kRepeat = 12015, kSystemLogGroup = 1461, kUpdate = 1719, kQuit = 1211;
}  // namespace plexnote_setup

// The group shown, 1 to 10.
extern int CurrentNotificationGroup;

class MassNotificationSetupDialog : public shell::QuitRoutedDialog {
 public:
  explicit MassNotificationSetupDialog(QWidget* parent = nullptr);
  ~MassNotificationSetupDialog() override;

  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  // False when the working copy could not be allocated: the dialog is not shown.
  bool Opened() const { return opened_; }
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  const MassNotificationSetup& Setup() const { return setup_; }

  void ChangeGroup(int group);  // the group spin
  void ChooseRecipients();      // "TO"
  void TickAll(bool on);        // the filter's header clicks
  void Update();                // save and stay
  void Quit() override;                  // save and close

 private:
  void Build();
  bool Save();
  void ShowPriorityIcon();

  QListWidget* recipients_ = nullptr;
  QTreeWidget* filter_ = nullptr;
  QComboBox* priority_ = nullptr;
  QComboBox* responses_ = nullptr;
  MassNotificationSetup setup_;
  HWND handle_ = nullptr;
  bool opened_ = false;
  friend void TransferNotificationGroup(MassNotificationSetupDialog& dialog, MassNotificationGroup* groups,
                                        uint32_t group, int direction);
};

// Direction 1 shows group (0..9) of the working copy in the controls, 0 stores
// the controls into it (the system-alarm membership straight into SystemAlarm.dat).
void TransferNotificationGroup(MassNotificationSetupDialog& dialog, MassNotificationGroup* groups, uint32_t group,
                               int direction);

// Runs dialog 173 modally over owner (System Setup's "Plexnote Setup").
void MassNotificationSetupDialogProc(HWND owner);
void RunMassNotificationSetupDialog(HWND owner);
