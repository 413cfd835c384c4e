/*
 * Shows the configuration of one RTU in a modal dialog and carries its values between the controls
 * and a ConfigDialogModel. The constructor makes the window handle, registers it, builds the
 * controls and loads the model; WriteForm fills the controls from the form, and ReadForm takes
 * them back before a save, a copy or a file choice. Menu items, push buttons and WM_COMMAND meet
 * in Command, other window messages in Handle. Controls are found by object name, which is their
 * id in decimal. Once Finish has run, commands and messages do nothing.
 */
#include "station/rtuconfig/ui/config_dialog.h"

#include <QAction>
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
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/rtuconfig/ui/parameter_dialogs.h"

using namespace config_ids;

namespace {

constexpr int kIcon = 463;
constexpr int kUnitTypeLabel = 1395;
constexpr int kUnitAddressLabel = 504;

QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }
QString UiText(int slot) { return QString::fromUtf16(u_strings[slot]); }
QString Ansi(const char* text) { return Q(platform::Cp1252ToU16(text)); }
std::u16string U(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
QString Id(int id) { return QString::number(id); }

// The object name set here is what Control searches for. WriteForm and ReadForm count on finding
// the ids they name, so a control made without this call would be lost to them.
template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(Id(id));
  return widget;
}

QLabel* Label(QWidget* parent, int id, const QString& text) { return Named(new QLabel(text, parent), id); }

// A limit of 0 leaves Qt's own maximum length in place.
QLineEdit* Edit(QWidget* parent, int id, int limit) {
  auto* edit = Named(new QLineEdit(parent), id);
  if (limit > 0) edit->setMaxLength(limit);
  return edit;
}

// Radio buttons of one group that the program may leave all unchecked: a
// click checks the clicked one and unchecks the others.
void MakeGroup(const std::vector<QRadioButton*>& buttons) {
  for (QRadioButton* b : buttons) {
    // With auto-exclusion on, Qt does not let the last checked button be unchecked, and WriteForm
    // could not show a group without a choice.
    b->setAutoExclusive(false);
    QObject::connect(b, &QRadioButton::clicked, b, [b, buttons] {
      // Also checks b again when the click has just unchecked it. setChecked does not emit
      // clicked, so the loop does not call itself.
      for (QRadioButton* other : buttons) other->setChecked(other == b);
    });
  }
}

// Puts red in the lowest byte, the reverse of QRgb: red 16, green 32, blue 48 gives 0x302010.
COLORREF ColorRef(const QColor& c) {
  return static_cast<COLORREF>(c.red() | (c.green() << 8) | (c.blue() << 16));
}

}  // namespace

// Null when no child of type W has the id; ApplyStates relies on that to skip controls the dialog
// does not have.
template <typename W>
W* ConfigDialog::Control(int id) const {
  return findChild<W*>(Id(id));
}

// The order matters: the model and the link table need the handle, WriteForm needs the controls
// that Build makes, and Load applies the type rules by way of the handle.
ConfigDialog::ConfigDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(Id(500));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
  hwnd_ = shell::CreateWidgetHandle(this);
  model_.SetOwner(hwnd_);
  SetLinkWindowHandle(LinkWindow::kConfig, hwnd_);
  setWindowIcon(StationIcon(kIcon));
  Build();
  Load();
}

// Finish comes first so that the link table no longer names the handle when it is destroyed.
ConfigDialog::~ConfigDialog() {
  Finish();
  shell::DestroyWidgetHandle(hwnd_);
}

// Runs once, whether from Command or from the destructor. The table entry is cleared only while it
// still holds this dialog's handle, so a window registered later keeps its place.
void ConfigDialog::Finish() {
  if (finished_) return;
  finished_ = true;
  if (LinkWindowHandle(LinkWindow::kConfig) == hwnd_) SetLinkWindowHandle(LinkWindow::kConfig, nullptr);
}

void ConfigDialog::Build() {
  auto* root = new QVBoxLayout(this);
  menu_ = new QMenuBar(this);
  root->setMenuBar(menu_);
  for (const auto& [id, text] : {std::pair{kSave, 107}, std::pair{kQuit, 6}, std::pair{kDownload, 281}}) {
    QAction* a = menu_->addAction(UiText(text));
    a->setObjectName(Id(id));
    connect(a, &QAction::triggered, this, [this, id = id] { Command(id); });
    // Downloading is open to a station whose IsClientStation is 0; elsewhere the item stays grey.
    if (id == kDownload) a->setEnabled(IsClientStation == 0);
  }
  auto* columns = new QHBoxLayout;
  root->addLayout(columns);

  // Left: the unit, its type, the tone table and the copy.
  auto* left = new QVBoxLayout;
  columns->addLayout(left);
  auto* address = new QHBoxLayout;
  address->addWidget(Label(this, kUnitAddressLabel, UiText(253)));
  auto* number = Edit(this, kRtuNumber, 0);
  // For display only: WriteForm puts the RTU's index plus 1 here and ReadForm does not read it
  // back.
  number->setEnabled(false);
  address->addWidget(number);
  left->addLayout(address);
  left->addWidget(Label(this, kUnitTypeLabel, UiText(175)));
  unitTypes_ = Named(new QListWidget(this), kUnitTypeList);
  unitTypes_->setMinimumHeight(200);
  left->addWidget(unitTypes_);
  connect(unitTypes_, &QListWidget::currentRowChanged, this, [this](int row) {
    // WriteForm clears and refills this list under syncing_, and a cleared list reports row -1.
    // Neither may apply type rules to a half-filled form.
    if (syncing_ || row < 0) return;
    // The row indexes kConfigUnitTypes directly, so the list must keep that array's order, as
    // WriteForm fills it.
    EnableConfigControlsForType(hwnd_, kConfigUnitTypes[row]);
  });
  left->addWidget(Label(this, kToneLabel, UiText(252)));
  auto* tone = new QHBoxLayout;
  auto* toneEdit = Edit(this, kToneFile, 19);
  toneEdit->setAlignment(Qt::AlignCenter);
  tone->addWidget(toneEdit);
  auto* select = Named(new QPushButton(UiText(144), this), kSelect);
  // Push buttons in a QDialog are auto-default; without this, Enter in an edit could press the
  // button.
  select->setAutoDefault(false);
  connect(select, &QPushButton::clicked, this, [this] { Command(kSelect); });
  tone->addWidget(select);
  left->addLayout(tone);
  auto* copy = Named(new QGroupBox(UiText(264), this), kCopyGroup);
  auto* c = new QGridLayout(copy);
  c->addWidget(Label(copy, kCopySourceLabel, UiText(259)), 0, 0);
  c->addWidget(Edit(copy, kCopySource, 3), 0, 1);
  std::vector<QRadioButton*> scopes;
  int row = 1;
  for (const auto& [id, text] : {std::pair{kCopyThisRtu, 260}, std::pair{kCopySameType, 261}, std::pair{kCopyAll, 262}}) {
    scopes.push_back(Named(new QRadioButton(UiText(text), copy), id));
    c->addWidget(scopes.back(), row++, 0, 1, 2);
  }
  MakeGroup(scopes);
  auto* copyButton = Named(new QPushButton(UiText(263), copy), kCopy);
  copyButton->setAutoDefault(false);
  connect(copyButton, &QPushButton::clicked, this, [this] { Command(kCopy); });
  c->addWidget(copyButton, row, 1);
  left->addWidget(copy);

  // Middle: the radio decoder and the DTMF two-way codes.
  auto* middle = new QVBoxLayout;
  columns->addLayout(middle);
  auto* receiver = Named(new QGroupBox(UiText(279), this), kReceiverGroup);
  auto* r = new QGridLayout(receiver);
  std::vector<QRadioButton*> modules;
  row = 0;
  for (const auto& [id, text] : {std::pair{kModule8317, 276}, std::pair{kModule7318, 277}, std::pair{kBuiltIn, 278}}) {
    modules.push_back(Named(new QRadioButton(UiText(text), receiver), id));
    r->addWidget(modules.back(), row++, 0, 1, 2);
  }
  MakeGroup(modules);
  r->addWidget(Label(receiver, kRfFrequencyLabel, UiText(254)), row, 0);
  r->addWidget(Edit(receiver, kRfFrequency, 9), row, 1);
  middle->addWidget(receiver);

  auto* decode = Named(new QGroupBox(UiText(273), this), kDecodeGroup);
  auto* d = new QGridLayout(decode);
  std::vector<QRadioButton*> formats;
  int col = 0;
  for (const auto& [id, text] : {std::pair{kNone, 275}, std::pair{kDuotone, 274}, std::pair{kEas, 871},
                                 std::pair{kPocsag, 872}}) {
    formats.push_back(Named(new QRadioButton(UiText(text), decode), id));
    d->addWidget(formats.back(), 0, col++);
    connect(formats.back(), &QRadioButton::clicked, this, [this, id = id] { Command(id); });
  }
  MakeGroup(formats);
  const int timeLabels[3] = {kATimeLabel, kBTimeLabel, kSTimeLabel};
  const int timeEdits[3] = {kATime, kBTime, kSTime};
  // The three labels take consecutive text slots, 255 to 257.
  for (int i = 0; i < 3; ++i) d->addWidget(Label(decode, timeLabels[i], UiText(255 + i)), 1, i);
  for (int i = 0; i < 3; ++i) d->addWidget(Edit(decode, timeEdits[i], 3), 2, i);
  d->addWidget(Label(decode, kEasLabel, UiText(272)), 3, 0, 1, 4);
  const int easLabels[3] = {kEasCode1Label, kEasCode2Label, kEasCode3Label};
  const int easEdits[3] = {kEasCode1, kEasCode2, kEasCode3};
  for (int i = 0; i < 3; ++i) {
    d->addWidget(Label(decode, easLabels[i], UiText(269 + i)), 4, i);
    d->addWidget(Edit(decode, easEdits[i], 6), 5, i);
  }
  d->addWidget(Label(decode, kPocsagLabel, UiText(860)), 6, 0, 1, 2);
  d->addWidget(Edit(decode, kPocsagRic, 7), 6, 2, 1, 2);
  middle->addWidget(decode);

  auto* dtmf = Named(new QGroupBox(UiText(268), this), kDtmfGroup);
  auto* g = new QGridLayout(dtmf);
  const int dtmfTexts[5] = {265, 266, 54, 267, 140};
  for (int i = 0; i < 5; ++i) {
    g->addWidget(Label(dtmf, kDtmfLabels[i], UiText(dtmfTexts[i])), i, 0);
    g->addWidget(Edit(dtmf, kDtmfEdits[i], 24), i, 1);
  }
  middle->addWidget(dtmf);
  middle->addStretch(1);

  // Right: the IP speaker and voice siren options.
  auto* right = new QVBoxLayout;
  columns->addLayout(right);
  paGroup_ = Named(new QGroupBox(UiText(18), this), kPaGroup);
  auto* p = new QGridLayout(paGroup_);
  skin::SubclassContainer(this);
  // The skin wants a COLORREF, so the dialog's button colour is converted for the background
  // behind the skinned buttons.
  skin::SetContainerSetting(this, skin::kContainerBackground, ColorRef(palette().color(QPalette::Button)));
  const struct {
    int label, text, value, db, set;
  } levels[] = {{kPowerLabel, 964, kPower, kPowerDb, kSetPower}, {kAmbientLabel, 957, kAmbient, kAmbientDb, kSetAmbient}};
  row = 0;
  // Each level gets a row with a read-only value and a Set button. The value changes through
  // SetAttenuation, not by typing.
  for (const auto& l : levels) {
    p->addWidget(Label(paGroup_, l.label, UiText(l.text)), row, 0);
    auto* value = Edit(paGroup_, l.value, 0);
    value->setEnabled(false);
    p->addWidget(value, row, 1);
    p->addWidget(Label(paGroup_, l.db, UiText(962)), row, 2);
    auto* set = Named(new QPushButton(paGroup_), l.set);
    set->setAutoDefault(false);
    // The size is taken while the button is still plain and fixed after skinning, so the template
    // does not decide it.
    const QSize size = set->sizeHint();
    skin::SubclassButton(this, set);
    skin::LoadTemplate(set, platform::JoinPath(ProgramFolder, "blue.3bt"));
    skin::SetCaption(set, u_strings[963]);
    set->setFixedSize(size);
    connect(set, &QPushButton::clicked, this, [this, id = l.set] { Command(id); });
    p->addWidget(set, row, 3);
    ++row;
  }
  p->addWidget(Label(paGroup_, kUnderrunLabel, UiText(280)), row, 0);
  p->addWidget(Edit(paGroup_, kUnderrun, 2), row, 1);
  p->addWidget(Label(paGroup_, kUnderrunSeconds, UiText(117)), row, 2);
  ++row;
  const int relayTexts[4] = {743, 744, 745, 746};
  // Lays the four boxes out two to a row, each two columns wide: i = 3 lands in row + 1, column 2.
  for (int i = 0; i < 4; ++i) p->addWidget(Named(new QCheckBox(UiText(relayTexts[i]), paGroup_), kRelays[i]), row + i / 2, (i % 2) * 2, 1, 2);
  row += 2;
  auto* ptt = Named(new QCheckBox(UiText(1023), paGroup_), kRadioPtt);
  connect(ptt, &QCheckBox::clicked, this, [this] { Command(kRadioPtt); });
  p->addWidget(ptt, row++, 0, 1, 4);
  p->addWidget(Label(paGroup_, kHoldOffLabel, UiText(1025)), row, 0);
  auto* holdOff = Edit(paGroup_, kHoldOff, 0);
  // The pattern admits digits or nothing at all, so the field can be cleared.
  holdOff->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), holdOff));
  p->addWidget(holdOff, row, 1);
  p->addWidget(Label(paGroup_, kHoldOffRange, QStringLiteral("(0 - 30 %1)").arg(UiText(117))), row++, 2, 1, 2);
  p->addWidget(Label(paGroup_, kTimeOutLabel, QStringLiteral("%1:").arg(UiText(1026))), row, 0);
  auto* abort = Named(new QRadioButton(UiText(1027), paGroup_), kAbort);
  auto* send = Named(new QRadioButton(UiText(241), paGroup_), kSend);
  MakeGroup({abort, send});
  p->addWidget(abort, row, 1);
  p->addWidget(send, row, 2);
  right->addWidget(paGroup_);

  auto* ydnt = Named(new QGroupBox(QStringLiteral("YDNT-B"), this), kYdntGroup);
  auto* y = new QGridLayout(ydnt);
  const int amplifierLabels[2] = {kAmplifier1Label, kAmplifier2Label};
  const int amplifiers[2] = {kAmplifier1, kAmplifier2};
  for (int i = 0; i < 2; ++i) {
    y->addWidget(Label(ydnt, amplifierLabels[i], QStringLiteral("%1 %2").arg(UiText(386)).arg(i + 1)), i, 0);
    auto* list = Named(new QComboBox(ydnt), amplifiers[i]);
    // The position in this list is the value kept in the form's amplifier1 and amplifier2;
    // reordering the entries would change what a stored number means.
    list->addItems({UiText(1012), QStringLiteral("1 x ZK45"), QStringLiteral("2 x ZK45"), QStringLiteral("4 x ZK45"),
                    QStringLiteral("1 x 100W"), UiText(1013)});
    y->addWidget(list, i, 1);
  }
  y->addWidget(Named(new QCheckBox(UiText(1015), ydnt), kFirePanel), 2, 0, 1, 2);
  right->addWidget(ydnt);
  right->addStretch(1);
}

void ConfigDialog::showEvent(QShowEvent* event) {
  setWindowTitle(UiText(242));
  QDialog::showEvent(event);
}

// The controls are written before the type rules run, because the rules read the checked decode
// format and the radio PTT box from them. The type comes from the record, not from the list, which
// has no row for a type it does not know.
void ConfigDialog::Load() {
  model_.Load(SelectedRtu);
  WriteForm();
  EnableConfigControlsForType(hwnd_, platform::FieldText(model_.record().unitType, sizeof(RtuRecord::unitType)).c_str());
}

void ConfigDialog::WriteForm() {
  // Holds back the unit-type handler until all controls carry the new values.
  syncing_ = true;
  const ConfigForm& f = model_.form();
  Control<QLineEdit>(kRtuNumber)->setText(QString::number(model_.index() + 1));
  unitTypes_->clear();
  for (const char* type : kConfigUnitTypes) unitTypes_->addItem(Ansi(type));
  unitTypes_->setCurrentRow(f.unitType);
  // With nothing selected, ReadForm gives -1 again, so an unlisted type survives the round trip.
  if (f.unitType < 0) unitTypes_->clearSelection();
  const int formats[4] = {kDuotone, kEas, kPocsag, kNone};
  // The position in this array is the form's decodeFormat: kDuotone 0, kEas 1, kPocsag 2, kNone 3.
  // ReadForm, ApplyTypeRules and Command use the same order and must change with it.
  for (int i = 0; i < 4; ++i) Control<QRadioButton>(formats[i])->setChecked(f.decodeFormat == i);
  const int modules[3] = {kModule8317, kModule7318, kBuiltIn};
  for (int i = 0; i < 3; ++i) Control<QRadioButton>(modules[i])->setChecked(f.receiver == i);
  const std::pair<int, const std::u16string*> texts[] = {
      {kRfFrequency, &f.rfFrequency}, {kATime, &f.aTime},       {kBTime, &f.bTime},
      {kSTime, &f.sTime},             {kToneFile, &f.toneFile}, {kPocsagRic, &f.pocsagRic},
      {kEasCode1, &f.eas[0]},         {kEasCode2, &f.eas[1]},   {kEasCode3, &f.eas[2]},
      {kPower, &f.power},             {kAmbient, &f.ambient},   {kUnderrun, &f.underrun},
      {kHoldOff, &f.holdOff}};
  // The copy source is not among these texts, so what the operator typed there stays through a
  // reload.
  for (const auto& [id, text] : texts) Control<QLineEdit>(id)->setText(Q(*text));
  for (int i = 0; i < 5; ++i) Control<QLineEdit>(kDtmfEdits[i])->setText(Q(f.dtmf[i]));
  const int scopes[3] = {kCopyThisRtu, kCopySameType, kCopyAll};
  // Scopes count from 1 and 0 means none chosen: copyScope 2 checks kCopySameType.
  for (int i = 0; i < 3; ++i) Control<QRadioButton>(scopes[i])->setChecked(f.copyScope == i + 1);
  for (int i = 0; i < 4; ++i) Control<QCheckBox>(kRelays[i])->setChecked(f.relays[i]);
  Control<QCheckBox>(kRadioPtt)->setChecked(f.radioPtt);
  Control<QRadioButton>(kAbort)->setChecked(f.abort);
  Control<QRadioButton>(kSend)->setChecked(f.send);
  Control<QComboBox>(kAmplifier1)->setCurrentIndex(f.amplifier1);
  Control<QComboBox>(kAmplifier2)->setCurrentIndex(f.amplifier2);
  Control<QCheckBox>(kFirePanel)->setChecked(f.firePanel);
  syncing_ = false;
}

// The reverse of WriteForm: copies the controls into the model's form as they stand, with texts
// taken as typed. Disabled controls are read like the others.
void ConfigDialog::ReadForm() {
  ConfigForm& f = model_.form();
  const QList<QListWidgetItem*> chosen = unitTypes_->selectedItems();
  // The selection decides, not the current row, to match the clearSelection in WriteForm.
  f.unitType = chosen.isEmpty() ? -1 : unitTypes_->row(chosen.front());
  const int formats[4] = {kDuotone, kEas, kPocsag, kNone};
  // Stays in force when no format is checked; the receiver below falls back to -1 instead.
  f.decodeFormat = kDecodeNone;
  for (int i = 0; i < 4; ++i) {
    if (Control<QRadioButton>(formats[i])->isChecked()) f.decodeFormat = i;
  }
  const int modules[3] = {kModule8317, kModule7318, kBuiltIn};
  f.receiver = -1;
  for (int i = 0; i < 3; ++i) {
    if (Control<QRadioButton>(modules[i])->isChecked()) f.receiver = i;
  }
  const std::pair<int, std::u16string*> texts[] = {
      {kRfFrequency, &f.rfFrequency}, {kATime, &f.aTime},         {kBTime, &f.bTime},
      {kSTime, &f.sTime},             {kToneFile, &f.toneFile},   {kPocsagRic, &f.pocsagRic},
      {kEasCode1, &f.eas[0]},         {kEasCode2, &f.eas[1]},     {kEasCode3, &f.eas[2]},
      {kPower, &f.power},             {kAmbient, &f.ambient},     {kUnderrun, &f.underrun},
      {kHoldOff, &f.holdOff},         {kCopySource, &f.copySource}};
  for (const auto& [id, text] : texts) *text = U(Control<QLineEdit>(id)->text());
  for (int i = 0; i < 5; ++i) f.dtmf[i] = U(Control<QLineEdit>(kDtmfEdits[i])->text());
  const int scopes[3] = {kCopyThisRtu, kCopySameType, kCopyAll};
  f.copyScope = 0;
  for (int i = 0; i < 3; ++i) {
    if (Control<QRadioButton>(scopes[i])->isChecked()) f.copyScope = i + 1;
  }
  for (int i = 0; i < 4; ++i) f.relays[i] = Control<QCheckBox>(kRelays[i])->isChecked();
  f.radioPtt = Control<QCheckBox>(kRadioPtt)->isChecked();
  f.abort = Control<QRadioButton>(kAbort)->isChecked();
  f.send = Control<QRadioButton>(kSend)->isChecked();
  f.amplifier1 = Control<QComboBox>(kAmplifier1)->currentIndex();
  f.amplifier2 = Control<QComboBox>(kAmplifier2)->currentIndex();
  f.firePanel = Control<QCheckBox>(kFirePanel)->isChecked();
}

// Looks each id up as a plain QWidget, so one list can hold edits, labels, buttons and groups.
void ConfigDialog::ApplyStates(const std::vector<ControlState>& states) {
  for (const ControlState& s : states) {
    if (QWidget* w = Control<QWidget>(s.id)) w->setEnabled(s.enabled);
  }
}

// Works from what the controls show now, not from the model, so choices not yet saved count. With
// no format checked the rules get -1, not kDecodeNone.
void ConfigDialog::ApplyTypeRules(const std::string& unitType) {
  const int formats[4] = {kDuotone, kEas, kPocsag, kNone};
  int checked = -1;
  for (int i = 0; i < 4; ++i) {
    if (Control<QRadioButton>(formats[i])->isChecked()) checked = i;
  }
  const ConfigTypeRules rules = RulesForUnitType(unitType, Control<QCheckBox>(kRadioPtt)->isChecked(), checked);
  paGroup_->setTitle(UiText(rules.localPa ? 1203 : 18));
  ApplyStates(rules.controls);
  // Greying a box would not be enough: ReadForm takes the tick of a disabled box too, and it would
  // be saved.
  if (rules.uncheckRelays12) {
    for (int i : {0, 1}) Control<QCheckBox>(kRelays[i])->setChecked(false);
  }
  if (rules.uncheckRelays34) {
    for (int i : {2, 3}) Control<QCheckBox>(kRelays[i])->setChecked(false);
  }
}

// Form 0 sets the power level and 1 the ambient level. A result of -1 leaves the old text; any
// other goes into the edit and reaches the model with the next ReadForm.
void ConfigDialog::SetAttenuation(int form) {
  const int32_t level = PowerLevelDialogProc(hwnd_, form);
  if (level == -1) return;
  Control<QLineEdit>(form == 0 ? kPower : kAmbient)->setText(QString::number(static_cast<uint32_t>(level)));
}

void ConfigDialog::Command(int id) {
  if (finished_) return;
  switch (id) {
    case kSave:
      ReadForm();
      // Any other result keeps the dialog open with the operator's entries in place.
      if (model_.Save() == ConfigDialogModel::SaveResult::kSaved) {
        // Finish goes before done, so the handle is out of the link table by the time exec
        // returns.
        Finish();
        done(0);
      }
      return;
    case kQuit:
      if (model_.ConfirmQuit()) {
        Finish();
        done(0);
      }
      return;
    case kDownload:
      // The unit's values come back later as kReadBackMessage, which Handle takes.
      model_.Download();
      return;
    case kDuotone:
    case kEas:
    case kPocsag:
    case kNone: {
      const int formats[4] = {kDuotone, kEas, kPocsag, kNone};
      int checked = kDecodeNone;
      for (int i = 0; i < 4; ++i) {
        // The id may come by WM_COMMAND without a click, so the buttons are set here and not left
        // to the group's own handler.
        Control<QRadioButton>(formats[i])->setChecked(formats[i] == id);
        if (formats[i] == id) checked = i;
      }
      ApplyStates(DecodeFormatRule(checked));
      return;
    }
    case kSelect:
      // Brings the form up to date first; afterwards the tone file edit alone is rewritten, so
      // other edits stay.
      ReadForm();
      if (model_.ChooseToneFile()) Control<QLineEdit>(kToneFile)->setText(Q(model_.form().toneFile));
      return;
    case kCopy:
      ReadForm();
      if (model_.Copy() == 1) {
        // The general-parameters window reloads too, if it is open. Both messages are posted, so
        // the reloads run after this command has returned; the one to this dialog drops its
        // unsaved edits.
        if (HWND general = GeneralParametersWindowHandle()) PostMessage(general, WM_USER + 1, 0, 0);
        PostMessage(hwnd_, WM_USER + 1, 0, 0);
      }
      return;
    case kSetPower:
      SetAttenuation(0);
      return;
    case kSetAmbient:
      SetAttenuation(1);
      return;
    case kRadioPtt: {
      ApplyStates(RadioPttRule(Control<QCheckBox>(kRadioPtt)->isChecked()));
      auto* abort = Control<QRadioButton>(kAbort);
      // Runs on ticking and unticking alike: if neither choice is made, abort becomes the default,
      // while an existing choice is kept.
      if (!abort->isChecked() && !Control<QRadioButton>(kSend)->isChecked()) abort->setChecked(true);
      return;
    }
    default:
      return;
  }
}

// Returns 1 for a message it took and 0 for one it did not, which includes any message after
// Finish.
LRESULT ConfigDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (finished_) return 0;
  switch (msg) {
    case WM_USER + 1:  // the RTU files changed: reload, dropping unsaved edits
      Load();
      return 1;
    case kReadBackMessage: {
      // A report is taken only with wParam 0 and a pointer in lParam.
      if (wParam != 0 || lParam == 0) return 0;
      // Saves the typed values into the form before the report is merged; otherwise WriteForm
      // would put older values over the fields the report leaves alone.
      ReadForm();
      const auto* report = reinterpret_cast<const ParameterReport*>(lParam);
      // A refused report still counts as handled, and the controls stay as they are.
      if (!model_.TakeReport(*report)) return 1;
      WriteForm();
      // The rules follow the type named in the report, which may differ from the stored record's.
      EnableConfigControlsForType(hwnd_,
                                  platform::FieldText(report->unitTypeName, sizeof report->unitTypeName).c_str());
      return 1;
    }
    case WM_COMMAND:
      // The id is the low word of wParam: 0x00010005 gives 5, and the notification code above it
      // is dropped.
      Command(static_cast<int>(wParam & 0xFFFF));
      return 1;
    case WM_CLOSE:
      Command(kQuit);
      return 1;
    default:
      return 0;
  }
}

// The close box and Escape act as Quit: they ask before the edits are dropped.
void ConfigDialog::reject() {
  // QDialog's close handling calls reject and ignores the close while the dialog is still visible,
  // so answering Cancel to Quit's question keeps the window open.
  if (!finished_) {
    Command(kQuit);
    return;
  }
  QDialog::reject();
}

// Blocks until Command ends the dialog. The dialog lives on the stack, so its handle is gone on
// return, and the result is 0 whether it was saved or quit.
int32_t RunConfigDialog(HWND owner) {
  ConfigDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
  return 0;
}

// A handle that belongs to no ConfigDialog gives 0, as an unhandled message does.
LRESULT ConfigDialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* d = dynamic_cast<ConfigDialog*>(shell::WidgetForHandle(dialog));
  return d != nullptr ? d->Handle(msg, wParam, lParam) : 0;
}

// Lets a caller that has just the handle apply the rules; a null type or another kind of window
// changes nothing. The dialog's own type changes come this way too.
void EnableConfigControlsForType(HWND dialog, const char* unitType) {
  if (auto* d = dynamic_cast<ConfigDialog*>(shell::WidgetForHandle(dialog)); d != nullptr && unitType != nullptr) {
    d->ApplyTypeRules(unitType);
  }
}
