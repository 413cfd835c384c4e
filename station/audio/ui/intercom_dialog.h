// The intercom window "Orvalent" (dialog 273 with menu 279): the list of the
// IP speaker units with their state icons, Talk, Listen and End Call, the two
// level meters, the call status and the intercom log, Record and Playback
// Audio, the call-request buttons, Poll Selected and Poll All Orvalents, and
// the per-unit Configuration dialogs. The calls themselves are in
// station/audio/intercom.h; this window shows them and hands them the
// operator's actions, the devices' notices and its two timers (1 every 5 ms,
// 2 every second).
//
// Its handle, IntercomWindow and LinkWindow::kIntercom while it is open,
// takes WM_USER+1 (a call request: list the call-request units), WM_USER+2
// with an RTU number (its icon and the call request alert), WM_COMMAND with a
// control or menu id (End Call with lParam -1 is automatic), and the
// devices' notices. Modal; at most one at a time. UI thread.
#pragma once

#include <QDialog>
#include <QPushButton>

#include <cstdint>
#include <vector>

#include "platform/messages.h"
#include "station/audio/intercom.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

// Control and menu ids.
inline constexpr int kIntercomListId = 1043;
inline constexpr int kIntercomTalkId = 1450;
inline constexpr int kIntercomListenId = 1451;
inline constexpr int kIntercomStopAlarmId = 1453;
inline constexpr int kIntercomPlaybackId = 1456;
inline constexpr int kIntercomRecordId = 32163;
inline constexpr int kIntercomSelectAllId = 1442;
inline constexpr int kIntercomUnselectAllId = 1444;
inline constexpr int kIntercomResetRequestsId = 32093;
inline constexpr int kIntercomCallRequestId = 1633;
inline constexpr int kIntercomAllUnitsId = 1441;
inline constexpr int kIntercomInputOptions = 146;
inline constexpr int kIntercomListenOptions = 147;
inline constexpr int kIntercomFobAddress = 148;
inline constexpr int kIntercomPollAll = 31198;
inline constexpr int kIntercomPollSelected = 176;
inline constexpr int kIntercomQuit = 36;
inline constexpr UINT_PTR kIntercomFastTimer = 1;    // 5 ms
inline constexpr UINT_PTR kIntercomSecondTimer = 2;  // 1 s

// A button drawn as a coloured label (Call Request, All Orvalents).
class ColourLabelButton : public QPushButton {
 public:
  explicit ColourLabelButton(QWidget* parent) : QPushButton(parent) {}
  void SetBackColour(uint32_t colour) {
    back_ = colour;
    update();
  }
  uint32_t BackColour() const { return back_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  uint32_t back_ = 0;
};

class IntercomDialog : public QDialog, public IntercomView {
 public:
  // callRequest 1 opens in call-request mode.
  explicit IntercomDialog(uint32_t callRequest, QWidget* parent = nullptr);
  ~IntercomDialog() override;

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam);
  HWND handle() const { return handle_; }

  // IntercomView.
  void SetStatusText(std::u16string_view text) override;
  void AddLogLine(std::u16string_view line) override;
  void SetTalkMeter(uint32_t value, MeterColour colour) override;
  void SetListenMeter(uint32_t value, MeterColour colour) override;
  void EnableCallControls(bool enable) override;
  void EnableTalk(bool enable) override;
  void EnableListen(bool enable) override;
  void ShowRecordIndicator(bool shown) override;
  bool RecordChecked() const override;

  // The operator's commands (control and menu ids), as WM_COMMAND gives them.
  void Command(int id, LPARAM lParam = 0);
  // The RTU numbers of the selected items (all false) or of every item, in
  // list order, without out-of-service units, at most RtuCount.
  std::vector<uint32_t> GetIntercomUnits(bool all) const;
  // Selects the items of these RTU numbers only (a click on the list).
  void SelectUnits(const std::vector<uint32_t>& numbers);
  // A double click on the item of the RTU number.
  void DoubleClickUnit(uint32_t number);

  // For tests and the screenshot.
  QTreeWidget* List() const { return list_; }
  QPushButton* Button(int id) const;
  QCheckBox* RecordBox() const { return record_; }
  QLineEdit* Status() const { return status_; }
  QListWidget* Log() const { return log_; }
  QLabel* RecordIndicator() const { return indicator_; }
  QAction* MenuAction(int id) const;
  uint32_t TalkMeterValue() const { return talkValue_; }
  uint32_t ListenMeterValue() const { return listenValue_; }
  // The image index an RTU's item shows; -1 when it is not listed.
  int UnitImage(uint32_t number) const;
  QTreeWidgetItem* ItemOf(uint32_t number) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void Skin();
  void UpdateConfigurationMenu();
  void EnableConfigurationMenu(bool input, bool listen, bool fob);
  void ConfigurationDialog(int id);
  void Poll(bool all);
  void Playback();
  void RedrawCallRequest();
  void UnitChanged(uint32_t number);
  void CloseIntercomWindow();
  void ApplyStatusColour();

  HWND handle_ = nullptr;
  bool closed_ = false;
  QTreeWidget* list_ = nullptr;
  QPushButton* talk_ = nullptr;
  QPushButton* listen_ = nullptr;
  QPushButton* endCall_ = nullptr;
  QPushButton* stopAlarm_ = nullptr;
  QPushButton* playback_ = nullptr;
  QPushButton* selectAll_ = nullptr;
  QPushButton* unselectAll_ = nullptr;
  QPushButton* resetRequests_ = nullptr;
  ColourLabelButton* callRequest_ = nullptr;
  ColourLabelButton* allUnits_ = nullptr;
  QCheckBox* record_ = nullptr;
  QLabel* indicator_ = nullptr;
  QLabel* decoration_ = nullptr;
  QLineEdit* status_ = nullptr;
  QListWidget* log_ = nullptr;
  QProgressBar* talkMeter_ = nullptr;
  QProgressBar* listenMeter_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* configuration_ = nullptr;
  QAction* inputOptions_ = nullptr;
  QAction* listenOptions_ = nullptr;
  QAction* fobAddress_ = nullptr;
  QAction* pollAll_ = nullptr;
  QAction* pollSelected_ = nullptr;
  QAction* quit_ = nullptr;
  const char* statusColour_ = nullptr;
  uint32_t talkValue_ = 0;
  uint32_t listenValue_ = 0;
};

// Builds the list's two image lists (16 and 32 pixels) of the eight state icons.
void CreateIntercomImageLists(QTreeWidget* list);
// The list's styles and three columns, then intercom_grid.dat.
void InitIntercomUnitGrid(QTreeWidget* list);
// Empties the list and adds the listed units (callRequestOnly: those with a
// call request) with icon, name and site number.
void FillIntercomUnitList(QTreeWidget* list, bool callRequestOnly);
// Sets the icon of the unit's item; nothing when it is not listed.
void UpdateIntercomUnitIcon(QTreeWidget* list, uint32_t number);

// The main window's command 47: runs the dialog modally over owner; 1 in the
// call-request form, 0 in the ordinary form. Nothing while one is open.
void RunIntercomDialog(HWND owner, int32_t callRequest);
// The dialog procedure's name for the same (its result, 0, is not read).
int32_t IntercomDialogProc(HWND owner, int32_t callRequest);
