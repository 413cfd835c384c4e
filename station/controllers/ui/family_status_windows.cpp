/*
 * Gives four device families their status windows, using two layouts on the common StatusWindow
 * frame. Each Show function hands ShowFamilyWindow a factory, so a window is built only when its
 * family has none open. Station messages and refresh requests arrive by window handle, which is
 * turned back into the window object before the call goes on. A refresh reads the selected record
 * first and then runs the family's formatter on it. The two layouts differ in their buttons and in
 * the commands they accept.
 */
#include "station/controllers/ui/family_status_windows.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/ui/status_windows.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui_strings.h"

namespace status_ui {

// ---- the reference layout ----------------------------------------------------------------

ReferenceStatusWindow::ReferenceStatusWindow(const StatusWindowLook& look, int column0Width,
                                             StatusFormatter formatter, QWidget* parent)
    : StatusWindow(look, parent), formatter_(formatter) {
  // BuildHeader also creates the up-down control, which Reload uses without a null check, so a
  // layout cannot leave the header out.
  QWidget* header = BuildHeader();
  auto* body = new QWidget(this);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  // The column marked -1 takes what is left of the list: with column0Width 120 it is DluX(330) -
  // 120 - 130 - 5 pixels.
  QTreeWidget* list = BuildList(static_cast<int>(kStatusList), DluX(330), DluY(285),
                                {{85, column0Width}, {170, 130}, {1034, -1}});
  row->addWidget(list, 0, Qt::AlignTop);
  row->addWidget(BuildActivateGroup(), 1);
  Arrange(header, body, BuildLegends());
}

void ReferenceStatusWindow::Refresh() {
  // The record must be read before RunFormatter, which passes on whatever the window's buffer
  // holds.
  ReadSelectedRecord();
  LabelFunctionButtons(FunctionButtons());
  RunFormatter(formatter_);
}

// ---- the base unit and repeater layout -------------------------------------------------

UnitStatusWindow::UnitStatusWindow(const StatusWindowLook& look, const Form& form, StatusFormatter formatter,
                                   QWidget* parent)
    : StatusWindow(look, parent), formatter_(formatter), masterReset_(form.masterReset) {
  QWidget* header = BuildHeader(form.statusLabelId);
  auto* body = new QWidget(this);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  // The columns come from the form because the two unit families split the same list width
  // differently.
  row->addWidget(BuildList(static_cast<int>(kStatusList), DluX(380), DluY(132), form.columns), 0, Qt::AlignTop);
  auto* buttons = new QVBoxLayout;
  QPushButton* poll = SkinnedButton(kPollButton, form.buttonTemplate, 168);
  poll->setMinimumHeight(DluY(22));
  buttons->addWidget(poll);
  // The same flag guards the command in Command, so the button and its command exist together.
  if (masterReset_) {
    QPushButton* reset = SkinnedButton(kMasterResetButton, form.buttonTemplate, 140);
    reset->setMinimumHeight(DluY(22));
    buttons->addWidget(reset);
  }
  // The stretch takes the spare height and keeps the buttons at the top beside the list.
  buttons->addStretch(1);
  row->addLayout(buttons, 1);
  Arrange(header, body, BuildLegends());
}

void UnitStatusWindow::Refresh() {
  ReadSelectedRecord();
  RunFormatter(formatter_);
}

// Handles the unit buttons first and leaves the rest to the base class. Returning true makes
// Handle answer 1 to the station.
bool UnitStatusWindow::Command(int id) {
  if (id == kPollButton) {
    Poll();
    return true;
  }
  // Without masterReset_ this id falls through to the base class, so a base unit window does not
  // act on a posted reset command.
  if (id == kMasterResetButton && masterReset_) {
    // Slot 140 is the name sent with the function and also the button's caption; slot 30 captions
    // the box shown when the user lacks the rights.
    ActivateNamedFunction(kMasterResetFunction, 140, 30);
    return true;
  }
  // The reference window's commands (the menu); these windows have no
  // function buttons.
  return StatusWindow::Command(id);
}

StatusWindow* StatusWindowForHandle(HWND window) {
  // The cast yields null for a handle that belongs to some other kind of widget, so callers must
  // test the result.
  return dynamic_cast<StatusWindow*>(shell::WidgetForHandle(window));
}

namespace {

LRESULT Dispatch(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  StatusWindow* w = StatusWindowForHandle(window);
  // A handle with no status window behind it gets 0, the same answer as an unhandled message.
  return w != nullptr ? w->Handle(msg, wParam, lParam) : 0;
}

void RefreshByHandle(HWND window) {
  if (StatusWindow* w = StatusWindowForHandle(window)) w->Refresh();
}

// Collects the values the frame needs before it builds anything. A smallIcon of 0 leaves the
// window icon unset.
StatusWindowLook Look(StatusFamily family, int titleSlot, uint32_t legendRed, int widthDlu, int heightDlu,
                      int smallIcon) {
  StatusWindowLook look;
  look.family = family;
  look.titleSlot = titleSlot;
  look.legendRed = legendRed;
  look.widthDlu = widthDlu;
  look.heightDlu = heightDlu;
  look.smallIcon = smallIcon;
  return look;
}

}  // namespace

}  // namespace status_ui

using status_ui::ShowFamilyWindow;
using status_ui::StatusWindow;

// ---- the four families ---------------------------------------------------------------------

LRESULT ControllerStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return status_ui::Dispatch(window, msg, wParam, lParam);
}
void RefreshControllerStatusWindow(HWND window) { status_ui::RefreshByHandle(window); }

// Returns 1 when the window was opened or brought forward and 0 when none could be made, as the
// other Show functions do.
int32_t ShowControllerStatusWindow(HWND parent) {
  return ShowFamilyWindow(StatusFamily::kController, parent, [](QWidget* owner) -> StatusWindow* {
    return new status_ui::ReferenceStatusWindow(
        status_ui::Look(StatusFamily::kController, 636, status_ui::kLegendRedBright, 441, 375, 245), 120,
        FormatControllerStatus, owner);
  });
}

LRESULT SatelliteTerminalStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return status_ui::Dispatch(window, msg, wParam, lParam);
}
void RefreshSatelliteTerminalStatusWindow(HWND window) { status_ui::RefreshByHandle(window); }

int32_t ShowSatelliteTerminalStatusWindow(HWND parent) {
  // The family given here and the one in Look must agree: the first registers the new window, the
  // second withdraws its handle on closing.
  return ShowFamilyWindow(StatusFamily::kDigitalRadio, parent, [](QWidget* owner) -> StatusWindow* {
    return new status_ui::ReferenceStatusWindow(
        status_ui::Look(StatusFamily::kDigitalRadio, 436, status_ui::kLegendRedBright, 446, 379, 245), 110,
        FormatSatelliteTerminalStatus, owner);
  });
}

LRESULT BaseStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return status_ui::Dispatch(window, msg, wParam, lParam);
}
void RefreshBaseStatusWindow(HWND window) { status_ui::RefreshByHandle(window); }

int32_t ShowBaseStatusWindow(HWND parent) {
  return ShowFamilyWindow(StatusFamily::kBaseUnit, parent, [](QWidget* owner) -> StatusWindow* {
    // statusLabelId and masterReset keep their defaults here, so the window has a Poll button but
    // no reset.
    status_ui::UnitStatusWindow::Form form;
    form.buttonTemplate = "cyan.3bt";
    form.columns = {{85, 150}, {170, 150}, {171, -1}};
    return new status_ui::UnitStatusWindow(
        status_ui::Look(StatusFamily::kBaseUnit, 172, status_ui::kLegendRedDark, 518, 259, 0), form,
        FormatBaseStatus, owner);
  });
}

LRESULT RepeaterStatusDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return status_ui::Dispatch(window, msg, wParam, lParam);
}
void RefreshRepeaterStatusWindow(HWND window) { status_ui::RefreshByHandle(window); }

int32_t ShowRepeaterStatusWindow(HWND parent) {
  return ShowFamilyWindow(StatusFamily::kRepeater, parent, [](QWidget* owner) -> StatusWindow* {
    status_ui::UnitStatusWindow::Form form;
    form.statusLabelId = 1703;
    form.buttonTemplate = "blue.3bt";
    form.masterReset = true;
    // The wider second column leaves DluX(380) - 150 - 250 - 5 pixels for the last one, 100 fewer
    // than in the base unit list.
    form.columns = {{85, 150}, {170, 250}, {1034, -1}};
    return new status_ui::UnitStatusWindow(
        status_ui::Look(StatusFamily::kRepeater, 601, status_ui::kLegendRedDark, 518, 276, 0), form,
        FormatRepeaterStatus, owner);
  });
}
