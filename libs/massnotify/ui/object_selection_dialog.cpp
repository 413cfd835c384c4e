/*
 * Lets the operator gather user and group names and hands them back as two vectors. The
 * constructor only lays out and wires the controls; Initialise then fills the lists, so it has to
 * run before the dialog is used. Names go from the record lists into the available list, from
 * there into the selected list, and on OK into the chosen vectors. The icon number travels with
 * each name and is what tells a user from a group at the end. Open dialogs also stand in one
 * shared list, through which they can be cancelled together.
 */
#include "libs/massnotify/ui/object_selection_dialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <algorithm>

#include "platform/ui_services.h"

namespace massnotify::ui {
namespace {

// A function-local static exists from its first use, whatever the order of static initialisation.
// The list holds plain pointers and owns no dialog.
std::vector<QDialog*>& OpenDialogs() {
  static std::vector<QDialog*> dialogs;
  return dialogs;
}


}  // namespace

// Multiplies before dividing, so a fraction is lost only once, at the end. The dialog's own 446 by
// 275 units become 446 * 6 / 4 = 669 and 275 * 13 / 8 = 446 pixels.
QRect DialogUnits(int x, int y, int width, int height) {
  return QRect(x * 6 / 4, y * 13 / 8, width * 6 / 4, height * 13 / 8);
}

void RegisterOpenDialog(QDialog* dialog) { OpenDialogs().push_back(dialog); }
void UnregisterOpenDialog(QDialog* dialog) {
  auto& d = OpenDialogs();
  d.erase(std::remove(d.begin(), d.end(), dialog), d.end());
}

void CloseOpenDialogs() {
  // Works on a copy, because a dialog destroyed as a result of reject() takes itself out of the
  // shared list and would upset a loop over it. The newest dialog goes first, so a nested one
  // closes before the one that opened it.
  const std::vector<QDialog*> open = OpenDialogs();
  for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->reject();
}

CObjectSelectionDlg::CObjectSelectionDlg(const RecordList<UserEntry>* users, const RecordList<GroupEntry>* groups,
                                         QWidget* parent)
    : QDialog(parent), users_(users), groups_(groups) {
  RegisterOpenDialog(this);
  setWindowTitle("Object  Selection");
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  setFont(font);
  setFixedSize(DialogUnits(0, 0, 446, 275).size());
  Place(new QLabel("Available:", this), 1023, DialogUnits(10, 2, 32, 8));
  usersButton_ = Place(new CGraphicTextButton("Users", this), 1025, DialogUnits(10, 18, 34, 34));
  groupsButton_ = Place(new CGraphicTextButton("Groups", this), 1024, DialogUnits(44, 18, 34, 34));
  Place(new QGroupBox("Find", this), 1032, DialogUnits(10, 53, 196, 53));
  startsWith_ = Place(new QRadioButton("Starts With", this), 1033, DialogUnits(28, 63, 51, 10));
  contains_ = Place(new QRadioButton("Contains", this), 1034, DialogUnits(89, 63, 43, 10));
  findLabel_ = Place(new QLabel("Search Users for Words Containing:", this), 1038, DialogUnits(14, 77, 122, 8));
  search_ = Place(new QLineEdit(this), 1036, DialogUnits(14, 87, 123, 14));
  findButton_ = Place(new CGraphicTextButton("Find", this), 1037, DialogUnits(141, 76, 30, 25));
  allButton_ = Place(new CGraphicTextButton("All", this), 1001, DialogUnits(172, 76, 30, 25));
  available_ = Place(new CIconListBox(this), 1026, DialogUnits(10, 109, 196, 134));
  auto* add = Place(new QPushButton("Add ->", this), 1028, DialogUnits(212, 103, 63, 21));
  auto* selectAll = Place(new QPushButton("Select All ->", this), 1029, DialogUnits(212, 124, 63, 21));
  auto* remove = Place(new QPushButton("<- Remove", this), 1030, DialogUnits(212, 158, 63, 21));
  auto* removeAll = Place(new QPushButton("<- Remove All", this), 1031, DialogUnits(212, 179, 63, 21));
  Place(new QLabel("Selected:", this), 1035, DialogUnits(277, 2, 31, 8));
  selected_ = Place(new CIconListBox(this), 1027, DialogUnits(282, 19, 157, 225));
  auto* clearAll = Place(new QPushButton("Clear All", this), 1000, DialogUnits(10, 245, 34, 21));
  auto* ok = Place(new QPushButton("OK", this), 1019, DialogUnits(306, 245, 63, 21));
  auto* cancel = Place(new QPushButton("Cancel", this), 1022, DialogUnits(371, 245, 63, 21));
  // The two radio buttons are one group; the others stand alone.
  auto* radios = new QButtonGroup(this);
  radios->addButton(startsWith_);
  radios->addButton(contains_);
  // The handlers hang on clicked, which setChecked() does not emit, so they can set button states
  // themselves without being called again.
  connect(usersButton_, &QPushButton::clicked, this, [this] { OnUsers(); });
  connect(groupsButton_, &QPushButton::clicked, this, [this] { OnGroups(); });
  connect(startsWith_, &QRadioButton::clicked, this, [this] { OnStartsWith(); });
  connect(contains_, &QRadioButton::clicked, this, [this] { OnContains(); });
  connect(findButton_, &QPushButton::clicked, this, [this] { OnFind(); });
  connect(allButton_, &QPushButton::clicked, this, [this] { OnAll(); });
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(selectAll, &QPushButton::clicked, this, [this] { OnSelectAll(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnRemove(); });
  connect(removeAll, &QPushButton::clicked, this, [this] { OnRemoveAll(); });
  connect(clearAll, &QPushButton::clicked, this, [this] { OnClearAll(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(available_, &QListWidget::itemDoubleClicked, this, [this] { OnAvailableDoubleClick(); });
  ok->setDefault(true);
}

CObjectSelectionDlg::~CObjectSelectionDlg() { UnregisterOpenDialog(this); }

void CObjectSelectionDlg::Initialise() {
  groupsButton_->SetBitmap(140, 16, 16, QColor(255, 0, 0));
  usersButton_->SetBitmap(141, 16, 16, QColor(255, 0, 0));
  findButton_->SetBitmap(144, 16, 16, QColor(255, 0, 0));
  allButton_->SetBitmap(143, 16, 16, QColor(255, 0, 0));
  for (CGraphicTextButton* b : {usersButton_, groupsButton_}) {
    b->SetPicturePosition(-1, 6);
    b->SetCaptionPosition(-1, 35);
  }
  for (CGraphicTextButton* b : {findButton_, allButton_}) {
    b->SetPicturePosition(-1, 6);
    b->SetCaptionPosition(-1, 25);
  }
  usersButton_->setCheckable(true);
  groupsButton_->setCheckable(true);
  icons_ = ListIcons();
  available_->SetImageList(&icons_);
  selected_->SetImageList(&icons_);
  // The users must be in the available list before the preselected names are looked up there.
  if (users_ != nullptr) FillUsers();
  for (const std::string& name : preselectedUsers) {
    const int row = available_->FindExact(QText(name));
    // A preselected user is taken over only if the available list has the name, since the on-line
    // icon comes from that row. With no user records the list is empty and no preselected user
    // gets in.
    if (row >= 0 && selected_->FindExact(QText(name)) < 0) selected_->AddItem(QText(name), available_->ItemIcon(row));
  }
  for (const std::string& name : preselectedGroups) {
    // Groups are not in the available list at this point, so they are added without a lookup and
    // with the fixed group icon.
    if (selected_->FindExact(QText(name)) < 0) selected_->AddItem(QText(name), 2);
  }
  usersShown_ = true;
  usersButton_->setChecked(true);
  groupsButton_->setChecked(false);
  startsWith_->setChecked(true);
  contains_->setChecked(false);
  findLabel_->setText("Find Users Starting With:");
}

// Needs users_ to be non-null, which both callers check. Starting from an empty list also undoes
// an earlier search.
void CObjectSelectionDlg::FillUsers() {
  available_->clear();
  users_->ForEach([this](const UserEntry& u) {
    const QString name = QText(FieldString(u.name));
    // The first record with a name wins, and its status decides the icon. A status other than
    // exactly "Online" gives icon 1.
    if (available_->FindExact(name) < 0) available_->AddItem(name, FieldString(u.status) == "Online" ? 0 : 1);
  });
}

void CObjectSelectionDlg::FillGroups() {
  available_->clear();
  groups_->ForEach([this](const GroupEntry& g) {
    const QString name = QText(FieldString(g.name));
    if (available_->FindExact(name) < 0) available_->AddItem(name, 2);
  });
}

// The radio buttons exclude each other, so one of the two lines applies. With groups shown and
// Contains checked the label reads "Find Groups Containing:".
void CObjectSelectionDlg::UpdateFindLabel() {
  const QString kind = usersShown_ ? "Users" : "Groups";
  if (contains_->isChecked()) findLabel_->setText("Find " + kind + " Containing:");
  if (startsWith_->isChecked()) findLabel_->setText("Find " + kind + " Starting With:");
}

void CObjectSelectionDlg::OnUsers() {
  // Pictures 141 and 140 go with the users view, 142 and 138 with the groups view. Both handlers
  // set both buttons, so the pictures stay in step with usersShown_.
  usersButton_->SetBitmap(141, 16, 16, QColor(255, 0, 0));
  // A click has already toggled the checkable button, so a second click on the active one would
  // release it without this line.
  usersButton_->setChecked(true);
  groupsButton_->SetBitmap(140, 16, 16, QColor(255, 0, 0));
  groupsButton_->setChecked(false);
  usersShown_ = true;
  if (users_ != nullptr) FillUsers();
  UpdateFindLabel();
}

void CObjectSelectionDlg::OnGroups() {
  groupsButton_->SetBitmap(138, 16, 16, QColor(255, 0, 0));
  groupsButton_->setChecked(true);
  usersButton_->SetBitmap(142, 16, 16, QColor(255, 0, 0));
  usersButton_->setChecked(false);
  usersShown_ = false;
  if (groups_ != nullptr) FillGroups();
  UpdateFindLabel();
}

void CObjectSelectionDlg::OnStartsWith() {
  findLabel_->setText(usersShown_ ? "Find Users Starting With:" : "Find Groups Starting With:");
}

void CObjectSelectionDlg::OnContains() {
  findLabel_->setText(usersShown_ ? "Find Users Containing:" : "Find Groups Containing:");
}

// Searches the rows now in the list and not the records, so repeated searches narrow the result
// until OnAll, OnUsers or OnGroups refills it. Case is ignored by comparing upper-case forms: with
// rows Anna, Joanna and Bob, "ann" finds Anna as a prefix, and Anna and Joanna as a contained
// text.
void CObjectSelectionDlg::OnFind() {
  const QString text = search_->text().toUpper();
  if (text.isEmpty()) return;
  const bool prefix = startsWith_->isChecked();
  if (!prefix && !contains_->isChecked()) return;
  available_->clearSelection();
  std::vector<FoundItem> found;
  for (int i = 0; i < available_->count(); ++i) {
    const QString name = available_->item(i)->text();
    const QString upper = name.toUpper();
    if (prefix ? upper.startsWith(text) : upper.contains(text)) {
      FoundItem f{};
      // The name is cut to 259 characters before it goes into the field, so a longer one comes
      // back shortened.
      SetField(f.name, CpText(name).substr(0, 259));
      f.icon = available_->ItemIcon(i);
      found.push_back(f);
    }
  }
  // The hits were copied out first because clear() deletes the items they came from.
  available_->clear();
  for (const FoundItem& f : found) available_->AddItem(QText(FieldString(f.name)), f.icon);
}

void CObjectSelectionDlg::OnAll() {
  if (usersButton_->isChecked()) OnUsers();
  if (groupsButton_->isChecked()) OnGroups();
}

// Copies the row and leaves it in the available list. A name already selected is skipped, so
// adding twice does no harm.
void CObjectSelectionDlg::AddToSelected(int row) {
  const QString name = available_->item(row)->text();
  if (selected_->FindExact(name) < 0) selected_->AddItem(name, available_->ItemIcon(row));
}

void CObjectSelectionDlg::OnAdd() {
  if (available_->currentItem() == nullptr) {
    platform::MessageBoxU16(nullptr, u"Nothing Selected to Add.", u"INPUT ERROR", MB_OK);
    return;
  }
  for (int i = 0; i < available_->count(); ++i) {
    if (available_->item(i)->isSelected()) AddToSelected(i);
  }
}

void CObjectSelectionDlg::OnSelectAll() {
  for (int i = 0; i < available_->count(); ++i) AddToSelected(i);
}

void CObjectSelectionDlg::OnRemove() {
  // Runs from the last row up, so taking a row out does not shift the ones still to be visited.
  // takeItem() passes ownership to the caller, hence the delete.
  for (int i = selected_->count() - 1; i >= 0; --i) {
    if (selected_->item(i)->isSelected()) delete selected_->takeItem(i);
  }
}

void CObjectSelectionDlg::OnRemoveAll() { selected_->clear(); }

// Drops only the highlighting on the left; the rows and the selected list stay.
void CObjectSelectionDlg::OnClearAll() {
  available_->clearSelection();
  available_->viewport()->update();
}

void CObjectSelectionDlg::OnAvailableDoubleClick() {
  // Adds through OnAdd, so other rows that are highlighted go across as well.
  OnAdd();
  OnClearAll();
}

void CObjectSelectionDlg::OnOk() {
  // An empty selection needs a Yes; with another answer the dialog stays open and the chosen
  // vectors keep their contents.
  if (selected_->count() == 0 &&
      platform::MessageBoxU16(nullptr, u"No Users or Groups Selected.\nContinue?", u"NOTHING SELECTED", MB_YESNO) !=
          IDYES) {
    return;
  }
  // Emptied first, so a second OK on the same object does not append to the earlier result.
  chosenUsers.clear();
  chosenGroups.clear();
  for (int i = 0; i < selected_->count(); ++i) {
    // Icons 0 and 1 make a user and any other icon a group, so a new icon for users has to be
    // added to this test as well.
    const int icon = selected_->ItemIcon(i);
    (icon == 0 || icon == 1 ? chosenUsers : chosenGroups).push_back(CpText(selected_->item(i)->text()));
  }
  done(IDOK);
}

// Cancel, Escape and CloseOpenDialogs end here. The chosen vectors are not touched, and callers
// should compare the result with IDOK instead of testing it for zero.
void CObjectSelectionDlg::reject() { done(IDCANCEL); }

}  // namespace massnotify::ui
