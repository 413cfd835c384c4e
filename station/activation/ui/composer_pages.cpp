/*
 * Builds the tab pages that edit one activation record: function and destinations,
 * mass-notification message, tones, LED sign and notification flag. CreateComposerTabs makes the
 * pages with their tabs; a page reads its data in the constructor and writes it back in Store(),
 * which StorePage triggers by a message to the page's handle. The pages hold plain pointers into
 * the record, so it must outlive them. Edits mostly wait in the widgets until Store(), but the
 * speech-text dialog works directly on the record. PageOfTab and BringPageToFront lead from a
 * chosen tab to its page.
 */
#include "station/activation/ui/composer_pages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/side_output_services.h"
#include "station/core/mass_notification_request.h"
#include "station/activation/zones.h"
#include "station/audio/ui/voice_dialogs.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/ui_text_binding.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

// One role with several uses: destination lines keep their kind in it, recipients their id, and
// the sign's colour combo a COLORREF. paint() hands the value to the drawing routines as itemData,
// so what is stored must suit the delegate's Kind.
constexpr int kKindRole = Qt::UserRole;

// List and combo items drawn by the station's owner-drawn routines: list
// text, list icon (the item's kind as its icon) or combo text in the item's
// colour.
class OwnerDrawnItems : public QStyledItemDelegate {
 public:
  enum class Kind { kListText, kListIcon, kCombo };
  OwnerDrawnItems(QWidget* view, Kind kind) : QStyledItemDelegate(view), view_(view), kind_(kind) {}
  // Translates Qt's paint call into the record the owner-drawn routines expect. Only the selected
  // state is carried over; focus and disabled states are not passed on.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    OwnerDrawRecord r;
    r.controlKind = kind_ == Kind::kCombo ? ODT_COMBOBOX : ODT_LISTBOX;
    r.itemId = index.row();
    r.itemState = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
    r.control = view_;
    r.painter = painter;
    r.itemRect = option.rect;
    r.itemData = static_cast<uintptr_t>(index.data(kKindRole).toULongLong());
    switch (kind_) {
      case Kind::kListText:
        r.itemData = 0;  // black text
        DrawListItemText(view_, r);
        break;
      case Kind::kListIcon: DrawListItemIcon(view_, r); break;
      case Kind::kCombo: DrawComboItem(view_, r); break;
    }
  }

 private:
  QWidget* view_;
  Kind kind_;
};

QListWidget* OwnerDrawnList(QWidget* parent, const char* id, bool multi) {
  auto* list = new QListWidget(parent);
  list->setObjectName(id);
  list->setSelectionMode(multi ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
  list->setItemDelegate(new OwnerDrawnItems(list, OwnerDrawnItems::Kind::kListText));
  return list;
}

// Constructing the item with the list as parent also appends it, and the list then owns it. The
// line's kind travels in the item, so Lines() and SelectedLines() can rebuild the same
// DestinationLine later.
void AddLine(QListWidget* list, const DestinationLine& line) {
  auto* item = new QListWidgetItem(FromU16(line.text), list);
  item->setData(kKindRole, static_cast<qulonglong>(line.kind));
}

// Walks the rows from top to bottom, so the result follows the list's order and not the order in
// which the operator clicked.
std::vector<DestinationLine> SelectedLines(const QListWidget* list) {
  std::vector<DestinationLine> out;
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->isSelected()) {
      out.push_back({ToU16(list->item(i)->text()), static_cast<uint32_t>(list->item(i)->data(kKindRole).toULongLong())});
    }
  }
  return out;
}

QString FieldQ(const char* field, size_t size) { return QString::fromStdString(platform::Cp1252ToUtf8(platform::FieldText(field, size))); }
// Clears the field first, so that a shorter text leaves no bytes of the old one behind it.
// maxChars limits the text before conversion, and size bounds the copy in the record; the two can
// differ.
void PutField(char* field, size_t size, const QString& text, int maxChars) {
  std::memset(field, 0, size);
  platform::CopyToField(field, size, platform::Utf8ToCp1252(text.left(maxChars).toStdString()));
}

QLineEdit* Edit(QWidget* parent, const char* id, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(id);
  e->setMaxLength(maxLength);
  return e;
}

}  // namespace

OwnerDrawnButton::OwnerDrawnButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

void OwnerDrawnButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  ColorButtonColors colors;
  InitColorButtonColors(&colors);
  // Has to follow InitColorButtonColors, which fills the whole structure and would overwrite it.
  colors.faceColour = 0;  // the plain system face
  DrawColorButton(MakeButtonDrawRecord(this, &painter), colors, 0);
}

// A button (check box, radio button) whose text is a slot's, bound.
template <typename B>
B* Bound(B* button, int slot) {
  // Constructors pass an empty text to such buttons, because the caption comes from the slot.
  ui_text::BindButton(button, slot);
  return button;
}

void SkinButton(QWidget* container, QAbstractButton* button, const char* templateName, int captionSlot) {
  skin::SubclassButton(container, button);
  skin::LoadTemplate(button, platform::JoinPath(TemplatesFolder, templateName));
  // Captures the slot number rather than the text, so the caption is read from u_strings each time
  // the binding runs and follows a language change.
  ui_text::Bind(button, [button, captionSlot] { skin::SetCaption(button, u_strings[captionSlot]); });
}

bool ShowsPlexnoteTab() {
  // Needs loaded settings, server kind 1 and a user name that is not empty. CreateComposerTabs
  // asks once, so a later change of the settings does not add or remove the tab of pages already
  // made.
  return ActiveSettings != nullptr && ActiveSettings->ipServerKind == 1 &&
         ActiveSettings->massNotificationUser[0] != '\0';
}

// ---- The page protocol ----

ComposerPage::ComposerPage(QWidget* owner, const QString& title) : QWidget(owner) {
  setWindowTitle(title);
  setAutoFillBackground(true);
  setGeometry(kPageX, kPageY, kPageWidth, kPageHeight);
  // The page is a plain Qt widget; this handle lets other code address it with window messages,
  // which end up in HandleMessage. It captures this, so the destructor has to destroy the handle.
  handle_ = platform::CreateWindowHandle(
      [this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT { return HandleMessage(msg, w, l); });
  // Focus moving into or out of the page activates or deactivates it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
    const bool was = from != nullptr && isAncestorOf(from);
    const bool is = to != nullptr && (to == this || isAncestorOf(to));
    // Sent only when the focus crosses the page's border: moving from one edit of the page to
    // another gives true on both sides and sends nothing.
    if (was != is) SendMessage(handle_, WM_ACTIVATE_PAGE, is ? 1 : 0, 0);
  });
}

ComposerPage::~ComposerPage() {
  // The global must not keep a handle that is about to be destroyed. It is left alone when another
  // page has become the active one.
  if (ActiveModelessWindow == handle_) ActiveModelessWindow = nullptr;
  platform::DestroyWindowHandle(handle_);
}

LRESULT ComposerPage::HandleMessage(UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_COMMAND:
      // The command id is in the low 16 bits of wParam; the upper half is ignored.
      if ((wParam & 0xFFFF) == kStoreCommand) Store();
      return 0;
    case WM_ACTIVATE_PAGE:
      if ((wParam & 0xFFFF) != 0) {
        ActiveModelessWindow = handle_;
      } else if (ActiveModelessWindow == handle_) {
        ActiveModelessWindow = nullptr;
      }
      return 0;
    case WM_CLOSE:
      hide();
      // Deletion waits for the event loop, since the message can arrive while code of this page is
      // still running. Until then the page is hidden but its handle still answers.
      deleteLater();
      return 0;
    default: return 0;
  }
}

void StorePage(ComposerPage* page) {
  // A page that was closed is skipped like one that was never created.
  if (page != nullptr) SendMessage(page->Handle(), WM_COMMAND, kStoreCommand, 0);
}

// ---- Function page (224) ----

DestinationPicker::DestinationPicker(QWidget* parent, bool skinned) : QWidget(parent) {
  // The three source lists allow several selected lines at once, the destination list just one,
  // which is why Remove() works on a single row while Add() collects from all three sources.
  individual_ = OwnerDrawnList(this, "1595", true);
  groupA_ = OwnerDrawnList(this, "1593", true);
  groupB_ = OwnerDrawnList(this, "1594", true);
  destinations_ = OwnerDrawnList(this, "1042", false);
  constexpr struct {
    int id;
    int caption;
  } kButtons[] = {{31159, 457}, {31162, 580}, {31160, 458}, {31161, 459}};
  QPushButton* buttons[4];
  for (int i = 0; i < 4; ++i) {
    // Both kinds of button take their caption from the same slot: the plain one through Bound, the
    // skinned one through SkinButton below, once its object name is set.
    buttons[i] = skinned ? new QPushButton(this) : Bound(new OwnerDrawnButton(QString(), this), kButtons[i].caption);
    buttons[i]->setObjectName(QString::number(kButtons[i].id));
    buttons[i]->setAutoDefault(false);
    if (skinned) SkinButton(this, buttons[i], "add.3bt", kButtons[i].caption);
  }
  // Kept as a member because ShowDestinations and Remove() switch it on and off; the other three
  // buttons need no later access.
  add_ = buttons[0];
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // Labels: (id, text, row, column).
  constexpr int kLabels[][4] = {{32070, 151, 0, 0}, {32071, 581, 0, 1}, {32072, 582, 2, 1}, {31185, 583, 0, 3}};
  for (const auto& l : kLabels) {
    auto* label = ui_text::NewLabel(l[1], this);
    label->setObjectName(QString::number(l[0]));
    grid->addWidget(label, l[2], l[3]);
  }
  grid->addWidget(individual_, 1, 0, 3, 1);
  grid->addWidget(groupA_, 1, 1);
  grid->addWidget(groupB_, 3, 1);
  auto* column = new QVBoxLayout;
  for (auto* b : buttons) column->addWidget(b);
  column->addStretch();
  grid->addLayout(column, 1, 2, 3, 1);
  grid->addWidget(destinations_, 1, 3, 3, 1);
  connect(buttons[0], &QPushButton::clicked, this, [this] { Add(); });
  connect(buttons[1], &QPushButton::clicked, this, [this] { AddAll(); });
  connect(buttons[2], &QPushButton::clicked, this, [this] { Remove(); });
  connect(buttons[3], &QPushButton::clicked, this, [this] { RemoveAll(); });
}

void DestinationPicker::FillSiteLists() {
  individual_->clear();
  groupA_->clear();
  groupB_->clear();
  for (const auto& line : IndividualSiteLines()) AddLine(individual_, line);
  // One call sorts the zone groups into two vectors, which then fill the two group lists.
  std::vector<DestinationLine> a, b;
  ZoneGroupLines(a, b);
  for (const auto& line : a) AddLine(groupA_, line);
  for (const auto& line : b) AddLine(groupB_, line);
}

void DestinationPicker::ShowDestinations(const std::vector<DestinationLine>& lines) {
  destinations_->clear();
  for (const auto& line : lines) AddLine(destinations_, line);
  // With the all-sirens line in the list there is nothing more to add, so Add stays disabled until
  // that line is gone. Since this is the common way to fill the list, the button is set correctly
  // on opening as well.
  add_->setEnabled(!HasAllSirens(lines));
}

std::vector<DestinationLine> DestinationPicker::Lines() const {
  std::vector<DestinationLine> out;
  for (int i = 0; i < destinations_->count(); ++i) {
    out.push_back({ToU16(destinations_->item(i)->text()),
                   static_cast<uint32_t>(destinations_->item(i)->data(kKindRole).toULongLong())});
  }
  return out;
}

void DestinationPicker::ClearSourceSelections() {
  individual_->clearSelection();
  groupA_->clearSelection();
  groupB_->clearSelection();
}

void DestinationPicker::Add() {
  auto lines = Lines();
  // Works on a copy of the shown lines and then shows the result anew, so the rules for combining
  // lines stay in AddDestinationLines and the button state is refreshed with the list.
  AddDestinationLines(lines, SelectedLines(individual_), SelectedLines(groupA_), SelectedLines(groupB_));
  ShowDestinations(lines);
  ClearSourceSelections();
}

void DestinationPicker::AddAll() {
  // Replaces the whole list by one line instead of appending to it, which also disables Add.
  ShowDestinations({AllSirensLine()});
  ClearSourceSelections();
}

void DestinationPicker::Remove() {
  const int row = destinations_->currentRow();
  // The current row can exist without being selected, so both are checked. takeItem removes the
  // item from the list and passes its ownership to the caller, hence the delete.
  if (row >= 0 && destinations_->item(row)->isSelected()) delete destinations_->takeItem(row);
  // Removing the all-sirens line makes Add usable again; this path does not go through
  // ShowDestinations, so it has to set the button itself.
  add_->setEnabled(!HasAllSirens(Lines()));
  ClearSourceSelections();
}

void DestinationPicker::RemoveAll() {
  ShowDestinations({});
  ClearSourceSelections();
}

// ---- Function page (224) ----

FunctionPage::FunctionPage(QWidget* owner, ActivationRecord* record) : ComposerPage(owner, UiText(145)), record_(record) {
  functions_ = new QComboBox(this);
  functions_->setObjectName("1578");
  text_ = Edit(this, "1483", 2045);
  picker_ = new DestinationPicker(this, true);
  voiceList_ = OwnerDrawnList(this, "24912", false);
  autoPoll_ = Bound(new QCheckBox(QString(), this), 579);
  autoPoll_->setObjectName("12014");
  repeat_ = Bound(new QCheckBox(QString(), this), 66);
  repeat_->setObjectName("12015");
  auto* select = Bound(new OwnerDrawnButton(QString(), this), 759);
  select->setObjectName("31163");
  select->setAutoDefault(false);

  auto* grid = new QGridLayout(this);
  auto* functionLabel = ui_text::NewLabel(145, this);
  functionLabel->setObjectName("31033");
  grid->addWidget(functionLabel, 0, 0);
  grid->addWidget(functions_, 0, 1);
  grid->addWidget(text_, 0, 2, 1, 2);
  grid->addWidget(picker_, 1, 0, 1, 4);
  grid->addWidget(autoPoll_, 2, 0, 1, 2);
  grid->addWidget(repeat_, 2, 2, 1, 2);
  auto* voiceLabel = ui_text::NewLabel(728, this);
  voiceLabel->setObjectName("1398");
  grid->addWidget(voiceLabel, 3, 0);
  grid->addWidget(voiceList_, 3, 1, 1, 2);
  grid->addWidget(select, 3, 3);
  grid->setRowStretch(1, 1);

  connect(select, &QPushButton::clicked, this, [this] { SelectMessages(); });
  // activated is emitted for a choice by the operator and not for setCurrentIndex. Selecting the
  // stored function below therefore neither opens a file or text dialog nor clears the text.
  connect(functions_, &QComboBox::activated, this, [this](int i) { ChooseFunction(i); });

  // Opening.
  static const BaseRecord kNoSettings{};
  // The order of entries_ is the order of the combo's items, so an index found by
  // FunctionEntryIndex can be used as a combo index directly. Each item also carries its code,
  // which is what ChooseFunction and Store() read.
  entries_ = FunctionPageEntries(ActiveSettings != nullptr ? *ActiveSettings : kNoSettings, IsClientStation != 0);
  for (const auto& e : entries_) functions_->addItem(FromU16(e.text), e.code);
  // After a language change: the functions' names anew (same list, same order).
  ui_text::Bind(functions_, [this] {
    const auto renamed =
        FunctionPageEntries(ActiveSettings != nullptr ? *ActiveSettings : kNoSettings, IsClientStation != 0);
    for (size_t i = 0; i < renamed.size() && i < entries_.size(); ++i) {
      // The new list is matched by position. If the settings have changed since opening, a
      // position with another code keeps its old text, so that no item shows the name of a
      // function it does not select.
      if (renamed[i].code != entries_[i].code) continue;
      entries_[i].text = renamed[i].text;
      functions_->setItemText(static_cast<int>(i), FromU16(renamed[i].text));
    }
  });
  // Remembered because StoreFunctionPage gets both the function the page opened with and the one
  // now chosen.
  openedWith_ = record_->function;
  functions_->setCurrentIndex(FunctionEntryIndex(entries_, record_->function));
  if (record_->function == 55) {
    text_->setText(FieldQ(record_->wavePath, sizeof record_->wavePath));
  } else if (record_->function == 57) {
    text_->setText(FromU16(platform::FieldTextU16(record_->speechText, 1023)));
  }
  text_->setEnabled(record_->function == 57);
  picker_->FillSiteLists();
  picker_->ShowDestinations(StoredDestinationLines(*record_));
  autoPoll_->setChecked((record_->flags & kActivationAutoPoll) != 0);
  repeat_->setChecked((record_->flags & kActivationRepeatAllCall) != 0);
  // The page edits its own copy of the voice selection. The picker changes voice_, and the record
  // gets it in Store().
  std::memcpy(voice_, record_->voiceMessages, sizeof voice_);
  voiceNames_ = ReadVoiceNames();
  ShowVoiceList();
}

void FunctionPage::ShowVoiceList() {
  voiceList_->clear();
  for (uint16_t m : VoiceSelection(voice_)) voiceList_->addItem(FromU16(VoiceName(voiceNames_, m)));
}

void FunctionPage::ChooseFunction(int index) {
  // The item's data is the function code, which is not its position in the list. -1 stands for no
  // choice and falls into the last branch, which clears and disables the text.
  const int code = index >= 0 ? functions_->itemData(index).toInt() : -1;
  if (code == 55) {
    std::string path = MediaFolder;  // the choice starts in the media folder
    // When the operator cancels or the chosen file does not exist, the text keeps what it had
    // before; it is enabled either way. An accepted path is cut to 255 characters.
    if (platform::ChooseFile(Handle(), false, UiText(142).toStdU16String(), u"Wave Files (*.wav)|*.wav", path) &&
        platform::FileExists(path)) {
      text_->setText(QString::fromStdString(path).left(255));
    }
    text_->setEnabled(true);
  } else if (code == 57) {
    // The dialog receives the record's own buffer, so the speech text does not wait for Store().
    RunTtsTextDialog(Handle(), record_->speechText, sizeof record_->speechText);
    // Ends the text within the 1023 units read back on the next line, whatever the dialog left in
    // the buffer.
    record_->speechText[1022] = u'\0';
    text_->setText(FromU16(platform::FieldTextU16(record_->speechText, 1023)));
    text_->setEnabled(true);
  } else {
    text_->clear();
    text_->setEnabled(false);
  }
}

void FunctionPage::SelectMessages() {
  voiceList_->clear();
  DynamicVoicePickerDialogProc(Handle(), voice_);
  ShowVoiceList();
}

void FunctionPage::Store() {
  FunctionPageFields f;
  const int index = functions_->currentIndex();
  f.function = index >= 0 ? functions_->itemData(index).toInt() : -1;
  f.text = ToU16(text_->text());
  f.destinations = picker_->Lines();
  f.autoPoll = autoPoll_->isChecked();
  f.repeatAllCall = repeat_->isChecked();
  std::memcpy(f.voiceMessages, voice_, sizeof voice_);
  // Passes the collected fields on in one call, so the page itself decides nothing about how a
  // function, its text and its destinations are kept in the record.
  StoreFunctionPage(*record_, f, openedWith_);
}

// ---- Mass-notification message page (225) ----

PlexnotePage::PlexnotePage(QWidget* owner, ActivationRecord* record) : ComposerPage(owner, UiText(353)), record_(record) {
  templates_ = new QComboBox(this);
  templates_->setObjectName("1544");
  responses_ = new QComboBox(this);
  responses_->setObjectName("1543");
  recipients_ = new QListWidget(this);
  recipients_->setObjectName("1453");
  // Recipients appear sorted by name, and Store() reads the rows in that order, so the order in
  // the record can differ from the one they were added in.
  recipients_->setSortingEnabled(true);
  recipients_->setItemDelegate(new OwnerDrawnItems(recipients_, OwnerDrawnItems::Kind::kListIcon));
  priority_ = new QComboBox(this);
  priority_->setObjectName("1482");
  ui_text::BindItems(priority_, {584, 585, 586});
  priorityIcon_ = new OwnerDrawnButton(QString(), this);
  priorityIcon_->setObjectName("31193");
  expiry_ = new QSpinBox(this);
  expiry_->setObjectName("1483");
  expiry_->setRange(0, 168);
  noSnooze_ = Bound(new QCheckBox(QString(), this), 588);
  body_ = new QPlainTextEdit(this);
  body_->setObjectName("1456");
  to_ = Bound(new OwnerDrawnButton(QString(), this), 621);
  auto* deleteAll = Bound(new OwnerDrawnButton(QString(), this), 121);

  auto* grid = new QGridLayout(this);
  grid->addWidget(to_, 0, 0);
  grid->addWidget(recipients_, 0, 1, 2, 2);
  grid->addWidget(deleteAll, 1, 0);
  grid->addWidget(ui_text::NewLabel(590, this), 2, 0);
  grid->addWidget(templates_, 2, 1);
  grid->addWidget(ui_text::NewLabel(591, this), 3, 0);
  grid->addWidget(responses_, 3, 1);
  grid->addWidget(ui_text::NewLabel(302, this), 4, 0);
  grid->addWidget(priority_, 4, 1);
  grid->addWidget(priorityIcon_, 4, 2);
  grid->addWidget(ui_text::NewLabel(589, this), 5, 0);
  grid->addWidget(expiry_, 5, 1);
  grid->addWidget(noSnooze_, 6, 0, 1, 3);
  grid->addWidget(ui_text::NewLabel(587, this), 7, 0);
  grid->addWidget(body_, 8, 0, 1, 3);

  connect(to_, &QPushButton::clicked, this, [this] { ChooseRecipients(); });
  connect(deleteAll, &QPushButton::clicked, this, [this] { DeleteAll(); });
  connect(templates_, &QComboBox::currentIndexChanged, this, [this](int) { TemplateChosen(); });
  // Connected before the combo is filled, so the icon is also set while the page opens. An index
  // of -1 is clamped to 0; the entries 0 to 3 each pick their own element.
  connect(priority_, &QComboBox::currentIndexChanged, this, [this](int i) {
    static const int kIcons[] = {217, 216, 219, 216};  // high, medium, low, none
    priorityIcon_->setIcon(StationIcon(kIcons[std::clamp(i, 0, 3)]));
  });
  connect(body_, &QPlainTextEdit::textChanged, this, [this] {
    // setPlainText emits textChanged again, but the text then has 4000 characters and the second
    // call stops at the condition. Store() applies its own, lower limit of 1023.
    if (body_->toPlainText().size() > 4000) body_->setPlainText(body_->toPlainText().left(4000));
  });

  // Opening: the server's lists, then the record.
  std::string names, responses;
  FetchMassNotificationLists(Handle(), names, responses);
  // The blank first entry means "none". Store() relies on it: index 0 is not written as a name.
  // The response list starts the same way.
  templates_->addItem(QString());
  for (const auto& n : SplitServerList(names)) templates_->addItem(QString::fromStdString(platform::Cp1252ToUtf8(n)));
  responses_->addItem(QString());
  for (const auto& n : SplitServerList(responses)) {
    responses_->addItem(QString::fromStdString(platform::Cp1252ToUtf8(n)));
  }
  const PlexnoteFields f = ReadPlexnoteFields(*record_);
  // The entry of a stored name; a name the server did not list (it may not
  // have answered) is added, so that a Save keeps it rather than dropping it.
  auto entryOf = [](QComboBox* list, const std::string& name) {
    const QString text = QString::fromStdString(platform::Cp1252ToUtf8(name));
    int i = list->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findText gives -1 for a missing name, and 0 is the blank entry; in both cases the name is
    // appended and its new index returned. The search is case-sensitive, so "alert" does not match
    // a listed "Alert" and gets an entry of its own.
    if (i <= 0) {
      list->addItem(text);
      i = list->count() - 1;
    }
    return i;
  };
  if (!f.templateName.empty()) {
    templates_->setCurrentIndex(entryOf(templates_, f.templateName));
    responses_->setEnabled(false);
  }
  for (const auto& r : f.recipients) AddRecipient(r);
  // The response is selected even if a template has disabled the list. Store() reads the entry
  // without looking at the enabled state, so a stored response survives opening and saving.
  responses_->setCurrentIndex(f.customResponse.empty() ? 0 : entryOf(responses_, f.customResponse));
  for (int slot : {584, 585, 586}) priority_->addItem(UiText(slot));
  // A blank fourth entry with index 3, the value Store() also uses when nothing is selected.
  priority_->addItem(QString());
  priority_->setCurrentIndex(f.priority);
  // Limited while still unsigned: a stored 500 becomes 168, and a very large value cannot turn
  // negative in the cast to int.
  expiry_->setValue(static_cast<int>(std::min<uint32_t>(f.expiryHours, 168)));
  noSnooze_->setChecked(f.noSnooze);
  body_->setPlainText(QString::fromStdString(platform::Cp1252ToUtf8(f.body)));
}

void PlexnotePage::AddRecipient(const RecipientEntry& r) {
  auto* item = new QListWidgetItem(QString::fromStdString(platform::Cp1252ToUtf8(platform::FieldText(r.name, sizeof r.name))));
  // Set before the item joins the list, so that the icon delegate finds the id from the first
  // paint on.
  item->setData(kKindRole, static_cast<qulonglong>(r.id));
  recipients_->addItem(item);
}

// Index 0 is the blank entry and -1 an empty combo; both mean that no template is chosen, and then
// a custom response may be picked.
void PlexnotePage::TemplateChosen() { responses_->setEnabled(templates_->currentIndex() <= 0); }

void PlexnotePage::ChooseRecipients() {
  // Keeps a second session from being started by this button while the first is running; it is
  // enabled again on every path out of the call.
  to_->setEnabled(false);
  // One entry fewer than the buffer holds. The last one stays zeroed by this function, so a full
  // list still ends with an empty name.
  constexpr uint32_t kListed = kMassNotificationRecipients - 1;
  std::vector<RecipientEntry> buffer(kMassNotificationRecipients);
  std::memset(buffer.data(), 0, buffer.size() * sizeof(RecipientEntry));
  // The present recipients go into the buffer first, so the session starts from the current
  // choice. Rows beyond kListed are not passed on.
  for (int i = 0; i < recipients_->count() && i < static_cast<int>(kListed); ++i) {
    platform::CopyToField(buffer[i].name, sizeof buffer[i].name,
                          platform::Utf8ToCp1252(recipients_->item(i)->text().toStdString()));
    buffer[i].id = static_cast<uint32_t>(recipients_->item(i)->data(kKindRole).toULongLong());
  }
  MassNotificationRequest request{};
  request.op = kSessionChoose;
  request.text = "";
  request.subject = "";
  request.recipients = buffer.data();
  request.customResponse = "";
  // The buffer serves both ways: the request points into it, and the names are read back from it
  // below. It must therefore live until the session has returned.
  const int32_t result = RunMassNotificationSession(Handle(), &request);
  // A positive result replaces the list, reading up to the first empty name. A negative one
  // reports the missing answer, and 0 changes nothing and shows no message.
  if (result > 0) {
    recipients_->clear();
    for (uint32_t i = 0; i < kListed && buffer[i].name[0] != '\0'; ++i) AddRecipient(buffer[i]);
  } else if (result < 0) {
    platform::MessageBoxU16(Handle(), u"No response from server!", u"Plexnote", MB_OK | MB_ICONEXCLAMATION);
  }
  to_->setEnabled(true);
}

void PlexnotePage::DeleteAll() { recipients_->clear(); }

void PlexnotePage::Store() {
  PlexnoteFields f;
  if (templates_->currentIndex() > 0) f.templateName = platform::Utf8ToCp1252(templates_->currentText().toStdString());
  for (int i = 0; i < recipients_->count(); ++i) {
    // Zeroed first, so that no stray bytes follow the name in the copy pushed to f.
    RecipientEntry r{};
    platform::CopyToField(r.name, sizeof r.name, platform::Utf8ToCp1252(recipients_->item(i)->text().toStdString()));
    r.id = static_cast<uint32_t>(recipients_->item(i)->data(kKindRole).toULongLong());
    f.recipients.push_back(r);
  }
  if (responses_->currentIndex() > 0) f.customResponse = platform::Utf8ToCp1252(responses_->currentText().toStdString());
  f.priority = priority_->currentIndex() < 0 ? 3 : priority_->currentIndex();
  f.expiryHours = static_cast<uint32_t>(expiry_->value());
  f.noSnooze = noSnooze_->isChecked();
  f.body = platform::Utf8ToCp1252(body_->toPlainText().left(1023).toStdString());
  StorePlexnotePage(*record_, f);
}

// ---- Tone page (226) ----

TonePage::TonePage(QWidget* owner, ActivationRecord* record) : ComposerPage(owner, UiText(90)), record_(record) {
  // All tone values are kept as text in fixed fields of the record, so they go into the edits as
  // stored, without being parsed or checked for range here.
  const ToneBlock& t = record_->tones;
  digits_ = Edit(this, "1489", 35);
  digitTime_ = Edit(this, "1490", 3);
  gapTime_ = Edit(this, "1491", 3);
  aFreq_ = Edit(this, "1492", 4);
  bFreq_ = Edit(this, "1493", 4);
  aLength_ = Edit(this, "1494", 3);
  bLength_ = Edit(this, "1495", 3);
  dtmfRepeat_ = Bound(new QCheckBox(QString(), this), 599);
  duotoneRepeat_ = Bound(new QCheckBox(QString(), this), 599);
  digits_->setText(FieldQ(t.dtmfDigits, sizeof t.dtmfDigits));
  digitTime_->setText(FieldQ(t.digitTimeMs, sizeof t.digitTimeMs));
  gapTime_->setText(FieldQ(t.gapTimeMs, sizeof t.gapTimeMs));
  aFreq_->setText(FieldQ(t.aToneHz, sizeof t.aToneHz));
  bFreq_->setText(FieldQ(t.bToneHz, sizeof t.bToneHz));
  aLength_->setText(FieldQ(t.aToneSeconds, sizeof t.aToneSeconds));
  bLength_->setText(FieldQ(t.bToneSeconds, sizeof t.bToneSeconds));
  dtmfRepeat_->setChecked(t.dtmfRepeat != 0);
  duotoneRepeat_->setChecked(t.duotoneRepeat != 0);

  auto* grid = new QGridLayout(this);
  grid->addWidget(ui_text::NewLabel(290, this), 0, 0);
  grid->addWidget(ui_text::NewLabel(592, this), 1, 0);
  grid->addWidget(digits_, 1, 1, 1, 3);
  grid->addWidget(dtmfRepeat_, 1, 4);
  grid->addWidget(ui_text::NewLabel(593, this), 2, 0);
  grid->addWidget(digitTime_, 2, 1);
  grid->addWidget(ui_text::NewLabel(597, this), 2, 2);
  grid->addWidget(ui_text::NewLabel(594, this), 3, 0);
  grid->addWidget(gapTime_, 3, 1);
  grid->addWidget(ui_text::NewLabel(597, this), 3, 2);
  grid->addWidget(ui_text::NewLabel(274, this), 4, 0);
  grid->addWidget(duotoneRepeat_, 4, 4);
  grid->addWidget(ui_text::NewLabel(595, this), 5, 1);
  grid->addWidget(ui_text::NewLabel(596, this), 5, 2);
  grid->addWidget(ui_text::NewLabel(291, this), 6, 0);
  grid->addWidget(aFreq_, 6, 1);
  grid->addWidget(aLength_, 6, 2);
  grid->addWidget(ui_text::NewLabel(117, this), 6, 3);
  grid->addWidget(ui_text::NewLabel(292, this), 7, 0);
  grid->addWidget(bFreq_, 7, 1);
  grid->addWidget(bLength_, 7, 2);
  grid->addWidget(ui_text::NewLabel(117, this), 7, 3);
  grid->addWidget(new QLabel(QStringLiteral("(0.25 - 10)"), this), 8, 2);
  grid->setRowStretch(9, 1);
}

void TonePage::Store() {
  ToneBlock& t = record_->tones;
  // Cleared before the copy, so that a shorter digit string leaves nothing of a longer one.
  // RemoveBlanks works in place on the record's field and so has to come after the copy.
  std::memset(t.dtmfDigits, 0, sizeof t.dtmfDigits);
  platform::CopyToField(t.dtmfDigits, sizeof t.dtmfDigits, platform::Utf8ToCp1252(digits_->text().left(255).toStdString()));
  RemoveBlanks(t.dtmfDigits);
  PutField(t.digitTimeMs, sizeof t.digitTimeMs, digitTime_->text(), 3);
  PutField(t.gapTimeMs, sizeof t.gapTimeMs, gapTime_->text(), 3);
  // The two check boxes are stored as plain 0 or 1, while the constructor treats any nonzero value
  // as checked.
  t.dtmfRepeat = dtmfRepeat_->isChecked() ? 1 : 0;
  PutField(t.aToneHz, sizeof t.aToneHz, aFreq_->text(), 6);
  PutField(t.bToneHz, sizeof t.bToneHz, bFreq_->text(), 6);
  PutField(t.aToneSeconds, sizeof t.aToneSeconds, aLength_->text(), 3);
  PutField(t.bToneSeconds, sizeof t.bToneSeconds, bLength_->text(), 3);
  t.duotoneRepeat = duotoneRepeat_->isChecked() ? 1 : 0;
}

// ---- LED-sign page (266) ----

SignPage::SignPage(QWidget* owner, SignBlock* sign) : ComposerPage(owner, UiText(568)), sign_(sign) {
  modes_ = new QComboBox(this);
  modes_->setObjectName("31162");
  // The slots are collected in the order of the items, because BindItems pairs them by position
  // when it sets the texts anew.
  std::vector<int> modeSlots, colourSlots;
  for (const auto& m : kSignModes) {
    modes_->addItem(UiText(m.text), m.code);
    modeSlots.push_back(m.text);
  }
  ui_text::BindItems(modes_, std::move(modeSlots));
  colours_ = new QComboBox(this);
  colours_->setObjectName("31193");
  for (const auto& c : kSignColours) {
    colours_->addItem(UiText(c.text));
    // The table holds red in the high byte, a COLORREF in the low one. For example 0xFF8000 gives
    // red FF, green 80, blue 00 and so the COLORREF 0x000080FF, which the combo delegate receives
    // as its item data.
    const COLORREF preview = RGB((c.rgb >> 16) & 0xFF, (c.rgb >> 8) & 0xFF, c.rgb & 0xFF);
    colours_->setItemData(colours_->count() - 1, static_cast<qulonglong>(preview), kKindRole);
    colourSlots.push_back(c.text);
  }
  ui_text::BindItems(colours_, std::move(colourSlots));
  colours_->setItemDelegate(new OwnerDrawnItems(colours_, OwnerDrawnItems::Kind::kCombo));
  message_ = new QPlainTextEdit(this);
  message_->setObjectName("32089");
  seconds_ = Edit(this, "32095", 10);
  armed_ = Bound(new QRadioButton(QString(), this), 760);
  untilReset_ = Bound(new QRadioButton(QString(), this), 764);
  timed_ = Bound(new QRadioButton(QString(), this), 763);
  int fontSlots[4] = {610, 762, 765, 766};
  for (int i = 0; i < 4; ++i) fonts_[i] = Bound(new QRadioButton(QString(), this), fontSlots[i]);
  showTime_ = Bound(new QCheckBox(QString(), this), 761);

  auto* grid = new QGridLayout(this);
  grid->addWidget(ui_text::NewLabel(767, this), 0, 0);
  grid->addWidget(message_, 1, 0, 1, 4);
  grid->addWidget(ui_text::NewLabel(64, this), 2, 0);
  grid->addWidget(modes_, 2, 1);
  grid->addWidget(ui_text::NewLabel(769, this), 2, 2);
  grid->addWidget(colours_, 2, 3);
  grid->addWidget(ui_text::NewLabel(116, this), 3, 0);
  grid->addWidget(armed_, 4, 0);
  grid->addWidget(untilReset_, 4, 1);
  grid->addWidget(timed_, 4, 2);
  grid->addWidget(seconds_, 4, 3);
  grid->addWidget(ui_text::NewLabel(117, this), 4, 4);
  grid->addWidget(showTime_, 5, 0, 1, 4);
  grid->addWidget(ui_text::NewLabel(768, this), 6, 0);
  for (int i = 0; i < 4; ++i) grid->addWidget(fonts_[i], 7, i);

  // The fonts are one group of their own (handled below), the durations another.
  for (auto* f : fonts_) f->setAutoExclusive(false);

  modes_->setCurrentIndex(SignModeIndex(sign_->mode));
  colours_->setCurrentIndex(SignColourIndex(sign_->colour));
  (sign_->duration == 0 ? armed_ : sign_->duration == 1 ? untilReset_ : timed_)->setChecked(sign_->duration <= 2);
  seconds_->setEnabled(sign_->duration == 2);
  seconds_->setText(QString::number(sign_->timedSeconds));
  // Cuts to the same 170 characters that the textChanged handler below allows while typing.
  message_->setPlainText(FieldQ(sign_->text, sizeof sign_->text).left(170));
  static const char kFonts[4] = {'N', 'F', 'W', 'D'};
  // A font letter outside the table leaves all four unchecked. Done before the handlers are
  // connected, so no handler runs for these initial states.
  for (int i = 0; i < 4; ++i) fonts_[i]->setChecked(sign_->font == kFonts[i]);
  for (int i = 0; i < 4; ++i) {
    connect(fonts_[i], &QRadioButton::toggled, this, [this, i](bool on) {
      // Clearing the other buttons makes them emit toggled(false), which returns here at once and
      // so ends the chain.
      if (!on) return;
      for (int j = 0; j < 4; ++j) {
        if (j != i) fonts_[j]->setChecked(false);
      }
    });
  }
  showTime_->setChecked(sign_->showTimeWhenExpired != 0);
  // All three duration buttons use the same handler. It reads timed_ itself, so the seconds end up
  // right whichever button of the group reports first.
  connect(armed_, &QRadioButton::toggled, this, [this] { seconds_->setEnabled(timed_->isChecked()); });
  connect(untilReset_, &QRadioButton::toggled, this, [this] { seconds_->setEnabled(timed_->isChecked()); });
  connect(timed_, &QRadioButton::toggled, this, [this] { seconds_->setEnabled(timed_->isChecked()); });
  connect(colours_, &QComboBox::currentIndexChanged, this, [this](int) { ShowColour(); });
  connect(message_, &QPlainTextEdit::textChanged, this, [this] {
    // The shortened text fires the signal once more, finds 170 characters and stops.
    if (message_->toPlainText().size() > 170) message_->setPlainText(message_->toPlainText().left(170));
  });
  ShowColour();
}

void SignPage::ShowColour() {
  // With no colour selected the first table entry is used, so the index into kSignColours does not
  // become negative.
  const int i = std::max(colours_->currentIndex(), 0);
  const uint32_t rgb = kSignColours[i].rgb;
  QPalette p = message_->palette();
  // The background is fixed to white and the text takes the sign's colour, so the message edit
  // acts as a preview. It is a palette change only; the text stays as it is.
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
  message_->setPalette(p);
}

void SignPage::Store() {
  PutField(sign_->text, sizeof sign_->text, message_->toPlainText(), 1023);
  // The item's data is the mode code given in the constructor, so the order of the list can differ
  // from the codes.
  sign_->mode = static_cast<uint16_t>(modes_->currentData().toUInt());
  const int colour = colours_->currentIndex();
  sign_->colour = colour >= 0 ? kSignColours[colour].code : '1';
  // The duration is written as a 32-bit value: the three bytes behind it become 0.
  const uint32_t duration = armed_->isChecked() ? 0 : untilReset_->isChecked() ? 1 : 2;
  std::memcpy(&sign_->duration, &duration, sizeof duration);
  const int64_t seconds = platform::ParseInt(seconds_->text().toStdString());
  // Zero, negative numbers and whatever parses as such become 0. The edit takes ten characters, so
  // 9999999999 can be typed; it is capped at 4294967295.
  sign_->timedSeconds = seconds > 0 ? static_cast<uint32_t>(std::min<int64_t>(seconds, UINT32_MAX)) : 0;
  sign_->showTimeWhenExpired = showTime_->isChecked() ? 1 : 0;
  static const char kFonts[4] = {'N', 'F', 'W', 'D'};
  // The default when no font button is checked, which is possible because the buttons are not
  // auto-exclusive and a click on a checked one can turn it off.
  sign_->font = 'N';
  for (int i = 0; i < 4; ++i) {
    if (fonts_[i]->isChecked()) sign_->font = kFonts[i];
  }
}

// ---- Mass-notification flag page (32197) ----

NotificationPage::NotificationPage(QWidget* owner, ActivationRecord* record)
    : ComposerPage(owner, UiText(895)), record_(record) {
  send_ = Bound(new QCheckBox(QString(), this), 896);
  send_->setObjectName("1361");
  send_->setChecked((record_->flags & kActivationSendNotification) != 0);
  auto* box = new QVBoxLayout(this);
  box->addWidget(send_);
  box->addStretch();
}

void NotificationPage::Store() {
  if (send_->isChecked()) {
    record_->flags |= kActivationSendNotification;
  } else {
    // Only this bit changes; the function page reads its auto-poll and repeat bits from the same
    // flags. The cast is needed because ~ works on a promoted int.
    record_->flags &= static_cast<uint8_t>(~kActivationSendNotification);
  }
}

std::vector<ComposerPage*> ComposerTabs::All() const {
  std::vector<ComposerPage*> pages;
  // Lists the pages in the order their tabs are created. Pointers that are null, for a tab that
  // was not made or a page already deleted, are left out, so callers can use the result without
  // checks.
  for (ComposerPage* p : {static_cast<ComposerPage*>(function.data()), static_cast<ComposerPage*>(plexnote.data()),
                          static_cast<ComposerPage*>(tone.data()), static_cast<ComposerPage*>(sign.data()),
                          static_cast<ComposerPage*>(notification.data())}) {
    if (p != nullptr) pages.push_back(p);
  }
  return pages;
}

void DestroyComposerPages(ComposerTabs& tabs) {
  // The loop runs over the separate vector All() returned, so the members of tabs may become null
  // while pages are being deleted.
  for (ComposerPage* page : tabs.All()) delete page;  // the pointers become null
}

// Finds the page by the tab's text because its position varies: the sign tab has index 1 when both
// optional tabs before it are missing and index 3 when both exist. The text must be in the current
// language, as it is compared with UiText. Returns null for an unknown text or a page that does
// not exist.
ComposerPage* PageOfTab(const ComposerTabs& tabs, const QString& text) {
  if (text == UiText(145)) return tabs.function;
  if (text == UiText(353)) return tabs.plexnote;
  if (text == UiText(90)) return tabs.tone;
  if (text == UiText(568)) return tabs.sign;
  if (text == UiText(895)) return tabs.notification;
  return nullptr;
}

// Hides the other pages before showing this one, as they all occupy the same rectangle. page must
// not be null, so a result of PageOfTab has to be checked first. Setting the focus also makes the
// page the active modeless window through its focus handler.
void BringPageToFront(const ComposerTabs& tabs, ComposerPage* page) {
  for (ComposerPage* p : tabs.All()) {
    if (p != page) p->hide();
  }
  page->show();
  page->raise();
  page->setFocus();
}

// The owner becomes the Qt parent of the pages, while the result just refers to them. Function and
// sign pages are made in every case, the others under their own conditions, and each tab is added
// right after its page so that both follow the same order.
ComposerTabs CreateComposerTabs(QWidget* owner, QTabBar* tabs, ActivationRecord* record, bool notificationTab) {
  ComposerTabs pages;
  // Each tab keeps its text's slot, for a language change.
  const auto addTab = [tabs](int slot) { tabs->setTabData(tabs->addTab(UiText(slot)), slot); };
  pages.function = new FunctionPage(owner, record);
  addTab(145);
  if (ShowsPlexnoteTab()) {
    pages.plexnote = new PlexnotePage(owner, record);
    addTab(353);
  }
  if (HasDuotoneRadioChannel()) {
    pages.tone = new TonePage(owner, record);
    addTab(90);
  }
  pages.sign = new SignPage(owner, &record->sign);
  addTab(568);
  if (notificationTab) {
    pages.notification = new NotificationPage(owner, record);
    addTab(895);
  }
  ui_text::Bind(tabs, [tabs] {
    // Renames the tabs by the slot kept in their data, which works for any set of optional tabs.
    // PageOfTab depends on it, since it compares the tab's text with the current language.
    for (int i = 0; i < tabs->count(); ++i) tabs->setTabText(i, UiText(tabs->tabData(i).toInt()));
  });
  return pages;
}
