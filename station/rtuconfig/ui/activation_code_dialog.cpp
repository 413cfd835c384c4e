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

#include <cstdio>

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_stand_ins.h"
#include "station/rtuconfig/read_back_tables.h"
#include "station/rtuconfig/ui/function_combo.h"
#include "station/rtuconfig/ui/parameter_dialogs.h"
#include "station/rtuconfig/ui/program_dialog_openers.h"

namespace {

constexpr int kCodeRole = Qt::UserRole;
constexpr int kColourRole = Qt::UserRole + 1;  // COLORREF (0x00BBGGRR) of the item's text

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string U(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

COLORREF ColourRef(uint32_t rgb) {
  return RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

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
  list->setItemDelegate(new CommandItems(list));
  return list;
}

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

ActivationCodeDialog::ActivationCodeDialog(uint32_t rtuNumber, QWidget* parent) : QDialog(parent), rtu_(rtuNumber) {
  setObjectName(QStringLiteral("5000"));
  QPointer<ActivationCodeDialog> self(this);
  hwnd_ = platform::CreateWindowHandle([self](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    return self.isNull() ? 0 : self->Handle(msg, w, l);
  });
  Reload();
  Build();
  WriteForm();
  RefillFunctions();
  setWindowTitle(UiText(243));
}

ActivationCodeDialog::~ActivationCodeDialog() {
  Finish(-1);
  platform::DestroyWindowHandle(hwnd_);
}

void ActivationCodeDialog::Finish(int result) {
  if (!finished_) {
    finished_ = true;
    if (LinkWindowHandle(LinkWindow::kProgramEntry) == hwnd_) SetLinkWindowHandle(LinkWindow::kProgramEntry, nullptr);
  }
  if (result >= 0) done(result);
}

void ActivationCodeDialog::Reload() {
  SetLinkWindowHandle(LinkWindow::kProgramEntry, hwnd_);
  opened_ = model_.Open(rtu_, hwnd_);
}

void ActivationCodeDialog::Build() {
  auto* root = new QVBoxLayout(this);
  menu_ = new QMenuBar(this);
  root->setMenuBar(menu_);
  const struct {
    int id;
    int text;
  } items[] = {{kCodeEditorSave, 107},
               {kCodeEditorQuit, 6},
               {kCodeEditorDownload, 281},
               {kCodeEditorDelete, 303},
               {kCodeEditorDeleteAll, 121}};
  for (const auto& item : items) {
    QAction* a = menu_->addAction(UiText(item.text));
    a->setObjectName(QString::number(item.id));
    connect(a, &QAction::triggered, this, [this, id = item.id] { Command(id); });
    if (item.id == kCodeEditorDownload) a->setEnabled(model_.DownloadAllowed());
  }

  auto* head = new QGridLayout;
  head->addWidget(Label(634, 175, this), 0, 0);
  unitType_ = Named(new QLabel(this), 5006);
  head->addWidget(unitType_, 0, 1);
  head->addWidget(Label(632, 253, this), 0, 2);
  address_ = Named(new QLabel(this), 5007);
  head->addWidget(address_, 0, 3);
  head->addWidget(Label(613, 293, this), 1, 0);
  functionName_ = Named(new QLabel(QStringLiteral("0"), this), 5008);
  head->addWidget(functionName_, 1, 1);
  head->addWidget(Label(614, 294, this), 1, 2);
  functionCount_ = Named(new QLabel(QStringLiteral("0"), this), 5009);
  head->addWidget(functionCount_, 1, 3);
  functions_ = Named(new QComboBox(this), 1656);
  head->addWidget(functions_, 2, 0, 1, 2);
  spin_ = Named(new QSpinBox(this), 1447);
  spin_->setRange(0, static_cast<int>(kProgramEntries) - 1);
  head->addWidget(spin_, 2, 2);
  auto* add = Named(new QPushButton(UiText(189), this), 5011);
  head->addWidget(add, 2, 3);
  root->addLayout(head);
  connect(functions_, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { ShowEntryIndex(i); });
  connect(spin_, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int i) {
    if (!syncing_) ShowEntryIndex(i);
  });
  connect(add, &QPushButton::clicked, this, [this] { Command(5011); });

  auto* codeGroup = Named(new QGroupBox(UiText(297), this), 31157);
  auto* codes = new QGridLayout(codeGroup);
  codes->addWidget(Label(608, 290, codeGroup), 0, 0);
  dtmf_ = Named(new QLineEdit(codeGroup), 5010);
  dtmf_->setMaxLength(24);  // the escaped form of up to 12 characters
  codes->addWidget(dtmf_, 0, 1);
  codes->addWidget(Label(619, 274, codeGroup), 0, 2);
  codes->addWidget(Label(611, 291, codeGroup), 1, 0);
  toneA_ = Named(new QLineEdit(codeGroup), 609);
  toneA_->setMaxLength(4);
  codes->addWidget(toneA_, 1, 1);
  codes->addWidget(Label(612, 292, codeGroup), 1, 2);
  toneB_ = Named(new QLineEdit(codeGroup), 610);
  toneB_->setMaxLength(4);
  codes->addWidget(toneB_, 1, 3);
  codes->addWidget(Label(31156, 299, codeGroup), 2, 0);
  eas_ = Named(new QComboBox(codeGroup), 1377);
  eas_->setEditable(true);
  for (size_t i = 0; i < kEasEventCount; ++i) eas_->addItem(Q(EasEventItemText(i)));
  codes->addWidget(eas_, 2, 1, 1, 3);
  root->addWidget(codeGroup);

  auto* options = new QHBoxLayout;
  auto* modeGroup = Named(new QGroupBox(UiText(64), this), 31158);
  auto* modes = new QHBoxLayout(modeGroup);
  legacy_ = Named(new QRadioButton(UiText(300), modeGroup), 1671);
  multiple_ = Named(new QRadioButton(UiText(301), modeGroup), 1672);
  modes->addWidget(legacy_);
  modes->addWidget(multiple_);
  options->addWidget(modeGroup);
  connect(legacy_, &QRadioButton::clicked, this, [this] { ApplyBlockMode(); });
  connect(multiple_, &QRadioButton::clicked, this, [this] { ApplyBlockMode(); });
  priorityLabel_ = Label(1729, 302, this);
  options->addWidget(priorityLabel_);
  priority_ = Named(new QComboBox(this), 1728);
  for (unsigned n = 1; n <= kProgramEntries; ++n) priority_->addItem(QString::asprintf("%02u", n));
  options->addWidget(priority_);
  options->addStretch();
  root->addLayout(options);

  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(Label(616, 295, this));
  offered_ = CommandList(5014, this);
  for (const ActivationCommand& c : model_.Commands()) AddItem(offered_, u_strings[c.nameText], c.opcode);
  left->addWidget(offered_);
  lists->addLayout(left);
  auto* middle = new QVBoxLayout;
  middle->addStretch();
  const int buttons[][2] = {{31159, 457}, {31160, 458}, {31161, 459}};
  for (const auto& b : buttons) {
    auto* button = Named(new QPushButton(UiText(b[1]), this), b[0]);
    connect(button, &QPushButton::clicked, this, [this, id = b[0]] { Command(id); });
    middle->addWidget(button);
  }
  middle->addStretch();
  lists->addLayout(middle);
  auto* right = new QVBoxLayout;
  right->addWidget(Label(637, 296, this));
  selected_ = CommandList(5013, this);
  right->addWidget(selected_);
  lists->addLayout(right);
  root->addLayout(lists);
  connect(offered_, &QListWidget::itemDoubleClicked, this, [this] { AddSelectedCommand(); });
  connect(selected_, &QListWidget::itemDoubleClicked, this, [this] { Command(31160); });
}

void ActivationCodeDialog::ApplyBlockMode() {
  model_.SetMultipleBlock(multiple_->isChecked());
  const bool shown = model_.PriorityVisible();
  priorityLabel_->setVisible(shown);
  priority_->setVisible(shown);
}

void ActivationCodeDialog::ReadForm() {
  CodeEditorForm& f = model_.form();
  f.dtmf = U(dtmf_->text());
  f.toneA = U(toneA_->text());
  f.toneB = U(toneB_->text());
  f.eas = U(eas_->currentText().left(3));
  f.priority = priority_->currentIndex();
  f.commands.clear();
  for (int i = 0; i < selected_->count(); ++i) {
    f.commands.push_back({selected_->item(i)->data(kCodeRole).toInt(), U(selected_->item(i)->text())});
  }
  model_.SetMultipleBlock(multiple_->isChecked());
}

void ActivationCodeDialog::WriteForm() {
  if (functionName_ == nullptr) return;
  syncing_ = true;
  const CodeEditorForm& f = model_.form();
  unitType_->setText(Q(platform::Cp1252ToU16(model_.unitType())));
  char actual[4];
  std::snprintf(actual, sizeof actual, "%03u", rtu_ % 1000);
  char virtualNumber[4] = {};
  GetVirtualSiteNumber(actual, virtualNumber);
  address_->setText(QString::fromLatin1(virtualNumber));
  functionName_->setText(Q(f.functionName));
  functionCount_->setText(QString::number(f.functionCount));
  dtmf_->setText(Q(f.dtmf));
  dtmf_->setEnabled(f.dtmfEnabled);
  toneA_->setText(Q(f.toneA));
  toneB_->setText(Q(f.toneB));
  toneA_->setEnabled(f.tonesEnabled);
  toneB_->setEnabled(f.tonesEnabled);
  const int item = FindEasEventItem(f.eas);
  if (item >= 0) {
    eas_->setCurrentIndex(item);
  } else {
    eas_->setCurrentIndex(-1);
    eas_->setEditText(Q(f.eas));
  }
  eas_->setEnabled(f.easEnabled);
  priority_->setCurrentIndex(f.priority);
  selected_->clear();
  for (const SelectedCommand& c : f.commands) AddItem(selected_, c.text, c.code);
  legacy_->setEnabled(!model_.blockModeFixed());
  multiple_->setEnabled(!model_.blockModeFixed());
  (model_.multipleBlock() ? multiple_ : legacy_)->setChecked(true);
  ApplyBlockMode();
  spin_->setValue(static_cast<int>(model_.currentIndex()));
  if (functions_->count() > static_cast<int>(model_.currentIndex())) {
    functions_->setCurrentIndex(static_cast<int>(model_.currentIndex()));
  }
  syncing_ = false;
}

void ActivationCodeDialog::RefillFunctions() {
  syncing_ = true;
  FillFunctionCombo(this, model_.lastIndex(), model_.currentIndex());
  syncing_ = false;
}

void ActivationCodeDialog::ShowEntryIndex(int index) {
  if (syncing_ || index < 0) return;
  ReadForm();
  model_.SelectEntry(static_cast<size_t>(index));
  WriteForm();
}

void ActivationCodeDialog::AddSelectedCommand() {
  ReadForm();
  QListWidgetItem* item = offered_->currentItem();
  const ActivationCommand* c = item != nullptr ? FindActivationCommand(item->data(kCodeRole).toInt()) : nullptr;
  if (c == nullptr) {
    model_.AddCommand(-1, u"", -1);
    return;
  }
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
      if (selected_->currentRow() >= 0) delete selected_->takeItem(selected_->currentRow());
      return;
    case 31161:
      selected_->clear();
      return;
    case kCodeEditorDownload:
      ReadForm();
      if (model_.DownloadFromRtu()) {
        WriteForm();
        priority_->setCurrentIndex(-1);
        functions_->clear();
      }
      return;
    case kCodeEditorDelete: {
      ReadForm();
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
        functions_->clear();
      }
      return;
    case kCodeEditorSave:
      ReadForm();
      if (model_.Save() == CodeEditorModel::SaveResult::kSaved) Finish(1);
      return;
    case kCodeEditorQuit:
      if (model_.ConfirmQuit()) {
        Finish(0);
        model_.DiscardStaging();
      }
      return;
    default:
      return;
  }
}

LRESULT ActivationCodeDialog::Handle(UINT msg, WPARAM, LPARAM lParam) {
  switch (msg) {
    case WM_USER + 1:  // the RTU files changed: reload, dropping unsaved edits
      if (finished_) return 0;
      Reload();
      WriteForm();
      RefillFunctions();
      return 1;
    case kReadBackMessage:
      if (finished_ || !model_.TakeReadBack(reinterpret_cast<const ProgramEntry*>(lParam))) return 0;
      WriteForm();
      RefillFunctions();
      return 1;
    case WM_CLOSE:
      Command(kCodeEditorQuit);
      return 1;
    default:
      return 0;
  }
}

// The close box and Escape act as Quit: they ask before the edits are dropped.
void ActivationCodeDialog::reject() {
  if (!finished_) {
    Command(kCodeEditorQuit);
    return;
  }
  QDialog::reject();
}

int32_t ActivationCodeDialogProc(QWidget* parent) {
  ActivationCodeDialog dialog(SelectedRtu + 1, parent);
  if (!dialog.opened()) return 0;
  return dialog.exec();
}

int32_t RunActivationCodeDialog(HWND) {
  // The opener is the active window (the General Parameters window).
  return ActivationCodeDialogProc(QApplication::activeWindow());
}
