/*
 * Runs the intercom window: a sortable list of units, talk and listen controls with meters, a log,
 * and a configuration menu. Buttons, menu actions and WM_COMMAND messages all end in Command,
 * which works out the target units from the list's selection at that moment. Capture and playback
 * blocks, unit changes and the two timers arrive through Handle, and the intercom functions called
 * from there get the dialog itself to show their results on. The constructor builds the controls
 * before it opens the intercom and starts the timers. Closing undoes this once, whichever way the
 * window goes away.
 */
#include "station/audio/ui/intercom_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/audio/ui/input_options_dialog.h"
#include "station/audio/ui/unit_dialogs.h"
#include "station/core/base_record.h"
#include "station/core/event_sounds.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/status_windows.h"
#include "station/rtuconfig/rtu_windows.h"

using activation_ui::FromU16;

namespace {

// The image number is kept beside the icon because a QIcon cannot be asked which list entry it
// came from. UnitImage reads it back.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kMenuHeight = 24;
constexpr int kLegendAbove = 30;  // the legend's line above the bottom edge
constexpr UINT kFastPeriodMs = 5;
constexpr UINT kSecondPeriodMs = 1000;
constexpr int kGeneralParametersQuit = 201;
constexpr int kOpenAsCallRequest = 1;
// A unit's call request gives the window the keyboard focus first.
constexpr UINT kTakeFocus = 0x0007;

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kYellow = RGB(255, 255, 0);
const COLORREF kGreen = RGB(0, 255, 0);
const COLORREF kBlack = RGB(0, 0, 0);

bool g_open = false;

QString Ui(int slot) { return FromU16(u_strings[slot]); }

COLORREF ButtonFace() {
  const QColor c = QPalette().color(QPalette::Button);
  return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// A COLORREF holds red in its lowest byte, then green, then blue. Yellow, RGB(255, 255, 0), is
// 0x00FFFF and gives red 255, green 255, blue 0.
QColor ToQColor(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

COLORREF MeterRgb(MeterColour colour) {
  switch (colour) {
    case MeterColour::kRed: return kRed;
    case MeterColour::kYellow: return kYellow;
    default: return kGreen;
  }
}

// Values above the range are cut to its maximum and values below it show an empty bar. On a meter
// of 128 to 255, 300 is drawn as 255 and 0 as empty.
void ShowMeter(QProgressBar* bar, uint32_t value, MeterColour colour) {
  if (static_cast<int>(value) < bar->minimum()) {
    bar->reset();  // shown empty
  } else {
    bar->setValue(static_cast<int>(std::min<uint32_t>(value, static_cast<uint32_t>(bar->maximum()))));
  }
  // The colour last applied is remembered on the bar itself, so the style sheet is rebuilt only
  // when it changes. On the first call the property is not valid yet, so the bar gets its style
  // then.
  const QVariant shown = bar->property("meterColour");
  if (shown.isValid() && shown.toInt() == static_cast<int>(colour)) return;
  bar->setProperty("meterColour", static_cast<int>(colour));
  bar->setStyleSheet(QString("QProgressBar::chunk { background: %1; }").arg(ToQColor(MeterRgb(colour)).name()));
}

// One set of icons shared by every unit list. CreateIntercomImageLists must fill it before rows
// are added, or they get empty icons.
std::array<QIcon, 8>& ImageList() {
  static std::array<QIcon, 8> icons;
  return icons;
}

// Gives a widget its control number, in decimal, as object name, so it can be found by number with
// findChild.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

std::string TemplateFile(const char* name) { return platform::ResolveDataPath(TemplatesFolder, name); }

// The legend along the bottom: icon x, text x, icon, text slot.
struct LegendEntry {
  int iconX;
  int textX;
  int icon;
  int text;
};
// Entries stand 120 pixels apart, each text 20 pixels right of its icon.
constexpr LegendEntry kLegend[] = {
    {60, 80, 198, 495}, {180, 200, 199, 416}, {300, 320, 202, 414},
    {420, 440, 272, 482}, {540, 560, 274, 496}, {660, 680, 203, 229},
};

}  // namespace

void ColourLabelButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A back colour of 0 means that none is set and the normal button face is used. Since black is
  // also 0, it cannot be chosen as a background.
  DrawColorLabel(MakeButtonDrawRecord(this, &p), text().toStdU16String(), back_ == 0 ? ButtonFace() : back_, kBlack);
  p.setPen(QColor(120, 120, 120));
  // drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and height, so
  // the frame is drawn one smaller to keep its right and bottom edges inside the button.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// ---- The list -------------------------------------------------------------------

void CreateIntercomImageLists(QTreeWidget* list) {
  auto& icons = ImageList();
  // The position in kIntercomIconResources is the image number that units carry, so the order of
  // that table matters. Each icon holds both a 16 and a 32 pixel picture.
  for (size_t i = 0; i < icons.size(); ++i) {
    QIcon icon;
    icon.addPixmap(StationIconPixmap(kIntercomIconResources[i], 16));
    icon.addPixmap(StationIconPixmap(kIntercomIconResources[i], 32));
    icons[i] = icon;
  }
  list->setIconSize(QSize(16, 16));
}

// Sets the default columns first and then lays the saved widths and order over them, so a column
// missing from the grid file keeps its default. The list must already have its geometry, because
// the last width is worked out from it: 520 - 410 = 110.
void InitIntercomUnitGrid(QTreeWidget* list) {
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->setColumnCount(3);
  list->setHeaderLabels({"Status", "Name", "RTU#"});
  QHeaderView* header = list->header();
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setStretchLastSection(false);
  list->setColumnWidth(0, 50);
  list->setColumnWidth(1, 350);
  list->setColumnWidth(2, std::max(0, list->width() - 410));
  header->moveSection(header->visualIndex(2), 0);  // RTU# first, then Status and Name
  const auto columns = ReadIntercomGridFile();
  for (int c = 0; c < 3; ++c) {
    if (!columns[c].present) continue;
    list->setColumnWidth(c, std::max(0, columns[c].width));
    const int order = columns[c].order;
    // Moves go by the current visual place, since earlier moves shift the others. With Status
    // saved at 1, Name at 0 and RTU# at 2, the start RTU#, Status, Name becomes Name, RTU#, Status
    // and then Name, Status, RTU#. An order outside 0 to 2 is ignored, but the width still counts.
    if (order >= 0 && order < 3) header->moveSection(header->visualIndex(c), order);
  }
}

// Rebuilds the list from scratch, which also drops the selection: a command given right after it
// finds no selected units. Rows are collected first and added in one go.
void FillIntercomUnitList(QTreeWidget* list, bool callRequestOnly) {
  list->clear();
  const std::vector<IntercomUnit> units = ListIntercomUnits(callRequestOnly);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(units.size()));
  for (const IntercomUnit& unit : units) {
    auto* item = new QTreeWidgetItem;
    // The unit number travels with the row, so a row can still be matched to its unit after
    // sorting.
    SetListRowData(item, unit.number);
    item->setData(0, kImageRole, unit.image);
    // The image number is used as an index without a check, so it must be 0 to 7.
    item->setIcon(0, ImageList()[static_cast<size_t>(unit.image)]);
    item->setText(1, FromU16(unit.name));
    item->setText(2, QString::fromLatin1(unit.site.c_str()));
    items.append(item);
  }
  list->addTopLevelItems(items);
}

// Refreshes one row in place and so keeps the selection, unlike a refill. A unit that is not
// listed, for example because the list shows call requests only, is passed over.
void UpdateIntercomUnitIcon(QTreeWidget* list, uint32_t number) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    if (ListRowData(item) != number) continue;
    const int image = CurrentIntercomUnitImage(number);
    item->setData(0, kImageRole, image);
    item->setIcon(0, ImageList()[static_cast<size_t>(image)]);
    return;
  }
}

// ---- The dialog ------------------------------------------------------------------

IntercomDialog::IntercomDialog(uint32_t callRequest, QWidget* parent) : QDialog(parent) {
  setObjectName("273");
  setFixedSize(kWidth, kHeight);
  // The handle is made first because the timers, message boxes and posted messages all go through
  // it.
  handle_ = shell::CreateWidgetHandle(this);
  // 1. The window others post to.
  IntercomWindow = handle_;
  SetLinkWindowHandle(LinkWindow::kIntercom, handle_);
  // Controls and menu must exist before OpenIntercom gets the dialog, since the view methods use
  // their pointers without checking them.
  BuildControls();
  BuildMenu();
  OpenIntercom(*this, callRequest);
  // 2. Container, image lists, grid, list.
  skin::SubclassContainer(this);
  CreateIntercomImageLists(list_);
  InitIntercomUnitGrid(list_);
  // Opened for a call request, the window lists only the units that ask for a call; otherwise it
  // lists them all.
  FillIntercomUnitList(list_, callRequest == kOpenAsCallRequest);
  // 3. The hot keys window closes.
  if (HWND hotKeys = LinkWindowHandle(LinkWindow::kHotKeys); hotKeys != nullptr) {
    // Posted, not sent, so the constructor does not wait for that window to close.
    PostMessage(hotKeys, WM_CLOSE, 0, 0);
  }
  // 4 to 6. Icon, skins, pictures, fonts.
  setWindowIcon(QIcon(StationIconPixmap(32148, 32)));
  Skin();
  // 7. Timers.
  SetTimer(handle_, kIntercomFastTimer, kFastPeriodMs, nullptr);
  SetTimer(handle_, kIntercomSecondTimer, kSecondPeriodMs, nullptr);
  // 8. Only activations stay queued.
  PurgeNonActivationFrames();
  // 10. Meter ranges.
  talkMeter_->setRange(0, 128);
  listenMeter_->setRange(128, 255);
  SetTalkMeter(0, MeterColour::kGreen);
  SetListenMeter(0, MeterColour::kGreen);
  // 11. The Record box.
  record_->setChecked(ActiveSettings != nullptr && ActiveSettings->intercomRecord == 1);
  setWindowTitle("Orvalent");
  RedrawCallRequest();
}

IntercomDialog::~IntercomDialog() {
  // Covers a dialog that is destroyed without having been closed. It has to run before the handle
  // is destroyed, as stopping the timers still needs it.
  CloseIntercomWindow();
  shell::DestroyWidgetHandle(handle_);
}

// Creates the controls at fixed places, all measured from the lower edge of the menu bar.
// Connections carry only the control number, so what a button does is decided in Command.
void IntercomDialog::BuildControls() {
  const int top = kMenuHeight;
  list_ = Named(new QTreeWidget(this), kIntercomListId);
  list_->setGeometry(10, top + 10, 520, 296);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateConfigurationMenu(); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { DoubleClickUnit(ListRowData(item)); });
  connect(list_->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SortListViewByColumn(list_, column); });

  // The number is captured by value because the connection outlives this call.
  const auto button = [this](int id, const QString& text, QRect where) {
    auto* b = Named(new QPushButton(text, this), id);
    b->setGeometry(where);
    connect(b, &QPushButton::clicked, this, [this, id] { Command(id); });
    return b;
  };
  talk_ = button(kIntercomTalkId, "Talk", QRect(545, top + 10, 115, 50));
  listen_ = button(kIntercomListenId, Ui(485), QRect(670, top + 10, 115, 50));
  endCall_ = button(kIntercomEndCallId, Ui(484), QRect(545, top + 70, 240, 50));
  // It has no text: Skin gives it an icon and a tooltip.
  stopAlarm_ = button(kIntercomStopAlarmId, QString(), QRect(545, top + 130, 50, 50));
  playback_ = button(kIntercomPlaybackId, Ui(489), QRect(605, top + 130, 180, 24));
  record_ = Named(new QCheckBox(Ui(486), this), kIntercomRecordId);
  record_->setGeometry(605, top + 158, 120, 22);
  indicator_ = Named(new QLabel(this), 32181);
  indicator_->setGeometry(735, top + 156, 24, 24);
  // Hidden until ShowRecordIndicator turns it on.
  indicator_->hide();
  decoration_ = Named(new QLabel(this), 1643);
  decoration_->setGeometry(545, top + 190, 240, 70);

  auto* statusCaption = Named(new QLabel(Ui(483), this), 32161);
  statusCaption->setGeometry(545, top + 265, 240, 18);
  status_ = Named(new QLineEdit(this), 1551);
  status_->setReadOnly(true);
  status_->setGeometry(545, top + 285, 240, 24);
  talkMeter_ = Named(new QProgressBar(this), 1293);
  talkMeter_->setGeometry(545, top + 315, 115, 16);
  talkMeter_->setTextVisible(false);
  listenMeter_ = Named(new QProgressBar(this), 1294);
  listenMeter_->setGeometry(670, top + 315, 115, 16);
  listenMeter_->setTextVisible(false);

  selectAll_ = button(kIntercomSelectAllId, Ui(462), QRect(10, top + 314, 126, 26));
  unselectAll_ = button(kIntercomUnselectAllId, Ui(487), QRect(141, top + 314, 126, 26));
  resetRequests_ = button(kIntercomResetRequestsId, Ui(488), QRect(272, top + 314, 126, 26));
  // These two are coloured buttons, which the helper above cannot create, so they are connected by
  // hand to the same Command.
  callRequest_ = Named(new ColourLabelButton(this), kIntercomCallRequestId);
  callRequest_->setText(Ui(482));
  callRequest_->setGeometry(10, top + 346, 255, 26);
  connect(callRequest_, &QPushButton::clicked, this, [this] { Command(kIntercomCallRequestId); });
  allUnits_ = Named(new ColourLabelButton(this), kIntercomAllUnitsId);
  allUnits_->setText(Ui(481));
  allUnits_->setGeometry(275, top + 346, 255, 26);
  connect(allUnits_, &QPushButton::clicked, this, [this] { Command(kIntercomAllUnitsId); });

  auto* logCaption = Named(new QLabel(Ui(490), this), 32162);
  logCaption->setGeometry(10, top + 380, 380, 18);
  log_ = Named(new QListWidget(this), 1599);
  // The height is what is left above the legend: 600 - 24 - 400 - 30 - 16 = 130. The log therefore
  // ends at 554, 16 pixels above the legend's line at 570.
  log_->setGeometry(10, top + 400, 775, kHeight - top - 400 - kLegendAbove - 16);
}

void IntercomDialog::BuildMenu() {
  menuBar_ = new QMenuBar(this);
  menuBar_->setGeometry(0, 0, kWidth, kMenuHeight);
  // With a null menu the action goes straight onto the menu bar. The number is also stored in the
  // action, where MenuAction looks for it.
  const auto action = [this](QMenu* menu, int id, const QString& text) {
    QAction* a = menu != nullptr ? menu->addAction(text) : menuBar_->addAction(text);
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id] { Command(id); });
    return a;
  };
  configuration_ = menuBar_->addMenu(Ui(491));
  inputOptions_ = action(configuration_, kIntercomInputOptions, Ui(492));
  listenOptions_ = action(configuration_, kIntercomListenOptions, Ui(493));
  fobAddress_ = action(configuration_, kIntercomFobAddress, Ui(494));
  pollAll_ = action(nullptr, kIntercomPollAll, Ui(985));
  pollSelected_ = action(nullptr, kIntercomPollSelected, Ui(604));
  quit_ = action(nullptr, kIntercomQuit, Ui(6));
  // Nothing is selected yet, and the configuration dialogs work on exactly one unit.
  EnableConfigurationMenu(false, false, false);
}

void IntercomDialog::Skin() {
  const struct {
    QPushButton* button;
    const char* file;
    const char* picture;
  } skins[] = {{talk_, "talk.3bt", "pa.ico"}, {listen_, "listen.3bt", "listen.ico"}, {endCall_, "end.3bt", "end.ico"}};
  for (const auto& s : skins) {
    skin::SubclassButton(this, s.button);
    skin::LoadTemplate(s.button, TemplateFile(s.file));
    skin::SetPicture(s.button, TemplateFile(s.picture));
  }
  skin::SetSurfaceColors(talk_, kGreen, kBlack);
  skin::SetContainerSetting(this, skin::kContainerBackground, ButtonFace());
  indicator_->setPixmap(StationIconPixmap(217, 24));
  decoration_->setPixmap(StationIconPixmap(244, 32));
  stopAlarm_->setIcon(QIcon(StationIconPixmap(215, 32)));
  stopAlarm_->setIconSize(QSize(40, 40));
  stopAlarm_->setToolTip(Ui(45));
  const QFont bold = CreateScaledFont(this, "Arial", 80, 0, kFontBold, 1);
  for (QPushButton* b : {selectAll_, unselectAll_, resetRequests_, playback_}) b->setFont(bold);
}

// Covers the push buttons only. The Record box is a check box, so its number gives null like an
// unknown one.
QPushButton* IntercomDialog::Button(int id) const {
  switch (id) {
    case kIntercomTalkId: return talk_;
    case kIntercomListenId: return listen_;
    case kIntercomEndCallId: return endCall_;
    case kIntercomStopAlarmId: return stopAlarm_;
    case kIntercomPlaybackId: return playback_;
    case kIntercomSelectAllId: return selectAll_;
    case kIntercomUnselectAllId: return unselectAll_;
    case kIntercomResetRequestsId: return resetRequests_;
    case kIntercomCallRequestId: return callRequest_;
    case kIntercomAllUnitsId: return allUnits_;
    default: return nullptr;
  }
}

QAction* IntercomDialog::MenuAction(int id) const {
  for (QAction* a : {inputOptions_, listenOptions_, fobAddress_, pollAll_, pollSelected_, quit_}) {
    if (a->data().toInt() == id) return a;
  }
  return nullptr;
}

// ---- The view -----------------------------------------------------------------------

void IntercomDialog::SetStatusText(std::u16string_view text) {
  status_->setText(FromU16(std::u16string(text)));
  ApplyStatusColour();
}

void IntercomDialog::ApplyStatusColour() {
  // Listening is tested first, so blue wins if both flags are set.
  const char* colour = Intercom.listening ? "blue" : Intercom.talking ? "red" : "black";
  if (colour == statusColour_) return;  // restyling on every 5 ms tick would cost
  statusColour_ = colour;
  status_->setStyleSheet(QString("color: %1;").arg(colour));
}

void IntercomDialog::AddLogLine(std::u16string_view line) {
  log_->addItem(FromU16(std::u16string(line)));
  // Making the new line current scrolls the log, so the latest entry stays in view.
  log_->setCurrentRow(log_->count() - 1);
}

void IntercomDialog::SetTalkMeter(uint32_t value, MeterColour colour) {
  // The value is kept as it was given, before ShowMeter cuts it to the range: 200 stays 200 here
  // while the bar shows 128.
  talkValue_ = value;
  ShowMeter(talkMeter_, value, colour);
}

void IntercomDialog::SetListenMeter(uint32_t value, MeterColour colour) {
  listenValue_ = value;
  ShowMeter(listenMeter_, value, colour);
}

// Switches the list, the selection buttons and the recording controls together. Talk and Listen
// have switches of their own, and End Call and Stop Alarm are left as they are.
void IntercomDialog::EnableCallControls(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{list_, playback_, record_, selectAll_, unselectAll_, resetRequests_}) {
    w->setEnabled(enable);
  }
  ApplyStatusColour();
}

void IntercomDialog::EnableTalk(bool enable) { talk_->setEnabled(enable); }
void IntercomDialog::EnableListen(bool enable) { listen_->setEnabled(enable); }
void IntercomDialog::ShowRecordIndicator(bool shown) { indicator_->setVisible(shown); }
bool IntercomDialog::RecordChecked() const { return record_->isChecked(); }

// ---- Units and selection -----------------------------------------------------------

std::vector<uint32_t> IntercomDialog::GetIntercomUnits(bool all) const {
  std::vector<uint32_t> numbers;
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list_->topLevelItem(i);
    if (all || item->isSelected()) numbers.push_back(ListRowData(item));
  }
  return UnitsInService(numbers);
}

QTreeWidgetItem* IntercomDialog::ItemOf(uint32_t number) const {
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    if (ListRowData(list_->topLevelItem(i)) == number) return list_->topLevelItem(i);
  }
  return nullptr;
}

// Gives the image the row shows now, without working it out again, or -1 when the unit has no row.
int IntercomDialog::UnitImage(uint32_t number) const {
  QTreeWidgetItem* item = ItemOf(number);
  return item != nullptr ? item->data(0, kImageRole).toInt() : -1;
}

void IntercomDialog::SelectUnits(const std::vector<uint32_t>& numbers) {
  list_->clearSelection();
  for (uint32_t n : numbers) {
    if (QTreeWidgetItem* item = ItemOf(n); item != nullptr) item->setSelected(true);
  }
  // Clearing an already empty selection sends no signal, so the menu is brought up to date here in
  // every case.
  UpdateConfigurationMenu();
}

void IntercomDialog::EnableConfigurationMenu(bool input, bool listen, bool fob) {
  inputOptions_->setEnabled(input);
  listenOptions_->setEnabled(listen);
  fobAddress_->setEnabled(fob);
}

// Runs on each change of selection. Exactly one unit must remain after the service check, because
// the configuration dialogs edit one unit at a time.
void IntercomDialog::UpdateConfigurationMenu() {
  const std::vector<uint32_t> selected = GetIntercomUnits(false);
  if (selected.size() != 1) {
    EnableConfigurationMenu(false, false, false);
    return;
  }
  auto rec = std::make_unique<RtuRecord>();
  if (!ReadRtu(selected.front(), *rec)) return;
  listen_->setVisible(!UnitTypeIs(*rec, "Orvalent-PA"));
  // The FOB address entry is offered for these two types only.
  const bool fob = UnitTypeIs(*rec, "Orvalent-NX") || UnitTypeIs(*rec, "Orvalent-PA");
  EnableConfigurationMenu(true, true, fob);
}

void IntercomDialog::DoubleClickUnit(uint32_t number) {
  // SelectedRtu counts from 0, so unit 5 is stored as 4. A 0 is turned away because subtracting 1
  // from it would wrap to 4294967295.
  if (number == 0) return;
  // While the general parameters window is open, the double click only sounds the alarm and
  // SelectedRtu stays unchanged.
  if (GeneralParametersWindowHandle() != nullptr) {
    PlayEventSound("alarm");
    return;
  }
  SelectedRtu = number - 1;
  if (IntercomActivationCalls().openStatusWindow != nullptr) IntercomActivationCalls().openStatusWindow(handle_);
}

// ---- Commands --------------------------------------------------------------------------

void IntercomDialog::Command(int id, LPARAM lParam) {
  switch (id) {
    case kIntercomTalkId: IntercomTalk(*this, GetIntercomUnits(false)); break;
    case kIntercomListenId: IntercomListen(*this, GetIntercomUnits(false)); break;
    case kIntercomEndCallId: IntercomEndCall(*this, lParam == kIntercomAutomatic); break;
    case kIntercomStopAlarmId: platform::StopWaveFile(); break;
    case kIntercomPlaybackId: Playback(); break;
    case kIntercomSelectAllId:
      list_->setFocus();
      list_->selectAll();
      // Selecting all rows fires the selection signal, which would enable the menu if the list
      // held just one unit. Switching it off afterwards makes sure it ends disabled.
      EnableConfigurationMenu(false, false, false);
      break;
    case kIntercomUnselectAllId:
      list_->clearSelection();
      EnableConfigurationMenu(false, false, false);
      break;
    case kIntercomResetRequestsId:
      // The requests are reset before the refill because each row takes its image when the list is
      // filled. The list then shows all units, even if it was limited to call requests before.
      ResetIntercomCallRequests();
      FillIntercomUnitList(list_, false);
      RedrawCallRequest();
      break;
    case kIntercomCallRequestId: FillIntercomUnitList(list_, true); break;
    case kIntercomAllUnitsId: FillIntercomUnitList(list_, false); break;
    case kIntercomInputOptions:
    case kIntercomListenOptions:
    case kIntercomFobAddress: ConfigurationDialog(id); break;
    case kIntercomPollAll: Poll(true); break;
    case kIntercomPollSelected: Poll(false); break;
    case kIntercomQuit: close(); break;
    default: break;
  }
}

void IntercomDialog::ConfigurationDialog(int id) {
  // Either right is enough.
  if (!CurrentUserHasRight(UserRight::kConfiguration) && !CurrentUserHasRight(UserRight::kGlobalAdministrator)) {
    platform::MessageBoxU16(handle_, u_strings[31], u_strings[32], MB_ICONEXCLAMATION);
    return;
  }
  const std::vector<uint32_t> selected = GetIntercomUnits(false);
  // Checked again although the menu is disabled without a single unit, because the same numbers
  // can also arrive as a WM_COMMAND message.
  if (selected.size() != 1) {
    platform::MessageBoxU16(handle_, u_strings[505], u_strings[32], MB_ICONEXCLAMATION);
    return;
  }
  const uint32_t unit = selected.front();
  if (id == kIntercomInputOptions) InputOptionsDialogProc(handle_, unit);
  if (id == kIntercomListenOptions) ListenOptionsDialogProc(handle_, unit);
  if (id == kIntercomFobAddress) FobAddressDialogProc(handle_, unit);
}

void IntercomDialog::Poll(bool all) {
  const std::vector<uint32_t> units = GetIntercomUnits(all);
  if (units.empty()) {
    // Poll All on an empty list ends silently. Only Poll Selected tells the operator that nothing
    // was chosen.
    if (!all) platform::MessageBoxU16(handle_, u_strings[359], u_strings[32], MB_ICONSTOP);
    return;
  }
  // Only the units that PollIntercomUnits returns get a new icon.
  for (uint32_t unit : PollIntercomUnits(units)) UpdateIntercomUnitIcon(list_, unit);
}

void IntercomDialog::Playback() {
  platform::StopWaveFile();
  // The capture folder goes in as the starting point, and the same string comes back with the
  // chosen file.
  std::string path = AudioCaptureFolder;
  if (!platform::ChooseFile(handle_, false, u"", u"Wave Files (*.wav)|*.wav", path)) return;
  // The call ends only once a file has been chosen, so cancelling leaves it running. Playback is
  // asynchronous and the window goes on handling messages meanwhile.
  IntercomEndCall(*this, false);
  platform::PlayWaveFile(path, platform::kPlayAsync);
}

void IntercomDialog::RedrawCallRequest() {
  // Red while a call request is waiting; 0 gives the button back its normal face.
  callRequest_->SetBackColour(Intercom.callRequestAlert != 0 ? kRed : 0);
  allUnits_->SetBackColour(0);
}

void IntercomDialog::UnitChanged(uint32_t number) {
  UpdateIntercomUnitIcon(list_, number);
  // Map entries count from 0, so unit 1 is entry 0 and unit kMapStateEntries is the last. Numbers
  // outside leave the alert as it was, but the buttons are still redrawn.
  if (number >= 1 && number <= kMapStateEntries) {
    Intercom.callRequestAlert = ReadRtuMapEntry(number - 1).callRequest;
  }
  RedrawCallRequest();
}

// ---- Messages -------------------------------------------------------------------------

LRESULT IntercomDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kIntercomCallRequest: FillIntercomUnitList(list_, true); return 0;
    case kIntercomUnitChanged: UnitChanged(static_cast<uint32_t>(wParam)); return 0;
    case kIntercomCaptureBlock: {
      // The sender passes the block as a pointer in lParam. From here this function owns it, and
      // it is released when the case ends. An empty pointer is ignored.
      const auto block = platform::TakeOwned<std::vector<uint8_t>>(lParam);
      if (block) OnIntercomCaptureBlock(*this, static_cast<uint32_t>(wParam), *block);
      return 0;
    }
    case kIntercomPlaybackBlock:
      // Two values share wParam: the lowest bit is the second argument and the bits above it are
      // the first. A wParam of 7 gives 3 and 1.
      OnIntercomPlaybackBlock(*this, static_cast<uint32_t>(wParam >> 1), static_cast<uint32_t>(wParam & 1));
      return 0;
    case WM_TIMER:
      if (wParam == kIntercomFastTimer) {
        IntercomFastTick(*this);
        // The tick may change the talking or listening state without setting a status text, so the
        // colour is checked after it.
        ApplyStatusColour();
      }
      if (wParam == kIntercomSecondTimer) IntercomSecondTick();
      return 0;
    // The low 16 bits hold the control number and the bits above a notification code, which is
    // dropped: 0x000100C9 becomes 201.
    case WM_COMMAND: Command(static_cast<int>(wParam & 0xFFFF), lParam); return 0;
    case WM_CLOSE: close(); return 0;
    case kTakeFocus:
      activateWindow();
      setFocus();
      return 0;
    default: return 0;
  }
}

void IntercomDialog::CloseIntercomWindow() {
  if (closed_) return;
  // Set before anything else, so a message handled during the steps below, or the later call from
  // reject or the destructor, cannot run the teardown a second time.
  closed_ = true;
  // 1 to 4.
  CloseIntercom();
  // 5. The general parameters window stores its edits and closes; the status windows close.
  if (HWND general = GeneralParametersWindowHandle(); general != nullptr) {
    // Sent, not posted, so the edits are stored before the teardown goes on.
    SendMessage(general, WM_COMMAND, kGeneralParametersQuit, 0);
  }
  for (uint8_t f = 0; f < static_cast<uint8_t>(StatusFamily::kCount); ++f) {
    if (HWND w = StatusWindowHandle(static_cast<StatusFamily>(f)); w != nullptr) {
      SendMessage(w, WM_COMMAND, kStatusWindowClose, 0);
    }
  }
  // 6. Timers and the container.
  KillTimer(handle_, kIntercomFastTimer);
  KillTimer(handle_, kIntercomSecondTimer);
  skin::UnsubclassContainer(this);
  // 7. The Record box for the next opening.
  if (ActiveSettings != nullptr) {
    // The box is read while the controls still exist. Even when called from the destructor this
    // holds, as child widgets are deleted after its body.
    ActiveSettings->intercomRecord = record_->isChecked() ? 1 : 0;
    write_base(&ActiveSettings);
  }
  // 8.
  SetLinkWindowHandle(LinkWindow::kIntercom, nullptr);
  IntercomWindow = nullptr;
}

void IntercomDialog::closeEvent(QCloseEvent* event) {
  CloseIntercomWindow();
  QDialog::closeEvent(event);
}

// Escape reaches a dialog here without a close event, so the teardown has to be called from both
// places.
void IntercomDialog::reject() {
  CloseIntercomWindow();
  QDialog::reject();
}

void IntercomDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setFont(CreateScaledFont(this, "Times New Roman", 100, 0, 0, 1));
  p.setPen(Qt::black);
  const int y = height() - kLegendAbove;
  for (const LegendEntry& e : kLegend) {
    p.drawPixmap(e.iconX, y, StationIconPixmap(e.icon, 16));
    p.drawText(QRect(e.textX, y, 110, 16), Qt::AlignLeft | Qt::AlignVCenter, Ui(e.text));
  }
}

// ---- Opening ----------------------------------------------------------------------------

void RunIntercomDialog(HWND owner, int32_t callRequest) {
  // exec runs its own event loop, so another request can come in while the window is open. It
  // returns at once and leaves the open window as it is.
  if (g_open) return;
  g_open = true;
  {
    // Any value other than 1 counts as an ordinary opening. The inner block destroys the dialog
    // before g_open is cleared, so a new window cannot start until the old one's teardown is
    // complete.
    IntercomDialog dialog(callRequest == 1 ? 1 : 0, shell::WidgetForHandle(owner));
    dialog.exec();
  }
  g_open = false;
}

int32_t IntercomDialogProc(HWND owner, int32_t callRequest) {
  RunIntercomDialog(owner, callRequest);
  return 0;
}
