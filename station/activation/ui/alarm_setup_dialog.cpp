/*
 * Edits the alarm table in a dialog that works on its own copy of the alarm file and shows one
 * slot at a time. Controls are found by object names that are numbers, and the free routines at
 * the end use the same numbers to move a slot between copy and controls. Changing the slot first
 * stores the shown one, which can be refused, then loads the next. Save stores the last slot, adds
 * the holiday dates, writes the file and after that replaces the station's table. The weekly and
 * monthly values pass through the recurrence pages, which share the copy and are reached by window
 * messages.
 */
#include "station/activation/ui/alarm_setup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <tuple>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activation_record.h"
#include "station/activation/zones.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui_strings.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

constexpr char kDefaultTimeFormat[] = "HH:mm:ss";
// Letters in quotes are literal, so an offset of 01:30:00 reads "1h 30m0s ".
constexpr char kOffsetFormat[] = "H'h 'm'm's's '";
constexpr int kRecurrenceGroupBox = 1390;
constexpr int kPageLeft = 90;
constexpr int kPageTop = 30;

QTime TimeOf(const SYSTEMTIME& t) {
  const QTime time(t.wHour, t.wMinute, t.wSecond);
  // Fields that form no time, such as hour 25, become midnight, so callers get a valid time for
  // the editors.
  return time.isValid() ? time : QTime(0, 0, 0);
}

SYSTEMTIME SystemTimeOf(const QDate& date, const QTime& time) {
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(date.year());
  st.wMonth = static_cast<uint16_t>(date.month());
  // Qt counts Monday 1 to Sunday 7, SYSTEMTIME Sunday 0 to Saturday 6; the remainder turns 7 into
  // 0 and leaves the others.
  st.wDayOfWeek = static_cast<uint16_t>(date.dayOfWeek() % 7);
  st.wDay = static_cast<uint16_t>(date.day());
  st.wHour = static_cast<uint16_t>(time.hour());
  st.wMinute = static_cast<uint16_t>(time.minute());
  st.wSecond = static_cast<uint16_t>(time.second());
  return st;
}

QDate LocalToday() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return QDate(now.wYear, now.wMonth, now.wDay);
}

QTime LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return QTime(now.wHour, now.wMinute, now.wSecond);
}

// An 8-bit path field shown as text, and text stored back into one (at most 255 bytes).
QString PathText(const char* field) { return FromU16(platform::Cp1252ToU16(platform::FieldText(field, kAlarmWavePathSize))); }
void StorePath(char* field, const QString& text) {
  // Clearing the whole field first removes the rest of a longer old path and leaves a zero after
  // the new one, which is cut to one byte less than the field.
  std::memset(field, 0, kAlarmWavePathSize);
  std::string bytes = platform::U16ToCp1252(ToU16(text));
  if (bytes.size() > kAlarmWavePathSize - 1) bytes.resize(kAlarmWavePathSize - 1);
  std::memcpy(field, bytes.data(), bytes.size());
}

// With no current item the data is empty and reads as 0, the same number the blank items carry.
uint32_t ItemData(const QComboBox* list) { return list->currentData().toUInt(); }

// Gives -1 when no button of the group is checked; SaveAlarmPage relies on that to tell a missing
// choice.
int CheckedId(const QButtonGroup* group) { return group->checkedId(); }

// Finds a group through one of its buttons, since the groups themselves have no number.
QButtonGroup* GroupOf(const AlarmSetupDialog* dialog, int id) {
  auto* button = dialog->Control<QAbstractButton>(id);
  return button != nullptr ? button->group() : nullptr;
}

// Checking by code raises no idClicked, so TimeKindChosen and DestinationChosen do not run and
// clear fields while a slot is being loaded. The loading code has to set formats and enabled
// states itself.
void Check(const AlarmSetupDialog* dialog, int id) { dialog->Control<QAbstractButton>(id)->setChecked(true); }
bool Checked(const AlarmSetupDialog* dialog, int id) { return dialog->Control<QAbstractButton>(id)->isChecked(); }

}  // namespace

// ---- recurrence pages ----------------------------------------------------------

AlarmRecurrencePage::AlarmRecurrencePage(Kind kind, AlarmFile* table, QWidget* parent)
    : QWidget(parent), kind_(kind), table_(table) {
  // The table is borrowed from the dialog, and the page reads and writes its slots in place. Which
  // controls are built depends on the kind, so days_ may be used just on the weekly page, week_
  // and weekday_ just on the monthly one.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  if (kind == kDaily) {
    setObjectName("32210");
    grid->addWidget(new QLabel(UiText(1114), this), 0, 0);
  } else if (kind == kWeekly) {
    setObjectName("404");
    grid->addWidget(new QLabel(UiText(1099), this), 0, 0, 1, 4);
    for (int d = 0; d < 7; ++d) {
      // Box d stands for bit d of the slot's weekday mask, so the order of the texts and of the
      // bits must stay the same.
      days_[d] = new QCheckBox(UiText(1092 + d), this);
      days_[d]->setObjectName(QString::number(36087 + d));
      grid->addWidget(days_[d], 1 + d / 4, d % 4);
    }
  } else {
    setObjectName("32209");
    week_ = new QComboBox(this);
    week_->setObjectName("1648");
    // The list position is the value stored in the slot, 0 to 4 here and 0 to 6 for the weekday,
    // so items must not be reordered.
    for (int i = 0; i < 5; ++i) week_->addItem(UiText(1108 + i));
    weekday_ = new QComboBox(this);
    weekday_->setObjectName("1649");
    for (int d = 0; d < 7; ++d) weekday_->addItem(UiText(1092 + d));
    grid->addWidget(new QLabel(UiText(1115), this), 0, 0, 1, 4);
    grid->addWidget(new QLabel(UiText(1106), this), 1, 0);
    grid->addWidget(week_, 1, 1);
    grid->addWidget(weekday_, 1, 2);
    grid->addWidget(new QLabel(UiText(1107), this), 1, 3);
  }
  grid->setRowStretch(3, 1);
  // The dialog talks to the page through this handle. For showing, the slot is in wParam; for
  // storing, the low word of wParam is the command and the slot is in lParam.
  handle_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kShowAlarmSlotMessage) Show(static_cast<uint32_t>(w));
    if (msg == WM_COMMAND && (w & 0xFFFF) == kStoreAlarmSlotCommand) Store(static_cast<uint32_t>(l));
    return 0;
  });
}

// Pages are child widgets, deleted by the dialog's base class after the dialog's own members. The
// table is gone by then and must not be touched here.
AlarmRecurrencePage::~AlarmRecurrencePage() { platform::DestroyWindowHandle(handle_); }

void AlarmRecurrencePage::Show(uint32_t slot) {
  if (slot >= kAlarmSlots) return;
  const AlarmSlot& s = table_->alarms[slot];
  if (kind_ == kWeekly) {
    // A mask of 5 ticks boxes 0 and 2.
    for (int d = 0; d < 7; ++d) days_[d]->setChecked(((s.weekdays >> d) & 1) != 0);
  } else if (kind_ == kMonthly) {
    week_->setCurrentIndex(s.week <= 4 ? s.week : -1);
    // The same byte is a mask on the weekly page and a single day number here, so a page must be
    // shown just slots of its own recurrence. A value above 6 selects nothing.
    weekday_->setCurrentIndex(s.weekdays <= 6 ? s.weekdays : -1);
  }
}

void AlarmRecurrencePage::Store(uint32_t slot) {
  if (slot >= kAlarmSlots) return;
  AlarmSlot& s = table_->alarms[slot];
  if (kind_ == kWeekly) {
    uint8_t mask = 0;
    for (int d = 0; d < 7; ++d) mask |= days_[d]->isChecked() ? static_cast<uint8_t>(1u << d) : 0;
    s.weekdays = mask;
  } else if (kind_ == kMonthly) {
    // An empty selection (-1) is stored as 0, the first entry, since the byte could not hold -1.
    s.week = static_cast<uint8_t>(std::max(0, week_->currentIndex()));
    s.weekdays = static_cast<uint8_t>(std::max(0, weekday_->currentIndex()));
  }
}

// ---- the dialog -----------------------------------------------------------------

AlarmSetupDialog::AlarmSetupDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(UiText(103));
  handle_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    // A close message to the handle takes the same way as the window's own close button, through
    // closeEvent.
    if (msg == WM_CLOSE) close();  // acts as Quit: asks first
    return 0;
  });
  // A failed allocation gives null here and ends the constructor before any control exists.
  // RunAlarmSetupDialog asks Opened() before it runs the dialog.
  table_.reset(new (std::nothrow) AlarmFile);
  if (table_ == nullptr) {
    LOG_ERROR("malloc fails");
    return;
  }
  // The file may be missing or shorter than the table; what it does not fill then reads as empty
  // slots.
  std::memset(table_.get(), 0, sizeof(AlarmFile));
  read_data_file(kAlarmFileName, table_.get(), sizeof(AlarmFile));
  // Must follow the allocation, as the pages take the table's address, and precede everything
  // below that looks up controls.
  BuildControls();
  FillActionLists();

  for (int i = 0; i < static_cast<int>(kHolidays); ++i) {
    const SYSTEMTIME& h = table_->holidays[i].date;
    const QDate date(h.wYear, h.wMonth, h.wDay);
    // An unused entry with a zero date is not a valid QDate, so its editors keep the current date
    // and time they were built with.
    if (date.isValid()) Control<QDateEdit>(1552 + i)->setDate(date);
    if (h.wYear != 0 || h.wMonth != 0 || h.wDay != 0) Control<QTimeEdit>(36121 + i)->setTime(TimeOf(h));
  }
  Control<QComboBox>(1579)->setCurrentIndex(0);
  Control<QSpinBox>(1385)->setValue(1);
  LoadAlarmPage(this, 0, *table_);
  RefreshEnabledAlarmBoxes(this, *table_);
  UpdateActionControls(this, 0, *table_);
  // Set last: until now ChangeSlot and the index handlers of the action lists do nothing, so
  // filling the controls cannot store or refresh a half-loaded slot.
  initialised_ = true;
}

AlarmSetupDialog::~AlarmSetupDialog() { platform::DestroyWindowHandle(handle_); }

void AlarmSetupDialog::BuildControls() {
  // A button's id in its group is its control number, so the click handlers can derive the choice
  // by subtraction, for example 1230 - 1228 = 2 for weekly.
  const auto radio = [this](int id, int text, QButtonGroup* group) {
    auto* b = new QRadioButton(UiText(text), this);
    b->setObjectName(QString::number(id));
    group->addButton(b, id);
    return b;
  };
  const auto label = [this](int id, int text) {
    auto* l = new QLabel(UiText(text), this);
    l->setObjectName(QString::number(id));
    return l;
  };
  auto* top = new QGridLayout(this);

  // Alarm number and Enabled.
  auto* select = new QGroupBox(UiText(144), this);
  select->setObjectName("1389");
  auto* selectRow = new QHBoxLayout(select);
  selectRow->addWidget(label(31157, 644));
  auto* number = new QSpinBox(this);
  number->setObjectName("1385");
  number->setRange(1, static_cast<int>(kAlarmSlots));
  selectRow->addWidget(number);
  auto* enabled = new QCheckBox(UiText(649), this);
  enabled->setObjectName("1361");
  selectRow->addWidget(enabled);
  selectRow->addStretch();
  top->addWidget(label(44, 103), 0, 0);
  top->addWidget(select, 1, 0);

  // Actions.
  auto* actions = new QGridLayout;
  actions->addWidget(label(1580, 1116), 0, 0);
  actions->addWidget(label(1581, 146), 0, 1);
  // 1578 is the recurring action and 1579 the holiday action; their wave paths are 1584 and 1585.
  // The path fields are read-only, as ActionChosen and the loading fill them.
  for (int id : {1578, 1579}) {
    auto* list = new QComboBox(this);
    list->setObjectName(QString::number(id));
    list->setMaxVisibleItems(20);
    actions->addWidget(list, 1, id - 1578);
    auto* wave = new QLineEdit(this);
    wave->setObjectName(QString::number(id == 1578 ? 1584 : 1585));
    wave->setReadOnly(true);
    actions->addWidget(wave, 2, id - 1578);
  }
  top->addLayout(actions, 2, 0);

  // Recurrence pattern with its pages placed inside the group box.
  auto* recurrence = new QGroupBox(UiText(1105), this);
  recurrence->setObjectName(QString::number(kRecurrenceGroupBox));
  // The box has no layout, so its size must leave room for the pages by hand: 90 + 360 = 450
  // across and 30 + 90 = 120 down fit into 460 by 130.
  recurrence->setMinimumSize(460, 130);
  auto* recurrenceGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    QRadioButton* b = radio(1229 + i, 148 + i, recurrenceGroup);
    // The helper made the button a child of the dialog; it moves into the box but stays in its
    // button group.
    b->setParent(recurrence);
    b->move(10, 28 + 28 * i);
  }
  const AlarmRecurrencePage::Kind kinds[3] = {AlarmRecurrencePage::kDaily, AlarmRecurrencePage::kWeekly,
                                              AlarmRecurrencePage::kMonthly};
  for (int i = 0; i < 3; ++i) {
    pages_[i] = new AlarmRecurrencePage(kinds[i], table_.get(), recurrence);
    pages_[i]->resize(pages_[i]->sizeHint().expandedTo(QSize(360, 90)));
    pages_[i]->move(kPageLeft, kPageTop);
    pages_[i]->hide();
  }
  top->addWidget(recurrence, 3, 0);

  // Recurrence time.
  auto* timeBox = new QGroupBox(UiText(1119), this);
  timeBox->setObjectName("1388");
  auto* timeGrid = new QGridLayout(timeBox);
  auto* kindGroup = new QButtonGroup(this);
  auto* signGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) timeGrid->addWidget(radio(1232 + i, 1100 + i, kindGroup), i, 0);
  auto* time = new QTimeEdit(this);
  time->setObjectName("1572");
  time->setDisplayFormat(kDefaultTimeFormat);
  timeGrid->addWidget(time, 0, 1);
  timeGrid->addWidget(radio(1235, 1103, signGroup), 1, 1);
  timeGrid->addWidget(radio(1236, 1104, signGroup), 2, 1);
  auto* sunLabel = new QLabel(this);
  sunLabel->setObjectName("1867");
  timeGrid->addWidget(sunLabel, 0, 2);
  auto* sunTime = new QLineEdit(this);
  sunTime->setObjectName("1573");
  sunTime->setReadOnly(true);
  timeGrid->addWidget(sunTime, 1, 2);
  top->addWidget(timeBox, 4, 0);

  // Destination.
  auto* destination = new QGroupBox(UiText(155), this);
  destination->setObjectName("1323");
  auto* destRow = new QHBoxLayout(destination);
  auto* destGroup = new QButtonGroup(this);
  destRow->addWidget(radio(1239, 151, destGroup));
  destRow->addWidget(radio(1240, 152, destGroup));
  destRow->addWidget(radio(1241, 153, destGroup));
  auto* numberEdit = new QLineEdit(this);
  numberEdit->setObjectName("1243");
  // Three characters and a closing zero fill the slot's destination number.
  numberEdit->setMaxLength(3);
  destRow->addWidget(numberEdit);
  top->addWidget(destination, 5, 0);

  // Holidays: date, time and this slot's box for each.
  auto* holidays = new QGroupBox(UiText(161), this);
  holidays->setObjectName("32061");
  auto* holidayGrid = new QGridLayout(holidays);
  holidayGrid->addWidget(label(1868, 649), 0, 2);
  for (int i = 0; i < static_cast<int>(kHolidays); ++i) {
    auto* date = new QDateEdit(LocalToday(), this);
    date->setObjectName(QString::number(1552 + i));
    date->setDisplayFormat("yyyy-MM-dd");
    auto* at = new QTimeEdit(LocalNow(), this);
    at->setObjectName(QString::number(36121 + i));
    at->setDisplayFormat(kDefaultTimeFormat);
    auto* box = new QCheckBox(this);
    box->setObjectName(QString::number(36101 + i));
    // Ten holidays go below each other, each in three columns. For i = 13 the date is in column 3
    // and row 4, with its time and box to the right.
    const int column = (i / 10) * 3;
    holidayGrid->addWidget(date, 1 + i % 10, column);
    holidayGrid->addWidget(at, 1 + i % 10, column + 1);
    holidayGrid->addWidget(box, 1 + i % 10, column + 2);
  }
  auto* note = label(36141, 162);
  note->setWordWrap(true);
  note->setFont(CreateScaledFont(note, "Arial", 100, 0, 0, 1));
  holidayGrid->addWidget(note, 11, 0, 1, 6);
  top->addWidget(holidays, 0, 1, 5, 1);

  // The enabled-alarm indicators.
  auto* indicators = new QGroupBox(UiText(157), this);
  indicators->setObjectName("1576");
  auto* indicatorGrid = new QGridLayout(indicators);
  for (int n = 1; n <= static_cast<int>(kAlarmSlots); ++n) {
    auto* box = new QCheckBox(QString::number(n), this);
    box->setObjectName(QString::number(32000 + n));
    // Just an indicator, set by RefreshEnabledAlarmBoxes and not open to clicks.
    box->setEnabled(false);
    indicatorGrid->addWidget(box, (n - 1) / 10, (n - 1) % 10);
  }
  top->addWidget(indicators, 5, 1);

  auto* save = new QPushButton(UiText(107), this);
  save->setObjectName("1244");
  top->addWidget(save, 6, 1, Qt::AlignRight);

  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(number, &QSpinBox::valueChanged, this, [this](int n) { ChangeSlot(n); });
  for (int id : {1578, 1579}) {
    auto* list = Control<QComboBox>(id);
    // activated comes from the user's choice alone, so loading a slot with a wave action does not
    // open the file dialog. currentIndexChanged also follows changes made by code, hence the check
    // of initialised_.
    connect(list, &QComboBox::activated, this, [this, id](int) { ActionChosen(id == 1579); });
    connect(list, &QComboBox::currentIndexChanged, this, [this](int) {
      if (initialised_) UpdateActionControls(this, slot_, *table_);
    });
  }
  connect(recurrenceGroup, &QButtonGroup::idClicked, this, [this](int id) { ShowPage(id - 1228); });
  connect(kindGroup, &QButtonGroup::idClicked, this, [this](int id) { TimeKindChosen(id - 1232); });
  connect(destGroup, &QButtonGroup::idClicked, this, [this](int id) { DestinationChosen(id); });
}

// Fills both action lists alike. Each item carries its action number as data, and loading and
// saving go by that number, not by the position. The blank items between the sections carry 0, and
// a search for 0 finds the first of them at the top.
void AlarmSetupDialog::FillActionLists() {
  for (int id : {1578, 1579}) {
    QComboBox* list = Control<QComboBox>(id);
    list->addItem(QString(), 0u);
    for (uint32_t k = 1; k <= 200; ++k) {
      // Without settings the names are blank, but the items still carry their function numbers.
      const QString name = ActiveSettings != nullptr
                               ? FromU16(platform::FieldTextU16(ActiveSettings->functionNames[k - 1], 256))
                               : QString();
      list->addItem(name, k);
    }
    list->addItem(QString(), 0u);
    const int specials[5] = {140, 54, 141, 142, 1017};
    // The numbers run on from kAlarmMasterReset, so the order of these texts must match the order
    // of the action numbers.
    for (uint32_t i = 0; i < 5; ++i) list->addItem(UiText(specials[i]), kAlarmMasterReset + i);
    list->addItem(QString(), 0u);
    for (uint32_t n = 1; n <= kHotKeyCount; ++n) {
      // Hot keys count from 1 in both text and action number, while the table starts at 0.
      // Templates below show i + 1 but carry kAlarmTemplateBase + i.
      list->addItem(FromU16(platform::FormatW(u"%s %02u: %s", u_strings[15], n, ActivationName(HotKeyTable[n - 1]))),
                    kAlarmHotKeyBase + n);
    }
    list->addItem(QString(), 0u);
  }
  // The templates in file order, by their names only.
  const std::string path = platform::ResolveDataPath(DataFolder, kTemplatesFileName);
  platform::CreateEmptyFileIfMissing(path);
  char probe = 0;
  // Reading no bytes just tests whether the file can be opened. On failure the lists keep the
  // entries added so far.
  if (platform::ReadAt(path, 0, &probe, 0) < 0) {
    platform::MessageBoxU16(handle_, u_strings[128], u_strings[32], MB_ICONEXCLAMATION);
    LOG_ERROR("Error opening templates.dat");
    return;
  }
  const int64_t size = platform::FileSize(path);
  // The division leaves out an incomplete last record, and a size of 0 or below gives no
  // templates.
  const uint32_t count = size > 0 ? static_cast<uint32_t>(size / kActivationRecordSize) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    char16_t name[256] = {};
    // Reads just the name out of each record. The first short read ends the list.
    if (platform::ReadAt(path, int64_t{i} * kActivationRecordSize + offsetof(ActivationRecord, name), name,
                         sizeof name) != static_cast<int64_t>(sizeof name)) {
      break;
    }
    const QString text = FromU16(platform::FormatW(u"%s %02u: %s", u_strings[590], i + 1, platform::FieldTextU16(name, 256)));
    for (int id : {1578, 1579}) Control<QComboBox>(id)->addItem(text, kAlarmTemplateBase + i);
  }
}

void AlarmSetupDialog::ShowPage(int recurrence) {
  // Recurrences count from 1, so 2 shows pages_[1]; a number outside 1 to 3 hides all pages.
  for (int i = 0; i < 3; ++i) pages_[i]->setVisible(i + 1 == recurrence);
}

void AlarmSetupDialog::ShowSunTime() {
  auto* label = Control<QLabel>(1867);
  auto* shown = Control<QLineEdit>(1573);
  const bool sunrise = Checked(this, 1233);
  // With a plain time of day chosen neither sun button is checked, and the fields are emptied.
  if (!sunrise && !Checked(this, 1234)) {
    label->clear();
    shown->setText(" ");
    return;
  }
  label->setText(UiText(sunrise ? 1117 : 1118));
  SYSTEMTIME sun{};
  // Without a sun time for today the field shows text 32 in place of a time.
  if (SunTimeToday(sunrise ? 1 : 0, &sun) == 1) {
    shown->setText(TimeOf(sun).toString(kDefaultTimeFormat));
  } else {
    shown->setText(UiText(32));
  }
}

// Kind 0 is a time of day and starts at the present time; kinds 1 and 2 are offsets from sunrise
// and sunset and start at zero. The sign buttons have a meaning for offsets alone.
void AlarmSetupDialog::TimeKindChosen(int kind) {
  auto* time = Control<QTimeEdit>(1572);
  if (kind == 0) {
    time->setDisplayFormat(kDefaultTimeFormat);
    time->setTime(LocalNow());
  } else {
    time->setDisplayFormat(kOffsetFormat);
    time->setTime(QTime(0, 0, 0));
  }
  // The editor holds just a time, so the date that goes with it is kept here; SaveAlarmPage joins
  // the two.
  pickerDate_ = SystemTimeOf(LocalToday(), time->time());
  Control<QWidget>(1235)->setEnabled(kind != 0);
  Control<QWidget>(1236)->setEnabled(kind != 0);
  ShowSunTime();
}

void AlarmSetupDialog::DestinationChosen(int id) {
  auto* edit = Control<QLineEdit>(1243);
  // A zone number means nothing as a site number, so a new kind of destination starts with an
  // empty field.
  edit->clear();
  edit->setEnabled(id != 1241);
}

void AlarmSetupDialog::ActionChosen(bool holiday) {
  QComboBox* list = Control<QComboBox>(holiday ? 1579 : 1578);
  QLineEdit* wave = Control<QLineEdit>(holiday ? 1585 : 1584);
  if (ItemData(list) == kAlarmPaWave) {
    std::string path = MediaFolder;  // the choice starts in the media folder
    // When the file dialog is cancelled the path shown before stays.
    if (platform::ChooseFile(handle_, false, u_strings[163], u"Wave Files|*.wav", path)) {
      std::string bytes = platform::Utf8ToCp1252(path);
      if (bytes.size() > kAlarmWavePathSize - 1) bytes.resize(kAlarmWavePathSize - 1);
      // The path is converted and cut as it will be stored and then turned back, so the field
      // shows what the file will hold.
      wave->setText(FromU16(platform::Cp1252ToU16(bytes)));
    }
  } else {
    // Any other action has no wave file, so a path from an earlier choice must not stay on view.
    wave->clear();
  }
  UpdateActionControls(this, slot_, *table_);
}

void AlarmSetupDialog::ChangeSlot(int number) {
  if (!initialised_) return;
  // The box counts from 1 and the table from 0. A number of 0 would wrap to a huge slot and be
  // turned away by the next line.
  const auto next = static_cast<uint32_t>(number - 1);
  if (next == slot_ || next >= kAlarmSlots) return;
  if (SaveAlarmPage(this, slot_, *table_) == 0) {
    // The entry was refused, so the box goes back to the slot still shown. The blocker keeps this
    // from raising another slot change.
    const QSignalBlocker block(Control<QSpinBox>(1385));
    Control<QSpinBox>(1385)->setValue(static_cast<int>(slot_ + 1));
    return;
  }
  LoadAlarmPage(this, next, *table_);
  // slot_ moves after the old page was stored and the new one loaded. The load raises no signals
  // from the action lists, so the controls are refreshed explicitly with the new slot.
  slot_ = next;
  UpdateActionControls(this, slot_, *table_);
}

void AlarmSetupDialog::Save() {
  // The slot on view has not reached the table yet. If it is refused nothing is written and the
  // dialog stays open.
  if (SaveAlarmPage(this, slot_, *table_) == 0) return;
  std::unique_ptr<AlarmFile> next(new (std::nothrow) AlarmFile);
  if (next == nullptr) {
    LOG_ERROR("malloc fails");
    return;
  }
  // The holiday dates go into a second copy, so a failed write leaves the dialog's table as it was
  // and the user can try again.
  std::memcpy(next.get(), table_.get(), sizeof(AlarmFile));
  for (int i = 0; i < static_cast<int>(kHolidays); ++i) {
    next->holidays[i].date =
        SystemTimeOf(Control<QDateEdit>(1552 + i)->date(), Control<QTimeEdit>(36121 + i)->time());
  }
  // Nothing changes unless the whole file was written.
  if (write_data_file(kAlarmFileName, next.get(), sizeof(AlarmFile)) != static_cast<int32_t>(sizeof(AlarmFile))) {
    LOG_ERROR("Error writing alarms.dat");
    platform::MessageBoxU16(handle_, u_strings[564], u_strings[32], MB_ICONEXCLAMATION);
    return;
  }
  // The file is written by now, so the dialog's table and the station's table may take the new
  // content.
  std::memcpy(table_.get(), next.get(), sizeof(AlarmFile));
  ReplaceAlarmTable(*next);
  // A client station sends the file over the link; otherwise the station marks it as changed.
  if (IsClientStation != 0) {
    LinkCommand(kLinkSendFile, kAlarmFileName);
  } else {
    MarkFileChanged(kChangedAlarms);
  }
  // Set before accept(), so that a close event on the way out does not ask the user whether to
  // quit.
  closing_ = true;
  accept();
}

bool AlarmSetupDialog::AskToQuit() {
  return platform::MessageBoxU16(handle_, u_strings[114], u_strings[30], MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK;
}

void AlarmSetupDialog::reject() {
  // Esc arrives here, the window's close button in closeEvent. Both ask once and then set
  // closing_, so whichever follows does not ask again.
  if (closing_ || AskToQuit()) {
    closing_ = true;
    QDialog::reject();
  }
}

void AlarmSetupDialog::closeEvent(QCloseEvent* event) {
  if (closing_ || AskToQuit()) {
    closing_ = true;
    event->accept();
    // Calls the base class and not this class's reject(), which ends exec() with the rejected
    // result.
    QDialog::reject();
  } else {
    event->ignore();
  }
}

// ---- the dialog's routines -------------------------------------------------------

void LoadAlarmPage(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table) {
  if (slot >= kAlarmSlots) return;
  const AlarmSlot& s = table.alarms[slot];
  // Changing the lists would run UpdateActionControls for the dialog's slot_, which is still the
  // previous slot. The callers do it after the load.
  const QSignalBlocker block1(dialog->Control<QComboBox>(1578));
  const QSignalBlocker block2(dialog->Control<QComboBox>(1579));
  for (const auto& [id, action, wave, waveId] :
       {std::tuple{1578, s.recurringAction, table.recurringWave[slot], 1584},
        std::tuple{1579, s.holidayAction, table.holidayWave[slot], 1585}}) {
    QComboBox* list = dialog->Control<QComboBox>(id);
    const int at = list->findData(action);
    if (at >= 0) list->setCurrentIndex(at);
    // A path is shown just for the wave action, whatever the field may still hold.
    dialog->Control<QLineEdit>(waveId)->setText(action == kAlarmPaWave ? PathText(wave) : QString());
  }
  dialog->Control<QCheckBox>(1361)->setChecked(s.enabled != 0);
  if (s.recurrence >= 1 && s.recurrence <= 3) {
    Check(dialog, 1228 + s.recurrence);
    dialog->ShowPage(s.recurrence);
    // The daily page has no values, so just weekly and monthly are told. SendMessage returns after
    // the page has been filled.
    if (s.recurrence > 1) SendMessage(dialog->pages_[s.recurrence - 1]->Handle(), kShowAlarmSlotMessage, slot, 0);
  }
  const bool sun = s.timeKind == 1 || s.timeKind == 2;
  // A kind other than sunrise (1) or sunset (2) is shown as a time of day. The format is set
  // before the time, so the value appears in the right form at once.
  Check(dialog, sun ? 1232 + s.timeKind : 1232);
  auto* time = dialog->Control<QTimeEdit>(1572);
  time->setDisplayFormat(sun ? kOffsetFormat : kDefaultTimeFormat);
  dialog->Control<QWidget>(1235)->setEnabled(sun);
  dialog->Control<QWidget>(1236)->setEnabled(sun);
  time->setTime(TimeOf(s.time));
  // Keeps the stored date part, so saving an unchanged slot writes back the same date.
  dialog->pickerDate_ = s.time;
  Check(dialog, s.offsetSign == 1 ? 1236 : 1235);
  dialog->ShowSunTime();
  dialog->Control<QLineEdit>(1243)->setText(
      QString::fromLatin1(platform::FieldText(s.destinationNumber, sizeof s.destinationNumber).c_str()));
  // The stored kinds do not follow the order of the buttons: 1 is a zone (1240), 2 a site (1239),
  // and anything else the third button, which needs no number.
  const int destination = s.destinationKind == 1 ? 1240 : s.destinationKind == 2 ? 1239 : 1241;
  Check(dialog, destination);
  dialog->Control<QLineEdit>(1243)->setEnabled(destination != 1241);
  for (uint32_t i = 0; i < kHolidays; ++i) {
    dialog->Control<QCheckBox>(36101 + static_cast<int>(i))->setChecked(((table.holidayMask[slot] >> i) & 1) != 0);
  }
}

int32_t SaveAlarmPage(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table) {
  if (slot >= kAlarmSlots) return 0;
  // Works on a copy of the slot, so a refused zone or site leaves the table untouched and returns
  // 0. The table is written after the last check.
  AlarmSlot s = table.alarms[slot];
  s.recurringAction = ItemData(dialog->Control<QComboBox>(1578));
  s.holidayAction = ItemData(dialog->Control<QComboBox>(1579));
  s.enabled = dialog->Control<QCheckBox>(1361)->isChecked() ? 1 : 0;
  const int recurrence = CheckedId(GroupOf(dialog, 1229));
  // Buttons 1229 to 1231 give 1 to 3. With none checked the id is -1 and the slot becomes daily.
  s.recurrence = static_cast<uint8_t>(recurrence >= 1229 ? recurrence - 1228 : 1);
  const int kind = CheckedId(GroupOf(dialog, 1232));
  if (kind >= 1232) s.timeKind = static_cast<uint16_t>(kind - 1232);
  const int sign = CheckedId(GroupOf(dialog, 1235));
  if (sign >= 1235) s.offsetSign = static_cast<uint16_t>(sign - 1235);
  const QTime picked = dialog->Control<QTimeEdit>(1572)->time();
  // The date comes from the picker's kept date; the hour, minute and second typed by the user then
  // replace its time.
  s.time = dialog->pickerDate_;
  s.time.wHour = static_cast<uint16_t>(picked.hour());
  s.time.wMinute = static_cast<uint16_t>(picked.minute());
  s.time.wSecond = static_cast<uint16_t>(picked.second());

  QLineEdit* numberEdit = dialog->Control<QLineEdit>(1243);
  char number[4] = {};
  const std::string typed = platform::U16ToCp1252(ToU16(numberEdit->text().left(3)));
  std::memcpy(number, typed.data(), std::min<size_t>(typed.size(), 3));
  // A destination belongs to function actions. When neither action is one, kind and number are
  // emptied and the zone and site checks are skipped.
  if (!IsAlarmFunctionAction(s.recurringAction) && !IsAlarmFunctionAction(s.holidayAction)) {
    s.destinationKind = 0;
    std::memset(number, 0, sizeof number);
  } else if (Checked(dialog, 1240)) {
    s.destinationKind = 1;
    const int64_t zone = platform::ParseInt(std::string_view(number));
    // The highest zone comes from ZoneNumberLimit at the time of saving; 0 or an empty result is
    // refused like a number that is too high.
    if (zone < 1 || zone > static_cast<int64_t>(ZoneNumberLimit())) {
      platform::MessageBoxU16(dialog->Handle(), u_strings[164], u_strings[32], MB_ICONEXCLAMATION);
      return 0;
    }
  } else if (Checked(dialog, 1239)) {
    s.destinationKind = 2;
    char actual[4] = {};
    GetActualSiteNumber(actual, number);
    // actual just tells whether the site was found; what gets stored and shown is number.
    if (actual[0] == 0) {
      platform::MessageBoxU16(dialog->Handle(), u_strings[165], u_strings[32], MB_ICONEXCLAMATION);
      return 0;
    }
    numberEdit->setText(QString::fromLatin1(number, static_cast<int>(strnlen(number, 3))));
  } else {
    s.destinationKind = 0;
  }
  std::memcpy(s.destinationNumber, number, sizeof number);
  s.destinationNumber[3] = 0;

  // Refusals are behind us: store the slot and its pages.
  table.alarms[slot] = s;
  for (const auto& [action, field, waveId] : {std::tuple{s.recurringAction, table.recurringWave[slot], 1584},
                                              std::tuple{s.holidayAction, table.holidayWave[slot], 1585}}) {
    if (action == kAlarmPaWave) {
      StorePath(field, dialog->Control<QLineEdit>(waveId)->text());
    } else {
      // An action without a wave file clears its path, so none is left behind for a later action.
      std::memset(field, 0, kAlarmWavePathSize);
    }
  }
  // Must come after the slot was stored: the page writes week and weekdays straight into the
  // table, and the assignment of s would overwrite them with the old values. For a daily slot
  // these two keep their former values.
  if (s.recurrence > 1) {
    SendMessage(dialog->pages_[s.recurrence - 1]->Handle(), WM_COMMAND, kStoreAlarmSlotCommand, slot);
  }
  uint32_t mask = 0;
  for (uint32_t i = 0; i < kHolidays; ++i) {
    // Bit i belongs to holiday i, so boxes 0 and 3 give a mask of 9.
    if (dialog->Control<QCheckBox>(36101 + static_cast<int>(i))->isChecked()) mask |= 1u << i;
  }
  table.holidayMask[slot] = mask;
  RefreshEnabledAlarmBoxes(dialog, table);
  return 1;
}

void UpdateActionControls(AlarmSetupDialog* dialog, uint32_t slot, AlarmFile& table) {
  // One function action in either list is enough to make the destination controls usable.
  const bool function = IsAlarmFunctionAction(ItemData(dialog->Control<QComboBox>(1578))) ||
                        IsAlarmFunctionAction(ItemData(dialog->Control<QComboBox>(1579)));
  for (int id : {1239, 1240, 1241, 1323}) dialog->Control<QWidget>(id)->setEnabled(function);
  const bool number = function && slot < kAlarmSlots && table.alarms[slot].destinationKind != 0;
  dialog->Control<QWidget>(1243)->setEnabled(number);
}

void RefreshEnabledAlarmBoxes(AlarmSetupDialog* dialog, AlarmFile& table) {
  for (uint32_t s = 0; s < kAlarmSlots; ++s) {
    // A slot counts as enabled through its own box or through any ticked holiday. The mask 0xFFFFF
    // keeps the lowest 20 bits and ignores the rest.
    const bool on = table.alarms[s].enabled != 0 || (table.holidayMask[s] & 0xFFFFFu) != 0;
    dialog->Control<QCheckBox>(32001 + static_cast<int>(s))->setChecked(on);
  }
}

int RunAlarmSetupDialog(QWidget* parent) {
  AlarmSetupDialog dialog(parent);
  // A dialog that could not be set up returns 0, the same result as one the user quit.
  if (!dialog.Opened()) return 0;
  return dialog.exec();
}
