// The staging (muster) menu, one more wizard screen: up to 24 RTU buttons
// showing their staging states (Off, Green, Red, Yellow), a chosen state
// blinking until it is sent, and the buttons that select, send, poll, start
// live public address or an activation, and leave. It reads section Staging
// of alertassist.ini. UI thread.
#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>

#include "platform/win_types.h"
#include "station/activation/staging_states.h"
#include "station/core/ui/owner_drawn.h"

// The open menu's window (the link's staging notices go there), or null.
HWND StagingWindow();

// Shows the menu modally over owner: 33 or 34 from those buttons, 0 when it
// was closed (time-out, command 1211).
int32_t StagingDialogProc(HWND owner);

namespace alert_assist_ui {

class ScreenKey;

inline constexpr uint32_t kStagingRtuButtons = 24;
inline constexpr uint32_t kStagingButtons = 35;

// One RTU button's staging while the menu is open.
struct StagingButtonState {
  int32_t actual = 0;   // the StagingState index shown
  int32_t pending = 0;  // the state chosen, shown blinking until it is sent
  bool blinking = false;
  bool selected = false;
  std::string picture;  // the picture file on show ("" none)
};

class StagingMenu : public QDialog {
 public:
  explicit StagingMenu(QWidget* parent);
  ~StagingMenu() override;
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  ScreenKey* Key(uint32_t n) const { return n >= 1 && n <= kStagingButtons ? keys_[n - 1] : nullptr; }
  const StagingButtonState& Button(uint32_t n) const { return state_[n - 1]; }
  // How often button n's picture was set (a repaint of its state).
  uint32_t PictureChanges(uint32_t n) const { return pictureChanges_[n - 1]; }
  void done(int result) override;

  // For each RTU button with a valid ButtonRTU: rtu 0 reads every RTU's value
  // from its record; otherwise only that RTU's buttons take the value.
  void RefreshStagingButtons(uint32_t rtu, uint8_t value);
  // Shows on RTU button index + 1 the picture of the state.
  void SetStagingPicture(uint32_t index, int32_t state);

 private:
  void Command(int id);
  void PressRtuButton(uint32_t n);
  void Deselect(uint32_t n);
  void ChoosePending(int32_t state);
  void ButtonThirty();
  void Poll();
  void Send();
  void Blink();
  uint32_t RtuOf(uint32_t n) const;  // 0 without a valid ButtonRTU

  HWND handle_ = nullptr;
  std::array<ScreenKey*, kStagingButtons> keys_{};
  std::array<StagingButtonState, kStagingRtuButtons> state_{};
  std::array<uint32_t, kStagingRtuButtons> pictureChanges_{};
  std::array<uint32_t, kStagingRtuButtons> rtus_{};
  COLORREF selectedColour_ = 0;
  int64_t timeoutTicks_ = 0;
  bool phase_ = false;
  bool ended_ = false;
};

// The menu open now, or null.
StagingMenu* OpenStagingMenu();

}  // namespace alert_assist_ui
