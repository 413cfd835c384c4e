/*
 * Shows the station's RTUs in a sortable list with a menu, search fields and a legend, in one
 * window at a time that g_window tracks. Menu actions, double clicks, the timer and close requests
 * become messages to handle_, which OnMessage passes to Command, Tick or Fill; the link's
 * refreshes arrive through kHooks. Rows are keyed by RTU number, counted from 1, while SelectedRtu
 * and SelectRow use the index one below it. Closing runs through Quit, which detaches the window
 * from the station at once and leaves its deletion until no command is running.
 */
#include "station/rtuconfig/ui/rtu_list_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTreeWidget>
#include <cstring>
#include <memory>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/base_record.h"
#include "station/core/event_sounds.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/window_centering.h"
#include "station/core/ui_strings.h"
#include "station/core/window_text_refreshers.h"
#include "station/core/users.h"
#include "station/link/neighbour_services.h"
#include "station/link/paging_relay.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/rtu_commands.h"
#include "station/link/status_windows.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/rtuconfig/ui/general_parameters_window.h"
#include "station/rtuconfig/ui/log_window_openers.h"
#include "station/rtuconfig/ui/rtu_list_activations.h"
#include "station/rtuconfig/ui/rtu_list_icons.h"
#include "station/rtuconfig/ui/site_map_calls.h"
#include "station/rtuconfig/ui/ui_text.h"

namespace {

using rtu_ui::Q;
using rtu_ui::U16;

// UI texts.
constexpr int kTextQuit = 6, kTextRtu = 20, kTextWarning = 30, kTextAccessDenied = 31, kTextError = 32,
              kTextVarnett = 34, kTextQuietTest = 54, kTextName = 85, kTextMasterReset = 140, kTextAddress = 167,
              kTextStatus = 174, kTextResetStatus = 183, kTextPollAll = 184, kTextCancelPoll = 352,
              kTextNoSelection = 359, kTextRtuNumber = 374, kTextVersion = 438, kTextSignal = 448,
              kTextConfigure = 602, kTextStatusDetail = 603, kTextPollSelected = 604, kTextMasterResetAll = 605,
              kTextQuietTestAll = 606, kTextPocsagReset = 607, kTextCommTimes = 608, kTextPollingCanceled = 908,
              kTextSearch = 1035;
// The general-parameters window's Quit, the status windows' commands.
constexpr WPARAM kGeneralParametersQuit = 201;
constexpr uint8_t kMasterResetFunction = 51, kQuietTestFunction = 52, kPocsagResetFunction = 252;

// One legend entry: the index of its icon in small_ and the slot of its text in u_strings.
struct LegendSpec {
  int image;
  int text;
};
// Left to right as painted. The order is not that of the image indexes: image 2 stands before
// image 1.
const LegendSpec kLegend[7] = {{0, 495}, {2, 610}, {1, 611}, {3, 229}, {4, 202}, {5, 1063}, {6, 1122}};

// Indexed by logical column, which stays the same when the operator drags a header to another
// place.
const int kColumnTitles[kRtuListColumns] = {kTextStatus, kTextName, kTextAddress, kTextRtuNumber, kTextVersion};

// Set by the constructor and cleared by Quit or the destructor; the free functions below take null
// to mean that no window is open.
RtuListWindow* g_window = nullptr;
// The rectangle at the last close of this run (empty at start).
QRect g_placement;

// Reads the slot on every call, so setting the texts again is enough to pick up changed strings.
// The slot must hold a null-terminated string.
QString Text(int slot) { return QString::fromUtf16(u_strings[slot]); }

// The column titles; column 4 is the version, or the satellite level with a
// satellite channel.
QStringList ColumnTitles() {
  QStringList titles;
  for (int c = 0; c < kRtuListColumns; ++c) titles << Text(kColumnTitles[c]);
  if (HasSatelliteChannel()) titles[4] = Text(kTextSignal);
  return titles;
}

void Warn(HWND owner, int text, int caption) {
  platform::MessageBoxU16(owner, u_strings[text], u_strings[caption], MB_OK | MB_ICONEXCLAMATION);
}

// Tells whether the pager server setting begins with an ASCII letter or digit; an empty setting or
// a leading blank counts as not configured. The lock spans the null check and the read, so the
// settings cannot be exchanged between them by code that holds it.
bool PagingGatewayConfigured() {
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  if (ActiveSettings == nullptr) return false;
  const auto c = static_cast<unsigned char>(ActiveSettings->pagerServer[0]);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void SendToStatusWindows(bool configure) {
  for (uint8_t f = 0; f < static_cast<uint8_t>(StatusFamily::kCount); ++f) {
    const auto family = static_cast<StatusFamily>(f);
    const HWND hwnd = StatusWindowHandle(family);
    if (hwnd == nullptr) continue;
    // When configuring, the voice siren window gets its configure command and the others are told
    // to close; otherwise each open window is told to close.
    const WPARAM command = configure && family == StatusFamily::kVoiceSiren ? kVoiceSirenConfigure : kStatusWindowClose;
    SendMessage(hwnd, WM_COMMAND, command, 0);
  }
}

// The link's row refreshes reach the open window through these.
void HookUpdateRow(uint32_t index, const RtuRecord* rec, uint32_t select) {
  // UpdateRow takes a reference, so a null record has to stop here.
  if (g_window != nullptr && rec != nullptr) g_window->UpdateRow(index, *rec, select);
}
// Takes the RTU number, counted from 1, where HookUpdateRow takes the index, counted from 0.
void HookUpdateSignal(uint32_t number, const RtuRecord* rec) {
  if (g_window != nullptr && rec != nullptr) g_window->UpdateSignal(number, *rec);
}
void HookSelectRow(uint32_t index) {
  if (g_window != nullptr) g_window->SelectRow(index);
}
// Static, because its address is handed to RegisterRtuListHooks and must outlive the window.
const RtuListHooks kHooks{HookUpdateRow, HookUpdateSignal, HookSelectRow};

// One function to the all-call (the group address base), through the activation.
void ActivateOnAllCall(HWND window, uint8_t code, const char16_t* name) {
  if (RtuListActivationCalls().activateFunction != nullptr) {
    RtuListActivationCalls().activateFunction(window, code, GroupAddressBase, name);
  }
}

}  // namespace

// The order matters: the handle comes first, since the menu, the list and the timer send to it.
// The widgets and icons follow, and Initialise comes last because it lays out and fills them.
RtuListWindow::RtuListWindow(QWidget* parent) : QDialog(parent), buffer_(std::make_unique<RtuRecord>()) {
  g_window = this;
  handle_ = platform::CreateWindowHandle(
      [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT { return OnMessage(msg, wParam, lParam); });
  shell::RegisterWidgetHandle(handle_, this);
  SetStationWindowHandle(StationWindow::kRtuList, handle_);
  SetLinkWindowHandle(LinkWindow::kRtuList, handle_);
  RegisterRtuListHooks(&kHooks);
  setSizeGripEnabled(true);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

  menu_ = new QMenuBar(this);
  for (int id : {kRtuListConfigure, kRtuListStatusDetail, kRtuListPollSelected, kRtuListPollAll, kRtuListCancelPoll,
                 kRtuListMasterResetAll, kRtuListQuietTestAll, kRtuListPocsagReset, kRtuListResetStatus,
                 kRtuListCommTimes, kRtuListQuit}) {
    QAction* action = menu_->addAction(QString::number(id));
    // The command id is the action's object name, by which MenuItem finds it. The number shown as
    // its text lasts until SetMenuTexts.
    action->setObjectName(QString::number(id));
    connect(action, &QAction::triggered, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
  }

  list_ = new QTreeWidget(this);
  list_->setObjectName(QString::number(kRtuListId));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row select
  list_->setAllColumnsShowFocus(true);
  // Lets the view measure one row instead of each of them.
  list_->setUniformRowHeights(true);
  list_->header()->setSectionsMovable(true);  // header drag-and-drop
  list_->header()->setSectionsClickable(true);
  list_->header()->setStretchLastSection(false);
  list_->setIconSize(QSize(16, 16));
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortListViewByColumn(list_, column); });
  // Takes the same path as the menu entry, with the same checks.
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem*, int) { SendMessage(handle_, WM_COMMAND, kRtuListStatusDetail, 0); });

  searchGroup_ = new QGroupBox(this);
  searchGroup_->setObjectName(QString::number(kRtuSearchGroupId));
  auto* row = new QHBoxLayout(searchGroup_);
  nameLabel_ = new QLabel(searchGroup_);
  nameLabel_->setObjectName(QString::number(kRtuNameLabelId));
  nameSearch_ = new QLineEdit(searchGroup_);
  nameSearch_->setObjectName(QString::number(kRtuNameSearchId));
  addressLabel_ = new QLabel(searchGroup_);
  addressLabel_->setObjectName(QString::number(kRtuAddressLabelId));
  addressSearch_ = new QLineEdit(searchGroup_);
  addressSearch_->setObjectName(QString::number(kRtuAddressSearchId));
  row->addWidget(nameLabel_);
  row->addWidget(nameSearch_, 1);
  row->addWidget(addressLabel_);
  row->addWidget(addressSearch_, 1);
  connect(nameSearch_, &QLineEdit::textChanged, this, [this] { SearchChanged(u"Name", nameSearch_); });
  connect(addressSearch_, &QLineEdit::textChanged, this, [this] { SearchChanged(u"Address", addressSearch_); });

  // 1. The one-second timer and the image lists.
  SetTimer(handle_, 1, 1000, nullptr);
  // Must come before Initialise: Fill takes the row icons from small_, as does the legend.
  CreateRtuListImageLists(list_, &small_, &large_);
  Initialise();
}

// After Quit most of this is already done; when the window is deleted without it, for instance by
// its parent, this is what detaches it. Each shared slot is cleared only while it still holds this
// window, because a new list window may have opened while the old one was waiting for its deferred
// deletion.
RtuListWindow::~RtuListWindow() {
  if (g_window == this) {
    g_window = nullptr;
    RegisterRtuListHooks(nullptr);
  }
  if (StationWindowHandle(StationWindow::kRtuList) == handle_) SetStationWindowHandle(StationWindow::kRtuList, nullptr);
  if (LinkWindowHandle(LinkWindow::kRtuList) == handle_) SetLinkWindowHandle(LinkWindow::kRtuList, nullptr);
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);  // its timer goes with it
}

// Null for an id that the constructor did not add. The callers use the result unchecked, so a new
// command must go into the constructor's list first.
QAction* RtuListWindow::MenuItem(int id) const { return menu_->findChild<QAction*>(QString::number(id)); }

QTreeWidgetItem* RtuListWindow::RowOf(uint32_t number) const {
  const auto it = rows_.find(number);
  return it == rows_.end() ? nullptr : it->second;
}

// Steps 2 to 6 of the opening; WM_INITDIALOG repeats them.
void RtuListWindow::Initialise() {
  // Each step sets or replaces its state, so running them a second time does not double the rows.
  InitColumns();
  Place();
  LayoutList();
  SetMenuTexts();
  // Read here and not when the menu opens, so a changed pager setting shows at the next
  // initialisation.
  MenuItem(kRtuListPocsagReset)->setEnabled(PagingGatewayConfigured());
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
  setWindowIcon(QIcon(RtuListWindowIconPixmap(32)));
  nameSearch_->setMaxLength(254);
  SetTexts();
  Fill();
}

void RtuListWindow::InitColumns() { InitRtuListColumns(list_); }

void RtuListWindow::Place() {
  // The place of the last close wins; without one the window gets a default size on the primary
  // screen.
  if (!g_placement.isEmpty()) {
    setGeometry(g_placement);
    return;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen != nullptr ? screen->size() : QSize(1280, 1024);
  const int height = size.height() - 200;
  int width = size.width() - 200;
  // Limits the shape to 5:4. A screen of 1280 x 1024 gives a height of 824 and a width of 1080,
  // which is cut to 824 * 1.25 = 1030.
  if (width > height * 1.25) width = static_cast<int>(height * 1.25);
  setGeometry(0, 0, width, height);
  CenterOnMainWindow(this, 0);
}

// The list is client width - 50 by client height - 110, centred in the client
// area (below the menu); the search group sits in the margin above it.
void RtuListWindow::LayoutList() {
  // The menu bar is in no layout, so it is placed by hand and its height taken off the client
  // area.
  const int menuHeight = menu_->sizeHint().height();
  menu_->setGeometry(0, 0, width(), menuHeight);
  const int clientHeight = std::max(0, height() - menuHeight);
  // For a width of 1030 and a client height of 800 the list is 980 x 690, 25 from the left and 55
  // below the menu. In a very small window the sizes stop at 0 instead of going negative.
  const int w = std::max(0, width() - 50), h = std::max(0, clientHeight - 110);
  list_->setGeometry((width() - w) / 2, menuHeight + (clientHeight - h) / 2, w, h);
  // The group keeps 2 pixels clear of the menu and of the list: a margin of 55 leaves it 51 high.
  searchGroup_->setGeometry(list_->x(), menuHeight + 2, std::min(w, 700), std::max(0, list_->y() - menuHeight - 4));
}

void RtuListWindow::SetMenuTexts() {
  MenuItem(kRtuListConfigure)->setText(Text(kTextConfigure));
  MenuItem(kRtuListStatusDetail)->setText(Text(kTextStatusDetail));
  MenuItem(kRtuListPollSelected)->setText(Text(kTextPollSelected));
  MenuItem(kRtuListPollAll)->setText(Text(kTextPollAll));
  MenuItem(kRtuListCancelPoll)->setText(Text(kTextCancelPoll));
  MenuItem(kRtuListMasterResetAll)->setText(Text(kTextMasterResetAll));
  MenuItem(kRtuListQuietTestAll)->setText(Text(kTextQuietTestAll));
  MenuItem(kRtuListQuit)->setText(Text(kTextQuit));
  MenuItem(kRtuListPocsagReset)->setText(Text(kTextPocsagReset));
  MenuItem(kRtuListResetStatus)->setText(Text(kTextResetStatus));
  MenuItem(kRtuListCommTimes)->setText(Text(kTextCommTimes));
}

// Renews the title, labels, menu and headers of an open window; the rows keep their texts until
// they are next updated or filled.
void RtuListWindow::RenewTexts() {
  SetTexts();
  SetMenuTexts();
  list_->setHeaderLabels(ColumnTitles());
}

void RtuListWindow::SetTexts() {
  setWindowTitle(Text(kTextRtu));
  searchGroup_->setTitle(Text(kTextSearch));
  nameLabel_->setText(Text(kTextName));
  addressLabel_->setText(Text(kTextAddress));
}

void RtuListWindow::SetRowTexts(QTreeWidgetItem* item, const RtuListRow& row) {
  // The image number is used unchecked, so it must be a valid index into small_.
  item->setIcon(0, small_[static_cast<size_t>(row.image)]);
  for (int c = 0; c < kRtuListColumns; ++c) item->setText(c, Q(row.texts[c]));
}

void RtuListWindow::Fill() {
  // Clearing the list deletes the items rows_ points to, so both are emptied together. The
  // selection is lost with them.
  list_->clear();
  rows_.clear();
  // Remembers what column 4 holds for these rows, so that UpdateRow does not write a version over
  // a signal level.
  satellite_ = HasSatelliteChannel();
  list_->headerItem()->setText(4, Text(satellite_ ? kTextSignal : kTextVersion));
  const std::vector<RtuListRow> rows = ReadRtuListRows(buffer_.get());
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const RtuListRow& row : rows) {
    auto* item = new QTreeWidgetItem;
    // The item carries its RTU number, because its position changes when the list is sorted.
    SetListRowData(item, row.number);
    SetRowTexts(item, row);
    items.append(item);
    rows_[row.number] = item;
  }
  // Added in one call rather than row by row, after the items are complete.
  list_->addTopLevelItems(items);
}

void RtuListWindow::ShowRow(QTreeWidgetItem* item, bool select) {
  if (select) {
    list_->setCurrentItem(item);  // selected and focused
  } else {
    list_->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);  // focused only: the selection stays
  }
  list_->scrollToItem(item);
}

// Refreshes the icon, the status and, without a satellite channel, the version of one row; name
// and address stay as last filled. Index 4 is RTU 5, and an RTU without a row is ignored.
void RtuListWindow::UpdateRow(uint32_t index, const RtuRecord& rec, uint32_t select) {
  QTreeWidgetItem* item = RowOf(index + 1);
  if (item == nullptr) return;
  item->setIcon(0, small_[static_cast<size_t>(RtuListImage(index + 1))]);
  item->setText(0, Q(RtuListModeText(rec)));
  if (!satellite_) item->setText(4, Q(RtuVersionText(rec)));
  ShowRow(item, select != 0);
}

void RtuListWindow::UpdateSignal(uint32_t number, const RtuRecord& rec) {
  QTreeWidgetItem* item = RowOf(number);
  if (item == nullptr) return;
  item->setText(4, Q(RtuSignalText(rec)));
  ShowRow(item, false);  // a refresh from a reply: the operator's selection stays
}

void RtuListWindow::SelectRow(uint32_t index) {
  if (QTreeWidgetItem* item = RowOf(index + 1)) ShowRow(item, true);
}

// Turns the number kept in the selected row into an index: RTU 1 gives 0. It is -1 when no row is
// selected.
int32_t RtuListWindow::SelectedIndex() const {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return -1;
  return static_cast<int32_t>(ListRowData(selected.front())) - 1;
}

// Selects the row of the RTU found and returns its number. A result of 0 or less leaves the
// selection as it was.
int32_t RtuListWindow::Search(const char16_t* key, const std::u16string& text) {
  const int32_t number = FindRtuByText(key, text);
  if (number > 0) SelectRow(static_cast<uint32_t>(number - 1));
  return number;
}

void RtuListWindow::SearchChanged(const char16_t* key, QLineEdit* field) {
  // Tick empties the fields, which emits textChanged as typing does; without this check that would
  // search for empty text and start the countdown again.
  if (clearingSearch_) return;
  Search(key, U16(field->text().left(255)));
  // Each change in either field starts the wait afresh, so the fields are cleared only after a
  // pause in typing.
  countdown_ = kRtuSearchSeconds;
}

void RtuListWindow::Tick() {
  // Zero means that no clearing is pending.
  if (countdown_ == 0) return;
  if (--countdown_ == 0) {
    clearingSearch_ = true;
    nameSearch_->clear();
    addressSearch_->clear();
    clearingSearch_ = false;
  }
}

void RtuListWindow::SaveColumns() { SaveRtuListColumns(list_); }

// Checks that a command has an RTU to act on and puts its index into SelectedRtu, which the
// command then reads. A status command is turned away with the alarm sound while the general
// parameters window is open. On false SelectedRtu is unchanged.
bool RtuListWindow::HaveSelection(bool statusCommand) {
  if (statusCommand && GeneralParametersWindowHandle() != nullptr) {
    PlayEventSound("alarm");
    return false;
  }
  const int32_t index = SelectedIndex();
  if (index < 0) {
    Warn(handle_, kTextNoSelection, kTextWarning);
    return false;
  }
  SelectedRtu = static_cast<uint32_t>(index);
  return true;
}

void RtuListWindow::Command(int id) {
  // Commands still queued when the window began to close are dropped here.
  if (closing_) return;
  // A close that arrives while a command waits for the operator (a message
  // box, a modal dialog) deletes the window only once the command returned.
  struct Busy {
    // Counts the commands in progress, which can nest: a message box or modal dialog runs its own
    // loop, and that may deliver another one.
    RtuListWindow* w;
    explicit Busy(RtuListWindow* window) : w(window) { ++w->busy_; }
    // Runs on each return path below. A Quit that comes in through Command finds the count at 1 or
    // more, so the deletion is requested here, by the outermost command.
    ~Busy() {
      if (--w->busy_ == 0 && w->closing_) w->deleteLater();
    }
  } busy(this);
  switch (id) {
    case kRtuListConfigure:
      if (!CurrentUserHasRight(UserRight::kConfiguration)) {
        Warn(handle_, kTextAccessDenied, kTextWarning);
        return;
      }
      // Sent before the selection is checked, so the status windows react even when no row is
      // selected.
      SendToStatusWindows(true);
      // False, so an already open general parameters window does not block the command.
      if (!HaveSelection(false)) return;
      ShowGeneralParametersWindow(handle_);
      return;
    case kRtuListStatusDetail:
      if (HaveSelection(true) && RtuListActivationCalls().openStatusWindow != nullptr) {
        RtuListActivationCalls().openStatusWindow(handle_);
      }
      return;
    case kRtuListPollAll:
      // The purge comes first; after PollRtus it could drop the frames just queued.
      PurgeNonActivationFrames();
      StandingPollRequest.mode = 0;
      PollRtus(&StandingPollRequest);
      return;
    case kRtuListPollSelected:
      // PollRtu takes the RTU number, one above the index.
      if (HaveSelection(true)) PollRtu(SelectedRtu + 1, nullptr, 0);
      return;
    case kRtuListQuit:
      Quit();
      return;
    case kRtuListPocsagReset:
      // Pages every unit: as Master Reset, it needs the right to activate.
      if (!CurrentUserHasRight(UserRight::kManualActivation)) {
        Warn(handle_, kTextAccessDenied, kTextWarning);
        return;
      }
      PurgeNonActivationFrames();
      // Passes one below the all-call address, for instance 299 for 300, while ActivateOnAllCall
      // passes the address itself.
      RelayActivationToPager(static_cast<int32_t>(GroupAddressBase) - 1, kPocsagResetFunction, nullptr);
      return;
    case kRtuListResetStatus:
      // Clears every RTU's state: a configuration change.
      if (!CurrentUserHasRight(UserRight::kConfiguration)) {
        Warn(handle_, kTextAccessDenied, kTextWarning);
        return;
      }
      // The states are cleared before the list and the map are drawn again, so that neither shows
      // the old ones.
      ClearRtuMapStates();
      Fill();
      // The map is redrawn only when its window is open and its drawing call has been registered.
      if (HWND map = StationWindowHandle(StationWindow::kSiteMap);
          map != nullptr && SiteMapWindowCalls().drawSites != nullptr) {
        SiteMapWindowCalls().drawSites(map);
      }
      MarkRtusPending(static_cast<int32_t>(GroupAddressBase), 0, nullptr);
      return;
    case kRtuListCommTimes:
      // The dialog belongs to the main window, not to this one. Without a registered opener the
      // command does nothing.
      if (LogWindows().lastCommDialog != nullptr) LogWindows().lastCommDialog(MainWindow);
      return;
    case kRtuListCancelPoll:
      // Cancels by dropping the waiting frames that are not activations.
      PurgeNonActivationFrames();
      platform::MessageBoxU16(handle_, u_strings[kTextPollingCanceled], u_strings[kTextVarnett],
                              MB_OK | MB_ICONINFORMATION);
      return;
    case kRtuListMasterResetAll:
      // Sounds before the rights check, so a refused attempt is heard as well.
      PlayEventSound("alarm");
      if (!CurrentUserHasRight(UserRight::kManualActivation)) {
        Warn(handle_, kTextAccessDenied, kTextWarning);
        return;
      }
      // Clears waiting polls and other non-activation frames ahead of the all-call.
      PurgeNonActivationFrames();
      ActivateOnAllCall(handle_, kMasterResetFunction, u_strings[kTextMasterReset]);
      return;
    case kRtuListQuietTestAll:
      if (!CurrentUserHasRight(UserRight::kManualActivation)) {
        Warn(handle_, kTextAccessDenied, kTextError);
        return;
      }
      PurgeNonActivationFrames();
      ActivateOnAllCall(handle_, kQuietTestFunction, u_strings[kTextQuietTest]);
      return;
    default:
      return;
  }
}

void RtuListWindow::Quit() {
  if (closing_) return;
  // Set before any message goes out: SendMessage runs the receivers at once, and whatever they
  // send back here must find the window closing.
  closing_ = true;
  // A minimised window is skipped, so the earlier placement stays.
  if (!isMinimized()) g_placement = geometry();
  SaveColumns();
  if (HWND general = GeneralParametersWindowHandle()) SendMessage(general, WM_COMMAND, kGeneralParametersQuit, 0);
  SendToStatusWindows(false);
  // Reset after the windows above have handled their messages, as SendMessage returns only then.
  SelectedRtu = 0;
  // Nobody reaches the window once it is closing.
  SetStationWindowHandle(StationWindow::kRtuList, nullptr);
  SetLinkWindowHandle(LinkWindow::kRtuList, nullptr);
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  if (g_window == this) {
    g_window = nullptr;
    RegisterRtuListHooks(nullptr);
  }
  // Otherwise ticks would go on reaching the hidden window until it is deleted.
  KillTimer(handle_, 1);
  hide();
  if (busy_ == 0) deleteLater();  // else the command that is running deletes it when it returns
}

LRESULT RtuListWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      if (!closing_) Initialise();
      return 1;
    case WM_COMMAND:
      // The command id is the low word of wParam.
      Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_CLOSE:
      // Posted rather than called, so closing starts after the handler that asked for it has
      // returned.
      PostMessage(handle_, WM_COMMAND, kRtuListQuit, 0);
      return 0;
    case WM_TIMER:
      // Timer 1 is the one-second timer started in the constructor.
      if (wParam == 1) Tick();
      return 0;
    case kRtuListRefill:
      // A refill request may still be in the queue after Quit and is then ignored.
      if (!closing_) Fill();
      return 0;
    default:
      return 0;
  }
}

bool RtuListWindow::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    // Cleared again on deactivation only while it still names this window, since another one may
    // have entered itself by then.
    ActiveModelessWindow = handle_;
  } else if (event->type() == QEvent::WindowDeactivate && ActiveModelessWindow == handle_) {
    ActiveModelessWindow = nullptr;
  }
  return QDialog::event(event);
}

void RtuListWindow::closeEvent(QCloseEvent* event) {
  // Ignored so that Qt does not close the window itself; the posted message leads to Quit, which
  // saves the columns and the placement first.
  event->ignore();
  PostMessage(handle_, WM_CLOSE, 0, 0);
}

// QDialog would just hide the window on Escape and skip Quit, so this takes the route of the close
// box.
void RtuListWindow::reject() { PostMessage(handle_, WM_CLOSE, 0, 0); }

void RtuListWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  LayoutList();
  // The legend is painted relative to the lower edge, so a change of height has to repaint the
  // whole window.
  update();
}

void RtuListWindow::showEvent(QShowEvent* event) {
  SetTexts();
  QDialog::showEvent(event);
}

void RtuListWindow::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setFont(CreateScaledFont(this, "Times New Roman", 100, 0, 0, 1));
  p.setBackgroundMode(Qt::TransparentMode);
  // The line lies in the margin of about 55 pixels that LayoutList leaves below the list.
  const int y = height() - 30;
  for (int k = 0; k < 7; ++k) {
    const LegendSpec& legend = kLegend[k];
    // Entries are 150 pixels apart: the first icon stands at 20, its text runs from 40 to 150 and
    // the next icon follows at 170.
    p.drawPixmap(20 + 150 * k, y, small_[static_cast<size_t>(legend.image)].pixmap(16, 16));
    p.drawText(QRect(40 + 150 * k, y, 110, 18), Qt::AlignLeft | Qt::AlignVCenter, Text(legend.text));
  }
}

// ---- the window's steps ------------------------------------------------------

RtuListWindow* OpenRtuListWindow() { return g_window; }

bool ShowRtuListWindow(HWND parent) {
  // An open window is brought to the front instead of building a second one.
  if (g_window != nullptr) {
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return true;
  }
  // No pointer is kept here: the constructor enters the window in g_window, and it deletes itself
  // after Quit.
  auto* window = new RtuListWindow(shell::WidgetForHandle(parent));
  window->setWindowFlag(Qt::Window, true);
  window->setModal(false);
  window->show();
  return true;
}

LRESULT RtuListDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Answers 0 for a handle that is not the open list window's.
  if (g_window == nullptr || g_window->Handle() != hwnd) return 0;
  return g_window->OnMessage(msg, wParam, lParam);
}

void FillRtuList(QTreeWidget* list) {
  if (g_window != nullptr && g_window->List() == list) g_window->Fill();
}

void InitRtuListColumns(QTreeWidget* list) {
  if (list == nullptr) return;
  list->setColumnCount(kRtuListColumns);
  list->setHeaderLabels(ColumnTitles());
  // The defaults are set first, and the grid file is then read into the same layout.
  RtuListColumnLayout layout = DefaultRtuListColumns();
  ReadRtuGridFile(&layout);
  QHeaderView* header = list->header();
  for (int c = 0; c < kRtuListColumns; ++c) header->resizeSection(c, layout.width[static_cast<size_t>(c)]);
  // Display order: visual position p shows the column whose order is p.
  for (int position = 0; position < kRtuListColumns; ++position) {
    for (int c = 0; c < kRtuListColumns; ++c) {
      // moveSection works on visual positions, which earlier moves have shifted, so the current
      // one is looked up each time. Working from the left leaves settled places alone. With column
      // 1 ordered first, it moves from position 1 to 0 and column 0 slides to 1.
      if (layout.order[static_cast<size_t>(c)] == position) header->moveSection(header->visualIndex(c), position);
    }
  }
}

void SaveRtuListColumns(QTreeWidget* list) {
  if (list == nullptr) return;
  RtuListColumnLayout layout = DefaultRtuListColumns();
  const QHeaderView* header = list->header();
  for (int c = 0; c < kRtuListColumns; ++c) {
    layout.width[static_cast<size_t>(c)] = header->sectionSize(c);
    // The visual index is the form in which InitRtuListColumns reads the order back.
    layout.order[static_cast<size_t>(c)] = header->visualIndex(c);
  }
  WriteRtuGridFile(layout);  // a write failure is not reported
}

void CreateRtuListImageLists(QTreeWidget*, std::vector<QIcon>* small, std::vector<QIcon>* large) {
  small->clear();
  large->clear();
  // Filled in index order, so an image number serves directly as the index into either list.
  for (int image = 0; image < kRtuStateIconCount; ++image) {
    small->push_back(QIcon(RtuStateIconPixmap(image, 16)));
    large->push_back(QIcon(RtuStateIconPixmap(image, 32)));
  }
}

// Returns -1 both without an open window and without a selected row.
int32_t GetSelectedRtuIndex() { return g_window != nullptr ? g_window->SelectedIndex() : -1; }

int32_t SearchRtuList(QTreeWidget* list, const char16_t* key, const std::u16string& text) {
  // A list other than the open window's gives -1 and is not searched.
  if (g_window == nullptr || g_window->List() != list) return -1;
  return g_window->Search(key, text);
}

// Makes the next window compute its default size and position again.
void ForgetRtuListPlacement() { g_placement = QRect(); }

void RenewRtuListTexts() {
  if (g_window != nullptr) g_window->RenewTexts();
}

// The refresher does nothing while no window is open, so it can stay registered when the window
// closes.
void RegisterRtuListTexts() { AddWindowTextRefresher(&RenewRtuListTexts); }
