/*
 * Lets the operator choose the IO board and assign hot keys to its eight inputs and eight relays,
 * and runs a relay test. The constructor creates the native handle, builds the controls, and only
 * then fills them from the stored settings. Save() checks the durations before it touches the
 * hardware, then switches the outputs off, closes the board, writes the settings and opens the
 * board again. The relay test is a queue of small steps driven by a window timer: Handle()
 * receives each tick and NextRelayTestStep() runs one step and arms the next. While a test is
 * running the dialog is disabled and Quit() returns without asking.
 */
#include "station/integrations/ui/io_board_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/messages.h"
#include "platform/ui_services.h"
#include "station/activation/activation_record.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui_strings.h"
#include "station/integrations/io_board.h"
#include "station/integrations/ui/dialog_text.h"

namespace {

using namespace integrations_ui;
using namespace io_board_dialog;

// Indexes into u_strings. Message boxes read the table directly, while control captions go through
// UiText().
constexpr int kTextQuit = 6, kTextHotkey = 15, kTextWarning = 30, kTextError = 32, kTextSave = 107;
constexpr int kTextChangesNotSaved = 114, kTextDuration = 116, kTextIpPort = 235, kTextDisabledItem = 415;
constexpr int kTextInputs = 527, kTextOutputs = 528, kTextDurationRange = 529, kTextSupervision = 532;
constexpr int kTextRelayTest = 533, kTextRelayTestWarning = 534, kTextBoardDisabled = 884;
constexpr int kTextCancelLivePa = 1081, kTextAutoCancel = 1082;
constexpr int kAddressLength = 21;
constexpr int kPictureWidth = 160, kPictureHeight = 100;

// The picture of a board kind (bitmaps 338, 36152 and 36151): a card with its
// connector for the two plug-in boards, a DIN-rail unit for the X-432.
QPixmap BoardPicture(uint32_t kind) {
  // Shapes are given on a grid 48 units wide. 160 / 48 is about 3.33 pixels a unit, so the 100
  // pixels of height are 30 units, and the lowest shape ends at 29.
  return RenderStationPicture(
      [kind](QPainter& p) {
        p.setPen(QPen(QColor(40, 40, 40), 0.5));
        if (kind == kIoBoardX432) {
          p.setBrush(QColor(230, 230, 225));
          p.drawRoundedRect(QRectF(4, 4, 40, 24), 2, 2);
          p.setBrush(QColor(60, 130, 60));
          // Eight terminals, 4.4 units apart: the first starts at 7 and the last at 37.8, ending
          // at 40.8, inside the case that ends at 44.
          for (int i = 0; i < 8; ++i) p.drawRect(QRectF(7 + 4.4 * i, 6, 3, 3));
          p.setBrush(QColor(20, 90, 160));
          p.drawRect(QRectF(30, 14, 10, 8));
          return;
        }
        // Both plug-in boards share one drawing and differ only in the colour of the card.
        p.setBrush(kind == kIoBoardPcie1760 ? QColor(30, 110, 60) : QColor(30, 70, 140));
        p.drawRect(QRectF(4, 4, 40, 22));
        p.setBrush(QColor(200, 170, 60));
        p.drawRect(QRectF(10, 26, 26, 3));
        p.setBrush(QColor(20, 20, 20));
        p.drawRect(QRectF(12, 9, 8, 8));
        p.drawRect(QRectF(24, 9, 12, 6));
        p.setBrush(QColor(180, 180, 190));
        p.drawRect(QRectF(40, 6, 4, 18));
      },
      kPictureWidth, kPictureHeight, kPictureWidth / 48.0);
}

// The inverse of RadioOfKind(); the Disabled button and any other identifier give no board.
uint32_t KindOfRadio(int id) {
  switch (id) {
    case kPcie1760: return kIoBoardPcie1760;
    case kMeasurementComputing: return kIoBoardMeasurementComputing;
    case kX432: return kIoBoardX432;
    default: return kIoBoardNone;
  }
}

// A stored kind that is not one of the three boards selects Disabled, so the dialog opens with a
// button checked whatever the file holds. Saving then stores no board.
int RadioOfKind(uint32_t kind) {
  switch (kind) {
    case kIoBoardPcie1760: return kPcie1760;
    case kIoBoardMeasurementComputing: return kMeasurementComputing;
    case kIoBoardX432: return kX432;
    default: return kDisabled;
  }
}

// A duration's text as seconds: empty is 0; digits only, at most 65535.
std::optional<uint16_t> ParseDuration(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0;
  bool ok = false;
  const uint value = t.toUInt(&ok);
  // The field's validator lets five digits through, so 70000 can be typed and is refused here,
  // while 65535 passes. The pattern also refuses a sign, which the number conversion alone might
  // accept.
  if (!ok || value > 65535 || t.contains(QRegularExpression("[^0-9]"))) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

// Build() has to run before the first Control() lookup, since the lookups are dereferenced without
// a check.
IoBoardDialog::IoBoardDialog(QWidget* parent) : QuitRoutedDialog(parent) {
  handle_ = shell::CreateWidgetHandle(this);
  setObjectName("337");
  setWindowTitle("IO Board");
  setWindowIcon(StationIcon(463));
  Build();
  const IoBoardSettings s = ReadIoBoardSettings();
  const int radio = RadioOfKind(s.kind);
  Control<QRadioButton>(radio)->setChecked(true);
  // Checking a button in code does not emit idClicked, so the address field and picture are
  // brought into line by hand.
  ShowKind(radio);
  char address[sizeof s.address] = {};
  std::memcpy(address, s.address, kAddressLength);
  Control<QLineEdit>(kAddress)->setText(FromCp(address));
  for (int i = 0; i < 8; ++i) {
    // Item 0 is "Disabled" and item n is hot key n, so the stored number is the list index: 5
    // selects Hotkey 05. A value outside the list leaves nothing selected, which Save() stores as
    // 0.
    const auto select = [](QComboBox* list, int8_t value) {
      list->setCurrentIndex(value >= 0 && value <= static_cast<int>(kHotKeyCount) ? value : -1);
    };
    select(Control<QComboBox>(kInputLists[i]), s.inputHotKeys[i]);
    select(Control<QComboBox>(kRelayLists[i]), s.relayHotKeys[i]);
    Control<QLineEdit>(kDurations[i])->setText(QString::number(s.relayDurations[i]));
  }
  Control<QCheckBox>(kSupervision)->setChecked(s.supervision == 1);
  Control<QCheckBox>(kCancelLivePa)->setChecked(s.cancelLivePaOnOpening != 0);
  Control<QCheckBox>(kAutoCancel)->setChecked(s.autoCancelOnHotKey != 0);
  SupervisionChanged(s.supervision == 1);
}

// The timer is tied to the handle, so it is stopped before the handle is destroyed.
IoBoardDialog::~IoBoardDialog() {
  KillTimer(handle_, kRelayTestTimer);
  shell::DestroyWidgetHandle(handle_);
}

// A window timer repeats until it is killed. Killing it first makes it single-shot, and
// NextRelayTestStep() arms it again if steps remain. A close request is answered with 1, leaving
// Quit() to decide whether the dialog ends.
LRESULT IoBoardDialog::Handle(UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_TIMER && wParam == kRelayTestTimer) {
    KillTimer(handle_, kRelayTestTimer);
    NextRelayTestStep();
    return 0;
  }
  if (msg == WM_CLOSE) {
    Quit();
    return 1;
  }
  return 0;
}

void IoBoardDialog::Build() {
  // The board kind, its address and its picture.
  auto* kinds = new QButtonGroup(this);
  auto* kindBox = new QVBoxLayout;
  const std::pair<int, QString> radios[] = {{kDisabled, UiText(kTextBoardDisabled)},
                                            {kPcie1760, QString::fromUtf8("Advantech\u00ae PCIE-1760")},
                                            {kMeasurementComputing, QString::fromUtf8("Measurment Computing\u00ae")},
                                            {kX432, QString::fromUtf8("Xytronix\u00ae X-432")}};
  for (const auto& [id, text] : radios) {
    auto* radio = Named(new QRadioButton(text, this), id);
    // The group uses the control identifier as its button id, so idClicked passes straight to
    // ShowKind().
    kinds->addButton(radio, id);
    kindBox->addWidget(radio);
  }
  connect(kinds, &QButtonGroup::idClicked, this, [this](int id) { ShowKind(id); });
  auto* addressRow = new QHBoxLayout;
  addressRow->addWidget(Named(new QLabel(UiText(kTextIpPort), this), kAddressLabel));
  auto* address = Named(new QLineEdit(this), kAddress);
  address->setMaxLength(kAddressLength);
  addressRow->addWidget(address);
  kindBox->addLayout(addressRow);
  auto* picture = Named(new QLabel(this), kPicture);
  picture->setFixedSize(kPictureWidth, kPictureHeight);
  auto* head = new QHBoxLayout;
  head->addLayout(kindBox);
  head->addWidget(picture);

  // The hot-key lists: "Disabled", then every hot key by number and name.
  QStringList hotKeys{UiText(kTextDisabledItem)};
  {
    // The lock covers only the reading of the names; the block ends before any further widgets are
    // built.
    platform::CriticalSectionLock lock(HotKeyTableLock);
    // Counts from 1 so that list position and hot key number agree; the table itself starts at 0.
    for (int n = 1; n <= static_cast<int>(kHotKeyCount); ++n) {
      const std::u16string name = ActivationName(HotKeyTable[n - 1]);
      hotKeys << QString::asprintf("Hotkey %02u: ", static_cast<unsigned>(n)) +
                     QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
    }
  }
  auto* inputs = Named(new QGroupBox(UiText(kTextInputs), this), kInputs);
  auto* inputGrid = new QGridLayout(inputs);
  inputGrid->addWidget(Named(new QLabel(UiText(kTextHotkey), inputs), kHotkeyLabel1), 0, 1);
  auto* outputs = Named(new QGroupBox(UiText(kTextOutputs), this), kOutputs);
  auto* outputGrid = new QGridLayout(outputs);
  outputGrid->addWidget(Named(new QLabel(UiText(kTextHotkey), outputs), kHotkeyLabel2), 0, 1);
  outputGrid->addWidget(Named(new QLabel(UiText(kTextDuration), outputs), kDurationLabel), 0, 2);
  outputGrid->addWidget(Named(new QLabel(UiText(kTextDurationRange), outputs), kDurationRange), 0, 3);
  // Row 0 holds the headings, so line i goes into row i + 1 and carries that number on screen.
  for (int i = 0; i < 8; ++i) {
    const QString number = QString::number(i + 1);
    inputGrid->addWidget(new QLabel(number, inputs), i + 1, 0);
    auto* input = Named(new QComboBox(inputs), kInputLists[i]);
    input->addItems(hotKeys);
    inputGrid->addWidget(input, i + 1, 1);
    outputGrid->addWidget(new QLabel(number, outputs), i + 1, 0);
    auto* relay = Named(new QComboBox(outputs), kRelayLists[i]);
    relay->addItems(hotKeys);
    outputGrid->addWidget(relay, i + 1, 1);
    auto* duration = Named(new QLineEdit(outputs), kDurations[i]);
    duration->setMaxLength(5);
    // Limits the field to digits as they are typed. The upper bound of 65535 is checked by
    // ParseDuration() when saving.
    duration->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), duration));
    outputGrid->addWidget(duration, i + 1, 2);
  }
  auto* lists = new QHBoxLayout;
  lists->addWidget(inputs);
  lists->addWidget(outputs);

  auto* options = new QVBoxLayout;
  const std::pair<int, int> checks[] = {
      {kSupervision, kTextSupervision}, {kCancelLivePa, kTextCancelLivePa}, {kAutoCancel, kTextAutoCancel}};
  for (const auto& [id, text] : checks) options->addWidget(Named(new QCheckBox(UiText(text), this), id));
  connect(Control<QCheckBox>(kSupervision), &QCheckBox::toggled, this, [this](bool on) { SupervisionChanged(on); });

  auto* buttons = new QHBoxLayout;
  auto* test = Named(new QPushButton(UiText(kTextRelayTest), this), kRelayTest);
  // Without this, pressing Enter in a field could trigger a button of the dialog.
  test->setAutoDefault(false);
  test->hide();
  buttons->addWidget(test);
  buttons->addStretch(1);
  for (const auto& [id, text] : {std::pair{kSave, kTextSave}, std::pair{kQuit, kTextQuit}}) {
    auto* b = Named(new QPushButton(UiText(text), this), id);
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  connect(test, &QPushButton::clicked, this, [this] { RelayTest(); });
  connect(Control<QPushButton>(kSave), &QPushButton::clicked, this, [this] { Save(); });
  connect(Control<QPushButton>(kQuit), &QPushButton::clicked, this, [this] { Quit(); });

  auto* top = new QVBoxLayout(this);
  top->addLayout(head);
  top->addLayout(lists);
  top->addLayout(options);
  top->addLayout(buttons);
}

// Only the X-432 uses the address. For other kinds the field is greyed but keeps its text, and
// Save() stores that text whichever kind is chosen.
void IoBoardDialog::ShowKind(int radioId) {
  const uint32_t kind = KindOfRadio(radioId);
  Control<QLabel>(kAddressLabel)->setEnabled(kind == kIoBoardX432);
  Control<QLineEdit>(kAddress)->setEnabled(kind == kIoBoardX432);
  auto* picture = Control<QLabel>(kPicture);
  if (kind == kIoBoardNone) {
    picture->clear();
    picture->hide();
  } else {
    picture->setPixmap(BoardPicture(kind));
    picture->show();
  }
}

void IoBoardDialog::SupervisionChanged(bool on) {
  // Relay 8 and input 8 then belong to the supervision loop.
  auto* input8 = Control<QComboBox>(kInputLists[7]);
  auto* relay8 = Control<QComboBox>(kRelayLists[7]);
  if (on) {
    input8->setCurrentIndex(0);
    relay8->setCurrentIndex(0);
  }
  input8->setEnabled(!on);
  relay8->setEnabled(!on);
  Control<QLineEdit>(kDurations[7])->setEnabled(!on);
}

void IoBoardDialog::Save() {
  // Starts from the stored settings, so anything in the record without a control here is written
  // back as it was.
  IoBoardSettings s = ReadIoBoardSettings();
  uint16_t durations[8] = {};
  for (int i = 0; i < 8; ++i) {
    const std::optional<uint16_t> d = ParseDuration(Control<QLineEdit>(kDurations[i])->text());
    if (!d) {
      // Nothing is switched, closed or written: the operator mends the value.
      const std::u16string text = std::u16string(u_strings[kTextDuration]) + u" " + u_strings[kTextDurationRange];
      platform::MessageBoxU16(handle_, text.c_str(), u_strings[kTextError], MB_OK | MB_ICONSTOP);
      Control<QLineEdit>(kDurations[i])->setFocus();
      return;
    }
    durations[i] = *d;
  }
  // The outputs are switched off while the board is still open under its old settings; after the
  // close they could no longer be reached through it.
  for (uint32_t i = 0; i < 8; ++i) IoBoardSetOutput(i, 0);
  OpenIoBoard(0);
  for (const int id : {kDisabled, kPcie1760, kMeasurementComputing, kX432}) {
    if (Control<QRadioButton>(id)->isChecked()) s.kind = KindOfRadio(id);
  }
  // Clearing the field first keeps the tail of a longer old address from surviving behind a
  // shorter one. The length is bounded again after conversion, since the byte count need not equal
  // the character count.
  std::memset(s.address, 0, sizeof s.address);
  const std::string address = ToCp(Control<QLineEdit>(kAddress)->text().left(kAddressLength));
  std::memcpy(s.address, address.data(), std::min<size_t>(address.size(), kAddressLength));
  for (int i = 0; i < 8; ++i) {
    // No selection stores "none": -1 would match the cancel's DriveHotkeyRelays(-1).
    s.inputHotKeys[i] = static_cast<int8_t>(std::max(0, Control<QComboBox>(kInputLists[i])->currentIndex()));
    s.relayHotKeys[i] = static_cast<int8_t>(std::max(0, Control<QComboBox>(kRelayLists[i])->currentIndex()));
    s.relayDurations[i] = durations[i];
  }
  s.supervision = Control<QCheckBox>(kSupervision)->isChecked() ? 1 : 0;
  s.cancelLivePaOnOpening = Control<QCheckBox>(kCancelLivePa)->isChecked() ? 1 : 0;
  s.autoCancelOnHotKey = Control<QCheckBox>(kAutoCancel)->isChecked() ? 1 : 0;
  WriteIoBoardSettings(s);  // a failed write reopens the board from the old file
  OpenIoBoard(1);
  done(1);
}

// Ending the dialog in mid-test would destroy the timer and the remaining steps, including the one
// that restores the outputs.
void IoBoardDialog::Quit() {
  if (RelayTestRunning()) return;
  if (platform::MessageBoxU16(handle_, u_strings[kTextChangesNotSaved], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
    done(0);
  }
}

void IoBoardDialog::RelayTest() {
  // A second start would replace the queue and remember outputs from the middle of the first test
  // as the states to restore.
  if (RelayTestRunning()) return;
  if (platform::MessageBoxU16(handle_, u_strings[kTextRelayTestWarning], u_strings[kTextWarning],
                              MB_OKCANCEL | MB_ICONWARNING) == IDOK) {
    TestIoBoardRelays();
  }
}

// Queues the whole test and returns after the first step. There is one step to clear, five rounds
// of 8 on and 8 off, an empty one and the restoring one: 1 + 80 + 1 + 1 = 83 steps with 82 waits
// between them, about 8.2 seconds at 100 ms each.
void IoBoardDialog::TestIoBoardRelays() {
  uint8_t remembered[16];
  std::memcpy(remembered, IoOutputStates, sizeof remembered);
  steps_.clear();
  nextStep_ = 0;
  steps_.push_back([] {
    for (uint32_t r = 0; r < 8; ++r) IoBoardSetOutput(r, 0);
  });
  for (int round = 0; round < 5; ++round) {
    for (uint32_t r = 0; r < 8; ++r) steps_.push_back([r] { IoBoardSetOutput(r, 1); });
    // Goes from relay 7 down to 0. The test happens before the decrement, so the unsigned counter
    // ends the loop at 0 instead of wrapping round.
    for (uint32_t r = 8; r-- > 0;) steps_.push_back([r] { IoBoardSetOutput(r, 0); });
  }
  steps_.push_back([] {});  // the last 100 ms wait before the states come back
  // The states are captured by value, because this step runs long after the local array is gone.
  steps_.push_back([remembered] {
    for (uint32_t r = 0; r < 8; ++r) IoBoardSetOutput(r, remembered[r]);
  });
  setEnabled(false);
  NextRelayTestStep();
}

void IoBoardDialog::NextRelayTestStep() {
  // After the last step the queue is empty and the index is 0, so a late timer tick ends here.
  if (nextStep_ >= steps_.size()) return;
  // The step is copied and the index advanced before the call, so neither depends on the queue
  // staying unchanged while the step runs.
  const std::function<void()> step = steps_[nextStep_++];
  step();
  if (nextStep_ < steps_.size()) {
    SetTimer(handle_, kRelayTestTimer, kRelayTestStepMs, nullptr);
  } else {
    // The last step arms no timer; emptying the queue and enabling the dialog return it to its
    // state before the test.
    steps_.clear();
    nextStep_ = 0;
    setEnabled(true);
  }
}

// exec() blocks until done() is called, and the dialog is destroyed on return, taking its timer
// and handle with it.
void IoBoardDialogProc(HWND owner) {
  IoBoardDialog dialog(shell::WidgetForHandle(owner));
  dialog.exec();
}

void RunIoBoardDialog(HWND owner) { IoBoardDialogProc(owner); }

void RegisterIoBoardUi() {
  // Static because its address is handed over and must stay valid after this function returns. The
  // window handle is looked up each time the hook is called, not at registration.
  static const IoBoardUiHooks hooks{[] { return StationWindowHandle(StationWindow::kPublicAddress); }};
  SetIoBoardUiHooks(&hooks);
  RegisterIoBoardServices();
}
