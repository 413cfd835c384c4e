/*
 * Edits the stored system alarm definitions one at a time in a modal dialog. Build turns user
 * actions into WM_COMMAND and WM_NOTIFY messages to the dialog's handle, and OnMessage and Command
 * pass them to the method concerned. Data moves as a SystemAlarmForm: ReadForm collects it from
 * the controls for saving and ShowForm spreads a loaded one over them, with
 * ExchangeSystemAlarmDefinition driving both. current_ holds the number on screen; stepping to
 * another number or quitting saves it first, and a refused save keeps that alarm in view. Free
 * functions find the open dialog through g_dialog.
 */
#include "station/logs/ui/system_alarm_setup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/event_sounds.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_item_text_lines.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/window_centering.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_alarm_actions.h"
#include "station/logs/system_alarm_records.h"

using namespace alarm_setup;

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// UI texts.
constexpr int kTextTitle = 106, kTextSelectAlarm = 156, kTextNumber = 644, kTextCount = 862, kTextName = 85;
constexpr int kTextPriority = 302, kTextManual = 626, kTextTimed = 763, kTextAuto = 655, kTextMinutes = 656;
constexpr int kTextRegenerate = 987, kTextSuppress = 988, kTextAudible = 207, kTextPopup = 660;
constexpr int kTextOutOfService = 1063, kTextStatusBar = 1084, kTextRelays = 659;
constexpr int kTextPercent = 714, kTextThreshold = 653, kTextSites = 654;
constexpr int kTextAdd = 457, kTextAddAll = 580, kTextRemove = 458, kTextRemoveAll = 459;
constexpr int kTextFilter = 387, kTextSelectAll = 462, kTextClearAll = 388;
constexpr int kTextAddAlarm = 658, kTextDeleteAlarm = 657, kTextDeleteAll = 121, kTextQuit = 6;
constexpr int kTextWarning = 30, kTextMaximum = 433, kTextDeleteAllQuestion = 661;
// Label ids.
constexpr int kSelectGroup = 1710, kNumberLabel = 1704, kCountLabel = 1722, kNameLabel = 36014;
constexpr int kPriorityLabel = 36019, kResetGroup = 1805, kMinutesLabel = 36016, kRelayGroup = 36021;
constexpr int kPercentLabel = 31171, kThresholdLabel = 1418, kSitesGroup = 1709, kFilterGroup = 1715;

// Each site row carries its colour under this role, so ReadForm can hand back text and colour
// together.
constexpr int kColourRole = Qt::UserRole;
// AddSelectedSites tests this before each source row and stops once the selected list holds 512
// rows.
constexpr int kMaxSelectedSites = 512;


// Set by the constructor and cleared by the destructor. DialogOf compares its handle before using
// it, so a message for another window finds no dialog.
SystemAlarmSetupDialog* g_dialog = nullptr;


// The list takes ownership of the item. In the sorted selected list the row lands at its sorted
// place, not necessarily at the end.
void AddSiteLine(QListWidget* list, const SystemAlarmSite& site) {
  auto* item = new QListWidgetItem(FromU16(site.text));
  item->setData(kColourRole, site.colour);
  list->addItem(item);
}

// A site is identified by its exact row text, so two sites with the same text count as one.
bool ListHolds(const QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text() == text) return true;
  }
  return false;
}

}  // namespace

// The up-down control of an edit: steps the edit's number within its range.
class UpDownButtons : public QWidget {
 public:
  // The edit is only referenced, not owned. The range stays 0 to 0 until SetRange is called.
  UpDownButtons(QWidget* parent, int id, QLineEdit* buddy) : QWidget(parent), buddy_(buddy) {
    setObjectName(QString::number(id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int delta : {1, -1}) {
      auto* b = new QToolButton(this);
      b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
      b->setFixedSize(18, 11);
      // The step is captured by value, since the loop variable is gone by the time a button is
      // clicked.
      connect(b, &QToolButton::clicked, this, [this, delta] { Step(delta); });
      column->addWidget(b);
    }
  }
  // Changes the limits only; a number already in the edit stays as it is until the next step
  // clamps it. The lower limit must not exceed the upper one, as std::clamp requires.
  void SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
  }
  int Lower() const { return lower_; }
  int Upper() const { return upper_; }
  // Works on the text of the edit, so a typed number is the starting point. With the range 0 to
  // 100, stepping up from 100 stays at 100, and stepping up from a typed 250 gives 100. In the
  // number edit the new text fires textChanged, which leads to NumberChanged.
  void Step(int delta) {
    // A disabled widget already blocks its arrow buttons, but Spin calls this directly and needs
    // the same check.
    if (!isEnabled()) return;
    const int64_t now = platform::ParseInt(ToU16(buddy_->text()));
    const int64_t next = std::clamp<int64_t>(now + delta, lower_, upper_);
    buddy_->setText(QString::number(next));
  }

 private:
  QLineEdit* buddy_;
  int lower_ = 0;
  int upper_ = 0;
};

// The order matters: g_dialog and the handle must exist before the first definition is loaded,
// because ExchangeSystemAlarmDefinition looks the dialog up by both, and the controls must be
// built before anything is shown in them.
SystemAlarmSetupDialog::SystemAlarmSetupDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  g_dialog = this;
  // The callback captures this, so the handle must not outlive the dialog; the destructor destroys
  // it.
  handle_ = platform::CreateWindowHandle(
      [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT { return OnMessage(msg, wParam, lParam); });
  shell::RegisterWidgetHandle(handle_, this);
  setObjectName("148");
  skin::SubclassContainer(this);

  // 1. A client station edits the server station's definitions.
  if (IsClientStation) {
    // The file is fetched before anything is counted or loaded, so the dialog starts from the
    // server's definitions; Quit sends the file back.
    LinkCommand(kLinkGetFile, "SystemAlarm.dat");
    CountSystemAlarms();
  }
  // 2. The controls, their limits, the source sites and the filter items (unchecked).
  Build();

  // 3. The count and the number.
  CountSystemAlarms();
  ShowCount();
  const bool any = SystemAlarmCount.load() > 0;
  // Alarm numbers start at 1; 0 means that there is no alarm to show.
  current_ = any ? 1 : 0;
  SetNumberRange();
  EnableControls(any);
  EnableDeleteButtons(any);
  // Only the last alarm can be deleted, so this narrows what EnableDeleteButtons has just set.
  // With three alarms and number 1 shown the button is disabled; with a single alarm it stays
  // enabled.
  Control<QPushButton>(kDeleteAlarm)->setEnabled(any && current_ == SystemAlarmCount.load());

  // 4. The number shown and its definition loaded.
  ShowNumber(current_);
  // ShowNumber blocks the change signal, so the definition has to be loaded explicitly.
  ExchangeSystemAlarmDefinition(handle_, current_, 1);
}

// The handle is unregistered while it still exists and destroyed last. g_dialog is cleared only if
// it still points here, so a dialog created later keeps its entry.
SystemAlarmSetupDialog::~SystemAlarmSetupDialog() {
  skin::UnsubclassContainer(this);
  if (g_dialog == this) g_dialog = nullptr;
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

// Gives each control its numeric id as object name and lays everything out in a grid of two
// columns: number, name, options, sites and buttons from top to bottom, with the filter on the
// right beside both options and sites.
void SystemAlarmSetupDialog::Build() {
  // Packs the id into the low 16 bits and the notification code into the high 16, which OnMessage
  // splits again. A plain click has code 0, so its wParam is just the id.
  const auto send = [this](int id, UINT code = 0) {
    SendMessage(handle_, WM_COMMAND, static_cast<WPARAM>(static_cast<uint32_t>(id) | (code << 16)), 0);
  };
  const auto label = [](int id, int text, QWidget* parent) {
    auto* l = new QLabel(UiText(text), parent);
    l->setObjectName(QString::number(id));
    return l;
  };
  // Restricts typing to at most count digits and also allows an empty edit. It does not limit the
  // value: three digits admit 999, even where the up-down buttons stop at 100.
  const auto digits = [](QLineEdit* edit, int count) {
    edit->setMaxLength(count);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(count)), edit));
  };
  const auto edit = [](int id, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
  };
  const auto check = [this, send](int id, const QString& text, QWidget* parent) {
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(QString::number(id));
    // clicked fires for user actions but not for setChecked, so ShowForm can fill the boxes
    // without sending commands. The same holds for the radio buttons below.
    connect(b, &QCheckBox::clicked, this, [send, id] { send(id); });
    return b;
  };
  const auto push = [this, send](int id, int text, QWidget* parent) {
    auto* b = new QPushButton(UiText(text), parent);
    b->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default otherwise, and Enter in an edit could then press
    // one of them.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [send, id] { send(id); });
    return b;
  };

  auto* grid = new QGridLayout(this);

  // The number group.
  auto* selectGroup = new QGroupBox(UiText(kTextSelectAlarm), this);
  selectGroup->setObjectName(QString::number(kSelectGroup));
  auto* selectRow = new QGridLayout(selectGroup);
  number_ = edit(kNumberEdit, selectGroup);
  number_->setReadOnly(true);
  digits(number_, 3);
  number_->setMaximumWidth(50);
  // textChanged also fires when code sets the text. The up-down buttons and AddAlarm rely on that
  // to switch alarms, while ShowNumber suppresses it.
  connect(number_, &QLineEdit::textChanged, this, [send] { send(kNumberEdit, kEditChange); });
  numberSpin_ = new UpDownButtons(selectGroup, kNumberSpin, number_);
  auto* count = edit(kCountEdit, selectGroup);
  count->setReadOnly(true);
  count->setMaximumWidth(50);
  selectRow->addWidget(label(kNumberLabel, kTextNumber, selectGroup), 0, 0);
  selectRow->addWidget(number_, 0, 1);
  selectRow->addWidget(numberSpin_, 0, 2);
  selectRow->addWidget(label(kCountLabel, kTextCount, selectGroup), 0, 3);
  selectRow->addWidget(count, 0, 4);
  selectRow->setColumnStretch(5, 1);
  grid->addWidget(selectGroup, 0, 0, 1, 2);

  // Name and priority.
  auto* nameRow = new QHBoxLayout;
  auto* name = edit(kNameEdit, this);
  name->setMaxLength(127);
  nameRow->addWidget(label(kNameLabel, kTextName, this));
  nameRow->addWidget(name, 1);
  nameRow->addWidget(label(kPriorityLabel, kTextPriority, this));
  auto* priority = new QComboBox(this);
  priority->setObjectName(QString::number(kPriorityCombo));
  // The entries read 01 to 10, but the form stores the index 0 to 9, so the entry 01 is priority
  // 0.
  for (uint32_t p = 1; p <= 10; ++p) priority->addItem(FromU16(platform::FormatW(u"%02u", p)));
  nameRow->addWidget(priority);
  grid->addLayout(nameRow, 1, 0, 1, 2);

  // Reset mode and the options.
  auto* resetGroup = new QGroupBox(QStringLiteral("Reset Mode"), this);
  resetGroup->setObjectName(QString::number(kResetGroup));
  auto* resetRow = new QHBoxLayout(resetGroup);
  auto* radios = new QButtonGroup(this);
  const std::pair<int, int> modes[] = {{kManualRadio, kTextManual}, {kTimedRadio, kTextTimed}, {kAutoRadio, kTextAuto}};
  for (const auto& [id, text] : modes) {
    auto* r = new QRadioButton(UiText(text), resetGroup);
    r->setObjectName(QString::number(id));
    radios->addButton(r, id);
    // The init capture is needed because C++17 does not let a lambda capture a structured binding
    // by its name alone.
    connect(r, &QRadioButton::clicked, this, [send, id = id] { send(id); });
    resetRow->addWidget(r);
  }
  auto* minutes = edit(kMinutesEdit, resetGroup);
  digits(minutes, 5);
  minutes->setMaximumWidth(70);
  resetRow->addWidget(minutes);
  resetRow->addWidget(label(kMinutesLabel, kTextMinutes, resetGroup));
  resetRow->addStretch(1);

  auto* options = new QVBoxLayout;
  options->addWidget(resetGroup);
  options->addWidget(check(kRegenerateBox, UiText(kTextRegenerate), this));
  options->addWidget(check(kSuppressBox, UiText(kTextSuppress), this));
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(check(kAudibleBox, UiText(kTextAudible), this));
  boxes->addWidget(check(kPopupBox, UiText(kTextPopup), this));
  boxes->addWidget(check(kOutOfServiceBox, UiText(kTextOutOfService), this));
  boxes->addWidget(check(kStatusBarBox, UiText(kTextStatusBar), this));
  options->addLayout(boxes);
  auto* relayGroup = new QGroupBox(UiText(kTextRelays), this);
  relayGroup->setObjectName(QString::number(kRelayGroup));
  auto* relayRow = new QHBoxLayout(relayGroup);
  // The eight relay boxes have consecutive ids, so relay r, counted from 0, is found at
  // kFirstRelayBox + r and labelled r + 1.
  for (int r = 0; r < 8; ++r) relayRow->addWidget(check(kFirstRelayBox + r, QString::number(r + 1), relayGroup));
  options->addWidget(relayGroup);

  auto* limits = new QGridLayout;
  auto* percent = edit(kPercentEdit, this);
  digits(percent, 3);
  percent->setMaximumWidth(50);
  percentSpin_ = new UpDownButtons(this, kPercentSpin, percent);
  percentSpin_->SetRange(0, 100);
  auto* threshold = edit(kThresholdEdit, this);
  digits(threshold, 3);
  threshold->setMaximumWidth(50);
  thresholdSpin_ = new UpDownButtons(this, kThresholdSpin, threshold);
  // The upper limit is the number of RTUs at the time the dialog is built.
  thresholdSpin_->SetRange(0, static_cast<int>(RtuCount));
  limits->addWidget(percent, 0, 0);
  limits->addWidget(percentSpin_, 0, 1);
  limits->addWidget(label(kPercentLabel, kTextPercent, this), 0, 2);
  limits->addWidget(threshold, 1, 0);
  limits->addWidget(thresholdSpin_, 1, 1);
  limits->addWidget(label(kThresholdLabel, kTextThreshold, this), 1, 2);
  limits->setColumnStretch(3, 1);
  options->addLayout(limits);
  options->addStretch(1);
  grid->addLayout(options, 2, 0);

  // The message filter.
  auto* filterGroup = new QGroupBox(UiText(kTextFilter), this);
  filterGroup->setObjectName(QString::number(kFilterGroup));
  auto* filterColumn = new QVBoxLayout(filterGroup);
  filter_ = new QTreeWidget(filterGroup);
  filter_->setObjectName(QString::number(kFilterList));
  filter_->setRootIsDecorated(false);
  filter_->setUniformRowHeights(true);
  filter_->setColumnCount(2);
  // The two header captions serve as buttons: column 0 checks all the items and column 1 clears
  // them.
  filter_->setHeaderLabels({UiText(kTextSelectAll), UiText(kTextClearAll)});
  filter_->setColumnWidth(0, 170);
  // QHeaderView emits sectionClicked only while its sections are clickable.
  filter_->header()->setSectionsClickable(true);
  connect(filter_->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SendMessage(handle_, WM_NOTIFY, kFilterList, column); });
  // The rows must keep the order of SystemAlarmFilterItems, because ReadForm and ShowForm pair row
  // i with form.filter[i].
  for (const SystemAlarmFilterItem& item : SystemAlarmFilterItems()) {
    auto* line = new QTreeWidgetItem(filter_, {FromU16(item.text)});
    line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
    line->setCheckState(0, Qt::Unchecked);
  }
  filter_->setMinimumWidth(260);
  filterColumn->addWidget(filter_);
  grid->addWidget(filterGroup, 2, 1, 2, 1);

  // The sites.
  auto* sitesGroup = new QGroupBox(UiText(kTextSites), this);
  sitesGroup->setObjectName(QString::number(kSitesGroup));
  auto* sitesRow = new QHBoxLayout(sitesGroup);
  const auto siteList = [this, send](int id, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setItemDelegate(new ListItemTextLines(list));
    list->setMinimumSize(230, 160);
    connect(list, &QListWidget::itemDoubleClicked, this, [send, id] { send(id, kListDoubleClick); });
    return list;
  };
  source_ = siteList(kSourceList, sitesGroup);
  selected_ = siteList(kSelectedList, sitesGroup);
  // Rows sort by text, so ReadForm returns the sites in that order and not in the order they were
  // added.
  selected_->setSortingEnabled(true);
  for (const SystemAlarmSite& site : SystemAlarmSourceSites()) AddSiteLine(source_, site);
  auto* moves = new QVBoxLayout;
  moves->addStretch(1);
  const std::pair<int, int> moveButtons[] = {
      {kAddSites, kTextAdd}, {kAddAllSites, kTextAddAll}, {kRemoveSites, kTextRemove}, {kRemoveAllSites, kTextRemoveAll}};
  for (const auto& [id, text] : moveButtons) {
    QPushButton* b = push(id, text, sitesGroup);
    skin::SubclassButton(this, b);
    skin::LoadTemplate(b, platform::JoinPath(TemplatesFolder, "add.3bt"));
    skin::SetCaption(b, u_strings[text]);
    moves->addWidget(b);
  }
  moves->addStretch(1);
  sitesRow->addWidget(source_, 1);
  sitesRow->addLayout(moves);
  sitesRow->addWidget(selected_, 1);
  grid->addWidget(sitesGroup, 3, 0);

  // The alarm list's buttons.
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(push(kAddAlarm, kTextAddAlarm, this));
  buttons->addWidget(push(kDeleteAlarm, kTextDeleteAlarm, this));
  buttons->addWidget(push(kDeleteAll, kTextDeleteAll, this));
  buttons->addStretch(1);
  buttons->addWidget(push(kQuit, kTextQuit, this));
  grid->addLayout(buttons, 4, 0, 1, 2);
}

// Any id other than the three up-down controls gives null, which SpinRange reports as the range 0
// to 0 and Spin ignores.
UpDownButtons* SystemAlarmSetupDialog::SpinOf(int id) const {
  return id == kNumberSpin ? numberSpin_ : id == kPercentSpin ? percentSpin_ : id == kThresholdSpin ? thresholdSpin_ : nullptr;
}

void SystemAlarmSetupDialog::SpinRange(int id, int& lower, int& upper) const {
  const UpDownButtons* spin = SpinOf(id);
  lower = spin != nullptr ? spin->Lower() : 0;
  upper = spin != nullptr ? spin->Upper() : 0;
}

void SystemAlarmSetupDialog::Spin(int id, int delta) {
  if (UpDownButtons* spin = SpinOf(id)) spin->Step(delta);
}

void SystemAlarmSetupDialog::showEvent(QShowEvent* event) {
  setWindowTitle(UiText(kTextTitle));
  CenterOnMainWindow(this, 0);
  QDialog::showEvent(event);
}

// Changes the number without running NumberChanged, so nothing is saved or loaded; callers that
// need another definition load it themselves. Signals are unblocked again when the function
// returns.
void SystemAlarmSetupDialog::ShowNumber(uint32_t number) {
  const QSignalBlocker block(number_);
  number_->setText(QString::number(number));
}

void SystemAlarmSetupDialog::ShowCount() {
  Control<QLineEdit>(kCountEdit)->setText(FromU16(platform::FormatW(u"%u", SystemAlarmCount.load())));
}

// Three alarms give the range 1 to 3. Without alarms the range is 0 to 0, so stepping leaves the 0
// in place.
void SystemAlarmSetupDialog::SetNumberRange() {
  const int count = SystemAlarmCount.load();
  numberSpin_->SetRange(count > 0 ? 1 : 0, count);
}

// Does not check whether the last alarm is shown; where that is not certain, the caller must set
// the Delete button again afterwards.
void SystemAlarmSetupDialog::EnableDeleteButtons(bool enable) {
  Control<QPushButton>(kDeleteAlarm)->setEnabled(enable);
  Control<QPushButton>(kDeleteAll)->setEnabled(enable);
}

// The out-of-service box is left out of the list on purpose of use: it disables the other controls
// and must stay clickable to enable them again. The result also depends on the Timed radio and
// relay8Offered_, so both must be up to date before the call.
void SystemAlarmSetupDialog::EnableControls(bool enable) {
  for (int id : {kNameEdit, kManualRadio, kTimedRadio, kAutoRadio, kRegenerateBox, kSuppressBox, kAudibleBox, kPopupBox,
                 kPercentEdit, kPercentSpin, kThresholdEdit, kThresholdSpin, kSourceList, kSelectedList, kAddSites,
                 kAddAllSites, kRemoveSites, kRemoveAllSites, kFilterList}) {
    if (auto* w = Control<QWidget>(id)) w->setEnabled(enable);
  }
  // The minutes belong to Timed only; relay 8 to an unsupervised board only.
  Control<QLineEdit>(kMinutesEdit)->setEnabled(enable && Control<QRadioButton>(kTimedRadio)->isChecked());
  for (int r = 0; r < 8; ++r) {
    Control<QCheckBox>(kFirstRelayBox + r)->setEnabled(enable && (r < 7 || relay8Offered_));
  }
}

// Collects the controls as they stand, with the edits as plain text; nothing is checked here, and
// SaveSystemAlarmForm decides on the result.
SystemAlarmForm SystemAlarmSetupDialog::ReadForm() const {
  SystemAlarmForm form;
  // Stops at the shorter of the two, so neither a missing row nor a missing filter slot is
  // touched.
  for (int i = 0; i < filter_->topLevelItemCount() && i < static_cast<int>(form.filter.size()); ++i) {
    form.filter[i] = filter_->topLevelItem(i)->checkState(0) == Qt::Checked;
  }
  form.name = ToU16(Control<QLineEdit>(kNameEdit)->text());
  form.percent = ToU16(Control<QLineEdit>(kPercentEdit)->text());
  form.threshold = ToU16(Control<QLineEdit>(kThresholdEdit)->text());
  form.minutes = ToU16(Control<QLineEdit>(kMinutesEdit)->text());
  // Manual is the fallback when neither Auto nor Timed is checked.
  form.resetMode = Control<QRadioButton>(kAutoRadio)->isChecked()    ? SystemAlarmResetMode::kAuto
                   : Control<QRadioButton>(kTimedRadio)->isChecked() ? SystemAlarmResetMode::kTimed
                                                                      : SystemAlarmResetMode::kManual;
  const auto checked = [this](int id) { return Control<QCheckBox>(id)->isChecked(); };
  form.regenerate = checked(kRegenerateBox);
  form.suppressResetNotice = checked(kSuppressBox);
  form.audible = checked(kAudibleBox);
  form.autoPopup = checked(kPopupBox);
  form.outOfService = checked(kOutOfServiceBox);
  form.statusBar = checked(kStatusBarBox);
  for (int r = 0; r < 8; ++r) form.relays[r] = checked(kFirstRelayBox + r);
  form.relay8Offered = relay8Offered_;
  // currentIndex is -1 when nothing is chosen; without the lower limit the cast would turn it into
  // 4294967295.
  form.priority = static_cast<uint32_t>(std::max(0, Control<QComboBox>(kPriorityCombo)->currentIndex()));
  for (int i = 0; i < selected_->count(); ++i) {
    form.selected.push_back({ToU16(selected_->item(i)->text()), selected_->item(i)->data(kColourRole).toUInt()});
  }
  return form;
}

// Fills the controls without triggering commands, then sets their enabled state last, since that
// depends on the radio button and the relay 8 flag set on the way.
void SystemAlarmSetupDialog::ShowForm(const SystemAlarmForm& form) {
  for (int i = 0; i < filter_->topLevelItemCount() && i < static_cast<int>(form.filter.size()); ++i) {
    filter_->topLevelItem(i)->setCheckState(0, form.filter[i] ? Qt::Checked : Qt::Unchecked);
  }
  Control<QLineEdit>(kPercentEdit)->setText(FromU16(form.percent));
  Control<QLineEdit>(kNameEdit)->setText(FromU16(form.name));
  Control<QLineEdit>(kThresholdEdit)->setText(FromU16(form.threshold));
  const int radio = form.resetMode == SystemAlarmResetMode::kAuto    ? kAutoRadio
                    : form.resetMode == SystemAlarmResetMode::kTimed ? kTimedRadio
                                                                     : kManualRadio;
  Control<QRadioButton>(radio)->setChecked(true);
  Control<QLineEdit>(kMinutesEdit)->setText(FromU16(form.minutes));
  // setChecked does not send the radio's command, so ResetModeChosen does not run and the minutes
  // edit is switched here.
  Control<QLineEdit>(kMinutesEdit)->setEnabled(radio == kTimedRadio);
  const auto set = [this](int id, bool on) { Control<QCheckBox>(id)->setChecked(on); };
  set(kRegenerateBox, form.regenerate);
  set(kSuppressBox, form.suppressResetNotice);
  set(kAudibleBox, form.audible);
  set(kPopupBox, form.autoPopup);
  set(kOutOfServiceBox, form.outOfService);
  set(kStatusBarBox, form.statusBar);
  for (int r = 0; r < 8; ++r) set(kFirstRelayBox + r, form.relays[r]);
  // Remembered because the form is gone after this call, while EnableControls and ReadForm still
  // need the flag.
  relay8Offered_ = form.relay8Offered;
  Control<QCheckBox>(kFirstRelayBox + 7)->setEnabled(relay8Offered_);
  selected_->clear();
  for (const SystemAlarmSite& site : form.selected) AddSiteLine(selected_, site);
  // Limits the index to the last of the ten entries: a stored priority of 12 shows as 10.
  Control<QComboBox>(kPriorityCombo)->setCurrentIndex(static_cast<int>(std::min<uint32_t>(form.priority, 9)));
  // Without alarms there is nothing to edit.
  EnableControls(!form.outOfService && SystemAlarmCount.load() > 0);
}

// Entry point for the controls' messages and for those passed in by SystemAlarmSetupDialogProc.
// The result is 0 for every message, handled or not.
LRESULT SystemAlarmSetupDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      Command(static_cast<int>(wParam & 0xFFFF), static_cast<UINT>((wParam >> 16) & 0xFFFF));
      return 0;
    case WM_NOTIFY:
      // lParam is the header column clicked: 0 checks all the items, any other value clears them.
      // Nothing happens while the list is disabled.
      if (wParam == kFilterList && filter_->isEnabled()) CheckAllFilters(lParam == 0);
      return 0;
    case WM_CLOSE:
      Quit();
      return 0;
    default:
      return 0;
  }
}

// Ids without a case, such as the audible or relay boxes, need no action here; ReadForm picks up
// their state at the next save.
void SystemAlarmSetupDialog::Command(int id, UINT code) {
  // After Quit has finished, late messages must not save or change anything.
  if (ended_) return;
  switch (id) {
    case kNumberEdit:
      if (code == kEditChange) NumberChanged();
      break;
    case kManualRadio:
    case kTimedRadio:
    case kAutoRadio:
      ResetModeChosen(id);
      break;
    case kOutOfServiceBox:
      EnableControls(!Control<QCheckBox>(kOutOfServiceBox)->isChecked());
      break;
    case kSourceList:
      if (code == kListDoubleClick) AddSite(source_->currentRow());
      break;
    case kSelectedList:
      // Deleting a QListWidgetItem also removes its row from the list.
      if (code == kListDoubleClick && selected_->currentItem() != nullptr) delete selected_->currentItem();
      break;
    case kAddSites: AddSelectedSites(); break;
    case kAddAllSites: AddAllSites(); break;
    case kRemoveSites: RemoveSites(false); break;
    case kRemoveAllSites: RemoveSites(true); break;
    case kAddAlarm: AddAlarm(); break;
    case kDeleteAlarm: DeleteAlarm(); break;
    case kDeleteAll: DeleteAll(); break;
    case kQuit: Quit(); break;
    default: break;
  }
}

// Moves from the shown alarm to the number now in the edit. Stepping from 2 to 3 saves the form as
// alarm 2, loads alarm 3 and only then sets current_ to 3. If the number equals current_, nothing
// is saved or loaded and only the Delete button is refreshed.
void SystemAlarmSetupDialog::NumberChanged() {
  // A negative number becomes 0 before the cast, which would otherwise wrap it to a huge one.
  const auto number = static_cast<uint32_t>(std::max<int64_t>(0, platform::ParseInt(ToU16(number_->text()))));
  if (number != current_) {
    PlayEventSound("keypress");
    // The save must come before the load, because loading overwrites the controls that hold the
    // edits. A result of 1 means that the save was refused.
    if (ExchangeSystemAlarmDefinition(handle_, current_, 0) == 1) {
      ShowNumber(current_);  // the shown alarm stays until it is corrected
      return;
    }
    ExchangeSystemAlarmDefinition(handle_, number, 1);
    current_ = number;
  }
  const uint32_t count = SystemAlarmCount.load();
  // Keeps deletion to the last alarm, so the numbers of the remaining alarms stay without gaps.
  Control<QPushButton>(kDeleteAlarm)->setEnabled(count != 0 && current_ == count);
}

// Leaving Timed also erases the minutes, so a later save gets an empty text; returning to Timed
// does not bring them back.
void SystemAlarmSetupDialog::ResetModeChosen(int id) {
  auto* minutes = Control<QLineEdit>(kMinutesEdit);
  if (id == kTimedRadio) {
    minutes->setEnabled(true);
  } else {
    minutes->clear();
    minutes->setEnabled(false);
  }
}

// Ignores a row outside the list, including the -1 that currentRow gives when there is no current
// row, and a site whose text is already selected.
void SystemAlarmSetupDialog::AddSite(int sourceRow) {
  if (sourceRow < 0 || sourceRow >= source_->count()) return;
  const QListWidgetItem* item = source_->item(sourceRow);
  if (ListHolds(selected_, item->text())) return;
  AddSiteLine(selected_, {ToU16(item->text()), item->data(kColourRole).toUInt()});
}

// The limit is tested again for each row, so a large selection is cut off when the list is full.
// Rows skipped as duplicates use up no space.
void SystemAlarmSetupDialog::AddSelectedSites() {
  for (int i = 0; i < source_->count() && selected_->count() < kMaxSelectedSites; ++i) {
    if (source_->item(i)->isSelected()) AddSite(i);
  }
}

// Starts from an empty list, so sites that are no longer among the sources drop out as well.
void SystemAlarmSetupDialog::AddAllSites() {
  selected_->clear();
  for (int i = 0; i < source_->count(); ++i) AddSite(i);
}

void SystemAlarmSetupDialog::RemoveSites(bool all) {
  if (all) {
    selected_->clear();
    return;
  }
  // selectedItems() returns a list of its own, so deleting items from the widget does not disturb
  // the loop.
  for (QListWidgetItem* item : selected_->selectedItems()) delete item;
}

void SystemAlarmSetupDialog::CheckAllFilters(bool on) {
  for (int i = 0; i < filter_->topLevelItemCount(); ++i) {
    filter_->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
}

// With three alarms and number 2 shown, the append makes the count 4, and setting the edit to 4
// runs NumberChanged, which saves alarm 2 and loads alarm 4. If that save is refused, the edit
// goes back to 2 while the new alarm remains in the list.
void SystemAlarmSetupDialog::AddAlarm() {
  if (SystemAlarmCount.load() >= kMaxSystemAlarms) {
    platform::MessageBoxU16(handle_, u_strings[kTextMaximum], u_strings[kTextWarning], MB_OK | MB_ICONSTOP);
    return;
  }
  // The append publishes the new alarm (change 1) itself.
  if (!AppendSystemAlarm()) return;
  // Nothing here raises the count itself, so it is read only after the append.
  const uint32_t count = SystemAlarmCount.load();
  SetNumberRange();
  EnableControls(!Control<QCheckBox>(kOutOfServiceBox)->isChecked());
  EnableDeleteButtons(true);
  ShowCount();
  // Showing the new number saves the alarm shown and loads the new one.
  number_->setText(QString::number(count));
}

// Drops the shown alarm without saving its form. With three alarms and number 3 shown, current_
// and the count both become 2, so the last alarm is on screen again and the Delete button may stay
// enabled.
void SystemAlarmSetupDialog::DeleteAlarm() {
  DeleteSystemAlarms(handle_, current_);
  if (current_ > 1) --current_;
  // The test keeps a count of 0 at 0 instead of letting the subtraction wrap.
  const uint32_t count = SystemAlarmCount.load() > 0 ? SystemAlarmCount.load() - 1u : 0u;
  SystemAlarmCount = static_cast<uint8_t>(count);
  ShowCount();
  // Deleting the only alarm leaves current_ at 1, since the decrement above applies to higher
  // numbers only.
  if (count == 0) current_ = 0;
  SetNumberRange();
  EnableDeleteButtons(count != 0);
  // The signal must stay blocked here: NumberChanged would first save the deleted alarm's form,
  // which is still in the controls.
  ShowNumber(current_);
  ExchangeSystemAlarmDefinition(handle_, current_, 1);
  // ShowForm disables the controls too, but it does not run when the load fails.
  if (count == 0) EnableControls(false);
}

// Any answer other than OK leaves everything unchanged. Afterwards the dialog stays open with an
// empty form and number 0.
void SystemAlarmSetupDialog::DeleteAll() {
  if (platform::MessageBoxU16(handle_, u_strings[kTextDeleteAllQuestion], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
    return;
  }
  DeleteSystemAlarms(handle_, kDeleteAllSystemAlarms);
  current_ = 0;
  // Must be 0 before ShowForm runs, which reads the count to decide whether the controls are
  // enabled.
  SystemAlarmCount = 0;
  SystemAlarmForm blank;
  // ShowForm copies this flag into relay8Offered_, so the current value is passed through to
  // survive the blank form.
  blank.relay8Offered = relay8Offered_;
  ShowForm(blank);
  ShowCount();
  SetNumberRange();
  ShowNumber(0);
  EnableControls(false);
  EnableDeleteButtons(false);
}

// Saves the shown alarm, recounts, hands the definitions on and closes. A client station sends its
// file back over the link, while any other station marks the definitions as changed.
void SystemAlarmSetupDialog::Quit() {
  if (ended_) return;
  if (ExchangeSystemAlarmDefinition(handle_, current_, 0) == 1) return;  // stays open on the alarm
  CountSystemAlarms();
  if (IsClientStation) {
    LinkCommand(kLinkSendFile, "SystemAlarm.dat");
  } else {
    MarkFileChanged(kChangedSystemAlarms);
  }
  skin::UnsubclassContainer(this);
  current_ = 0;
  RefreshSystemAlarmIndicators();
  // Set before done(), so that commands arriving while the dialog closes are ignored.
  ended_ = true;
  done(1);
}

namespace {

// Gives null when no dialog is open or the handle belongs to another window; the functions below
// then do nothing to the controls.
SystemAlarmSetupDialog* DialogOf(HWND dialog) {
  return g_dialog != nullptr && g_dialog->Handle() == dialog ? g_dialog : nullptr;
}

}  // namespace

// With load 0 the controls are saved under number, otherwise that definition is loaded into them.
// The result is 1 when the dialog is not found, which callers treat like a refused save. A failed
// load leaves the controls as they were.
int32_t ExchangeSystemAlarmDefinition(HWND dialog, uint32_t number, int32_t load) {
  SystemAlarmSetupDialog* d = DialogOf(dialog);
  if (d == nullptr) return 1;
  if (load == 0) return SaveSystemAlarmForm(dialog, number, d->ReadForm());
  SystemAlarmForm form;
  const int32_t result = LoadSystemAlarmForm(number, form);
  if (result == 0) d->ShowForm(form);
  return result;
}

void EnableSystemAlarmControls(HWND dialog, int32_t enable) {
  if (SystemAlarmSetupDialog* d = DialogOf(dialog)) d->EnableControls(enable != 0);
}

// Returns 0 when the handle does not belong to the open dialog.
LRESULT SystemAlarmSetupDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  SystemAlarmSetupDialog* d = DialogOf(dialog);
  return d != nullptr ? d->OnMessage(msg, wParam, lParam) : 0;
}

// exec() blocks until the dialog ends; its destructor then clears g_dialog and destroys the
// handle.
void RunSystemAlarmSetupDialog(HWND owner) {
  SystemAlarmSetupDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}
