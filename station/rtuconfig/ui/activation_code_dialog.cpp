/*
 * Shows and edits one RTU's activation codes, one function entry at a time. The model holds the
 * entries and the form being edited; the widgets are a view of that form. ReadForm copies the
 * widgets into the form before the model acts on it, and WriteForm copies the form back
 * afterwards. Menu and button actions go through Command by number, while window messages arrive
 * in Handle. The syncing_ flag keeps the dialog's own widget updates from being taken for a user's
 * choice of entry.
 */
#include "station/rtuconfig/ui/activation_code_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/read_back_tables.h"
#include "station/rtuconfig/ui/function_combo.h"
#include "station/rtuconfig/ui/function_table_widgets.h"
#include "station/rtuconfig/ui/parameter_dialogs.h"
#include "station/rtuconfig/ui/program_dialog_openers.h"

namespace {

// The command's opcode, kept on the item so that ReadForm can rebuild the command from the list
// alone.
constexpr int kCodeRole = Qt::UserRole;
constexpr int kColourRole = Qt::UserRole + 1;  // COLORREF (0x00BBGGRR) of the item's text

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string U(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Takes 0x00RRGGBB and swaps the outer bytes: 0xFF0000 (red) becomes the COLORREF 0x000000FF.
COLORREF ColourRef(uint32_t rgb) {
  return RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

// The decimal id becomes the object name, by which a widget can be found again with findChild.
template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}
QLabel* Label(int id, int text, QWidget* parent) { return Named(new QLabel(UiText(text), parent), id); }

// The command lists' items, drawn by the station's owner-drawn list routine
// in the colour each item carries.
class CommandItems : public QStyledItemDelegate {
 public:
  explicit CommandItems(QWidget* view) : QStyledItemDelegate(view), view_(view) {}
  // The base class is not called, so DrawListItemText does all the drawing. It gets the row, the
  // selection state and the rectangle, with the item's colour passed as itemData.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    OwnerDrawRecord r;
    r.controlKind = ODT_LISTBOX;
    r.itemId = index.row();
    r.itemState = (option.state & QStyle::State_Selected) ? ODS_SELECTED : 0;
    r.control = view_;
    r.painter = painter;
    r.itemRect = option.rect;
    r.itemData = static_cast<uintptr_t>(index.data(kColourRole).toULongLong());
    DrawListItemText(view_, r);
  }

 private:
  QWidget* view_;
};

QListWidget* CommandList(int id, QWidget* parent) {
  auto* list = Named(new QListWidget(parent), id);
  // A view does not take ownership of its delegate; the delegate is freed with the list because
  // the list is its parent.
  list->setItemDelegate(new CommandItems(list));
  return list;
}

// A negative row appends, any other inserts before that row. A code with no known command is still
// listed, in black.
void AddItem(QListWidget* list, const std::u16string& text, int code, int row = -1) {
  auto* item = new QListWidgetItem(Q(text));
  item->setData(kCodeRole, code);
  const ActivationCommand* c = FindActivationCommand(code);
  item->setData(kColourRole, static_cast<qulonglong>(ColourRef(c != nullptr ? c->colour : kCommandBlack)));
  if (row < 0) {
    list->addItem(item);
  } else {
    list->insertItem(row, item);
  }
}

}  // namespace

// The order matters: Build asks the model for the download permission and the command list, so
// Reload must have opened it, and WriteForm and RefillFunctions need the widgets that Build makes.
ActivationCodeDialog::ActivationCodeDialog(uint32_t rtuNumber, QWidget* parent)
    : LinkWindowDialog(LinkWindow::kProgramEntry, parent), rtu_(rtuNumber) {
  setObjectName(QStringLiteral("5000"));
  Reload();
  Build();
  WriteForm();
  RefillFunctions();
  setWindowTitle(UiText(243));
}

// The result is kept in opened_, which ActivationCodeDialogProc checks before it runs the dialog.
void ActivationCodeDialog::Reload() {
  Publish();
  opened_ = model_.Open(rtu_, hwnd_);
}

void ActivationCodeDialog::Build() {
  auto* root = new QVBoxLayout(this);
  const auto command = [this](int id) { Command(id); };
  AddCodeEditorMenu(this, root, model_.DownloadAllowed(), command);
  head_ = AddFunctionTableHead(this, root, static_cast<int>(kProgramEntries) - 1, command);
  // activated comes only from a user's choice, but the spin box's valueChanged also fires on
  // setValue, hence the syncing_ test in its handler.
  connect(head_.functions, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { ShowEntryIndex(i); });
  connect(head_.spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int i) {
    if (!syncing_) ShowEntryIndex(i);
  });

  auto* codeGroup = Named(new QGroupBox(UiText(297), this), 31157);
  codes_ = AddCodeFieldWidgets(codeGroup, new QGridLayout(codeGroup), 4);
  root->addWidget(codeGroup);

  auto* options = new QHBoxLayout;
  auto* modeGroup = Named(new QGroupBox(UiText(64), this), 31158);
  auto* modes = new QHBoxLayout(modeGroup);
  legacy_ = Named(new QRadioButton(UiText(300), modeGroup), 1671);
  multiple_ = Named(new QRadioButton(UiText(301), modeGroup), 1672);
  modes->addWidget(legacy_);
  modes->addWidget(multiple_);
  options->addWidget(modeGroup);
  // clicked does not fire on setChecked, so WriteForm calls ApplyBlockMode itself after it sets a
  // button.
  connect(legacy_, &QRadioButton::clicked, this, [this] { ApplyBlockMode(); });
  connect(multiple_, &QRadioButton::clicked, this, [this] { ApplyBlockMode(); });
  priorityLabel_ = Label(1729, 302, this);
  options->addWidget(priorityLabel_);
  priority_ = Named(new QComboBox(this), 1728);
  // The texts start at "01" but the form keeps the combo's index, so priority "01" is stored as 0.
  for (unsigned n = 1; n <= kProgramEntries; ++n) priority_->addItem(QString::asprintf("%02u", n));
  options->addWidget(priority_);
  options->addStretch();
  root->addLayout(options);

  offered_ = CommandList(5014, this);
  for (const ActivationCommand& c : model_.Commands()) AddItem(offered_, u_strings[c.nameText], c.opcode);
  selected_ = CommandList(5013, this);
  AddCommandLists(this, root, offered_, selected_, command);
}

// The mode goes to the model first, because PriorityVisible is asked of the model and not of the
// buttons.
void ActivationCodeDialog::ApplyBlockMode() {
  model_.SetMultipleBlock(multiple_->isChecked());
  const bool shown = model_.PriorityVisible();
  priorityLabel_->setVisible(shown);
  priority_->setVisible(shown);
}

// Call this before any model action that uses or replaces the form, or the edits in the widgets
// are lost. The commands are rebuilt from the selected list in row order, so rows removed there
// leave the form only here.
void ActivationCodeDialog::ReadForm() {
  CodeEditorForm& f = model_.form();
  ReadCodeFields(codes_, f);
  f.priority = priority_->currentIndex();
  f.commands.clear();
  for (int i = 0; i < selected_->count(); ++i) {
    f.commands.push_back({selected_->item(i)->data(kCodeRole).toInt(), U(selected_->item(i)->text())});
  }
  model_.SetMultipleBlock(multiple_->isChecked());
}

void ActivationCodeDialog::WriteForm() {
  // Without this name field the head has not been built, and there is nothing to write to.
  if (head_.functionName == nullptr) return;
  syncing_ = true;
  const CodeEditorForm& f = model_.form();
  ShowUnitHead(head_, model_.unitType(), rtu_);
  head_.functionName->setText(Q(f.functionName));
  head_.functionCount->setText(QString::number(f.functionCount));
  ShowCodeFields(codes_, f);
  priority_->setCurrentIndex(f.priority);
  selected_->clear();
  for (const SelectedCommand& c : f.commands) AddItem(selected_, c.text, c.code);
  legacy_->setEnabled(!model_.blockModeFixed());
  multiple_->setEnabled(!model_.blockModeFixed());
  (model_.multipleBlock() ? multiple_ : legacy_)->setChecked(true);
  ApplyBlockMode();
  head_.spin->setValue(static_cast<int>(model_.currentIndex()));
  // The combo can hold fewer items than the model has entries, for instance after a clear, so the
  // index is set only when it exists.
  if (head_.functions->count() > static_cast<int>(model_.currentIndex())) {
    head_.functions->setCurrentIndex(static_cast<int>(model_.currentIndex()));
  }
  syncing_ = false;
}

// This and WriteForm both end by setting syncing_ to false, not to its earlier value. Calling one
// inside the other would leave the rest of the outer one unguarded.
void ActivationCodeDialog::RefillFunctions() {
  syncing_ = true;
  FillFunctionCombo(this, model_.lastIndex(), model_.currentIndex());
  syncing_ = false;
}

// Ignores changes made by the dialog itself and the index -1 of an empty choice. The widgets are
// read before SelectEntry moves the model to another entry and rewritten after it.
void ActivationCodeDialog::ShowEntryIndex(int index) {
  if (syncing_ || index < 0) return;
  ReadForm();
  model_.SelectEntry(static_cast<size_t>(index));
  WriteForm();
}

// Asks for the command's parameters, then adds it to the model and, at the same row, to the
// selected list. ReadForm comes first so that the model's commands match the rows shown, since the
// current row is passed as the position.
void ActivationCodeDialog::AddSelectedCommand() {
  ReadForm();
  QListWidgetItem* item = offered_->currentItem();
  const ActivationCommand* c = item != nullptr ? FindActivationCommand(item->data(kCodeRole).toInt()) : nullptr;
  if (c == nullptr) {
    // With no command picked, the model gets code -1 and an empty text, and the list stays as it
    // is.
    model_.AddCommand(-1, u"", -1);
    return;
  }
  // ComposeCommandText gets its parameter dialogs through these callbacks. Most turn a dialog's
  // result into true only for 1; powerLevel hands its result on unchanged.
  CommandParameterAsker ask;
  ask.voiceNumber = [this](uint32_t highest, std::u16string* n) { return VoiceNumberDialogProc(hwnd_, highest, n) == 1; };
  ask.powerLevel = [this](int32_t form) { return PowerLevelDialogProc(hwnd_, form); };
  ask.number = [this](int32_t form, std::u16string* t) { return NumberEntryDialogProc(hwnd_, form, t) == 1; };
  ask.ampZone = [this](std::u16string* p) { return AmpZoneDialogProc(hwnd_, p) == 1; };
  // The cycles' totals are 16-bit in the unit's program.
  ask.relayTiming = [this](uint32_t t[3]) { return ProgramDialogs().relayTiming(this, true, t) == 1; };
  std::u16string text;
  if (model_.ComposeCommandText(*c, ask, &text) != CodeEditorModel::AddResult::kAdded) return;
  int inserted = -1;
  // The model reports the row it used in inserted, and the list item goes to that same row.
  // Selecting it makes it the position passed for the next command.
  if (model_.AddCommand(c->opcode, text, selected_->currentRow(), &inserted) == CodeEditorModel::AddResult::kAdded) {
    AddItem(selected_, text, c->opcode, inserted);
    selected_->setCurrentRow(inserted);
  }
}

void ActivationCodeDialog::Command(int id) {
  switch (id) {
    case 5011:
      ReadForm();
      model_.AddFunction();
      WriteForm();
      RefillFunctions();
      return;
    case 31159:
      AddSelectedCommand();
      return;
    case 31160:
      // takeItem hands the item over to the caller, so it must be deleted here. The row is -1 when
      // nothing is selected.
      if (selected_->currentRow() >= 0) delete selected_->takeItem(selected_->currentRow());
      return;
    case 31161:
      selected_->clear();
      return;
    case kCodeEditorDownload:
      ReadForm();
      if (model_.DownloadFromRtu()) {
        WriteForm();
        // These two lines must follow WriteForm, which sets the priority and may select a
        // function; they leave both blank after the download request.
        priority_->setCurrentIndex(-1);
        head_.functions->clear();
      }
      return;
    case kCodeEditorDelete: {
      ReadForm();
      // Each override cursor needs its own restore, so no return may be placed between the two
      // calls.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      model_.DeleteFunction();
      QApplication::restoreOverrideCursor();
      WriteForm();
      RefillFunctions();
      return;
    }
    case kCodeEditorDeleteAll:
      ReadForm();
      if (model_.DeleteAll()) {
        WriteForm();
        head_.functions->clear();
      }
      return;
    case kCodeEditorSave:
      ReadForm();
      // Any result other than kSaved leaves the dialog open with the edits still in the form.
      if (model_.Save() == CodeEditorModel::SaveResult::kSaved) Finish(1);
      return;
    case kCodeEditorQuit:
      // If the user declines, neither the dialog nor the staged data is touched.
      if (model_.ConfirmQuit()) {
        Finish(0);
        model_.DiscardStaging();
      }
      return;
    default:
      return;
  }
}

// Returns 1 for a message that was acted on and 0 for one that was ignored or is unknown.
LRESULT ActivationCodeDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_USER + 1:  // the RTU files changed: reload, dropping unsaved edits
      if (finished()) return 0;
      Reload();
      WriteForm();
      RefillFunctions();
      return 1;
    case kReadBackMessage:  // wParam: the RTU the table is of
      // The finished test comes first, so a closed dialog does not take the table. If the model
      // refuses the table, the widgets keep what they show.
      if (finished() ||
          !model_.TakeReadBack(static_cast<uint32_t>(wParam), reinterpret_cast<const ProgramEntry*>(lParam))) {
        return 0;
      }
      WriteForm();
      RefillFunctions();
      return 1;
    case WM_CLOSE:
      Quit();
      return 1;
    default:
      return 0;
  }
}

// Closing the window takes the same path as the menu's quit, including the confirmation.
void ActivationCodeDialog::Quit() { Command(kCodeEditorQuit); }

// Each pair is a command id and the slot of its text. The lookup below relies on
// AddFunctionTableMenu naming each action by its decimal id; a missing name would give a null
// pointer here.
QMenuBar* AddCodeEditorMenu(QWidget* window, QBoxLayout* root, bool downloadAllowed,
                            const std::function<void(int)>& command) {
  QMenuBar* menu = AddFunctionTableMenu(window, root,
                                        {{kCodeEditorSave, 107},
                                         {kCodeEditorQuit, 6},
                                         {kCodeEditorDownload, 281},
                                         {kCodeEditorDelete, 303},
                                         {kCodeEditorDeleteAll, 121}},
                                        command);
  menu->findChild<QAction*>(QString::number(kCodeEditorDownload))->setEnabled(downloadAllowed);
  return menu;
}

// SelectedRtu counts from 0 and the dialog's RTU number from 1, so selection 0 opens RTU 1.
// Returns 0 without showing anything when the model could not open the RTU.
int32_t ActivationCodeDialogProc(QWidget* parent) {
  ActivationCodeDialog dialog(SelectedRtu + 1, parent);
  if (!dialog.opened()) return 0;
  return dialog.exec();
}

int32_t RunActivationCodeDialog(HWND) {
  // The opener is the active window (the General Parameters window).
  return ActivationCodeDialogProc(QApplication::activeWindow());
}
