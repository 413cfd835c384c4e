/*
 * Lets an operator add, edit and delete user accounts on a staging copy that replaces the real
 * accounts only when Save succeeds. The constructor opens the staging copy and fills the list,
 * where row i stands for record i. Choosing another row first stores the fields into the record of
 * shown_ and then loads the new one; a refused store keeps the old row selected. Save stores the
 * shown record, checks the whole set, commits it and updates CurrentUser, while Quit discards the
 * copy. kept_ carries the logged-in user's record through the edits, so that Save can put it into
 * effect.
 */
#include "station/shell/ui/user_setup_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <string>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/activation_record.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"

HWND UserSetupWindow = nullptr;

namespace {

constexpr int kTextUserSetup = 4;
constexpr int kTextQuit = 6;
constexpr int kTextHotkey = 15;
constexpr int kTextWarning = 30;
constexpr int kTextError = 32;
constexpr int kTextVarnett = 34;
constexpr int kTextPassword = 82;
constexpr int kTextName = 85;
constexpr int kTextSave = 107;
constexpr int kTextChangesNotSaved = 114;
constexpr int kTextDeleteAll = 121;
constexpr int kTextClearAll = 388;
constexpr int kTextSelectAll = 462;
constexpr int kTextUsers = 622;
constexpr int kTextAutoLogout = 671;
constexpr int kTextAddUser = 672;
constexpr int kTextActivationHotkey = 677;
constexpr int kTextDeleteSelected = 678;
constexpr int kTextMinutes = 679;
constexpr int kTextUl2572Compliant = 683;
constexpr int kTextUpdatePasswords = 690;
constexpr int kTextNeedAdministrator = 691;
constexpr int kTextNoUsersOpen = 692;
constexpr int kTextPasswordTooShort = 693;
constexpr int kTextDuplicateName = 695;
constexpr int kTextNoUserSelected = 696;
constexpr int kTextAboutToDeleteAll = 700;
constexpr int kTextAutoLogin = 1071;
constexpr int kTextNewUser = 1076;
constexpr int kTextSelectedUser = 1077;
constexpr int kTextAddAutoLogin = 1070;
constexpr int kIconUsers = 394;
constexpr int kMaxName = 127;
constexpr int kHotKeys = 50;
constexpr WPARAM kQuitCommand = 1532;

QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
QString FromU16(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// One check box of the dialog. A byte of 0 keeps it out of the loops that copy rights, so its
// value is loaded and stored by separate code.
struct BoxInfo {
  int id;
  int label;
  int tip;  // 0: none
  int byte;  // the record byte it stores (rights 44..53), or 0
};
// In the order of the dialog; tool tips and bytes from the rights table.
constexpr BoxInfo kBoxes[] = {
    {UserSetupDialog::kConfiguration, 491, 666, 44},     {UserSetupDialog::kToolsMenu, 675, 667, 45},
    {UserSetupDialog::kManualActivation, 17, 668, 46},   {UserSetupDialog::kPublicAddress, 18, 18, 47},
    {UserSetupDialog::kGlobalAdministrator, 676, 670, 48}, {UserSetupDialog::kSendPlexnote, 44, 44, 49},
    {UserSetupDialog::kTerminate, 680, 669, 50},         {UserSetupDialog::kTouchMenu, 16, 16, 51},
    {UserSetupDialog::kLockedOut, 682, 0, 52},           {UserSetupDialog::kViewLogs, 681, 681, 53},
    {UserSetupDialog::kShowOutOfService, 1199, 1199, 0}, {UserSetupDialog::kActivationPassword, 1072, 0, 0},
    {UserSetupDialog::kUl2572, kTextUl2572Compliant, 0, 0},
};
// The boxes mode 3 disables and clears.
constexpr int kRightsBoxes[] = {UserSetupDialog::kConfiguration, UserSetupDialog::kToolsMenu,
                                UserSetupDialog::kManualActivation, UserSetupDialog::kSendPlexnote,
                                UserSetupDialog::kPublicAddress, UserSetupDialog::kTerminate,
                                UserSetupDialog::kTouchMenu, UserSetupDialog::kLockedOut,
                                UserSetupDialog::kViewLogs, UserSetupDialog::kShowOutOfService};

// Addresses the record by raw byte offset, so the offsets in kBoxes must follow any change to the
// layout of UserRecord.
uint8_t& RecordByte(UserRecord& user, int byte) { return reinterpret_cast<uint8_t*>(&user)[byte]; }

}  // namespace

UserSetupDialog::UserSetupDialog(QWidget* parent) : QDialog(parent) {
  // The handle comes first because UserSetupWindow publishes it and the message boxes use it as
  // their owner.
  handle_ = shell::CreateWidgetHandle(this);
  UserSetupWindow = handle_;
  setWindowTitle(UiText(kTextUserSetup));
  setWindowIcon(StationIcon(kIconUsers));
  // Must come before FillUserList, which reads its records from the staging copy.
  OpenUserStaging();

  name_ = new QLineEdit(this);
  name_->setObjectName("1483");
  name_->setMaxLength(kMaxName);
  password_ = new QLineEdit(this);
  password_->setObjectName("1431");
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(kMaxName);
  minutes_ = new QLineEdit(this);
  minutes_->setObjectName("1486");
  minutes_->setMaxLength(4);
  // At most four digits, so the largest entry is 9999 minutes, or 599940 seconds once stored.
  minutes_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,4}"), minutes_));
  users_ = new QListWidget(this);
  users_->setObjectName("1042");
  for (const BoxInfo& info : kBoxes) {
    auto* box = new QCheckBox(UiText(info.label), this);
    box->setObjectName(QString::number(info.id));
    if (info.tip != 0) box->setToolTip(UiText(info.tip));
    boxes_[info.id] = box;
  }
  hotKeys_ = new QTreeWidget(this);
  hotKeys_->setObjectName("1851");
  hotKeys_->setColumnCount(2);
  hotKeys_->setHeaderLabels({UiText(kTextSelectAll), UiText(kTextClearAll)});
  hotKeys_->setRootIsDecorated(false);
  hotKeys_->header()->setSectionsClickable(true);
  hotKeys_->setColumnWidth(0, 170);
  hotKeys_->setStyleSheet("QTreeWidget { color: rgb(65, 113, 190); }");
  // Hot keys count from 1 but the table and the list from 0: hot key 1 uses HotKeyTable[0] and
  // item 0. Loading and saving rely on the items staying in this order.
  for (int n = 1; n <= kHotKeys; ++n) {
    const std::u16string name = ActivationName(HotKeyTable[n - 1]);
    auto* item = new QTreeWidgetItem(hotKeys_);
    item->setText(0, FromU16(platform::FormatW(u"%s-%d %s", u_strings[kTextHotkey], n, name)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
  }

  auto* save = new QPushButton(UiText(kTextSave), this);
  save->setObjectName("3");
  auto* addUser = new QPushButton(UiText(kTextAddUser), this);
  addUser->setObjectName("31159");
  addAutoLogin_ = new QPushButton(UiText(kTextAddAutoLogin), this);
  addAutoLogin_->setObjectName("31161");
  auto* deleteSelected = new QPushButton(UiText(kTextDeleteSelected), this);
  deleteSelected->setObjectName("1537");
  auto* deleteAll = new QPushButton(UiText(kTextDeleteAll), this);
  deleteAll->setObjectName("31160");
  auto* quit = new QPushButton(UiText(kTextQuit), this);
  quit->setObjectName("1532");

  auto* grid = new QGridLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(UiText(kTextUsers), this));
  left->addWidget(users_);
  left->addWidget(addUser);
  left->addWidget(addAutoLogin_);
  left->addWidget(deleteSelected);
  left->addWidget(deleteAll);
  grid->addLayout(left, 0, 0, 3, 1);
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(UiText(kTextSelectedUser), this), 0, 0, 1, 3);
  fields->addWidget(new QLabel(UiText(kTextName), this), 1, 0);
  fields->addWidget(name_, 1, 1, 1, 2);
  fields->addWidget(new QLabel(UiText(kTextPassword), this), 2, 0);
  fields->addWidget(password_, 2, 1, 1, 2);
  fields->addWidget(new QLabel(UiText(kTextAutoLogout), this), 3, 0);
  fields->addWidget(minutes_, 3, 1);
  fields->addWidget(new QLabel(UiText(kTextMinutes), this), 3, 2);
  // Two boxes to a grid row: row 4 gives grid row 4, left; row 5 gives grid row 4, right; row 6
  // gives grid row 5, left. The right-hand boxes span two columns, like the edit fields above
  // them.
  int row = 4;
  for (const BoxInfo& info : kBoxes) {
    // This box is a setting of the whole station rather than of one user, so it goes below the
    // user's fields.
    if (info.id == kUl2572) continue;
    fields->addWidget(boxes_[info.id], row / 2 + 2, row % 2 == 0 ? 0 : 1, 1, row % 2 == 0 ? 1 : 2);
    ++row;
  }
  grid->addLayout(fields, 0, 1);
  grid->addWidget(new QLabel(UiText(kTextActivationHotkey), this), 1, 1);
  grid->addWidget(hotKeys_, 2, 1);
  grid->addWidget(boxes_[kUl2572], 3, 0, 1, 2);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(save);
  bottom->addWidget(quit);
  grid->addLayout(bottom, 4, 0, 1, 2);
  resize(720, 620);

  connect(users_, &QListWidget::currentRowChanged, this, [this](int r) { RowChanged(r); });
  // The clicked signal comes from the operator and not from setChecked, so loading a record does
  // not switch modes here. Ticking the box clears the rights at once; unticking it enables them
  // again but does not bring the old ticks back.
  connect(boxes_[kGlobalAdministrator], &QCheckBox::clicked, this,
          [this](bool on) { EnableUserControls(on ? kAdministrator : kOrdinary); });
  connect(boxes_[kUl2572], &QCheckBox::clicked, this, [this](bool on) {
    if (on) {
      platform::MessageBoxU16(handle_, u_strings[kTextUpdatePasswords], u_strings[kTextVarnett],
                              MB_OK | MB_ICONINFORMATION);
    }
  });
  connect(hotKeys_->header(), &QHeaderView::sectionClicked, this, [this](int c) { HeaderClicked(c); });
  connect(save, &QPushButton::clicked, this, [this] { Save(); });
  connect(addUser, &QPushButton::clicked, this, [this] { AddUser(); });
  connect(addAutoLogin_, &QPushButton::clicked, this, [this] { AddAutoLoginUser(); });
  connect(deleteSelected, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(deleteAll, &QPushButton::clicked, this, [this] { DeleteAll(); });
  connect(quit, &QPushButton::clicked, this, [this] { Quit(false); });

  FillUserList();
  // Opened without accounts: Save will then end the current login even if a user of the same name
  // has been added.
  noUsersLeft_ = users_->count() == 0;
  if (users_->count() > 0) {
    SelectRow(0);
  } else {
    EnableUserControls(kNone);
  }
  // Starts as the user logged in now; SaveSelectedUser replaces it when a record of the same name
  // is stored.
  kept_ = CurrentUser;
  boxes_[kUl2572]->setChecked(Ul2572Enabled());
}

UserSetupDialog::~UserSetupDialog() {
  // Covers a dialog destroyed without passing through Finish. The comparison leaves the variable
  // alone if it already names another dialog.
  if (UserSetupWindow == handle_) UserSetupWindow = nullptr;
  shell::DestroyWidgetHandle(handle_);
}

LRESULT UserSetupDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The low word of wParam carries the command. An lParam of -1 marks the login sequence as the
  // sender, which closes the dialog without the question about unsaved changes.
  if (msg == WM_COMMAND && (wParam & 0xFFFF) == kQuitCommand) Quit(lParam == static_cast<LPARAM>(-1));
  return 0;
}

// Rebuilds the list from the staging copy and leaves no record shown, so the caller must select a
// row or disable the fields afterwards. Edits that were not stored before the call are lost.
void UserSetupDialog::FillUserList() {
  // Without this, clearing the list would reach RowChanged, which would store the fields into a
  // row that is going away.
  const QSignalBlocker block(users_);
  users_->clear();
  const int32_t count = CountUsers(UserFile::kStaging);
  bool autoLoginExists = false;
  for (int32_t i = 0; i < count; ++i) {
    UserRecord user;
    if (ReadUserRecord(user, i) == 0) break;
    autoLoginExists = autoLoginExists || HasAutoLoginName(user);
    users_->addItem(FromU16(UserName(user)));
  }
  // There can be one auto-login account, and only beside another user, because it cannot be the
  // administrator that Save demands.
  addAutoLogin_->setEnabled(count > 0 && !autoLoginExists);
  shown_ = -1;
}

// Selects a row from code. Signals are blocked so that RowChanged does not first store the old
// fields; shown_ is set here instead.
void UserSetupDialog::SelectRow(int row) {
  {
    const QSignalBlocker block(users_);
    users_->setCurrentRow(row);
  }
  shown_ = row;
  ShowSelectedUser();
}

// Runs when the operator moves in the list. At this point the list already stands on the new row,
// while shown_ and the fields still belong to the old one.
void UserSetupDialog::RowChanged(int row) {
  if (row == shown_) return;
  if (shown_ >= 0 && SaveSelectedUser(shown_, kept_) < 0) {
    const QSignalBlocker block(users_);
    // With row 2 shown and row 5 clicked, a refused save moves the selection back to 2, so the
    // fields and the list agree again.
    users_->setCurrentRow(shown_);  // the selection stays
    return;
  }
  if (shown_ >= 0) {
    // The saved name shows in the list.
    UserRecord saved;
    if (ReadUserRecord(saved, shown_) == 1 && users_->item(shown_) != nullptr) {
      users_->item(shown_)->setText(FromU16(UserName(saved)));
    }
  }
  shown_ = row;
  if (row >= 0) ShowSelectedUser();
}

// Sets which fields can be used in a mode and clears those that must not hold a value in it. The
// steps go from general to special: everything on or off first, then the limits of each mode, so
// later steps override earlier ones. Cleared boxes are not just a matter of display, because the
// next save stores what they show.
void UserSetupDialog::EnableUserControls(int mode) {
  const bool on = mode != kNone;
  name_->setEnabled(on);
  password_->setEnabled(on);
  minutes_->setEnabled(on);
  hotKeys_->setEnabled(on);
  for (const BoxInfo& info : kBoxes) {
    // The station-wide setting stays usable even when no user is selected.
    if (info.id != kUl2572) boxes_[info.id]->setEnabled(on);
  }
  if (mode == kAdministrator || mode == kNone) {
    for (int id : kRightsBoxes) {
      boxes_[id]->setEnabled(false);
      boxes_[id]->setChecked(false);
    }
    for (int i = 0; i < hotKeys_->topLevelItemCount(); ++i) hotKeys_->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  }
  if (mode == kNone) {
    name_->clear();
    password_->clear();
    minutes_->clear();
    boxes_[kGlobalAdministrator]->setChecked(false);
    boxes_[kActivationPassword]->setChecked(false);
  }
  if (mode == kAutoLogin) {
    // The account is recognised by its name, so the name is filled in and locked.
    name_->setText(UiText(kTextAutoLogin));
    name_->setEnabled(false);
    minutes_->setEnabled(false);
    for (int id : {kLockedOut, kConfiguration, kGlobalAdministrator, kToolsMenu}) {
      boxes_[id]->setEnabled(false);
      boxes_[id]->setChecked(false);
    }
  }
}

// Loads the record first and applies the mode last, so that the mode can clear boxes the record
// had set. With no row, or a record that cannot be read, the fields are emptied and disabled.
void UserSetupDialog::ShowSelectedUser() {
  const int row = users_->currentRow();
  UserRecord user;
  if (row < 0 || ReadUserRecord(user, row) == 0) {
    EnableUserControls(kNone);
    return;
  }
  const bool administrator = user.rights[kUserGlobalAdministrator] != 0;
  name_->setText(FromU16(UserName(user)));
  password_->clear();  // a stored password is never shown
  // Stored in seconds and shown in whole minutes: 600 shows as 10.
  minutes_->setText(QString::number(user.loginTimeLeft / 60));
  for (const BoxInfo& info : kBoxes) {
    if (info.byte != 0) boxes_[info.id]->setChecked(RecordByte(user, info.byte) != 0);
  }
  // The record stores the opposite sense, so 0 shows as ticked. An administrator's box stays
  // clear, as mode 3 leaves it.
  boxes_[kShowOutOfService]->setChecked(user.hideOutOfService == 0 && !administrator);
  boxes_[kActivationPassword]->setChecked((user.flags & kUserActivationPassword) != 0);
  for (int n = 1; n <= kHotKeys; ++n) {
    hotKeys_->topLevelItem(n - 1)->setCheckState(0, HotKeyRight(user, n) ? Qt::Checked : Qt::Unchecked);
  }
  const bool autoLogin = HasAutoLoginName(user);
  EnableUserControls(autoLogin ? kAutoLogin : administrator ? kAdministrator : kOrdinary);
  // The only user is a Global Administrator, unless it is the auto-login
  // account, which never is (Save then asks for an administrator).
  if (users_->count() == 1 && !autoLogin) {
    boxes_[kGlobalAdministrator]->setChecked(true);
    // Locked after the mode is applied, since the modes set this box themselves.
    boxes_[kGlobalAdministrator]->setEnabled(false);
  }
}

// Reads the record, changes a local copy and writes it back, so members without a field here keep
// their values. Each refusal returns before the record is written, leaving the staging copy as it
// was.
int UserSetupDialog::SaveSelectedUser(int index, UserRecord& kept) {
  UserRecord user;
  if (ReadUserRecord(user, index) == 0) return -1;
  const std::u16string typed = ToU16(password_->text().left(kMaxName));
  if (boxes_[kUl2572]->isChecked()) {
    const int32_t older = OlderPasswordLength(user);
    // An empty password field means the stored password stays, so its length is checked instead. A
    // stored length of 0 is refused, as is one below kUl2572MinimumPassword, while a negative
    // result passes.
    const bool tooShort = typed.empty() ? (older == 0 || (older > 0 && older < kUl2572MinimumPassword))
                                        : static_cast<int32_t>(typed.size()) < kUl2572MinimumPassword;
    if (tooShort) {
      platform::MessageBoxU16(handle_, u_strings[kTextPasswordTooShort], u_strings[kTextWarning],
                              MB_OK | MB_ICONWARNING);
      return -1;
    }
  }
  // Taken before the loop below overwrites the right, because the unlock test needs the old value.
  const bool wasLocked = user.rights[kUserLockedOut] != 0;
  SetUserName(user, ToU16(name_->text().left(kMaxName)));
  if (!typed.empty() && !SetUserPassword(user, typed)) return -1;
  // An empty field converts to 0. Entering 10 stores 600 seconds.
  user.loginTimeLeft = static_cast<uint32_t>(minutes_->text().toUInt()) * 60;
  for (const BoxInfo& info : kBoxes) {
    if (info.byte != 0) RecordByte(user, info.byte) = boxes_[info.id]->isChecked() ? 1 : 0;
  }
  // An administrator who unlocks an account gives it a fresh count.
  if (wasLocked && user.rights[kUserLockedOut] == 0) user.failedLogins = 0;
  user.hideOutOfService = boxes_[kShowOutOfService]->isChecked() ? 0 : 1;
  // Replaces one bit and keeps the other flags of the record.
  user.flags = static_cast<uint8_t>((user.flags & ~kUserActivationPassword) |
                                    (boxes_[kActivationPassword]->isChecked() ? kUserActivationPassword : 0));
  for (int n = 1; n <= kHotKeys; ++n) {
    SetHotKeyRight(user, n, hotKeys_->topLevelItem(n - 1)->checkState(0) == Qt::Checked);
  }
  if (UpdateUserRecord(user, index) == 0) {
    platform::MessageBoxU16(handle_, u_strings[kTextDuplicateName], u_strings[kTextError], MB_OK | MB_ICONSTOP);
    return -1;
  }
  // The field is emptied once the password is stored, so a later save of this record does not set
  // it again.
  password_->clear();
  // Compared after the new name is set: if the logged-in user is renamed, the names differ and
  // kept_ keeps the old record.
  if (UserName(user) == UserName(kept)) kept = user;
  return index;
}

// True when no record is shown, as there is nothing that could be refused.
bool UserSetupDialog::SaveShownUser() { return shown_ < 0 || SaveSelectedUser(shown_, kept_) >= 0; }

// Stores the shown user first, because refilling the list discards the fields. The new record
// starts from zeros, so it has no rights beyond the one given here.
void UserSetupDialog::AddNamed(int nameSlot, bool firstGetsAdministrator) {
  if (!SaveShownUser()) return;
  UserRecord user;
  std::memset(&user, 0, sizeof user);
  SetUserName(user, u_strings[nameSlot]);
  // The first account becomes administrator because Save refuses a set of users without one.
  if (firstGetsAdministrator && CountUsers(UserFile::kStaging) == 0) user.rights[kUserGlobalAdministrator] = 1;
  if (AppendUserRecord(user) == 0) {
    platform::MessageBoxU16(handle_, u_strings[kTextDuplicateName], u_strings[kTextError], MB_OK | MB_ICONSTOP);
    return;
  }
  FillUserList();
  // The appended record is the last one, so its row is count - 1 and its fields open for editing.
  SelectRow(users_->count() - 1);
}

void UserSetupDialog::AddUser() { AddNamed(kTextNewUser, true); }

void UserSetupDialog::AddAutoLoginUser() { AddNamed(kTextAutoLogin, false); }

// Deletes without storing the fields, which belong to the record being removed.
void UserSetupDialog::DeleteSelected() {
  const int row = users_->currentRow();
  if (row < 0) {
    platform::MessageBoxU16(handle_, u_strings[kTextNoUserSelected], u_strings[kTextError], MB_OK | MB_ICONSTOP);
    return;
  }
  DeleteUserRecord(row);
  FillUserList();
  EnableUserControls(kNone);
  if (users_->count() == 0) {
    // Stays set for the life of the dialog: users added later do not cancel the end of the login
    // at Save.
    noUsersLeft_ = true;
    return;
  }
  // Keeps the same row number if it still exists. With four users, deleting row 1 selects row 1
  // again, and deleting row 3 selects row 2.
  SelectRow(row < users_->count() ? row : users_->count() - 1);
}

void UserSetupDialog::DeleteAll() {
  if (platform::MessageBoxU16(handle_, u_strings[kTextAboutToDeleteAll], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
    return;
  }
  ClearUserFile();
  // Leaves shown_ at -1, so a following Save does not try to store the emptied fields.
  FillUserList();
  EnableUserControls(kNone);
}

void UserSetupDialog::HeaderClicked(int column) {
  if (column != 0 && column != 1) return;
  for (int i = 0; i < hotKeys_->topLevelItemCount(); ++i) {
    // The check boxes are all in column 0; the second column exists for its header, which serves
    // as the clear button. Only the display changes here, and the next save stores it.
    hotKeys_->topLevelItem(i)->setCheckState(0, column == 0 ? Qt::Checked : Qt::Unchecked);
  }
}

// Any refusal returns with the dialog open, so the operator can correct the accounts and try
// again. The shown record is stored first, so that the checks below see the latest edits.
void UserSetupDialog::Save() {
  if (!SaveShownUser()) return;
  if (shown_ >= 0) {  // shown again, as stored
    const int row = shown_;
    // Refilling also brings the list names and the auto-login button up to date.
    FillUserList();
    SelectRow(row < users_->count() ? row : 0);
  }
  SetUl2572Enabled(boxes_[kUl2572]->isChecked());
  const int32_t count = CountUsers(UserFile::kStaging);
  bool endLogin = true;  // without users: open access follows
  if (count > 0) {
    if (HasGlobalAdministrator() == 0) {
      platform::MessageBoxU16(handle_, u_strings[kTextNeedAdministrator], u_strings[kTextError],
                              MB_OK | MB_ICONSTOP);
      return;
    }
    // Looks for the logged-in user by name. A user who was deleted or renamed is not found, and
    // the login then ends.
    bool currentListed = false;
    const std::u16string current = UserName(CurrentUser);
    for (int32_t i = 0; i < count && !currentListed; ++i) {
      UserRecord user;
      currentListed = ReadUserRecord(user, i) == 1 && UserName(user) == current;
    }
    // If noUsersLeft_ is set, finding the name is not enough: the login ends anyway.
    endLogin = !currentListed || noUsersLeft_;
  } else if (platform::MessageBoxU16(handle_, u_strings[kTextNoUsersOpen], u_strings[kTextWarning],
                                     MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
    return;
  }
  // The current user changes only once the accounts are replaced: a failed
  // replacement leaves the dialog open and the login as it was.
  if (!CommitUserStaging()) return;  // logged; the accounts stay as they were
  if (endLogin) {
    CurrentUser.loginTimeLeft = 1;  // the login sequence (or open access) follows within a second
  } else {
    // Holds the record last stored under the user's name, or the copy from the opening of the
    // dialog if it was not edited.
    CurrentUser = kept_;  // its rights and auto-logout time take effect at once
  }
  Finish(1);
}

void UserSetupDialog::Quit(bool fromLogin) {
  if (!fromLogin && platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                                            MB_OKCANCEL | MB_ICONWARNING) != IDOK) {
    return;
  }
  // Dropped before the dialog closes; from here on the edits cannot be recovered.
  DiscardUserStaging();
  Finish(0);
}

void UserSetupDialog::Finish(int result) {
  // Set before done, so that a close event arriving from now on is accepted instead of asking
  // again.
  finished_ = true;
  if (UserSetupWindow == handle_) UserSetupWindow = nullptr;
  done(result);
}

// Escape arrives here, so it asks the same question as the Quit button, and the dialog stays open
// if the answer is Cancel.
void UserSetupDialog::reject() { Quit(false); }

void UserSetupDialog::closeEvent(QCloseEvent* event) {
  if (finished_) {
    QDialog::closeEvent(event);
    return;
  }
  // The event is refused and Quit decides: if the operator agrees, Finish closes the dialog,
  // otherwise it stays open.
  event->ignore();
  Quit(false);
}

// Blocks until the dialog ends and returns 1 after a completed Save or 0 after Quit. The dialog
// lives on the stack, so its handle is released on return.
int RunUserSetupDialogModal(HWND owner) {
  UserSetupDialog dialog(shell::WidgetForHandle(owner));
  return dialog.exec();
}
