// One walk through the touch-screen wizard's screens, without its windows:
// the run's summary, selection and "back" history, what a screen's result
// does to them, and what the keyboard, multi-select and Summary presses add.
// The screens themselves: station/activation/ui/alert_assist_wizard.h. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/activation/wizard_selection.h"

class AssistIni;

// Opens the System Alarm window (or focuses and refreshes the open one) with
// the main window as its parent: the main window's command 162, sent on the
// UI thread, as the main menu's System Alarm item does. The log windows sit
// above this folder, so the wizard reaches them through the main window.
void ShowWizardSystemAlarmWindow();

inline constexpr uint32_t kSummaryLength = 4096;

// Appends the text to a summary of kSummaryLength characters when the whole
// addition fits (length + addition + 1 below the size); false when skipped.
bool AppendSummary(char16_t* summary, std::u16string_view addition);

// A step "back" returns to: the screen and what had been collected before it.
struct WizardStep {
  char16_t screenName[256];
  char16_t summary[kSummaryLength];
  WizardSelection selection;
};

// The steps "back" can undo, newest first. It keeps 10; an 11th drops the
// oldest, and the depth never counts more steps than are kept, so "back"
// past them finds nothing rather than a step no longer held.
class WizardHistory {
 public:
  static constexpr uint32_t kSteps = 10;
  void Clear() { depth_ = 0; }
  void Save(std::u16string_view screen, const char16_t* summary, const WizardSelection& selection);
  // The newest step, taken off; false with none kept.
  bool Back(WizardStep& step);
  uint32_t Depth() const { return depth_; }

 private:
  std::array<WizardStep, kSteps> steps_;  // a ring; newest at head_ - 1
  uint32_t head_ = 0;
  uint32_t depth_ = 0;
};

// The run's state from the wizard's start to its end.
struct WizardRun {
  std::u16string initial;
  std::u16string current;
  char16_t summary[kSummaryLength];
  WizardSelection selection;
  WizardContext context;  // the copies the open screen works on
  WizardHistory history;
};

// What the flow needs from the station while it decides (sounds and boxes).
struct WizardRunServices {
  void (*playSound)(const char* event) = nullptr;
  void (*messageLimit)() = nullptr;  // the box of more than 19 voice messages
};

bool IsInitialScreen(const WizardRun& run);

// The start of a pass: at the initial screen everything collected is
// emptied; "back" restores the newest saved step (with none, the "invalid"
// sound and the initial screen). Then the run's state is copied into the
// context for the screen.
void BeginWizardPass(WizardRun& run, const WizardRunServices& services);

// After a screen ended with result (the button that ended it, 0 closed):
// false when the run ends. Otherwise the current screen becomes the next
// one; a button that leads on saves the step, takes the screen's summary and
// selection, appends the typed texts, applies the button's keys and adds its
// name to the summary.
bool FinishWizardStep(const AssistIni& ini, WizardRun& run, int32_t result, const WizardRunServices& services);

// ---- Presses inside a screen ----------------------------------------------------

// The keyboard's key of a typed character: 1..10 the digits, 11..36 the
// capitals A..Z, 37 anything else.
uint32_t KeyboardKeyOf(char16_t c);
inline constexpr uint32_t kKeyboardAdd = 37;
inline constexpr uint32_t kKeyboardBackspace = 38;
inline constexpr uint32_t kKeyboardBack = 39;
inline constexpr uint32_t kKeyboardContinue = 40;
inline constexpr size_t kKeyboardEntryLength = 255;

// Continue on the keyboard: each character's key applied in turn and its
// label added to the summary, then CR LF to the summary and the message
// text. -1 when the voice messages ran over (the step is abandoned).
int32_t ApplyKeyboardEntry(const AssistIni& ini, std::u16string_view section, std::u16string_view entry,
                           WizardContext& context);
// Any other key: the entry after the press of key n (Backspace, Add, a character).
std::u16string KeyboardEntryAfter(const AssistIni& ini, std::u16string_view section, std::u16string entry,
                                  uint32_t key);

// Continue on a multi-select screen: the keys of every toggled button in
// order, and their names as one line "A, C" of the summary. -1 when the
// voice messages ran over.
int32_t ApplyToggledButtons(const AssistIni& ini, std::u16string_view section, const bool* toggles,
                            uint32_t buttons, WizardContext& context);

// The mode bits of a Summary button's ButtonActivate words.
uint32_t SummaryModeOf(std::u16string_view words);
// The message text followed by CR LF and repeated to `times` copies, each
// added while the whole stays below 4,000 characters.
void RepeatMessageText(WizardSelection& selection, int64_t times);

// A screen's time-out, counted once per timer tick: true when it runs out
// (the screen closes). keypress is set for the last five ticks.
struct ScreenCountdown {
  int64_t left = 0;  // 0: never
  bool Tick(bool& keypress);
};
