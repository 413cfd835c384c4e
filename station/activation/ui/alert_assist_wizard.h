// The touch-screen activation wizard: full-size, finger-operated screens
// that alertassist.ini describes, shown one after the other as modal dialogs
// (their modal loops keep the station's loop running, so the link ticks, the
// sequencer and the alarms go on under them), each press adding to the run's
// selection and summary, a Summary screen that activates it, and "back" step
// by step. The run's logic: station/activation/alert_assist_run.h; the
// staging menu: staging_menu.h. UI thread.
#pragma once

#include <QDialog>
#include <QPushButton>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/win_types.h"
#include "station/activation/alert_assist_config.h"
#include "station/activation/wizard_selection.h"
#include "station/core/ui/owner_drawn.h"

class QLabel;
class QLineEdit;
class QTextEdit;

// One walk through the screens from the initial one; returns when the
// operator leaves it. A call while a run is in progress returns at once.
void RunAlertAssist();
// The logout's and shutdown's end of the run: the open screen or staging
// menu closes and the run ends instead of showing the initial screen again.
void CloseAlertAssist();
// Whether a run is in progress.
bool AlertAssistRunning();

// A screen of any kind but Staging and Summary, shown modally over owner with
// the context: the number of the button that ended it, 0 when it was closed.
int32_t AlertAssistScreenProc(HWND owner, WizardContext& context);
// The Summary screen (dialog 427 with four buttons, else 36153).
int32_t AlertAssistSummaryProc(HWND owner, WizardContext& context);

// Tests: the player of the wizard's and the staging menu's sounds
// (nullptr: PlayEventSound).
void SetAlertAssistSoundPlayer(int (*player)(const char* event));

namespace alert_assist_ui {

inline constexpr int kFirstButtonId = 33000;  // button n is 33000 + n
inline constexpr int kSelectionBoxId = 1659;
inline constexpr int kFreeTextId = 1660;
inline constexpr int kBannerId = 1852;
inline constexpr int kFirstColumnHeaderId = 32220;
inline constexpr int kCloseCommand = 1211;

// UI texts both the screens and the staging menu show.
inline constexpr int kTextWarning = 30;
inline constexpr int kTextAccessDenied = 31;
inline constexpr int kTextError = 32;
inline constexpr int kTextPaFromClient = 356;
inline constexpr int kTextPublicAddress = 729;

void PlaySound(const char* event);
LayoutRect UnitRect(int x, int y, int w, int h);
// The sound file of a "PA" name: after its first comma, up to the next one.
std::string PublicAddressFile(std::u16string_view name);
// A colour of alertassist.ini's names, or fallback for an empty or unknown one.
COLORREF ColourOr(std::u16string_view name, COLORREF fallback);
// A ButtonTemplate file of the templates folder: a plain file name only (the
// file comes from the station's configuration); "" for any other name.
std::string TemplatePath(std::u16string_view file);
// Pixels of dialog units by the dialog font's base units.
QRect DialogUnitsToPixels(const QWidget& dialog, const LayoutRect& rect);

// A wizard button: an owner-drawn colour button with its face and caption
// colours (the selected colour while toggled) until a template skins it.
class ScreenKey : public QPushButton {
 public:
  ScreenKey(QWidget* parent, int rounding) : QPushButton(parent), rounding_(rounding) {}
  void SetColours(COLORREF face, COLORREF caption) {
    face_ = face;
    caption_ = caption;
    update();
  }
  void SetSelected(bool selected, COLORREF selectedColour);
  bool Selected() const { return selected_; }
  void SetTextSize(int points) { textSize_ = points; }
  void SetSkinned(bool skinned) { skinned_ = skinned; }
  bool Skinned() const { return skinned_; }
  COLORREF Face() const { return face_; }
  COLORREF Caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int rounding_;
  bool skinned_ = false;
  bool selected_ = false;
  COLORREF face_ = 0, caption_ = 0, selectedColour_ = 0;
  int textSize_ = 20;
};

// Dresses a button from its keys: the template's skin, the caption, the
// colours (hidden when ButtonColor is present and empty) and the caption size.
void DressKey(QWidget* container, ScreenKey* key, const ScreenButton& button, int textSize);
// The container's background: the colour of the name, else the system's button face.
void SetScreenBackground(QWidget* container, std::u16string_view colourName);

// A wizard screen or the Summary screen while it is open.
class AlertAssistScreen : public QDialog {
 public:
  AlertAssistScreen(QWidget* parent, WizardContext& context, bool summary);
  ~AlertAssistScreen() override;
  HWND Handle() const { return handle_; }
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  // Button n (1..), or null.
  ScreenKey* Key(uint32_t n) const { return n >= 1 && n <= keys_.size() ? keys_[n - 1] : nullptr; }
  uint32_t Keys() const { return static_cast<uint32_t>(keys_.size()); }
  int DialogId() const { return dialogId_; }
  ScreenKind Kind() const { return kind_; }
  QTextEdit* SelectionBox() const { return selection_; }
  QTextEdit* FreeText() const { return freeText_; }
  QLabel* Banner() const { return banner_; }
  bool Toggled(uint32_t n) const { return n >= 1 && n <= toggles_.size() && toggles_[n - 1]; }
  void done(int result) override;

 private:
  void Build();
  void Open(const AssistIni& ini);
  void Press(uint32_t n);
  void PressSummary(uint32_t n);
  void Tick();
  bool ActivationTemplate(const ScreenButton& button);
  void MessageLimit();
  void ShowSelection();

  WizardContext& context_;
  bool summary_;
  std::u16string section_;
  ScreenKind kind_;
  int dialogId_ = 0;
  HWND handle_ = nullptr;
  std::array<bool, 82> toggles_{};
  std::vector<ScreenKey*> keys_;
  QTextEdit* selection_ = nullptr;
  QTextEdit* freeText_ = nullptr;
  QLabel* freeTextLabel_ = nullptr;
  QLabel* banner_ = nullptr;
  std::array<QLabel*, 10> headers_{};
  std::unique_ptr<ScreenLayout> layout_;
  bool multiSelect_ = false;
  bool scrollingDisplay_ = false;
  bool repeatUsed_ = false;
  COLORREF selectedColour_ = 0;
  int64_t timeout_ = 0;
  bool ended_ = false;
};

// The screen open now, or null.
AlertAssistScreen* OpenScreen();

}  // namespace alert_assist_ui
