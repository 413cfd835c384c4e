// The small modal dialogs of the RTU configuration windows: Send Message to
// RTU (244), which sends single commands to the RTU at SelectedRtu and shows
// the link traffic meanwhile in its list 597 (the Comm Monitor), and the four
// that ask for one parameter of a program command: the power level (122), the
// digital voice number (7000), the amplifier / zone pattern (8000) and the
// delay time or repeat count (6000). UI thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;
struct RtuRecord;

// What the number-entry, voice-number and amp / zone dialogs leave on OK; each
// keeps its last value until the next OK of its dialog.
extern std::u16string ParameterText;
extern std::u16string VoiceNumberText;
extern std::u16string AmpZoneText;  // 16 characters '1' / '0', box 1 first

// Runs the digital voice number dialog listing `entries` messages (4,091 or
// 250): 1 with VoiceNumberText (and number, when given) set to the chosen
// message number's text, 0 when closed.
int32_t VoiceNumberDialogProc(HWND owner, uint32_t entries, std::u16string* number);
// Runs the power level dialog: mode 0 the power attenuation (0..20 dB), 1 the
// ambient attenuation threshold (49 = disabled, given as 0, or 50..80 dB). The
// level, or -1 when closed with the close box.
int32_t PowerLevelDialogProc(HWND owner, int32_t mode);
// Runs the number entry dialog: mode 0 a delay time (0..500 s), 1 a repeat
// count (0..255). 1 with ParameterText (and text, when given) set, 0 when closed.
int32_t NumberEntryDialogProc(HWND owner, int32_t mode, std::u16string* text);
// Runs the amp / zone dialog for the RTU at SelectedRtu: 1 with AmpZoneText
// (and zone, when given) set, 0 when closed.
int32_t AmpZoneDialogProc(HWND owner, std::u16string* zone);
// Runs Send Message to RTU modally for the RTU at SelectedRtu.
void ShowSendMessageDialog(HWND owner);

// The dialogs, for the functions above and for tests.
namespace rtu_dialogs {

// Control ids of Send Message to RTU.
inline constexpr int kClearCountersId = 1;
inline constexpr int kGeneralParametersId = 2;
inline constexpr int kProgramId = 3;
inline constexpr int kPollId = 4;
inline constexpr int kQuitId = 5;
inline constexpr int kCommMonitorId = 597;

class SendMessageDialog : public QDialog {
 public:
  explicit SendMessageDialog(QWidget* parent = nullptr);
  ~SendMessageDialog() override;
  HWND Handle() const { return handle_; }
  QPushButton* Button(int id) const;
  QListWidget* CommMonitor() const { return list_; }
  void Command(int id);

 protected:
  void reject() override;  // the close box, Escape: as Quit

 private:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  bool ReadRecord();
  void Close();
  HWND handle_ = nullptr;
  QListWidget* list_ = nullptr;
  std::unique_ptr<RtuRecord> rec_;  // the dialog's own copy, re-read before each command
};

class PowerLevelDialog : public QDialog {
 public:
  explicit PowerLevelDialog(int32_t mode, QWidget* parent = nullptr);
  QScrollBar* Bar() const { return bar_; }
  QLabel* ValueLabel() const { return value_; }
  QPushButton* OkButton() const { return ok_; }
  // The level OK returns.
  int32_t Level() const;

 private:
  void ShowValue();
  int32_t mode_;
  QScrollBar* bar_ = nullptr;
  QLabel* value_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class VoiceNumberDialog : public QDialog {
 public:
  explicit VoiceNumberDialog(uint32_t entries, QWidget* parent = nullptr);
  QListWidget* List() const { return list_; }
  QPushButton* OkButton() const { return ok_; }
  void Ok();
  // The message number entry i stands for: i + 1 below 254, else i + 3.
  static uint32_t EntryNumber(uint32_t i) { return i < 254 ? i + 1 : i + 3; }

 private:
  QListWidget* list_ = nullptr;
  QPushButton* ok_ = nullptr;
};

class AmpZoneDialog : public QDialog {
 public:
  // unitType: the unit's type; boxes 7 to 16 only for types starting "YD".
  explicit AmpZoneDialog(const std::string& unitType, QWidget* parent = nullptr);
  QCheckBox* Box(int k) const { return boxes_[k - 1]; }  // k = 1..16
  QPushButton* OkButton() const { return ok_; }
  void Ok();

 private:
  QCheckBox* boxes_[16] = {};
  QPushButton* ok_ = nullptr;
};

class NumberEntryDialog : public QDialog {
 public:
  explicit NumberEntryDialog(int32_t mode, QWidget* parent = nullptr);
  QLineEdit* Edit() const { return edit_; }
  QPushButton* OkButton() const { return ok_; }
  void Ok();

 private:
  int32_t mode_;
  QLineEdit* edit_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace rtu_dialogs
