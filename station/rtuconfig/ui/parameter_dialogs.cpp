/*
 * Shows the modal dialogs that command the selected RTU or collect a single parameter. The
 * functions at the end build a dialog on the stack, run it with exec and translate its result for
 * the caller. Typed or checked values travel through the three global strings, which are copied
 * out only after a result of 1, while a power level is itself the dialog result. The send-message
 * dialog differs: it owns a window handle, is published as a link window, and takes both its
 * button commands and its progress lines through OnMessage.
 */
#include "station/rtuconfig/ui/parameter_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_commands.h"
#include "station/rtuconfig/rtu_programming.h"
#include "station/rtuconfig/ui/ui_text.h"

// Written by the OK handlers. This one and VoiceNumberText are stored before the value is checked,
// so they can hold refused text; a dialog result of 1 is what marks them as accepted.
std::u16string ParameterText;
std::u16string VoiceNumberText;
std::u16string AmpZoneText;

namespace rtu_dialogs {
namespace {

using rtu_ui::Q;
using rtu_ui::U16;


void ErrorBox(QWidget* owner, const char16_t* text, UINT icon) {
  platform::MessageBoxU16(shell::HandleForWidget(owner), text, u"Error", MB_OK | icon);
}

// The first blank-separated word of a text.
std::u16string FirstWord(std::u16string_view text) {
  size_t start = 0;
  while (start < text.size() && (text[start] == u' ' || text[start] == u'\t')) ++start;
  size_t end = start;
  while (end < text.size() && text[end] != u' ' && text[end] != u'\t') ++end;
  // Text of blanks only leaves start and end at its size, which gives an empty word.
  return std::u16string(text.substr(start, end - start));
}

bool AllDigits(std::u16string_view text) {
  // Empty text is not a number, so the callers never parse an empty word.
  if (text.empty()) return false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

// The lines of voice.txt (UTF-16LE, a byte-order mark skipped); false when it
// cannot be read.
bool ReadVoiceLines(std::vector<std::u16string>* lines) {
  std::string bytes;
  if (!platform::ReadWholeFile(platform::ResolveDataPath(DataFolder, "voice.txt"), bytes)) return false;
  // Two bytes make one character; an odd byte at the end is dropped.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  size_t at = !text.empty() && text[0] == 0xFEFF ? 1 : 0;
  while (at < text.size()) {
    size_t end = text.find(u'\n', at);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    lines->push_back(std::move(line));
    // A closing line break adds no empty line: "a\nb\n" gives two lines, because at then equals
    // the size and the loop stops.
    at = end + 1;
  }
  return true;
}

QPushButton* AddButton(QWidget* parent, const char* text, int id) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::number(id));
  return button;
}

// Takes the RTU at SelectedRtu into rec; false when it cannot be read whole.
bool ReadSelected(RtuRecord* rec) {
  // read_rtu takes the address of the pointer and may point it at another record, so the result is
  // read through p and copied when it is not already in rec.
  RtuRecord* p = rec;
  if (read_rtu(&p, SelectedRtu) != kRtuRecordSize) return false;
  if (p != rec) std::memcpy(rec, p, sizeof *rec);
  return true;
}

}  // namespace

// ---- Send Message to RTU -------------------------------------------------------

SendMessageDialog::SendMessageDialog(QWidget* parent) : QDialog(parent), rec_(std::make_unique<RtuRecord>()) {
  // The handler holds a bare this, so the handle must not outlive the dialog; the destructor
  // destroys it.
  handle_ = platform::CreateWindowHandle(
      [this](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT { return OnMessage(msg, wParam, lParam); });
  shell::RegisterWidgetHandle(handle_, this);
  SetLinkWindowHandle(LinkWindow::kSendMessage, handle_);  // the Comm Monitor while open
  ReadRecord();
  setWindowTitle(QStringLiteral("Send Message to RTU"));
  auto* layout = new QHBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral("Configure"), this);
  auto* buttons = new QVBoxLayout(group);
  const struct {
    const char* text;
    int id;
  } kButtons[] = {{"Clear Counters", kClearCountersId},
                  {"General Parameters", kGeneralParametersId},
                  {"Program", kProgramId},
                  {"Poll", kPollId},
                  {"Quit", kQuitId}};
  for (const auto& b : kButtons) {
    QPushButton* button = AddButton(group, b.text, b.id);
    button->setAutoDefault(false);
    const int id = b.id;
    // A click becomes a WM_COMMAND to the dialog's own handle, so buttons and outside senders
    // share one path. The id is captured by value because b ends with the loop.
    connect(button, &QPushButton::clicked, this, [this, id] { SendMessage(handle_, WM_COMMAND, id, 0); });
    buttons->addWidget(button);
  }
  layout->addWidget(group);
  auto* monitor = new QVBoxLayout;
  monitor->addWidget(new QLabel(QStringLiteral("Comm Monitor"), this));
  list_ = new QListWidget(this);
  list_->setObjectName(QString::number(kCommMonitorId));
  list_->setMinimumSize(320, 220);
  monitor->addWidget(list_);
  layout->addLayout(monitor, 1);
}

SendMessageDialog::~SendMessageDialog() {
  // Covers destruction without Close. The comparison keeps another window's registration intact.
  if (LinkWindowHandle(LinkWindow::kSendMessage) == handle_) SetLinkWindowHandle(LinkWindow::kSendMessage, nullptr);
  shell::RegisterWidgetHandle(handle_, nullptr);
  platform::DestroyWindowHandle(handle_);
}

QPushButton* SendMessageDialog::Button(int id) const { return findChild<QPushButton*>(QString::number(id)); }

bool SendMessageDialog::ReadRecord() { return ReadSelected(rec_.get()); }

void SendMessageDialog::Command(int id) {
  // SelectedRtu counts from 0 and the commands from 1, so selection 4 addresses RTU 5.
  const uint32_t number = SelectedRtu + 1;
  // Handled before the record is read, so the dialog can be left even when the read fails.
  if (id == kQuitId) {
    Close();
    return;
  }
  // The record is read again: another window may have changed the unit meanwhile.
  if (!ReadRecord()) return;
  // The word may stand anywhere in the unit type, not just at its start. Such units accept Poll
  // and nothing else from this dialog.
  const bool base = platform::FieldText(rec_->unitType, sizeof rec_->unitType).find("BASE") != std::string::npos;
  if (base && id != kPollId) {
    ErrorBox(this, u"This command may not be sent to BASE type units", MB_ICONSTOP);
    return;
  }
  switch (id) {
    case kClearCountersId: SendClearCounters(static_cast<int32_t>(number)); break;
    case kGeneralParametersId: SendGeneralParameters(static_cast<int32_t>(number)); break;
    case kProgramId: ProgramRtu(handle_); break;
    case kPollId: PollRtu(number, nullptr, 0); break;
    default: break;
  }
}

LRESULT SendMessageDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COMMAND:
      // The low 16 bits of wParam hold the control id; in Windows messages the upper ones can
      // carry a notification code.
      Command(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    case kProgressLineMessage: {
      std::u16string line;
      // wParam tells who owns the text. With 1, lParam is a heap string that is taken over here
      // and freed at the end of the block; otherwise it is a borrowed character buffer, read up to
      // 1024 characters and left to the sender. A null pointer adds an empty line.
      if (wParam == 1) {
        const std::unique_ptr<std::u16string> owned = platform::TakeOwned<std::u16string>(lParam);
        if (owned) line = *owned;
      } else if (lParam != 0) {
        line = platform::FieldTextU16(reinterpret_cast<const char16_t*>(lParam), 1024);
      }
      list_->addItem(Q(line));
      // Selecting the newest line scrolls the list down to it.
      list_->setCurrentRow(list_->count() - 1);
      return 0;
    }
    default:
      return 0;
  }
}

// The link window is withdrawn before the dialog ends. The base class reject is named explicitly,
// since the override calls Close and would recurse.
void SendMessageDialog::Close() {
  if (LinkWindowHandle(LinkWindow::kSendMessage) == handle_) SetLinkWindowHandle(LinkWindow::kSendMessage, nullptr);
  QDialog::reject();
}

// Escape and the close box arrive here, so they take the same path as Quit.
void SendMessageDialog::reject() { Close(); }

// ---- Set Power Level -------------------------------------------------------------

PowerLevelDialog::PowerLevelDialog(int32_t mode, QWidget* parent) : QDialog(parent), mode_(mode == 1 ? 1 : 0) {
  const bool ambient = mode_ == 1;
  setWindowTitle(ambient ? QStringLiteral("Ambient Attenuation Threshold") : QStringLiteral("Power Attenuation"));
  auto* layout = new QGridLayout(this);
  auto* note = new QLabel(ambient ? QStringLiteral("Select the Ambient Attenuation threshold. The sound level will start "
                                                   "attenuating when the ambient SPL drops below this threshold")
                                  : QStringLiteral("0 db Full Volume"),
                          this);
  note->setWordWrap(true);
  note->setMaximumWidth(260);
  QPalette palette = note->palette();
  palette.setColor(QPalette::WindowText, QColor(65, 106, 225));
  note->setPalette(palette);
  bar_ = new QScrollBar(Qt::Vertical, this);
  // The ambient bar starts at 49, one step below the lowest threshold of 50, and that extra
  // position means disabled. Power attenuation uses 0 to 20 as they are.
  bar_->setRange(ambient ? 49 : 0, ambient ? 80 : 20);
  bar_->setSingleStep(1);
  bar_->setPageStep(3);
  bar_->setValue(bar_->minimum());
  bar_->setMinimumHeight(160);
  value_ = new QLabel(this);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  layout->addWidget(note, 0, 0, 1, 3);
  layout->addWidget(new QLabel(ambient ? QStringLiteral("50 dB") : QStringLiteral("0 dB"), this), 1, 0, Qt::AlignTop);
  layout->addWidget(bar_, 1, 1, 2, 1);
  layout->addWidget(value_, 1, 2, 2, 1);
  layout->addWidget(new QLabel(ambient ? QStringLiteral("80 dB") : QStringLiteral("20 dB"), this), 2, 0,
                    Qt::AlignBottom);
  layout->addWidget(ok_, 3, 0, 1, 3);
  connect(bar_, &QScrollBar::valueChanged, this, [this] { ShowValue(); });
  // The level becomes the dialog's result code, which is how PowerLevelDialogProc receives it.
  connect(ok_, &QPushButton::clicked, this, [this] { done(Level()); });
  // The starting value was set before the signal was connected, so the label has to be filled once
  // by hand.
  ShowValue();
}

// In ambient mode position 49 gives 0 for disabled, and 50 to 80 give themselves. In power mode 0
// is a real level, full volume.
int32_t PowerLevelDialog::Level() const {
  const int value = bar_->value();
  return mode_ == 1 && value < 50 ? 0 : value;
}

void PowerLevelDialog::ShowValue() {
  const int value = bar_->value();
  value_->setText(mode_ == 1 && value < 50 ? QStringLiteral("Disabled") : QStringLiteral("%1 dB").arg(value));
}

// ---- Digital Voice Number --------------------------------------------------------

VoiceNumberDialog::VoiceNumberDialog(uint32_t entries, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Digital Voice"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setMinimumSize(300, 300);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  layout->addWidget(list_);
  layout->addWidget(ok_);
  std::vector<std::u16string> lines;
  const bool haveFile = ReadVoiceLines(&lines);
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(entries));
  // Each row starts as its bare number, for example "012". Line i of the file replaces it only
  // when its first word is the same number, so "012 Evacuate" is shown in row 12's place but a
  // line out of step is ignored. Without the file the list still has all its numbers.
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t k = EntryNumber(i);
    std::u16string text = platform::FormatW(u"%03u", k);
    if (haveFile && i < lines.size()) {
      const std::u16string word = FirstWord(lines[i]);
      // Nine digits at most keeps the parsed value small; the size check comes before the parse.
      if (AllDigits(word) && word.size() <= 9 && platform::ParseInt(word) == static_cast<int64_t>(k)) text = lines[i];
    }
    texts << Q(text);
  }
  list_->addItems(texts);
  connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { Ok(); });
}

void VoiceNumberDialog::Ok() {
  const QListWidgetItem* item = list_->currentItem();
  // The number is taken back from the row's text, so the first word must stay numeric. With no row
  // selected the word is empty and is refused below.
  const std::u16string word = item != nullptr ? FirstWord(U16(item->text())) : std::u16string();
  VoiceNumberText = word;
  const int64_t v = AllDigits(word) && word.size() <= 9 ? platform::ParseInt(word) : 0;
  // Accepts 1 to 4093 except 255 and 256. Text that is not a number was turned into 0 above and
  // fails here too; the dialog then stays open after the error box.
  if (v > 0 && v < 4094 && v != 255 && v != 256) {
    done(1);
    return;
  }
  ErrorBox(this, u"Invalid Value", MB_ICONEXCLAMATION);
}

// ---- Amp / Zone ------------------------------------------------------------------

AmpZoneDialog::AmpZoneDialog(const std::string& unitType, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Amp / Zone"));
  // True only when the type begins with YD; rfind from position 0 tests the prefix.
  const bool yd = unitType.rfind("YD", 0) == 0;
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Check Amps / Zones to turn on"), this), 0, 0, 1, 2);
  auto* first = new QGroupBox(QStringLiteral("YD Amp / YDLA Zone"), this);
  auto* second = new QGroupBox(QStringLiteral("YD Amp / YDPEL Output"), this);
  auto* firstColumn = new QVBoxLayout(first);
  auto* secondColumn = new QVBoxLayout(second);
  for (int k = 1; k <= 16; ++k) {
    QString text;
    if (k <= 8) {
      text = QStringLiteral("Amp%1 / Zone%1").arg(k);
    } else if (k <= 13) {
      text = QStringLiteral("Amp%1").arg(k);
    } else {
      text = k == 14 ? QStringLiteral("Amp14 / 33 Ohm") : k == 15 ? QStringLiteral("Amp15 / 600 Ohm")
                                                                  : QStringLiteral("Amp16 / Line Level");
    }
    auto* box = new QCheckBox(text, k <= 8 ? first : second);
    box->setChecked(true);
    // Other unit types can change only the first six boxes. A disabled box stays checked, so it
    // still counts as on in the result.
    box->setEnabled(yd || k < 7);
    (k <= 8 ? firstColumn : secondColumn)->addWidget(box);
    boxes_[k - 1] = box;
  }
  layout->addWidget(first, 1, 0);
  layout->addWidget(second, 1, 1);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  layout->addWidget(ok_, 2, 0, 1, 2);
  connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
}

void AmpZoneDialog::Ok() {
  // One character per box, box 1 first: with only boxes 1 and 3 checked the text is
  // "1010000000000000".
  std::u16string text(16, u'0');
  for (int k = 0; k < 16; ++k) {
    if (boxes_[k]->isChecked()) text[static_cast<size_t>(k)] = u'1';
  }
  AmpZoneText = text;
  done(1);
}

// ---- Number entry ----------------------------------------------------------------

NumberEntryDialog::NumberEntryDialog(int32_t mode, QWidget* parent) : QDialog(parent), mode_(mode == 1 ? 1 : 0) {
  const bool repeat = mode_ == 1;
  setWindowTitle(repeat ? QStringLiteral("Repeat Count") : QStringLiteral("Delay Time"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(repeat ? QStringLiteral("Enter Repeat Count") : QStringLiteral("Enter Delay Time"), this));
  edit_ = new QLineEdit(this);
  edit_->setMaxLength(3);
  layout->addWidget(edit_);
  layout->addWidget(
      new QLabel(repeat ? Q(platform::FormatW(u"0 - 255 (0 = %s)", u"Infinite")) : QStringLiteral("(2-500 Seconds)"), this));
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  // Enter in the field presses OK.
  ok_->setDefault(true);
  layout->addWidget(ok_);
  connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
}

void NumberEntryDialog::Ok() {
  const std::u16string typed = U16(edit_->text().left(255));
  ParameterText = typed;
  // The value as an unsigned number: a sign makes it huge, so it is refused.
  const std::string ascii = platform::U16ToCp1252(typed);
  const char* start = ascii.c_str();
  while (*start == ' ' || *start == '\t') ++start;
  // strtoul accepts a minus sign and wraps the value, so the sign is looked for separately.
  const bool negative = *start == '-';
  const unsigned long value = std::strtoul(start, nullptr, 10);
  // A repeat count may be 255 at most and a delay 500; a larger value keeps the dialog open.
  const unsigned long limit = mode_ == 1 ? 255 : 500;
  if (!negative && value <= limit) {
    done(1);
    return;
  }
  ErrorBox(this, u"Value Must Be Less than 500", MB_ICONEXCLAMATION);
}

}  // namespace rtu_dialogs

// ---- the dialog functions ----------------------------------------------------------

namespace {
// A null owner gives a dialog without a parent.
QWidget* OwnerWidget(HWND owner) { return owner != nullptr ? shell::WidgetForHandle(owner) : nullptr; }
}  // namespace

int32_t VoiceNumberDialogProc(HWND owner, uint32_t entries, std::u16string* number) {
  rtu_dialogs::VoiceNumberDialog dialog(entries, OwnerWidget(owner));
  // Closing by any way other than an accepted OK returns 0 and leaves the caller's string
  // untouched.
  if (dialog.exec() != 1) return 0;
  if (number != nullptr) *number = VoiceNumberText;
  return 1;
}

int32_t PowerLevelDialogProc(HWND owner, int32_t mode) {
  rtu_dialogs::PowerLevelDialog dialog(mode, OwnerWidget(owner));
  // The close box gives QDialog's 0, which is also a level: tell them apart.
  bool confirmed = false;
  // This runs after the dialog's own OK handler, as slots are called in the order they were
  // connected. exec returns only once the click has been fully handled, so the flag is set by
  // then.
  QObject::connect(dialog.OkButton(), &QPushButton::clicked, &dialog, [&confirmed] { confirmed = true; });
  const int result = dialog.exec();
  // -1 means cancelled, leaving 0 free as a valid level.
  return confirmed ? result : -1;
}

int32_t NumberEntryDialogProc(HWND owner, int32_t mode, std::u16string* text) {
  rtu_dialogs::NumberEntryDialog dialog(mode, OwnerWidget(owner));
  if (dialog.exec() != 1) return 0;
  if (text != nullptr) *text = ParameterText;
  return 1;
}

int32_t AmpZoneDialogProc(HWND owner, std::u16string* zone) {
  auto rec = std::make_unique<RtuRecord>();
  RtuRecord* p = rec.get();
  std::string type;
  // Read through p, which read_rtu may have moved. If the read fails the type stays empty, and the
  // dialog then enables only the first six boxes.
  if (read_rtu(&p, SelectedRtu) == kRtuRecordSize) type = platform::FieldText(p->unitType, sizeof p->unitType);
  rtu_dialogs::AmpZoneDialog dialog(type, OwnerWidget(owner));
  if (dialog.exec() != 1) return 0;
  if (zone != nullptr) *zone = AmpZoneText;
  return 1;
}

void ShowSendMessageDialog(HWND owner) {
  rtu_dialogs::SendMessageDialog dialog(OwnerWidget(owner));
  // Blocks until the dialog closes; its destructor then releases the handle.
  dialog.exec();
}
