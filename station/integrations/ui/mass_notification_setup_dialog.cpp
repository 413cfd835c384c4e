/*
 * Edits a working copy of the mass-notification settings: the login, ten groups and the repeat
 * choice. The controls show one group at a time, the one in CurrentNotificationGroup, and
 * TransferNotificationGroup moves its data between controls and copy in either direction. Changing
 * the group stores the old one before it loads the new. System alarm membership is the exception:
 * the transfer writes it straight to its own file. Save transfers the shown group and then stores
 * the copy; Update and Quit both go through it.
 */
#include "station/integrations/ui/mass_notification_setup_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/mass_notification_request.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/integrations/ui/setup_dialog_parts.h"
#include "station/integrations/mass_notification_session.h"
#include "station/logs/event_filter.h"
#include "station/logs/system_alarm_records.h"

// Counts from 1, while the groups array counts from 0, so callers pass this value minus 1. It
// outlives the dialog.
int CurrentNotificationGroup = 1;

namespace {

using namespace plexnote_setup;

constexpr int kTextQuit = 6, kTextSystemLog = 8, kTextSystemAlarm = 24, kTextWarning = 30, kTextPassword = 82;
constexpr int kTextTitle = 101, kTextPriority = 302, kTextMessageFilter = 387, kTextClearAll = 388;
constexpr int kTextSelectAll = 462, kTextUsername = 466, kTextResend = 468, kTextNoRepeat = 469, kTextHigh = 584;
constexpr int kTextNoSnooze = 588, kTextExpires = 589, kTextCustomResponse = 591, kTextTo = 621;
constexpr int kTextLogin = 623, kTextGroupNumber = 628, kTextUpdate = 629;
constexpr int kPriorityIcons[] = {217, 216, 219};  // high, medium, low
// In the order of the priority box's rows: row 0 is 'H', row 2 is 'L'. This table, kPriorityIcons
// and the three texts from kTextHigh on must keep the same order.
constexpr char kPriorities[] = {'H', 'M', 'L'};
// Holds a recipient's kind next to its name in the list item.
constexpr int kKindRole = Qt::UserRole;
using integrations_ui::kPasswordNotProtected;

using integrations_ui::FromCp;
using integrations_ui::Named;
using integrations_ui::ToCp;
using integrations_ui::UiText;

// The recipients drawn by the station's list routine: the kind is the icon.
class RecipientItems : public QStyledItemDelegate {
 public:
  explicit RecipientItems(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}
  // Translates Qt's paint request into an owner-draw record, so the list looks like the station's
  // other lists. The kind comes from the item's data, because the row changes as the list sorts
  // itself.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    OwnerDrawRecord r;
    r.controlKind = ODT_LISTBOX;
    r.controlId = kRecipients;
    r.itemId = index.row();
    r.itemState = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
    r.control = list_;
    r.painter = painter;
    r.itemRect = option.rect;
    r.itemData = static_cast<uintptr_t>(index.data(kKindRole).toULongLong());
    DrawListItemIcon(list_, r);
  }

 private:
  QListWidget* list_;
};

// The name is read within the size of its field. The kind travels with the item, since the sorted
// list's rows do not match the array's indexes.
void AddRecipient(QListWidget* list, const MassNotificationRecipient& r) {
  auto* item = new QListWidgetItem(FromCp(platform::FieldText(r.name, sizeof r.name)));
  item->setData(kKindRole, static_cast<qulonglong>(r.id));
  list->addItem(item);
}

// The ";"-separated names of a list, each shorter than 255 characters.
std::vector<std::string> ServerNames(const char* list, size_t most) {
  // Empty names and names of 255 characters or more are left out, not cut, and do not count
  // towards the limit: "Yes;;No" gives "Yes" and "No". The last name needs no closing semicolon.
  std::vector<std::string> out;
  std::string_view rest(list);
  while (!rest.empty() && out.size() < most) {
    const size_t cut = rest.find(';');
    const std::string_view name = rest.substr(0, cut);
    if (!name.empty() && name.size() < 255) out.emplace_back(name);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

MassNotificationSetupDialog::MassNotificationSetupDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("173");
  // 1: the working copy; 2: the settings read again.
  if (!LoadMassNotificationSetup(setup_)) {
    platform::MessageBoxU16(handle_, u"Memory allocation error", u"Warning", MB_OK | MB_ICONWARNING);
    return;
  }
  setWindowTitle(UiText(kTextTitle));
  setWindowIcon(StationIcon(400));
  // 3, 4: the controls, the filter list, the priorities.
  CurrentNotificationGroup = 1;
  Build();
  // 5: the server's custom responses.
  responses_->addItem(QString());
  // The names have to be in the box before the group is loaded, because the transfer finds the
  // stored response by comparing row texts. Without a usable transport and user the server is not
  // asked.
  if (MassNotificationOffered(setup_.transport, setup_.user)) {
    std::string templates, responses;
    FetchMassNotificationLists(handle_, templates, responses);
    for (const std::string& name : ServerNames(responses.c_str(), 255)) responses_->addItem(FromCp(name));
  }
  // 6: the current group; 7: the login and the repeat choice.
  TransferNotificationGroup(*this, setup_.groups.get(), 0, 1);
  Control<QLineEdit>(kUser)->setText(FromCp(setup_.user));
  Control<QLineEdit>(kPassword)->setText(FromCp(setup_.password));
  Control<QRadioButton>(setup_.noRepeat ? kNoRepeat : kRepeat)->setChecked(true);
  opened_ = true;
}

MassNotificationSetupDialog::~MassNotificationSetupDialog() { shell::DestroyWidgetHandle(handle_); }

// Closing the window is the same as Quit, so it saves too. 1 tells the caller that the message was
// handled; other messages return 0.
LRESULT MassNotificationSetupDialog::Handle(UINT msg, WPARAM, LPARAM) {
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  return 0;
}

// Creates the controls, places them and connects them last. The lookups by id elsewhere,
// Control<T>(id), depend on the object names that Named gives here.
void MassNotificationSetupDialog::Build() {
  auto label = [](int id, int text, QWidget* parent) { return Named(new QLabel(UiText(text), parent), id); };
  auto button = [this](int id, const QString& text) {
    auto* b = Named(new QPushButton(text, this), id);
    // Keeps Enter in an edit from pressing a button, which could save or close the dialog.
    b->setAutoDefault(false);
    return b;
  };

  auto* login = Named(new QGroupBox(UiText(kTextLogin), this), kLoginGroup);
  auto* loginGrid = new QGridLayout(login);
  loginGrid->addWidget(label(kUserLabel, kTextUsername, login), 0, 0);
  auto* user = Named(new QLineEdit(login), kUser);
  user->setMaxLength(255);
  loginGrid->addWidget(user, 0, 1);
  loginGrid->addWidget(label(kPasswordLabel, kTextPassword, login), 1, 0);
  auto* password = Named(new QLineEdit(login), kPassword);
  password->setEchoMode(QLineEdit::Password);
  // The limit is asked of the secret store, which has the last word on how long a password may be.
  password->setMaxLength(static_cast<int>(MaxSettingsSecretLength(SettingsSecret::kMassNotificationPassword)));
  loginGrid->addWidget(password, 1, 1);

  auto* left = new QVBoxLayout;
  left->addWidget(login);
  auto* groupRow = new QHBoxLayout;
  groupRow->addWidget(label(kGroupLabel, kTextGroupNumber, this));
  auto* number = Named(new QLineEdit(QStringLiteral("1"), this), kGroupNumber);
  number->setReadOnly(true);
  number->setMaximumWidth(40);
  groupRow->addWidget(number);
  auto* spin = Named(new QScrollBar(Qt::Horizontal, this), kGroupSpin);
  // The same range that ChangeGroup accepts. The page step of 1 makes a click beside the slider
  // move by one group, like an arrow.
  spin->setRange(1, 10);
  spin->setPageStep(1);
  spin->setValue(1);
  spin->setFixedWidth(40);
  groupRow->addWidget(spin);
  groupRow->addStretch(1);
  left->addLayout(groupRow);
  recipients_ = Named(new QListWidget(this), kRecipients);
  // The items sort themselves by name, so a group's recipients are written back in the order
  // shown, not in the order they were added.
  recipients_->setSortingEnabled(true);
  recipients_->setItemDelegate(new RecipientItems(recipients_));
  auto* recipientsRow = new QHBoxLayout;
  recipientsRow->addWidget(recipients_, 1);
  recipientsRow->addWidget(button(kTo, UiText(kTextTo)), 0, Qt::AlignTop);
  left->addLayout(recipientsRow, 1);
  auto* settingsGrid = new QGridLayout;
  settingsGrid->addWidget(label(kPriorityLabel, kTextPriority, this), 0, 0);
  priority_ = Named(new QComboBox(this), kPriority);
  // Text ids 584, 585 and 586 must stay consecutive: row i takes kTextHigh + i and is stored as
  // kPriorities[i].
  for (int i = 0; i < 3; ++i) priority_->addItem(UiText(kTextHigh + i));
  settingsGrid->addWidget(priority_, 0, 1);
  auto* icon = button(kPriorityIcon, QString());
  icon->setFlat(true);
  icon->setIconSize(QSize(16, 16));
  settingsGrid->addWidget(icon, 0, 2);
  settingsGrid->addWidget(label(kLifetimeLabel, kTextExpires, this), 1, 0);
  // The hours as an edit of digits with its own arrows: an emptied edit stays
  // empty until saved (as 1), which a spin box would undo.
  auto* lifetimeRow = new QHBoxLayout;
  auto* lifetime = Named(new QLineEdit(QStringLiteral("1"), this), kLifetime);
  // 168 hours are one week. The validator only restrains typing, so 0 can be entered, and the
  // transfer turns it into 1.
  lifetime->setValidator(new QIntValidator(0, 168, lifetime));
  lifetime->setMaximumWidth(40);
  lifetimeRow->addWidget(lifetime);
  auto* lifetimeSpin = Named(new QScrollBar(Qt::Vertical, this), kLifetimeSpin);
  lifetimeSpin->setRange(1, 168);
  lifetimeSpin->setPageStep(1);
  lifetimeSpin->setInvertedAppearance(true);  // the upper arrow adds an hour
  lifetimeSpin->setFixedHeight(lifetime->sizeHint().height());
  lifetimeRow->addWidget(lifetimeSpin);
  lifetimeRow->addStretch(1);
  settingsGrid->addLayout(lifetimeRow, 1, 1);
  // The bar and the edit follow each other. Here the bar writes the edit, but only when the text
  // differs, so an edit that already shows the number keeps its cursor.
  connect(lifetimeSpin, &QScrollBar::valueChanged, lifetime, [lifetime](int hours) {
    if (lifetime->text() != QString::number(hours)) lifetime->setText(QString::number(hours));
  });
  connect(lifetime, &QLineEdit::textChanged, lifetimeSpin, [lifetimeSpin](const QString& text) {
    bool ok = false;
    const int hours = text.toInt(&ok);
    // An emptied edit or a 0 leaves the bar where it was.
    if (ok && hours >= 1) {
      // Without the blocker the bar would answer and rewrite the edit during typing: "05" sets the
      // bar to 5, which would turn the text into "5".
      const QSignalBlocker quiet(lifetimeSpin);
      lifetimeSpin->setValue(hours);
    }
  });
  settingsGrid->addWidget(Named(new QCheckBox(UiText(kTextNoSnooze), this), kNoSnooze), 2, 0, 1, 3);
  settingsGrid->addWidget(label(kResponseLabel, kTextCustomResponse, this), 3, 0);
  responses_ = Named(new QComboBox(this), kResponse);
  settingsGrid->addWidget(responses_, 3, 1, 1, 2);
  left->addLayout(settingsGrid);

  auto* right = new QVBoxLayout;
  right->addWidget(label(kFilterLabel, kTextMessageFilter, this));
  filter_ = integrations_ui::MakeMessageFilterList(this, kFilter, UiText(kTextSelectAll), UiText(kTextClearAll));
  // The fixed event items come first and the system alarms after them; TransferNotificationGroup
  // finds an alarm's row by adding its index to kEventFilterItemCount.
  integrations_ui::AddMessageFilterItems(filter_, UiText(kTextSystemAlarm), SystemAlarmCount.load());
  integrations_ui::SizeMessageFilterColumns(filter_);
  right->addWidget(filter_, 1);
  auto* log = Named(new QGroupBox(UiText(kTextSystemLog), this), kSystemLogGroup);
  auto* logLayout = new QVBoxLayout(log);
  logLayout->addWidget(Named(new QRadioButton(UiText(kTextNoRepeat), log), kNoRepeat));
  logLayout->addWidget(Named(new QRadioButton(UiText(kTextResend), log), kRepeat));
  right->addWidget(log);

  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  closing->addWidget(button(kUpdate, UiText(kTextUpdate)));
  closing->addWidget(button(kQuit, UiText(kTextQuit)));

  auto* top = new QGridLayout(this);
  top->addLayout(left, 0, 0);
  top->addLayout(right, 0, 1);
  top->addLayout(closing, 1, 0, 1, 2);

  // Connected after everything is built, so that the values set above do not call handlers that
  // look for controls not yet created.
  connect(spin, &QScrollBar::valueChanged, this, [this](int value) { ChangeGroup(value); });
  connect(Control<QPushButton>(kTo), &QPushButton::clicked, this, [this] { ChooseRecipients(); });
  connect(Control<QPushButton>(kUpdate), &QPushButton::clicked, this, [this] { Update(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });
  connect(priority_, &QComboBox::currentIndexChanged, this, [this] { ShowPriorityIcon(); });
}

void MassNotificationSetupDialog::ShowPriorityIcon() {
  // The index is -1 when nothing is selected; the button then keeps its icon.
  const int i = priority_->currentIndex();
  if (i >= 0 && i < 3) Control<QPushButton>(kPriorityIcon)->setIcon(StationIcon(kPriorityIcons[i]));
}

// Direction 1 loads the controls from the group and any other value stores the controls into it.
// The group counts from 0; a null array or a group out of range does nothing.
void TransferNotificationGroup(MassNotificationSetupDialog& dialog, MassNotificationGroup* groups, uint32_t group,
                               int direction) {
  if (groups == nullptr || group >= kNotificationGroups) return;
  MassNotificationGroup& g = groups[group];
  QTreeWidget* filter = dialog.filter_;
  // The rows after the fixed event items are system alarms: three rows more than
  // kEventFilterItemCount give 3. It never goes below 0, so the loops below are skipped when there
  // are none.
  const int alarmItems = std::max(0, filter->topLevelItemCount() - static_cast<int>(kEventFilterItemCount));
  if (direction == 1) {
    // 1: the recipients; 2: the custom response; 3: the filter bits.
    dialog.recipients_->clear();
    // The first empty name ends the list. The last slot is never used, so a full list still has an
    // end.
    for (uint32_t i = 0; i < kMassNotificationRecipients - 1 && g.recipients[i].name[0] != '\0'; ++i) {
      AddRecipient(dialog.recipients_, g.recipients[i]);
    }
    // Ends the text inside its field even when the stored bytes fill it completely.
    g.customResponse[sizeof g.customResponse - 1] = '\0';
    const QString response = FromCp(g.customResponse);
    int selected = -1;
    // Starts at 1 because row 0 is the blank choice. Without a match the selection becomes -1,
    // which shows an empty box.
    for (int i = 1; i < dialog.responses_->count() && !response.isEmpty(); ++i) {
      if (dialog.responses_->itemText(i) == response) selected = i;
    }
    dialog.responses_->setCurrentIndex(selected);
    for (size_t i = 0; i < kEventFilterItemCount; ++i) {
      const bool on = EventFilterItemSet(g.filterMaskA, g.filterMaskB, i);
      filter->topLevelItem(static_cast<int>(i))->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    // 4: the system alarms; 5-7 only when SystemAlarm.dat could be read.
    std::vector<bool> members;
    if (!ReadAlarmMembership(group, members)) return;
    for (int i = 0; i < alarmItems; ++i) {
      // The membership read may cover fewer alarms than the list shows; the rest appear unticked.
      const bool on = static_cast<size_t>(i) < members.size() && members[static_cast<size_t>(i)];
      filter->topLevelItem(static_cast<int>(kEventFilterItemCount) + i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    const char* found = std::find(std::begin(kPriorities), std::end(kPriorities), static_cast<char>(g.priority));
    // A letter that is not in the table leaves the selection as it was.
    if (found != std::end(kPriorities)) dialog.priority_->setCurrentIndex(static_cast<int>(found - kPriorities));
    // Called directly because the box signals only a changed index. For the first group the row
    // may already be 0, set before the signal was connected, and the icon would stay empty.
    dialog.ShowPriorityIcon();
    if (g.lifetime == 0) g.lifetime = 1;
    // Only the number shown is limited to 168; the copy changes when the group is stored.
    dialog.Control<QLineEdit>(kLifetime)->setText(QString::number(std::min<uint32_t>(g.lifetime, 168)));
    dialog.Control<QCheckBox>(kNoSnooze)->setChecked(g.noSnooze != 0);
    return;
  }
  // 1: the recipients from the list; 2: the custom response; 3: the bits.
  std::memset(g.recipients, 0, sizeof g.recipients);
  for (int i = 0; i < dialog.recipients_->count() && i < static_cast<int>(kMassNotificationRecipients) - 1; ++i) {
    const QListWidgetItem* it = dialog.recipients_->item(i);
    platform::CopyToField(g.recipients[i].name, sizeof g.recipients[i].name, ToCp(it->text()));
    g.recipients[i].id = static_cast<uint32_t>(it->data(kKindRole).toULongLong());
  }
  std::memset(g.customResponse, 0, sizeof g.customResponse);
  // Both -1, nothing selected, and 0, the blank row, leave the response empty.
  if (dialog.responses_->currentIndex() > 0) {
    platform::CopyToField(g.customResponse, sizeof g.customResponse, ToCp(dialog.responses_->currentText()));
  }
  for (size_t i = 0; i < kEventFilterItemCount; ++i) {
    SetEventFilterItem(g.filterMaskA, g.filterMaskB, i,
                       filter->topLevelItem(static_cast<int>(i))->checkState(0) == Qt::Checked);
  }
  // 4: the system alarms straight into SystemAlarm.dat; 5 only when it opened.
  std::vector<bool> members;
  // Collects the ticks in alarm order, starting behind the fixed items, so members[0] belongs to
  // the first system alarm.
  for (int i = 0; i < alarmItems; ++i) {
    members.push_back(filter->topLevelItem(static_cast<int>(kEventFilterItemCount) + i)->checkState(0) == Qt::Checked);
  }
  if (!WriteAlarmMembership(group, members)) return;
  const int p = dialog.priority_->currentIndex();
  // With nothing selected the index is -1, which the clamp turns into row 0, 'H'.
  g.priority = static_cast<uint8_t>(kPriorities[std::clamp(p, 0, 2)]);
  // The number in the edit; none (an emptied edit) or 0 is stored as 1.
  const int hours = dialog.Control<QLineEdit>(kLifetime)->text().toInt();
  g.lifetime = hours > 0 ? static_cast<uint32_t>(hours) : 1;
  g.noSnooze = dialog.Control<QCheckBox>(kNoSnooze)->isChecked() ? 1 : 0;
}

// The old group is stored while CurrentNotificationGroup still names it; setting the new number
// first would write its controls into the wrong group. Going from 1 to 3 stores index 0 and then
// loads index 2. Numbers outside 1 to 10 and the group already shown are ignored.
void MassNotificationSetupDialog::ChangeGroup(int group) {
  if (group < 1 || group > 10 || group == CurrentNotificationGroup) return;
  TransferNotificationGroup(*this, setup_.groups.get(), static_cast<uint32_t>(CurrentNotificationGroup - 1), 0);
  CurrentNotificationGroup = group;
  Control<QLineEdit>(kGroupNumber)->setText(QString::number(group));
  TransferNotificationGroup(*this, setup_.groups.get(), static_cast<uint32_t>(group - 1), 1);
}

void MassNotificationSetupDialog::ChooseRecipients() {
  auto* to = Control<QPushButton>(kTo);
  // The session keeps the event loop running, so the button is held disabled until it returns to
  // prevent a second start from here.
  to->setEnabled(false);
  // Full-size and zeroed: the session reads the present recipients up to the first empty name and
  // writes the new choice into the same array.
  std::vector<MassNotificationRecipient> list(kMassNotificationRecipients);
  std::memset(list.data(), 0, list.size() * sizeof(MassNotificationRecipient));
  for (int i = 0; i < recipients_->count() && i < static_cast<int>(kMassNotificationRecipients) - 1; ++i) {
    platform::CopyToField(list[i].name, sizeof list[i].name, ToCp(recipients_->item(i)->text()));
    list[i].id = static_cast<uint32_t>(recipients_->item(i)->data(kKindRole).toULongLong());
  }
  MassNotificationRequest request{};
  request.op = kSessionChoose;
  request.recipients = list.data();
  const int32_t result = RunMassNotificationSession(handle_, &request);
  // Above 0 the list is replaced by the choice, 0 leaves it alone, and below 0 the missing answer
  // is reported. Only the list control changes here; the group's copy follows at the next
  // transfer.
  if (result > 0) {
    recipients_->clear();
    for (uint32_t i = 0; i < kMassNotificationRecipients && list[i].name[0] != '\0'; ++i) {
      AddRecipient(recipients_, list[i]);
    }
  } else if (result < 0) {
    WarnNoPlexnoteResponse(handle_);
  }
  to->setEnabled(true);
}

void MassNotificationSetupDialog::TickAll(bool on) { integrations_ui::TickAllFilterItems(filter_, on); }

bool MassNotificationSetupDialog::Save() {
  // Edits to the shown group exist only in the controls until now, so they are moved into the copy
  // before it is saved.
  TransferNotificationGroup(*this, setup_.groups.get(), static_cast<uint32_t>(CurrentNotificationGroup - 1), 0);
  // The edit counts characters; this limits the converted string to 255.
  setup_.user = ToCp(Control<QLineEdit>(kUser)->text()).substr(0, 255);
  setup_.password = ToCp(Control<QLineEdit>(kPassword)->text()).substr(0, 255);
  setup_.noRepeat = Control<QRadioButton>(kNoRepeat)->isChecked();
  if (SaveMassNotificationSetup(setup_) == MassNotificationSaveResult::kPasswordNotProtected) {
    platform::MessageBoxU16(handle_, kPasswordNotProtected, u_strings[kTextWarning], MB_OK | MB_ICONSTOP);
    return false;  // nothing was saved: the dialog stays open
  }
  return true;
}

// The result is not needed: the dialog stays open either way, and Save has already shown its own
// message.
void MassNotificationSetupDialog::Update() { Save(); }

// Leaving always tries to save first. When Save refuses, the dialog stays open so that the entries
// are not lost.
void MassNotificationSetupDialog::Quit() {
  if (Save()) done(1);
}

void MassNotificationSetupDialogProc(HWND owner) {
  // The dialog lives on the stack for the length of the modal run, so its handle is released as
  // soon as this returns.
  MassNotificationSetupDialog dialog(shell::WidgetForHandle(owner));
  if (dialog.Opened()) dialog.exec();
}

void RunMassNotificationSetupDialog(HWND owner) { MassNotificationSetupDialogProc(owner); }
