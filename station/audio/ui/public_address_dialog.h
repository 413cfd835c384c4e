// "PA (VOIP)" (dialog 206, Public Address): live speech from the microphone,
// a WAV file or a typed text spoken, each after the public-address
// activation reached the chosen sites; the pre-tone, the VU meter and the
// time-out countdown. The sequence itself is station/audio/public_address.h;
// this window runs the activation steps through PublicAddressActivations()
// and shows the state. One window at a time: opening another closes the
// open one without asking.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win_types.h"

struct ActivationRecord;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

// What the window asks of the activation above it; the shell fills the table
// at start-up (RegisterPublicAddressWindow). Without an entry the step does
// nothing (Select Site(s) and the activation count as cancelled). UI thread.
struct PublicAddressActivationCalls {
  // The window's own record: a copy of the caller's, or an empty one.
  std::shared_ptr<ActivationRecord> (*copyRecord)(const ActivationRecord* record);
  // The record was started from a template (it closes the window by itself).
  bool (*isTemplate)(const ActivationRecord& record);
  // Select Site(s) (dialog 151) over owner: 1 activated and sent, or the
  // selection handed back in record for the peer station; 0 cancelled.
  int32_t (*selectSites)(HWND owner, ActivationRecord* record);
  // ActivateRecord: the function's duration, 0 when refused or cancelled.
  uint32_t (*activate)(HWND parent, const ActivationRecord& record, uint32_t flags);
  // The announcement for the peer station: the wave path or the text put into
  // the record, which is sent with SendHotkeyToPeer.
  void (*forward)(ActivationRecord& record, const std::string& wavePath, std::u16string_view text);
};
PublicAddressActivationCalls& PublicAddressActivations();

class PublicAddressDialog : public QDialog {
 public:
  PublicAddressDialog(const ActivationRecord* record, const char* preTone, QWidget* parent = nullptr);
  ~PublicAddressDialog() override;

  HWND WindowHandle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  QPushButton* StartButton() const { return start_; }
  QPushButton* StopButton() const { return stop_; }
  QPushButton* WavButton() const { return wav_; }
  QPushButton* TtsButton() const { return tts_; }
  QPushButton* AuditionButton() const { return audition_; }
  QListWidget* Messages() const { return messages_; }
  QLineEdit* Text() const { return text_; }
  QProgressBar* Meter() const { return meter_; }
  QLabel* MeterCaption() const { return meterCaption_; }
  QComboBox* Timeouts() const { return timeouts_; }
  QLabel* RemainingCaption() const { return remainingCaption_; }
  QLabel* Remaining() const { return remaining_; }
  QLabel* StateLabel() const { return state_; }
  QCheckBox* PreToneBox() const { return preToneBox_; }
  QLineEdit* PreToneFile() const { return preToneFile_; }
  // The window's own record (never null while the window lives).
  ActivationRecord* OwnRecord() const { return record_.get(); }

  void StartPa();
  void StopPa();
  void LiveStart();
  void PaFromWav();
  void ActivateTts();
  void AuditionTts();
  void Clear();
  void ChooseMessage(int row);
  void SelectPreTone();
  void RecordingControl();
  void Tick();
  // The close request; forced: without the question. True when the window ended.
  bool RequestClose(bool forced);

 protected:
  void reject() override;

 private:
  void ShowIdle();
  void ShowMeter(uint32_t peak, int color);
  std::u16string TypedText() const;

  HWND handle_ = nullptr;
  std::shared_ptr<ActivationRecord> record_;
  bool hasRecord_ = false;
  bool templateRecord_ = false;
  bool ended_ = false;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* wav_ = nullptr;
  QPushButton* tts_ = nullptr;
  QPushButton* audition_ = nullptr;
  QListWidget* messages_ = nullptr;
  QLineEdit* text_ = nullptr;
  QProgressBar* meter_ = nullptr;
  QLabel* meterCaption_ = nullptr;
  QComboBox* timeouts_ = nullptr;
  QLabel* remainingCaption_ = nullptr;
  QLabel* remaining_ = nullptr;
  QLabel* state_ = nullptr;
  QCheckBox* preToneBox_ = nullptr;
  QLineEdit* preToneFile_ = nullptr;
};

// The public-address opener: closes an open window without asking, then runs
// the window modally over parent's widget with the record and the pre-tone
// file (either may be null); 0.
int32_t ShowPublicAddressDialog(HWND parent, const ActivationRecord* record, const char* preTone);
// The open window, or null.
PublicAddressDialog* OpenPublicAddressWindow();

// The desktop mixers Recording Control looks for on PATH, in this order.
inline constexpr const char* kRecordingMixers[] = {"pavucontrol", "pavucontrol-qt", "pwvucontrol", "kmix",
                                                   "mate-volume-control", "xfce4-mixer"};
// Tests replace the start of a mixer (its full path); an empty one restores it.
void SetMixerLauncherForTest(std::function<bool(const std::string& program)> launcher);
