// The "Activation Hot Keys" window (dialog 116): 50 keys in five groups of
// ten, live public address, the mass-notification window, Cancel All, the
// activity picture and status line, the send-status list 1212 and Program
// Mode, in which a key opens the activation editor on its record. Modeless,
// at most one. Its handle takes WM_TIMER (the housekeeping second), WM_CLOSE,
// WM_COMMAND (1211 Exit, 1441, the keys and buttons by id) and WM_USER + 1
// (reload the captions and colours); the link appends send-status lines to
// list 1212 through kProgressLineMessage.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/messages.h"
#include "station/activation/hot_keys.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

// Control ids.
inline constexpr int kHotKeyFirstId = 3005;  // hot key n is 3004 + n
inline constexpr int kHotKeyPaId = 31192;
inline constexpr int kHotKeyPlexnoteId = 31194;
inline constexpr int kHotKeyCancelAllId = 1210;
inline constexpr int kHotKeyPictureId = 32199;
inline constexpr int kHotKeyStatusId = 32219;
inline constexpr int kHotKeyListId = 1212;
inline constexpr int kHotKeyListLabelId = 31163;
inline constexpr int kHotKeyProgramModeId = 24340;
inline constexpr int kHotKeyGroupFirstId = 32073;
// Menu commands.
inline constexpr int kHotKeyManualActivation = 1209;
inline constexpr int kHotKeyCancelPoll = 1213;
inline constexpr int kHotKeyExit = 1211;
inline constexpr int kHotKeyRestore = 1441;
inline constexpr UINT kHotKeyReloadMessage = WM_USER + 1;
inline constexpr uint32_t kProgramModeSeconds = 15;

class HotKeysWindow : public QDialog {
 public:
  explicit HotKeysWindow(QWidget* parent = nullptr);
  ~HotKeysWindow() override;

  HWND Handle() const { return handle_; }
  // The second half of opening, and WM_USER + 1.
  void Reload();
  // The housekeeping second.
  void Tick();
  // A command by id, as WM_COMMAND brings it.
  void Command(int id);

  QPushButton* HotKeyButton(uint32_t n) const { return keys_[n - 1]; }
  QPushButton* PaButton() const { return pa_; }
  QPushButton* PlexnoteButton() const { return plexnote_; }
  QPushButton* CancelAllButton() const { return cancelAll_; }
  QCheckBox* ProgramModeBox() const { return programMode_; }
  QListWidget* ProgressList() const { return list_; }
  QLabel* StatusLine() const { return status_; }
  QGroupBox* Group(uint32_t g) const { return groups_[g - 1]; }
  bool ActivePictureShown() const { return activeShown_; }
  uint32_t BlinkSeconds() const { return blinkSeconds_; }
  uint32_t ProgramSeconds() const { return programSeconds_; }
  bool Editing() const { return editing_; }
  // The face colour of hot key n (its ButtonColor, as last known).
  ButtonColour KeyColour(uint32_t n) const { return buttonColour_[n - 1]; }
  ButtonColour KeyTextColour(uint32_t n) const { return textColour_[n - 1]; }
  bool OtherFamilies() const { return otherFamilies_; }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Escape closes the window as Exit does

 private:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void PressKey(uint32_t n);
  void EditKey(uint32_t n);
  void ProgramModeClicked();
  void EnterProgramMode();
  void LeaveProgramMode();
  void CancelAll();
  void Close();
  void ShowPicture(bool active);
  void SetStatus(const std::u16string& text);
  void ApplyBackground();
  void AppendLine(const char16_t* text);
  bool PlexnoteConfigured() const;

  HWND handle_ = nullptr;
  std::array<QPushButton*, kHotKeyCount> keys_{};
  std::array<QGroupBox*, kHotKeyGroups> groups_{};
  QPushButton* pa_ = nullptr;
  QPushButton* plexnote_ = nullptr;
  QPushButton* cancelAll_ = nullptr;
  QLabel* picture_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* listLabel_ = nullptr;
  QListWidget* list_ = nullptr;
  QCheckBox* programMode_ = nullptr;

  uint32_t blinkSeconds_ = 0;
  uint32_t blinkPhase_ = 0;
  uint32_t programSeconds_ = 0;
  bool editing_ = false;
  bool otherFamilies_ = false;
  bool activeShown_ = false;
  bool closing_ = false;
  uint32_t busy_ = 0;  // commands running (each may wait for the operator)
  bool plexnoteServer_ = false;
  std::array<ButtonColour, kHotKeyCount> buttonColour_{};
  std::array<ButtonColour, kHotKeyCount> textColour_{};
  std::optional<ButtonColour> normalColour_, programColour_;
};

// The open hot-keys window, or null.
HotKeysWindow* OpenHotKeysWindow();
// Gives the open window the focus, else creates it modeless over parent's
// widget; 1 when the window exists afterwards.
int32_t ShowHotKeysWindow(HWND parent);
