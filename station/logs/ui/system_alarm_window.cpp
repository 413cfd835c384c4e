/*
 * Shows the active system alarms in a modeless window, with buttons to reset them and to stop the
 * audible alarm. Clicks and double clicks are sent as messages to the window's handle, and
 * OnMessage turns them into commands, so outside callers take the same path. A reset changes the
 * records and posts a refresh, which reads all rows again. One window is open at a time, tracked
 * by g_window; a failed read closes it, even from within the constructor.
 */
#include "station/logs/ui/system_alarm_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/event_sounds.h"
#include "station/core/link_command.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/status_list_colors.h"
#include "station/core/ui/ui_text_binding.h"
#include "station/core/ui/window_centering.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_alarm_list.h"
#include "station/logs/system_alarm_records.h"

using activation_ui::FromU16;
using activation_ui::ToU16;

namespace {

// UI texts.
constexpr int kTextTitle = 24, kTextNumber = 644, kTextName = 85, kTextRtu = 20, kTextFaults = 611;
constexpr int kTextResetSelected = 663, kTextResetAll = 664, kTextStopAudible = 45, kTextQuit = 6;

constexpr int kNumberWidth = 75, kNameWidth = 170, kRtuWidth = 250;

// Set by the constructor and cleared as soon as closing starts, so it never leads to a window that
// merely awaits its deferred deletion.
SystemAlarmWindowDialog* g_window = nullptr;


}  // namespace

SystemAlarmWindowDialog::SystemAlarmWindowDialog(QWidget* parent) : QDialog(parent) {
  g_window = this;
  handle_ = platform::CreateWindowHandle(
      [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT { return OnMessage(msg, wParam, lParam); });
  shell::RegisterWidgetHandle(handle_, this);
  SystemAlarmWindow = handle_;
  setObjectName("364");
  resize(760, 360);

  // 1. Centred on the main window, a container for the skinned buttons.
  skin::SubclassContainer(this);

  // 2. A client station shows the server station's alarms. Both roles count
  // the definitions afresh: a client's upload replaces the server's file
  // without a recount.
  if (IsClientStation) {
    // Both files are requested before the count and the first Refresh, which work on the local
    // copies.
    LinkCommand(kLinkGetFile, "SystemAlarmStatus.dat");
    LinkCommand(kLinkGetFile, "SystemAlarm.dat");
  }
  CountSystemAlarms();

  // 3. The list, the buttons and their texts.
  auto* column = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(kSystemAlarmListId));
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setColumnCount(4);
  ui_text::BindHeader(list_, {kTextNumber, kTextName, kTextRtu, kTextFaults});
  list_->header()->setStretchLastSection(false);
  InstallStatusListColors(list_);
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this] { SendMessage(handle_, WM_NOTIFY, kSystemAlarmListId, static_cast<LPARAM>(kListDoubleClick)); });
  column->addWidget(list_, 1);

  auto* row = new QHBoxLayout;
  // Builds one button of the row; a null templateName gives a plain button without a skin. The id
  // is captured by value because the click handler outlives this call.
  const auto button = [&](int id, const char* templateName, int text) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::number(id));
    // Otherwise Enter in the dialog could press a button, such as one of the resets.
    b->setAutoDefault(false);
    b->setMinimumHeight(34);
    if (templateName != nullptr) {
      skin::SubclassButton(this, b);
      skin::LoadTemplate(b, platform::JoinPath(TemplatesFolder, templateName));
      ui_text::BindSkinnedButton(b, text);
    } else {
      ui_text::BindButton(b, text);
    }
    connect(b, &QPushButton::clicked, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
    row->addWidget(b);
  };
  button(kResetSelectedAlarmsId, "add.3bt", kTextResetSelected);
  button(kResetAllAlarmsId, "add.3bt", kTextResetAll);
  button(kStopAudibleAlarmId, "stop_audible_alarm.3bt", kTextStopAudible);
  row->addStretch(1);
  button(kSystemAlarmQuitId, nullptr, kTextQuit);
  column->addLayout(row);
  ui_text::BindWindowTitle(this, kTextTitle);
  SizeColumns();

  // The list at once, as on WM_USER + 1.
  Refresh();
}

// Also covers destruction without Close(), for example by the parent. Each global is cleared only
// if it still refers to this window, since a new one may have opened between Close() and the
// deferred deletion. The handle is unregistered before it is destroyed.
SystemAlarmWindowDialog::~SystemAlarmWindowDialog() {
  skin::UnsubclassContainer(this);
  if (g_window == this) g_window = nullptr;
  if (SystemAlarmWindow.load() == handle_) SystemAlarmWindow = nullptr;
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

QPushButton* SystemAlarmWindowDialog::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

void SystemAlarmWindowDialog::SizeColumns() {
  list_->setColumnWidth(0, kNumberWidth);
  list_->setColumnWidth(1, kNameWidth);
  list_->setColumnWidth(2, kRtuWidth);
  // The last column takes what is left: a list 700 wide gives 700 - 75 - 170 - 250 - 10 = 195. A
  // list narrower than 505 would give a negative width, hence the lower limit of 0.
  list_->setColumnWidth(3, std::max(0, list_->width() - kNumberWidth - kNameWidth - kRtuWidth - 10));
}

void SystemAlarmWindowDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  SizeColumns();
}

void SystemAlarmWindowDialog::Refresh() {
  if (closing_) return;
  std::vector<SystemAlarmRow> rows;
  // Read before the list is cleared; if the records cannot be read, the window closes instead of
  // showing old or empty rows.
  if (!ReadSystemAlarmRows(rows)) {
    Close();
    return;
  }
  // This drops the selection too, so a reset has to collect its rows before the refresh runs.
  list_->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const SystemAlarmRow& r : rows) {
    auto* item = new QTreeWidgetItem({FromU16(r.number), FromU16(r.name), FromU16(r.sites), FromU16(r.faults)});
    item->setData(0, kStatusItemDataRole, r.colours);
    items.push_back(item);
  }
  list_->addTopLevelItems(items);
}

// Returns row indices from 0 in ascending order, so front() is the topmost selected row. They are
// valid only for the rows of the last refresh.
std::vector<uint32_t> SystemAlarmWindowDialog::SelectedRows() const {
  std::vector<uint32_t> rows;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (list_->topLevelItem(i)->isSelected()) rows.push_back(static_cast<uint32_t>(i));
  }
  return rows;
}

void SystemAlarmWindowDialog::ResetSelected() {
  ResetSystemAlarmRows(SelectedRows());
  // Posted, not sent, so the list is rebuilt only after the current click has been handled.
  PostMessage(handle_, kSystemAlarmRefreshMessage, 0, 0);
  PlayEventSound("keypress");
}

// A double click resets a single alarm even when several rows are selected: with rows 1 and 4
// selected it resets row 1.
void SystemAlarmWindowDialog::ResetFirstSelected() {
  const std::vector<uint32_t> rows = SelectedRows();
  // The count may have dropped since the list was filled. With 2 definitions rows 0 and 1 pass and
  // row 2 is ignored.
  if (rows.empty() || rows.front() >= SystemAlarmCount.load()) return;
  ResetSystemAlarmRows({rows.front()});
  PlayEventSound("keypress");
  PostMessage(handle_, kSystemAlarmRefreshMessage, 0, 0);
}

void SystemAlarmWindowDialog::Command(int id) {
  // Messages can still arrive between Close() and the deferred deletion; they must change nothing.
  if (closing_) return;
  switch (id) {
    case kResetSelectedAlarmsId:
      ResetSelected();
      break;
    case kResetAllAlarmsId:
      ResetAllSystemAlarmRows();
      PostMessage(handle_, kSystemAlarmRefreshMessage, 0, 0);
      PlayEventSound("keypress");
      break;
    case kStopAudibleAlarmId:
      // The alarms stay active; the next raise of an audible one sounds again.
      SystemAlarmAudible = 0;
      PlayEventSound("keypress");
      break;
    case kSystemAlarmQuitId:
      Close();
      break;
    default:
      break;
  }
}

LRESULT SystemAlarmWindowDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_NOTIFY:
      if (!closing_ && wParam == kSystemAlarmListId && static_cast<UINT>(lParam) == kListDoubleClick) {
        ResetFirstSelected();
      }
      return 0;
    case kSystemAlarmRefreshMessage:
      Refresh();
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    default:
      return 0;
  }
}

// Every way out ends here: Quit, WM_CLOSE, Escape, the title bar and a failed read. The flag is
// set first, so repeated calls do nothing. Deletion is deferred because the caller may be a click
// handler of a child button, or the constructor itself.
void SystemAlarmWindowDialog::Close() {
  if (closing_) return;
  closing_ = true;
  // Nobody reaches the window once it is closing; the handle goes with it.
  if (SystemAlarmWindow.load() == handle_) SystemAlarmWindow = nullptr;
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  if (g_window == this) g_window = nullptr;
  hide();
  deleteLater();
}

// Keeps ActiveModelessWindow on this window while it is active. On deactivation it is cleared only
// if it still holds this handle, because another window may already have entered its own.
bool SystemAlarmWindowDialog::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    ActiveModelessWindow = handle_;
  } else if (event->type() == QEvent::WindowDeactivate && ActiveModelessWindow == handle_) {
    ActiveModelessWindow = nullptr;
  }
  return QDialog::event(event);
}

// Escape arrives here. QDialog's own reject would only hide the window and leave it registered as
// open.
void SystemAlarmWindowDialog::reject() { Close(); }

void SystemAlarmWindowDialog::closeEvent(QCloseEvent* event) {
  // Stops Qt's own closing; Close() hides the window and schedules its deletion.
  event->ignore();
  Close();
}

SystemAlarmWindowDialog* OpenSystemAlarmWindow() { return g_window; }

// Returns 1 when the window is shown or an open one is brought to the front and refreshed, 0 when
// it closed itself while being built.
int32_t ShowSystemAlarmWindow(HWND parent) {
  if (g_window != nullptr) {
    g_window->raise();
    g_window->activateWindow();
    PostMessage(g_window->Handle(), kSystemAlarmRefreshMessage, 0, 0);
    return 1;
  }
  // The constructor enters the window in g_window, and Close() takes it out again, so comparing
  // the two tells whether it survived its first refresh. If not, its deletion is already scheduled
  // and nothing is to be freed here.
  auto* window = new SystemAlarmWindowDialog(shell::WidgetForHandle(parent));
  if (g_window != window) return 0;  // closed while opening: a record file is missing
  window->setWindowFlag(Qt::Window, true);
  window->setModal(false);
  CenterOnMainWindow(window, 0);
  window->show();
  return 1;
}

LRESULT SystemAlarmWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  SystemAlarmWindowDialog* w = g_window;
  // A handle other than that of the open window, or one whose window is closing, gets 0.
  return w != nullptr && w->Handle() == window ? w->OnMessage(msg, wParam, lParam) : 0;
}
