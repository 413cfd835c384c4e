// The frame every family's status window is built on: a modeless dialog that
// shows the RTU selected in the main window (SelectedRtu). Its header (site
// number with the up-down control 1448, name, address, communication mode
// and its icon), its status list 1696 coloured per cell by the rows' item
// data, the three legends, menu 172 (4029 Poll, 4051 Notepad, 4030 Quit) and
// its skinned buttons. A window never decodes anything: its refresh reads the
// record and calls the family's formatter in mode Window, which hands the
// whole content over by WM_USER+40 (station/controllers/status_format.h);
// ApplyContent puts it into the controls.
//
// Messages to its handle: WM_USER+1 (1025) refreshes; WM_COMMAND 4030 and
// WM_CLOSE close it (WM_CLOSE posts 4030). Every control carries its number
// as its object name ("1696", "4021", ...). One window per family: the
// window stores its handle with SetStatusWindowHandle while it lives. UI
// thread only.
#pragma once

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/messages.h"
#include "station/controllers/status_format.h"
#include "station/link/status_windows.h"
#include "station/logs/status_formatter_table.h"

class QAbstractButton;
class QAction;
class QGridLayout;
class QLabel;
class QMenuBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
struct BaseRecord;

namespace status_ui {

// Controls and commands every status window has.
inline constexpr int kUpDown = 1448;
inline constexpr int kSiteLabel = 331;
inline constexpr int kNameLabel = 31202;
inline constexpr int kAddressLabel = 1699;
inline constexpr int kStatusLabel = 1700;
inline constexpr int kLegendGreen = 31215;
inline constexpr int kLegendRed = 31214;
inline constexpr int kLegendBlue = 31218;
inline constexpr int kActivateGroup = 31014;
inline constexpr int kMenuPoll = 4029;
inline constexpr int kMenuNotepad = 4051;
inline constexpr int kMenuQuit = kStatusWindowClose;  // 4030
// The reference window's buttons.
inline constexpr int kFirstFunctionButton = 4021;  // 4021 .. 4026: functions 1 .. 6
inline constexpr int kQuietTestButton = 4036;
inline constexpr int kSelectFunctionButton = 4040;
// The position of the function number on a function button.
inline constexpr int kFunctionNumberPosition = 6;
// Function codes the windows send besides 1 .. 6.
inline constexpr uint8_t kQuietTestFunction = 52;
inline constexpr uint8_t kMasterResetFunction = 51;

// The legends' red (0x00RRGGBB): the bright red of most families, or the
// dark red of the base unit, repeater and some IP-unit windows.
inline constexpr uint32_t kLegendRedBright = 0xFF0000;
inline constexpr uint32_t kLegendRedDark = 0xB22222;

// Dialog units of the templates (MS Sans Serif 8) in pixels.
constexpr int DluX(int x) { return (x * 3 + 1) / 2; }
constexpr int DluY(int y) { return (y * 13 + 4) / 8; }

// The horizontal up-down control: two arrow buttons (and the arrow keys while
// it has the focus) that step a position within a range. It has no buddy: the
// window shows the site number in its own edit. A step that would leave the
// range changes nothing.
class UpDownControl : public QWidget {
 public:
  explicit UpDownControl(QWidget* parent = nullptr);
  void SetRange(int lower, int upper);
  void SetPosition(int position);
  int Position() const { return position_; }
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  // Steps by delta (+1 right/up, -1 left/down): the new position, clamped to
  // the range, is stored and handed to the scroll handler (WM_HSCROLL).
  void Step(int delta);
  std::function<void(int)> onScroll;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int lower_ = 0;
  int upper_ = 0;
  int position_ = 0;
};

// What a family's window looks like beyond the shared frame.
struct StatusWindowLook {
  StatusFamily family = StatusFamily::kController;
  int titleSlot = 636;                      // UI text set as the title when shown
  uint32_t legendRed = kLegendRedBright;    // 0x00RRGGBB
  int widthDlu = 441;                       // the template's size
  int heightDlu = 375;
  int smallIcon = 245;                      // icon resource, 0 none
};

class StatusWindow : public QDialog {
 public:
  StatusWindow(const StatusWindowLook& look, QWidget* parent);
  ~StatusWindow() override;

  HWND handle() const { return hwnd_; }
  StatusFamily family() const { return look_.family; }
  const StatusWindowLook& look() const { return look_; }

  // The messages of its handle (see the top of this file); the family's
  // extra commands go to Command().
  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);

  // Message 1025: the up-down range 0 .. RtuCount - 1 and position
  // SelectedRtu, then Refresh().
  void Reload();
  // The family's refresh: reads the record of SelectedRtu and calls the
  // family's formatter in mode Window (see RunFormatter).
  virtual void Refresh() = 0;

  // The up-down control's new position p (WM_HSCROLL): without the extended
  // range, 299 becomes 316 and 315 becomes 298 (RTUs 300 .. 316 are the
  // all-call and zone addresses). When p differs from SelectedRtu and is
  // below RtuCount, selects it in the main window's RTU list and shows it
  // through OpenStatusWindow. Otherwise the control goes back to SelectedRtu.
  void StepTo(int position);
  // The parent StepTo re-opens the status window over (StatusWindowParent;
  // a family that keeps its own opener's parent gives that).
  virtual HWND StepParent() const;

  // After a language change: the UI texts of the menu, header, lists,
  // legends, buttons and title again, then Reload(). The texts come from the
  // bindings of ui_text_binding.h that the building blocks make.
  void RenewTexts();
  // The title set when the window is shown: UI text titleSlot of the look.
  virtual QString TitleText() const;

  // Menu 4029 (and the Poll buttons): polls the selected RTU (kind 12).
  void Poll();
  // Menu 4051: opens the RTU's notes file rtu<N>.txt of the program folder,
  // first copied from notepad.dfl unless it exists, in the text editor
  // (platform/text_editor.h), started with the file as its one argument and
  // not waited for. The path of the notes file.
  std::string OpenNotes();
  // Menu 4030, the close box and WM_COMMAND 4030: closes and destroys the
  // window; its handle is cleared at once.
  void Quit();

  // True when the current user holds the Manual Activation or the Global
  // Administrator right; otherwise the access-denied box (UI text 31) with
  // the caption UI text captionSlot (32 "Error", 30 "Warning") and false.
  bool CheckActivationRights(int captionSlot = 32);
  // Function button n: rights, the "alarm" sound, then function n on the
  // selected RTU named by the button's caption (the number when it has none).
  void ActivateFunctionButton(int n, QAbstractButton* button);
  // A fixed function with a UI text as its name (Quiet Test 52 with UI text
  // 54, Master Reset 51 with UI text 140): rights (box caption captionSlot),
  // "alarm", the activation.
  void ActivateNamedFunction(uint8_t code, int nameSlot, int captionSlot = 32);
  // Function code to the selected RTU under name, through the activation
  // (status_window_activations.h).
  void ActivateOnSelectedRtu(uint8_t code, const char16_t* name);
  // Quiet Test (4036).
  void QuietTest() { ActivateNamedFunction(kQuietTestFunction, 54); }
  // Select Function (4040): rights, then the function-selection dialog for
  // the selected RTU, modal over this window.
  void SelectFunction();

  // Captions the function buttons (button i is function i + 1) from the
  // settings' FunctionNames: the number before the first blank at text
  // position 6, the name after it (without leading '-', up to the next '-')
  // as the caption. Reads base.dat again first.
  void LabelFunctionButtons(const std::vector<QAbstractButton*>& buttons);

  // Puts a formatter's content into the controls: texts, icons, bars,
  // enabled and hidden states, and each list emptied and refilled with its
  // rows and their item data.
  void ApplyContent(const StatusWindowContent& content);

  // The record of SelectedRtu (what the last refresh read).
  const RtuRecord& Record() const { return *record_; }

  template <class T>
  T* Control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  QTreeWidget* List(int id = static_cast<int>(kStatusList)) const;
  UpDownControl* UpDown() const { return upDown_; }
  QAction* MenuAction(int id) const;
  // The texts of a list: one vector of column texts per row, and its item data.
  std::vector<std::pair<std::vector<std::u16string>, uint32_t>> ListRows(int id = kStatusList) const;

 protected:
  // ---- building blocks for the family windows ----
  // The header rows: 331/4001 with the up-down, 31202/4027, 1699/4003 and
  // the status label statusLabelId with 4004 and the icon 36046.
  QWidget* BuildHeader(int statusLabelId = kStatusLabel);
  // A status list (report style, full-row select, status colours) with the
  // columns (UI text, width in pixels); a width of -1 takes the list's width
  // minus the others minus 5.
  QTreeWidget* BuildList(int id, int widthPx, int heightPx, const std::vector<std::pair<int, int>>& columns);
  // The three legends (31215 green, 31214 red of the look, 31218 blue).
  QWidget* BuildLegends();
  // A skinned push button from a template of TemplatesFolder with a caption:
  // fixed, or a UI text's (or made of UI texts) and renewed by RenewTexts.
  QPushButton* SkinnedButton(int id, const char* templateName, std::u16string_view caption);
  QPushButton* SkinnedButton(int id, const char* templateName, int captionSlot);
  QPushButton* SkinnedButton(int id, const char* templateName, std::function<std::u16string()> caption);
  // The reference window's "Activate" group 31014: six function buttons
  // (4021 .. 4026, blue.3bt), Quiet Test 4036 and Select Function 4040
  // (cyan.3bt), each wired to its command.
  QWidget* BuildActivateGroup();
  // Menu 172: Poll, Notepad, Quit, relabelled from the UI strings.
  void BuildMenu();
  // A family's menu command inserted before Quit (its action runs Command(id)),
  // with a fixed text or a UI text's (renewed by RenewTexts).
  QAction* InsertMenuCommand(int id, std::u16string_view text);
  QAction* InsertMenuCommand(int id, int slot);
  // Lays the window out: the menu, the header, the body (list and buttons)
  // and the legends below. Sets the template's size.
  void Arrange(QWidget* header, QWidget* body, QWidget* legends);

  // Reads the record of SelectedRtu into Record() (a short read leaves what
  // the buffer holds; the formatter reports it). The bytes read.
  uint32_t ReadSelectedRecord();
  // Calls formatter (window, Window, Record(), null, null, null).
  void RunFormatter(StatusFormatter formatter);

  // A command (a button's or a menu command's number): Poll, Notepad, the
  // function buttons, and Quiet Test and Select Function where the window
  // has those buttons. A family's override handles its own and passes the
  // rest on. True when handled.
  virtual bool Command(int id);
  // The function buttons (button i activates function i + 1 on its command
  // and is captioned by LabelFunctionButtons): the reference window's six,
  // or a family's own set.
  std::vector<QAbstractButton*> FunctionButtons() const { return functionButtons_; }
  void SetFunctionButtons(std::vector<QAbstractButton*> buttons) { functionButtons_ = std::move(buttons); }

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 public:
  // Moves the window to 50, 25 dialog units from the parent's top-left corner.
  void PlaceOverParent(QWidget* parent);

 private:

  StatusWindowLook look_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<RtuRecord> record_;
  std::unique_ptr<BaseRecord> base_;  // the settings as the last refresh read them
  UpDownControl* upDown_ = nullptr;
  QMenuBar* menu_ = nullptr;
  std::vector<QAbstractButton*> functionButtons_;
  bool closed_ = false;
  // Commands running: a command may run a modal dialog's own event loop
  // (Select Function, a message box, the activation), during which the shell
  // can close the window; it is deleted only once the last command returned.
  int commandsRunning_ = 0;
  bool RunCommand(int id);
};

// Creates, shows and registers a family's window unless it is open; an open
// one gets the focus and message 1025 posted. 1 when the window exists after
// the call. make builds the window over the parent's widget.
int32_t ShowFamilyWindow(StatusFamily family, HWND parent, const std::function<StatusWindow*(QWidget*)>& make);
// The widget of an open family window, or null.
StatusWindow* OpenFamilyWindow(StatusFamily family);
// RenewTexts of every open family window.
void RenewStatusWindowTexts();
// Adds RenewStatusWindowTexts to the language change's refreshers
// (station/core/window_text_refreshers.h); start-up.
void RegisterStatusWindowTexts();
// The Select Function button's caption: UI texts 144 and 145 joined by a blank.
std::u16string SelectFunctionCaption();

}  // namespace status_ui
