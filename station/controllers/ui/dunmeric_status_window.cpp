/*
 * Builds the voice-siren status window and keeps it in step with the selected record. The
 * constructor creates the controls in three columns and remembers the function buttons; Refresh
 * reads the record, prepares ranges and columns, and then lets the formatter write the values.
 * Command handles the window's own buttons and menu entries and passes the rest to the base class.
 * The free functions at the end open the window or reach it through its handle.
 */
#include "station/controllers/ui/dunmeric_status_window.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/text.h"
#include "station/controllers/ui/buss_monitor_dialogs.h"
#include "station/controllers/ui/dunmeric_status_panels.h"
#include "station/controllers/ui/family_status_windows.h"
#include "station/controllers/ui/status_windows.h"
#include "station/controllers/voice_siren_status.h"
#include "station/controllers/voice_siren_window_rules.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui_strings.h"

namespace status_ui {
namespace {

constexpr int kTitle = 648;           // "Status Detail for Electronic Siren"
constexpr int kSmallIcon = 215;
// The Label and GroupId numbers become object names, by which a control is found; the kText
// numbers select the words shown. Both are plain int, so a mix-up compiles.
constexpr int kActivateGroupId = 31076;
constexpr int kLastActivationLabel = 36034;
constexpr int kBuiltInTestLabel = 1773;
constexpr int kTextActivate = 14;
constexpr int kTextLastActivation = 89;
constexpr int kTextBuiltInTest = 910;
constexpr int kTextQuietTest = 54;
constexpr int kTextBatteryBussMonitor = 1173;
constexpr int kTextChargerBussMonitor = 1174;

// Evaluated as the base class's constructor argument, before any member of the window exists, so
// it can use constants only.
StatusWindowLook DunmericLook() {
  StatusWindowLook look;
  look.family = StatusFamily::kVoiceSiren;
  look.titleSlot = kTitle;
  look.legendRed = kLegendRedBright;
  look.widthDlu = 600;
  look.heightDlu = 330;
  look.smallIcon = kSmallIcon;
  return look;
}

}  // namespace

DunmericStatusWindow::DunmericStatusWindow(QWidget* parent) : StatusWindow(DunmericLook(), parent) {
  // A record that cannot be read whole is logged; the window opens all the same.
  if (ReadSelectedRecord() != kRtuRecordSize) LogError("File error", __LINE__, "statusyd");

  // The order of these calls is the order in the menu, where both stand between Notepad and Quit.
  // Refresh decides whether they are enabled.
  InsertMenuCommand(static_cast<int>(kBatteryBussMenuCommand), kTextBatteryBussMonitor);
  InsertMenuCommand(static_cast<int>(kChargerBussMenuCommand), kTextChargerBussMonitor);

  QWidget* header = BuildHeader();
  auto* body = new QWidget(this);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);

  auto* left = new QVBoxLayout;
  auto* builtInTest = new QLabel(body);
  builtInTest->setObjectName(QString::number(kBuiltInTestLabel));
  ui_text::BindLabel(builtInTest, kTextBuiltInTest);
  left->addWidget(builtInTest);
  // The second number of each pair is the column's width; -1 takes the rest. With 120 and 130 the
  // last column gets the list's width less 255, which leaves 5 pixels spare.
  left->addWidget(BuildList(static_cast<int>(kStatusList), DluX(250), DluY(235), {{85, 120}, {170, 130}, {1034, -1}}));
  left->addStretch(1);
  row->addLayout(left);

  auto* middle = new QVBoxLayout;
  middle->addWidget(dunmeric_ui::BuildAmplifierGroup(body));
  middle->addWidget(dunmeric_ui::BuildBatteryGroup(body));
  middle->addWidget(dunmeric_ui::BuildAmbientGroup(body));
  middle->addStretch(1);
  row->addLayout(middle);

  auto* group = new QGroupBox(body);
  group->setObjectName(QString::number(kActivateGroupId));
  ui_text::BindTitle(group, kTextActivate);
  auto* column = new QVBoxLayout(group);
  // The order matters: place i in buttons_ belongs to function i + 1. The captions start empty
  // because Refresh sets them.
  for (uint32_t id : kDunmericFunctionButtons) {
    QPushButton* b = SkinnedButton(static_cast<int>(id), "blue.3bt", u"");
    b->setParent(group);
    b->setMinimumHeight(DluY(20));
    column->addWidget(b);
    buttons_.push_back(b);
  }
  // These two stay out of buttons_, so the relabelling in Refresh does not touch them, and Command
  // handles their clicks.
  QPushButton* quiet = SkinnedButton(static_cast<int>(kDunmericQuietTestButton), "cyan.3bt", kTextQuietTest);
  QPushButton* select = SkinnedButton(static_cast<int>(kDunmericSelectFunctionButton), "cyan.3bt", SelectFunctionCaption);
  for (QPushButton* b : {quiet, select}) {
    b->setParent(group);
    b->setMinimumHeight(DluY(20));
    column->addWidget(b);
  }
  column->addStretch(1);
  SetFunctionButtons(buttons_);
  auto* right = new QVBoxLayout;
  right->addWidget(group, 1);
  auto* lastActivation = new QLabel(body);
  lastActivation->setObjectName(QString::number(kLastActivationLabel));
  ui_text::BindLabel(lastActivation, kTextLastActivation);
  right->addWidget(lastActivation);
  row->addLayout(right, 1);

  Arrange(header, body, BuildLegends());
}

// The record is read first, because the menu states, the rules and the formatter work from it.
void DunmericStatusWindow::Refresh() {
  ReadSelectedRecord();
  const DunmericMenuState menu = DunmericMenuStates(Record());
  if (QAction* a = MenuAction(static_cast<int>(kBatteryBussMenuCommand))) a->setEnabled(menu.battery);
  if (QAction* a = MenuAction(static_cast<int>(kChargerBussMenuCommand))) a->setEnabled(menu.charger);
  // Bar ranges, the ambient group and the amplifier columns, before the
  // formatter writes the values (the columns follow the record shown, so a
  // step between a DTMF two-way unit and another keeps every value column).
  dunmeric_ui::ApplyDunmericRules(this, Record());
  LabelFunctionButtons(buttons_);
  RunFormatter(FormatDunmericStatus);
  // The amplifier numbers stand centred in their column.
  if (QTreeWidget* amps = List(static_cast<int>(kAmplifierList))) {
    // Alignment belongs to each item, not to the column, so it is set again after the formatter
    // has run, on the rows that are then in the list.
    for (int r = 0; r < amps->topLevelItemCount(); ++r) amps->topLevelItem(r)->setTextAlignment(0, Qt::AlignCenter);
  }
}

// Returns true for a command dealt with here; other numbers get the base class's answer.
bool DunmericStatusWindow::Command(int id) {
  switch (id) {
    case kDunmericQuietTestButton: QuietTest(); return true;
    case kDunmericSelectFunctionButton: SelectFunction(); return true;
    // The dialog runs its own event loop, so the window may be told to close before this call
    // returns. Nothing after it uses the window's members.
    case kBatteryBussMenuCommand: BatteryBussDialogProc(this, Record()); return true;
    case kChargerBussMenuCommand: ChargerBussDialogProc(this, Record()); return true;
    case kVoiceSirenConfigure: Quit(); return true;
    default: return StatusWindow::Command(id);  // Poll, Notepad, the function buttons
  }
}

}  // namespace status_ui

// A handle for which no status window is found gives 0, whatever the message.
LRESULT DunmericStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window);
  return w != nullptr ? w->Handle(msg, wParam, lParam) : 0;
}

// Refresh is virtual and the lookup returns the base type, so the window found refreshes in its
// own way; without one the call does nothing.
void RefreshDunmericStatusWindow(HWND window) {
  if (status_ui::StatusWindow* w = status_ui::StatusWindowForHandle(window)) w->Refresh();
}

int32_t ShowDunmericStatusWindow(HWND parent) {
  return status_ui::ShowFamilyWindow(StatusFamily::kVoiceSiren, parent, [](QWidget* owner) -> status_ui::StatusWindow* {
    return new status_ui::DunmericStatusWindow(owner);
  });
}
