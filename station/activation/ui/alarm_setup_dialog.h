// The "Auto Activation" dialog (Alarm Setup, 120): edits a private copy of
// alarms.dat, one slot at a time, with three recurrence pages (daily 32210,
// weekly 404, monthly 32209) that show a slot on message 1025 and store it on
// WM_COMMAND 1244. Only Save writes the copy back. Controls carry their
// identifiers as object names.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "platform/messages.h"
#include "platform/win_types.h"
#include "station/activation/scheduled_alarms.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QTimeEdit;
class QDateEdit;

// Message 1025 (the first user message) with the slot index in wParam shows
// that slot on a recurrence page; WM_COMMAND with identifier 1244 in wParam
// and the slot index in lParam stores the page's fields into the slot.
inline constexpr UINT kShowAlarmSlotMessage = WM_USER + 1;
inline constexpr WPARAM kStoreAlarmSlotCommand = 1244;

// One recurrence page, a child window with its own handle.
class AlarmRecurrencePage : public QWidget {
 public:
  enum Kind { kDaily, kWeekly, kMonthly };
  AlarmRecurrencePage(Kind kind, AlarmFile* table, QWidget* parent);
  ~AlarmRecurrencePage() override;
  HWND Handle() const { return handle_; }

 private:
  void Show(uint32_t slot);
  void Store(uint32_t slot);

  Kind kind_;
  AlarmFile* table_;
  HWND handle_ = nullptr;
  QCheckBox* days_[7] = {};
  QComboBox* week_ = nullptr;
  QComboBox* weekday_ = nullptr;
};

class AlarmSetupDialog : public QDialog {
 public:
  explicit AlarmSetupDialog(QWidget* parent = nullptr);
  ~AlarmSetupDialog() override;

  // False when the working table could not be allocated (the dialog closes).
  bool Opened() const { return table_ != nullptr; }
  uint32_t CurrentSlot() const { return slot_; }
  AlarmFile& Working() { return *table_; }
  HWND Handle() const { return handle_; }
  // Save (1244): stores the slot, the holidays and the file; closes on success.
  void Save();
  // Escape and the close box: asks, then closes without saving on OK.
  void reject() override;

  // The control with the identifier as its object name.
  template <typename T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend void LoadAlarmPage(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table);
  friend int32_t SaveAlarmPage(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table);
  friend void UpdateActionControls(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table);
  friend void RefreshEnabledAlarmBoxes(AlarmSetupDialog* dialog, AlarmFile& table);

  void BuildControls();
  void FillActionLists();
  void ChangeSlot(int number);
  void ActionChosen(bool holiday);
  void ShowPage(int recurrence);
  void ShowSunTime();
  void TimeKindChosen(int kind);
  void DestinationChosen(int kind);
  bool AskToQuit();

  std::unique_ptr<AlarmFile> table_;
  HWND handle_ = nullptr;
  uint32_t slot_ = 0;
  // The date fields time picker 1572 holds: the slot's own until a time kind
  // is chosen, then today's.
  SYSTEMTIME pickerDate_{};
  bool initialised_ = false;
  bool closing_ = false;
  AlarmRecurrencePage* pages_[3] = {};
};

// The dialog's routines (slot index 0..59, the working table).
void LoadAlarmPage(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table);
// 1 stored, 0 refused (an invalid zone or RTU number, or a slot outside 0..59).
int32_t SaveAlarmPage(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table);
void UpdateActionControls(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table);
void RefreshEnabledAlarmBoxes(AlarmSetupDialog* dialog, AlarmFile& table);

// Runs the dialog modally over the parent (System Setup's "Auto Activation").
int RunAlarmSetupDialog(QWidget* parent);
