// The modal "System Alarm Setup" dialog (template 148): creates, edits and
// deletes system-alarm definitions, one at a time by number; moving to
// another number, or leaving, saves the one shown. Controls carry their
// identifiers as object names. Its handle takes WM_COMMAND (wParam: the
// control id in the low word, the notification in the high word: EN_CHANGE
// of the number edit 1701, LBN_DBLCLK of the site lists), WM_NOTIFY from the
// filter list's header (wParam 1718, lParam the column clicked) and WM_CLOSE.
// UI thread.
#pragma once

#include <QDialog>
#include <cstdint>

#include "platform/messages.h"
#include "station/logs/system_alarm_setup.h"
#include "station/core/ui/quit_routed_dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace alarm_setup {
inline constexpr int kNumberEdit = 1701, kNumberSpin = 1702, kCountEdit = 1551, kNameEdit = 1703;
inline constexpr int kPriorityCombo = 1728;
inline constexpr int kManualRadio = 1806, kTimedRadio = 1807, kAutoRadio = 1810, kMinutesEdit = 1483;
inline constexpr int kRegenerateBox = 1808, kSuppressBox = 1809, kAudibleBox = 1361, kPopupBox = 1370;
inline constexpr int kOutOfServiceBox = 36142, kStatusBarBox = 1373, kFirstRelayBox = 1362;  // .. 1369
inline constexpr int kPercentEdit = 1408, kPercentSpin = 1410, kThresholdEdit = 1409, kThresholdSpin = 1415;
inline constexpr int kSourceList = 1707, kSelectedList = 1705;
inline constexpr int kAddSites = 31159, kAddAllSites = 31162, kRemoveSites = 31160, kRemoveAllSites = 31161;
inline constexpr int kFilterList = 1718;
inline constexpr int kAddAlarm = 1726, kDeleteAlarm = 1723, kDeleteAll = 1725, kQuit = 1414;
inline constexpr UINT kEditChange = 0x0300;  // EN_CHANGE
inline constexpr UINT kListDoubleClick = 2;  // LBN_DBLCLK
}  // namespace alarm_setup

class UpDownButtons;

class SystemAlarmSetupDialog : public shell::QuitRoutedDialog {
 public:
  explicit SystemAlarmSetupDialog(QWidget* parent = nullptr);
  ~SystemAlarmSetupDialog() override;

  HWND Handle() const { return handle_; }
  uint32_t CurrentNumber() const { return current_; }
  // The control with the identifier as its object name.
  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  // The up-down beside an edit: its range and a step as the operator clicks it.
  void SpinRange(int id, int& lower, int& upper) const;
  void Spin(int id, int delta);

  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // The form as the controls hold it, and the controls set from a form.
  SystemAlarmForm ReadForm() const;
  void ShowForm(const SystemAlarmForm& form);
  void EnableControls(bool enable);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Build();
  void Command(int id, UINT code);
  void NumberChanged();
  void ShowNumber(uint32_t number);
  void ShowCount();
  void SetNumberRange();
  void AddAlarm();
  void DeleteAlarm();
  void DeleteAll();
  void Quit() override;
  void ResetModeChosen(int id);
  void AddSite(int sourceRow);
  void AddSelectedSites();
  void AddAllSites();
  void RemoveSites(bool all);
  void CheckAllFilters(bool on);
  void EnableDeleteButtons(bool enable);
  UpDownButtons* SpinOf(int id) const;

  HWND handle_ = nullptr;
  uint32_t current_ = 0;
  bool relay8Offered_ = true;
  bool ended_ = false;
  QLineEdit* number_ = nullptr;
  UpDownButtons* numberSpin_ = nullptr;
  UpDownButtons* percentSpin_ = nullptr;
  UpDownButtons* thresholdSpin_ = nullptr;
  QListWidget* source_ = nullptr;
  QListWidget* selected_ = nullptr;
  QTreeWidget* filter_ = nullptr;
};

// Loads (load 1) alarm number into the dialog's controls, or saves them as
// it (load 0). 0 done; 1 a save refused by a check, or SystemAlarm.dat cannot
// be opened; 2 no such alarm, or its record cannot be read.
int32_t ExchangeSystemAlarmDefinition(HWND dialog, uint32_t number, int32_t load);
// Enables (1) or disables (0) the controls of the definition's settings; the
// number selector, Priority, Out of Service, Status Bar and the add and
// delete buttons stay as they are.
void EnableSystemAlarmControls(HWND dialog, int32_t enable);
// The dialog procedure of its handle.
LRESULT SystemAlarmSetupDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
// Runs the dialog modally over owner (System Setup's "System Alarm Setup").
void RunSystemAlarmSetupDialog(HWND owner);
