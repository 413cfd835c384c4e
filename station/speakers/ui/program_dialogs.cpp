#include "station/speakers/ui/program_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstring>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/read_back_tables.h"
#include "station/rtuconfig/ui/function_combo.h"
#include "station/rtuconfig/ui/function_table_widgets.h"
#include "station/rtuconfig/ui/parameter_dialogs.h"
#include "station/speakers/orvalent_config.h"

namespace {

constexpr int kCodeRole = Qt::UserRole;
constexpr int kProgramIcon = 463;

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
std::u16string U(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }

QColor Colour(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

QLabel* Label(int id, int text, QWidget* parent) { return Named(new QLabel(UiText(text), parent), id); }

}  // namespace

// ---- Program window ----------------------------------------------------------------

OrvalentFunctionsDialog::OrvalentFunctionsDialog(uint32_t rtuNumber, QWidget* parent)
    : QDialog(parent), rtu_(rtuNumber), templateId_(32151) {
  setWindowTitle(QStringLiteral("Associate inputs with this function"));
  setWindowIcon(StationIcon(kProgramIcon));
  hwnd_ = shell::CreateWidgetHandle(this);
  Reload();
  templateId_ = model_.unitType() == "LN300" ? 32208 : 32151;
  Build();
  WriteForm();
  RefillFunctions();
  setWindowTitle(UiText(243));
}

OrvalentFunctionsDialog::~OrvalentFunctionsDialog() {
  Finish(-1);
  shell::DestroyWidgetHandle(hwnd_);
}

void OrvalentFunctionsDialog::Finish(int result) {
  if (!finished_) {
    finished_ = true;
    if (LinkWindowHandle(LinkWindow::kProgramEntry) == hwnd_) SetLinkWindowHandle(LinkWindow::kProgramEntry, nullptr);
    if (ProgramWindowRtu() == rtu_) SetProgramWindowRtu(0);
  }
  if (result >= 0) done(result);
}

void OrvalentFunctionsDialog::Reload() {
  SetLinkWindowHandle(LinkWindow::kProgramEntry, hwnd_);
  SetProgramWindowRtu(rtu_);
  opened_ = model_.Open(rtu_, hwnd_);
}

void OrvalentFunctionsDialog::Build() {
  auto* root = new QVBoxLayout(this);
  const auto command = [this](int id) { Command(id); };
  menu_ = AddFunctionTableMenu(this, root,
                               {{kProgramDownload, 281},
                                {kProgramDelete, 303},
                                {kProgramDeleteAll, 121},
                                {kProgramSave, 107},
                                {kProgramQuit, 6}},
                               command);
  menu_->findChild<QAction*>(QString::number(kProgramDownload))->setEnabled(model_.DownloadAllowed());
  head_ = AddFunctionTableHead(this, root, static_cast<int>(model_.maxFunctions()) - 1, command);
  connect(head_.functions, QOverload<int>::of(&QComboBox::activated), this, [this](int i) { ShowEntryIndex(i); });
  connect(head_.spin, QOverload<int>::of(&QSpinBox::valueChanged), this, [this](int i) {
    if (!syncing_) ShowEntryIndex(i);
  });

  if (templateId_ == 32208) {
    auto* grid = new QGridLayout;
    codes_ = AddCodeFieldWidgets(this, grid, 6);
    root->addLayout(grid);
  }

  offered_ = new QListWidget(this);
  commands_ = ProgramCommandsFor(model_.unitType());
  for (const ProgramCommand& c : commands_) {
    auto* item = new QListWidgetItem(UiText(c.nameText), offered_);
    item->setData(kCodeRole, c.code);
    item->setForeground(Colour(c.colour));
  }
  selected_ = new QListWidget(this);
  AddCommandLists(this, root, offered_, selected_, command);

  auto* group = Named(new QGroupBox(QStringLiteral("Local Activation Inputs"), this), 36046);
  auto* g = new QGridLayout(group);
  g->addWidget(Label(36049, 64, group), 0, 1);
  g->addWidget(Label(36050, 993, group), 0, 2);
  for (int n = 0; n < 4; ++n) {
    inputs_[n] = Named(new QCheckBox(QStringLiteral("%1 %2").arg(UiText(966)).arg(n + 1), group), 1361 + n);
    modes_[n] = Named(new QComboBox(group), 1648 + n);
    modes_[n]->addItems({UiText(990), UiText(53)});
    polarities_[n] = Named(new QComboBox(group), 36055 + n);
    polarities_[n]->addItems({UiText(991), UiText(992)});
    g->addWidget(inputs_[n], n + 1, 0);
    g->addWidget(modes_[n], n + 1, 1);
    g->addWidget(polarities_[n], n + 1, 2);
    connect(inputs_[n], &QCheckBox::clicked, this, [this, n](bool on) { ToggleInput(n, on); });
  }
  group->setEnabled(model_.hasInputs());
  root->addWidget(group);

  ShowUnitHead(head_, model_.unitType(), rtu_);
}

void OrvalentFunctionsDialog::ReadForm() {
  ProgramWindowForm& f = model_.form();
  if (codes_.dtmf != nullptr) ReadCodeFields(codes_, f);
  f.commands.clear();
  for (int i = 0; i < selected_->count(); ++i) {
    f.commands.push_back({selected_->item(i)->data(kCodeRole).toInt(), U(selected_->item(i)->text())});
  }
  for (int n = 0; n < 4; ++n) {
    f.inputChecked[n] = inputs_[n]->isChecked();
    f.inputMode[n] = std::max(0, modes_[n]->currentIndex());
    f.inputPolarity[n] = std::max(0, polarities_[n]->currentIndex());
  }
}

void OrvalentFunctionsDialog::WriteForm() {
  if (head_.functionName == nullptr) return;
  syncing_ = true;
  const ProgramWindowForm& f = model_.form();
  head_.functionName->setText(Q(f.functionName));
  head_.functionCount->setText(QString::number(f.functionCount));
  if (codes_.dtmf != nullptr) ShowCodeFields(codes_, f);
  selected_->clear();
  for (const SelectedCommand& c : f.commands) {
    auto* item = new QListWidgetItem(Q(c.text), selected_);
    item->setData(kCodeRole, c.code);
    const ProgramCommand* command = FindProgramCommand(c.code);
    item->setForeground(Colour(command != nullptr ? command->colour : kCommandBlack));
  }
  for (int n = 0; n < 4; ++n) {
    inputs_[n]->setChecked(f.inputChecked[n]);
    modes_[n]->setCurrentIndex(std::clamp(f.inputMode[n], 0, 1));
    polarities_[n]->setCurrentIndex(std::clamp(f.inputPolarity[n], 0, 1));
    modes_[n]->setEnabled(model_.hasInputs() && f.inputChecked[n]);
  }
  head_.spin->setValue(static_cast<int>(model_.currentIndex()));
  if (head_.functions->count() > static_cast<int>(model_.currentIndex())) {
    head_.functions->setCurrentIndex(static_cast<int>(model_.currentIndex()));
  }
  syncing_ = false;
}

void OrvalentFunctionsDialog::RefillFunctions() {
  syncing_ = true;
  FillFunctionCombo(this, model_.lastIndex(), model_.currentIndex());
  syncing_ = false;
}

void OrvalentFunctionsDialog::ShowEntryIndex(int index) {
  if (syncing_ || index < 0) return;
  ReadForm();
  model_.SelectEntry(static_cast<size_t>(index));
  WriteForm();
}

void OrvalentFunctionsDialog::ToggleInput(int n, bool checked) {
  ReadForm();
  model_.CheckInput(static_cast<size_t>(n), checked);
  WriteForm();
}

std::u16string OrvalentFunctionsDialog::AskParameter(const ProgramCommand& c, bool* cancelled) {
  *cancelled = false;
  const std::u16string name = u_strings[c.nameText];
  std::u16string text;
  switch (c.parameter) {
    case CommandParameter::kNone:
      return name;
    case CommandParameter::kVoiceNumber:
      if (VoiceNumberDialogProc(hwnd_, MaxVoiceMessageNumber(model_.unitType(), model_.firmwareMajor()), &text) == 1) {
        return name + u"-" + text;
      }
      break;
    case CommandParameter::kPowerLevel:
    case CommandParameter::kAmbientLevel: {
      const int32_t level = PowerLevelDialogProc(hwnd_, c.parameter == CommandParameter::kAmbientLevel ? 1 : 0);
      if (level >= 0) return platform::FormatW(u"%s-%02u db", name, static_cast<unsigned>(level));
      break;
    }
    case CommandParameter::kDelay:
    case CommandParameter::kRepeat:
      if (NumberEntryDialogProc(hwnd_, c.parameter == CommandParameter::kRepeat ? 1 : 0, &text) == 1) {
        return name + u"-" + text;
      }
      break;
    case CommandParameter::kRelayTiming: {
      uint32_t times[3] = {};
      if (RelayTimingDialogProc(this, HasLocalInputs(model_.unitType()), times) == 1) {  // NX400, NX35, LN300
        return platform::FormatW(u"%s-%u,%u,%u", name, times[0], times[1], times[2]);
      }
      break;
    }
    case CommandParameter::kHoldOff: {
      HoldOffSetting s{};
      if (HoldOffDialogProc(this, &s) == 1) {
        return platform::FormatW(u"%s-%u,%c", name, static_cast<unsigned>(s.seconds), static_cast<char16_t>(s.action));
      }
      break;
    }
  }
  *cancelled = true;
  return {};
}

void OrvalentFunctionsDialog::AddSelectedCommand() {
  ReadForm();
  QListWidgetItem* item = offered_->currentItem();
  if (item == nullptr) {
    model_.AddCommand(-1, u"", -1);
    return;
  }
  const ProgramCommand* c = FindProgramCommand(item->data(kCodeRole).toInt());
  if (c == nullptr) return;
  bool cancelled = false;
  const std::u16string text = AskParameter(*c, &cancelled);
  if (cancelled) return;
  int inserted = -1;
  if (model_.AddCommand(c->code, text, selected_->currentRow(), &inserted) == FunctionTableModel::AddResult::kAdded) {
    WriteForm();
    selected_->setCurrentRow(inserted);
  }
}

void OrvalentFunctionsDialog::Command(int id) {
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
    case kProgramDownload:
      if (model_.DownloadFromRtu()) {
        WriteForm();
        head_.functionName->setText(QStringLiteral("0"));
        head_.functionCount->setText(QStringLiteral("0"));
        head_.functions->clear();
      }
      return;
    case kProgramDelete:
      ReadForm();
      model_.DeleteFunction();
      WriteForm();
      RefillFunctions();
      return;
    case kProgramDeleteAll:
      ReadForm();
      if (model_.DeleteAll()) {
        WriteForm();
        head_.functions->clear();
      }
      return;
    case kProgramSave:
      ReadForm();
      if (model_.Save() == FunctionTableModel::SaveResult::kSaved) Finish(0);
      return;
    case kProgramQuit:
      if (model_.ConfirmQuit()) Finish(0);
      return;
    default:
      return;
  }
}

LRESULT OrvalentFunctionsDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_USER + 1:  // the RTU files changed: reload, dropping unsaved edits
      Reload();
      WriteForm();
      RefillFunctions();
      return 1;
    case kReadBackMessage:  // wParam: the RTU the table is of
      if (!model_.TakeReadBack(static_cast<uint32_t>(wParam), reinterpret_cast<const ProgramEntry*>(lParam))) return 0;
      WriteForm();
      RefillFunctions();
      return 1;
    case WM_CLOSE:
      Command(kProgramQuit);
      return 1;
    default:
      return 0;
  }
}

// The close box and Escape act as Quit: they ask before the edits are dropped.
void OrvalentFunctionsDialog::reject() {
  if (!finished_) {
    Command(kProgramQuit);
    return;
  }
  QDialog::reject();
}

int OrvalentFunctionsDialogProc(QWidget* parent) {
  OrvalentFunctionsDialog dialog(SelectedRtu + 1, parent);
  if (!dialog.opened()) return 0;
  dialog.exec();
  return 0;
}

// ---- Relay Timing (32120) --------------------------------------------------------------

RelayTimingDialog::RelayTimingDialog(bool wideTotal, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("32120"));
  setWindowTitle(QStringLiteral("Relay Timing"));
  auto* grid = new QGridLayout(this);
  const int ids[3] = {32121, 32122, 32123};
  const int labels[3][2] = {{32124, 341}, {32128, 342}, {32125, 343}};
  const int rangeIds[3] = {1503, 1504, 32126};
  const uint32_t max[3] = {255, 255, wideTotal ? 65535u : 255u};
  for (int i = 0; i < 3; ++i) {
    grid->addWidget(Label(labels[i][0], labels[i][1], this), i, 0);
    auto* edit = Named(new QLineEdit(this), ids[i]);
    edit->setMaxLength(i == 2 && wideTotal ? 5 : 3);
    edits_[i] = edit;
    grid->addWidget(edit, i, 1);
    grid->addWidget(Named(new QLabel(QStringLiteral("%1-%2 %3").arg(0).arg(max[i]).arg(UiText(117)), this), rangeIds[i]),
                    i, 2);
    auto previous = std::make_shared<QString>();
    connect(edit, &QLineEdit::textChanged, this, [edit, previous, limit = max[i]](const QString& text) {
      bool ok = false;
      const uint32_t v = text.toUInt(&ok);
      if (!text.isEmpty() && (!ok || v > limit)) {
        QApplication::beep();
        const QSignalBlocker block(edit);
        edit->setText(*previous);
        edit->setCursorPosition(static_cast<int>(previous->size()));
        return;
      }
      *previous = text;
    });
  }
  auto* ok = Named(new QPushButton(UiText(115), this), 1211);
  grid->addWidget(ok, 3, 1);
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
}

void RelayTimingDialog::Accept() {
  for (int i = 0; i < 3; ++i) times[i] = edits_[i]->text().toUInt();
  done(1);
}

int RelayTimingDialogProc(QWidget* parent, bool wideTotal, uint32_t times[3]) {
  RelayTimingDialog dialog(wideTotal, parent);
  const int result = dialog.exec() == 1 ? 1 : 0;
  if (result == 1 && times != nullptr) std::memcpy(times, dialog.times, sizeof dialog.times);
  return result;
}

// ---- Channel busy hold off (32202) ------------------------------------------------------

HoldOffDialog::HoldOffDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("32202"));
  setWindowTitle(UiText(1025));
  auto* grid = new QGridLayout(this);
  grid->addWidget(Label(1815, 1025, this), 0, 0);
  seconds_ = Named(new QLineEdit(QStringLiteral("10"), this), 1816);
  seconds_->setMaxLength(2);
  grid->addWidget(seconds_, 0, 1);
  grid->addWidget(Named(new QLabel(QStringLiteral("(0 - 30 %1)").arg(UiText(117)), this), 1817), 0, 2);
  auto* group = Named(new QGroupBox(UiText(1026), this), 36071);
  auto* g = new QHBoxLayout(group);
  abort_ = Named(new QRadioButton(UiText(1027), group), 1818);
  send_ = Named(new QRadioButton(UiText(241), group), 1822);
  abort_->setChecked(true);
  g->addWidget(abort_);
  g->addWidget(send_);
  grid->addWidget(group, 1, 0, 1, 3);
  auto* ok = Named(new QPushButton(UiText(115), this), 1820);
  grid->addWidget(ok, 2, 1);
  connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
}

void HoldOffDialog::ChooseSend(bool send) { (send ? send_ : abort_)->setChecked(true); }

bool HoldOffDialog::Accept() {
  bool ok = false;
  const uint32_t v = seconds_->text().toUInt(&ok);
  if (!ok || v > 30) {
    platform::MessageBoxU16(nullptr, u_strings[1028], u_strings[32], MB_OK);
    return false;
  }
  setting.seconds = static_cast<uint8_t>(v);
  setting.action = send_->isChecked() ? u'S' : u'A';
  done(1);
  return true;
}

int HoldOffDialogProc(QWidget* parent, HoldOffSetting* setting) {
  HoldOffDialog dialog(parent);
  const int result = dialog.exec() == 1 ? 1 : 0;
  if (result == 1 && setting != nullptr) *setting = dialog.setting;
  return result;
}
