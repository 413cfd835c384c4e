/*
 * Shows the public address window and turns its buttons into calls to the public address
 * functions, with PaState as the state shared between the two. Starting picks sites or activates
 * the given record, starts the countdown, and then either sends a pre-tone or posts the message
 * that begins live speech. Captured blocks and timer ticks come back as window messages through
 * Handle(), which drive the level meter and the remaining time. WAV files and typed text take a
 * separate path: sites are chosen, then the announcement is sent directly or forwarded, depending
 * on the voice repeater setting. Closing goes through RequestClose(), and once it succeeds the
 * window ignores later messages apart from freeing captured blocks.
 */
#include "station/audio/ui/public_address_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/audio/public_address.h"
#include "station/audio/text_to_speech.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/qt_text.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_handle.h"
#include "station/core/ui/window_centering.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"

using activation_ui::FromU16;
using activation_ui::ToU16;
using activation_ui::UiText;

namespace {

constexpr int kTextPaVoip = 18, kTextWarning = 30, kTextErrorOpeningFile = 128, kTextSelect = 144,
              kTextSelectWav = 163, kTextPaFromWav = 538, kTextActivateTts = 539, kTextAuditionTts = 540,
              kTextClear = 541, kTextPaTextToSpeech = 542, kTextSelectMessage = 543, kTextStopPa = 545,
              kTextVuPeakMeter = 546, kTextRecordingControl = 547, kTextLevelHint = 548, kTextTimeRemaining = 549,
              kTextLivePaSetup = 550, kTextPaTimeout = 551, kTextStartPa = 552, kTextQuit = 6,
              kTextPlayPreTone = 1078, kTextPreToneFile = 1079, kTextTalk = 1120, kTextWaitForPreTone = 1121;
constexpr int kMaxTypedChars = 5000;
constexpr char16_t kWaveFilter[] = u"WAV Files (*.WAV)|*.WAV";

// The window built last. Its destructor clears the pointer only if it still points to that window,
// so an older one going away does not hide a newer one.
PublicAddressDialog* g_open = nullptr;
std::function<bool(const std::string&)> g_mixerLauncher;

// The wait cursor while a step sends, restored at its end.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why the
  // class cannot be copied: a copy would restore twice.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QPushButton* MakeButton(QWidget* parent, const char* id, int caption, int x, int y, int w, int h) {
  auto* b = new QPushButton(UiText(caption), parent);
  b->setObjectName(id);
  b->setGeometry(x, y, w, h);
  // Push buttons in a QDialog are auto-default otherwise, and Enter in the message field would
  // then press one of them, possibly starting an announcement.
  b->setAutoDefault(false);
  return b;
}

QLabel* MakeLabel(QWidget* parent, const char* id, const QString& text, int x, int y, int w, int h) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(id);
  l->setGeometry(x, y, w, h);
  return l;
}

void Colour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

std::string Templates(const char* file) { return platform::JoinPath(TemplatesFolder, file); }

// A file chosen in the media folder; false when cancelled.
bool ChooseWave(HWND owner, std::string& path) {
  // The path goes in as the starting folder and comes out as the chosen file, so callers use it
  // only when the result is true.
  path = MediaFolder;
  return platform::ChooseFile(owner, false, u_strings[kTextSelectWav], kWaveFilter, path);
}

// Starts the program detached, so it goes on running after this window closes. A launcher set by a
// test takes its place, and its result is returned instead.
bool Launch(const std::string& program) {
  if (g_mixerLauncher) return g_mixerLauncher(program);
  return QProcess::startDetached(QString::fromStdString(program), {}, QString::fromStdString(DataFolder));
}

}  // namespace

PublicAddressActivationCalls& PublicAddressActivations() {
  // Zero-initialised, so an entry that nobody has filled in is null; the code here checks each
  // entry before calling it.
  static PublicAddressActivationCalls calls{};
  return calls;
}

PublicAddressDialog::PublicAddressDialog(const ActivationRecord* record, const char* preTone, QWidget* parent)
    : QDialog(parent) {
  // The handle comes first because BeginPublicAddress(), the message boxes, the timer and the
  // posted commands below all need it.
  handle_ = shell::CreateWidgetHandle(this);
  g_open = this;
  setObjectName("206");
  setWindowTitle(UiText(kTextPaVoip));
  setFixedSize(620, 400);
  const PublicAddressActivationCalls& calls = PublicAddressActivations();
  // The window works on its own copy of the record. The copy function is called even when record
  // is null, so record_ may be set while hasRecord_ is false; if it stays null, the WAV and speech
  // buttons do nothing.
  if (calls.copyRecord != nullptr) record_ = calls.copyRecord(record);
  hasRecord_ = record != nullptr;
  templateRecord_ = hasRecord_ && calls.isTemplate != nullptr && calls.isTemplate(*record);
  BeginPublicAddress(handle_, hasRecord_, templateRecord_, preTone);

  // Live PA Setup, on the left.
  auto* live = new QGroupBox(UiText(kTextLivePaSetup), this);
  live->setGeometry(10, 8, 300, 340);
  start_ = MakeButton(this, "31173", kTextStartPa, 25, 32, 130, 44);
  stop_ = MakeButton(this, "1441", kTextStopPa, 165, 32, 130, 44);
  meterCaption_ = MakeLabel(this, "32067", UiText(kTextVuPeakMeter), 25, 86, 270, 16);
  meter_ = new QProgressBar(this);
  meter_->setObjectName("1293");
  meter_->setGeometry(25, 104, 270, 18);
  meter_->setTextVisible(false);
  auto* hint = MakeLabel(this, "32068", UiText(kTextLevelHint), 25, 126, 270, 32);
  hint->setWordWrap(true);
  MakeLabel(this, "32069", UiText(kTextPaTimeout), 25, 166, 150, 18);
  timeouts_ = new QComboBox(this);
  timeouts_->setObjectName("1486");
  timeouts_->setGeometry(185, 164, 110, 22);
  remainingCaption_ = MakeLabel(this, "1586", UiText(kTextTimeRemaining), 25, 194, 150, 18);
  remaining_ = MakeLabel(this, "1574", QString(), 185, 194, 60, 18);
  state_ = MakeLabel(this, "1587", QString(), 25, 216, 270, 26);
  state_->setFont(CreateScaledFont(this, "Arial", 150, 0, kFontBold, 1));
  preToneBox_ = new QCheckBox(UiText(kTextPlayPreTone), this);
  preToneBox_->setObjectName("1361");
  preToneBox_->setGeometry(25, 248, 270, 20);
  MakeLabel(this, "32070", UiText(kTextPreToneFile), 25, 272, 270, 16);
  preToneFile_ = new QLineEdit(this);
  preToneFile_->setObjectName("1483");
  preToneFile_->setReadOnly(true);
  preToneFile_->setMaxLength(255);
  preToneFile_->setGeometry(25, 290, 200, 22);
  auto* select = MakeButton(this, "1681", kTextSelect, 230, 289, 65, 24);
  auto* mixer = MakeButton(this, "1585", kTextRecordingControl, 25, 318, 270, 24);

  // PA Text to Speech, on the right.
  auto* speech = new QGroupBox(UiText(kTextPaTextToSpeech), this);
  speech->setGeometry(320, 8, 290, 340);
  MakeLabel(this, "32071", UiText(kTextSelectMessage), 335, 30, 260, 16);
  messages_ = new QListWidget(this);
  messages_->setObjectName("31177");
  messages_->setGeometry(335, 48, 260, 120);
  text_ = new QLineEdit(this);
  text_->setObjectName("31175");
  text_->setMaxLength(kMaxTypedChars);
  text_->setGeometry(335, 176, 260, 24);
  tts_ = MakeButton(this, "31183", kTextActivateTts, 335, 208, 125, 44);
  audition_ = MakeButton(this, "31174", kTextAuditionTts, 470, 208, 125, 44);
  auto* clear = MakeButton(this, "31176", kTextClear, 335, 260, 125, 24);
  wav_ = MakeButton(this, "31172", kTextPaFromWav, 335, 292, 260, 44);
  auto* quit = MakeButton(this, "1211", kTextQuit, 520, 360, 90, 28);

  // The messages of tts.txt.
  std::vector<std::u16string> lines;
  // If the list cannot be read, the user is told and the window still opens, with an empty message
  // list and the text field usable.
  if (ReadTtsMessages(lines)) {
    for (const std::u16string& line : lines) messages_->addItem(FromU16(line));
  } else {
    platform::MessageBoxU16(handle_, u_strings[kTextErrorOpeningFile], u_strings[kTextWarning],
                            MB_OK | MB_ICONEXCLAMATION);
  }
  for (const char* entry : kPaTimeoutTexts) timeouts_->addItem(QString::fromLatin1(entry));
  timeouts_->setCurrentIndex(static_cast<int>(StoredPaTimeoutIndex()));
  // Either right is enough to change the time-out. Other users still get the stored one, because
  // StartPa() reads the index from the disabled box too.
  timeouts_->setEnabled(CurrentUserHasRight(UserRight::kConfiguration) ||
                        CurrentUserHasRight(UserRight::kGlobalAdministrator));
  SetTimer(handle_, kPaTimer, kPaTimerMs, nullptr);

  meter_->setRange(0, static_cast<int>(kVuMeterRange));
  // Needs the widgets above to exist. It does not touch the enabled state of the meter, so the
  // meter is greyed separately here until LiveStart() enables it.
  ShowIdle();
  meter_->setEnabled(false);
  meterCaption_->setEnabled(false);
  Colour(remainingCaption_, Qt::blue);
  Colour(state_, Qt::red);
  preToneBox_->setChecked(StoredPreToneEnabled());
  // The stored file name is Windows-1252 text while the widgets hold UTF-16; RequestClose()
  // converts it back the other way.
  preToneFile_->setText(FromU16(platform::Cp1252ToU16(StoredPreToneFile())));

  // The five skinned buttons keep their size.
  skin::SubclassContainer(this);
  const auto dress = [this](QPushButton* b, const char* file, const char* picture, int caption) {
    skin::SubclassButton(this, b);
    skin::LoadTemplate(b, Templates(file));
    if (picture != nullptr) skin::SetPicture(b, Templates(picture));
    skin::SetCaption(b, u_strings[caption]);
  };
  dress(start_, "pa.3bt", "pa.ico", kTextStartPa);
  dress(stop_, "pa.3bt", "pa_exit.ico", kTextStopPa);
  dress(wav_, "pa.3bt", "pa_wav.png", kTextPaFromWav);
  dress(tts_, "tts.3bt", "pa.ico", kTextActivateTts);
  dress(audition_, "tts.3bt", nullptr, kTextAuditionTts);

  connect(start_, &QPushButton::clicked, this, [this] { StartPa(); });
  connect(stop_, &QPushButton::clicked, this, [this] { StopPa(); });
  connect(wav_, &QPushButton::clicked, this, [this] { PaFromWav(); });
  connect(tts_, &QPushButton::clicked, this, [this] { ActivateTts(); });
  connect(audition_, &QPushButton::clicked, this, [this] { AuditionTts(); });
  connect(clear, &QPushButton::clicked, this, [this] { Clear(); });
  connect(select, &QPushButton::clicked, this, [this] { SelectPreTone(); });
  connect(mixer, &QPushButton::clicked, this, [this] { RecordingControl(); });
  connect(quit, &QPushButton::clicked, this, [this] { RequestClose(false); });
  connect(messages_, &QListWidget::currentRowChanged, this, [this](int row) { ChooseMessage(row); });

  CenterOnMainWindow(this, 0);
  // With a record the announcement starts by itself. The command is posted, not called, so
  // StartPa() runs from the message loop after construction instead of waiting on the link inside
  // the constructor.
  if (hasRecord_) PostMessage(handle_, WM_COMMAND, kPaStartCommand, 0);
}

PublicAddressDialog::~PublicAddressDialog() {
  KillTimer(handle_, kPaTimer);
  // A window that a newer one replaced leaves the newer one's state alone.
  if (PaDialogWindow == handle_) EndPublicAddress();
  skin::UnsubclassContainer(this);
  if (g_open == this) g_open = nullptr;
  shell::DestroyWidgetHandle(handle_);
}

LRESULT PublicAddressDialog::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPaCaptureBlockMessage) {
    // Ownership of the block is taken before ended_ is looked at, so a block that was still queued
    // when the window ended is freed too.
    const auto block = platform::TakeOwned<std::vector<uint8_t>>(lParam);
    if (!ended_ && HandlePaCaptureBlock(static_cast<uint32_t>(wParam), *block)) {
      ShowMeter(PaState.meter.peak, static_cast<int>(PaState.meter.color));
    }
    return 0;
  }
  // Timer ticks and commands may still be queued after closing; none of them may start or stop
  // anything any more.
  if (ended_) return 0;
  if (msg == WM_TIMER && wParam == kPaTimer) {
    Tick();
  } else if (msg == kPaLiveStartMessage) {
    LiveStart();
  } else if (msg == WM_COMMAND) {
    if (wParam == kPaStartCommand) StartPa();
    else if (wParam == kPaStopCommand) StopPa();
    else if (wParam == kPaQuitCommand) RequestClose(false);
  } else if (msg == WM_CLOSE) {
    // A nonzero wParam makes the close a forced one.
    RequestClose(wParam != 0);
  }
  return 0;
}

void PublicAddressDialog::ShowIdle() {
  start_->setEnabled(true);
  wav_->setEnabled(true);
  tts_->setEnabled(true);
  stop_->setEnabled(false);
  ShowMeter(0, static_cast<int>(VuColor::kGreen));
  remainingCaption_->hide();
  remaining_->hide();
  state_->hide();
}

// The colour is an index into the three chunk colours, so callers must pass 0, 1 or 2. It is also
// kept as the "vuColor" property, where it can be read without parsing the style sheet.
void PublicAddressDialog::ShowMeter(uint32_t peak, int color) {
  static const char* const kChunks[] = {"#00C000", "#E0E000", "#E00000"};
  meter_->setValue(static_cast<int>(peak));
  meter_->setProperty("vuColor", color);
  meter_->setStyleSheet(QStringLiteral("QProgressBar::chunk { background-color: %1; }").arg(kChunks[color]));
}

std::u16string PublicAddressDialog::TypedText() const {
  std::u16string text = ToU16(text_->text());
  // Repeats the limit of 5000 characters that the field itself has, so the two must change
  // together.
  if (text.size() > kMaxTypedChars) text.resize(kMaxTypedChars);
  return text;
}

// There are three ways in. Without a record the user picks sites, and a result of 0 cancels. An
// ordinary record is activated, where 0 also cancels. A template record is activated without a
// parent window and its result is ignored. After either activation the code waits for the link to
// go quiet before speaking.
void PublicAddressDialog::StartPa() {
  const PublicAddressActivationCalls& calls = PublicAddressActivations();
  if (!hasRecord_) {
    if (calls.selectSites == nullptr || calls.selectSites(handle_, nullptr) == 0) return;
  } else if (!templateRecord_) {
    if (calls.activate == nullptr || record_ == nullptr || calls.activate(handle_, *record_, 0) == 0) return;
    WaitForQuietLink(kPaActivationWaitTicks);
  } else {
    if (calls.activate != nullptr && record_ != nullptr) calls.activate(nullptr, *record_, 0);
    WaitForQuietLink(kPaActivationWaitTicks);
  }
  // The window may have been closed during the selection, activation or wait above; no countdown
  // may start then.
  if (ended_) return;
  // A combo box without a selection reports -1, which becomes index 0 here and does not wrap to a
  // huge unsigned number.
  StartPaCountdown(static_cast<uint32_t>(std::max(0, timeouts_->currentIndex())));
  // The countdown runs in halves of the shown unit: 60 shows as "30", and 9 shows as "04".
  remaining_->setText(QString::asprintf("%02u", PaState.countdown / 2));
  remainingCaption_->show();
  remaining_->show();
  const std::string preTone =
      ChoosePreTone(preToneBox_->isChecked(), platform::U16ToCp1252(ToU16(preToneFile_->text())));
  // Without a pre-tone the live start is posted and the buttons stay as they are until LiveStart()
  // succeeds. With one they are locked first, so that no second announcement can be started from
  // them while the tone is being sent.
  if (preTone.empty()) {
    PostMessage(handle_, kPaLiveStartMessage, 0, 0);
    return;
  }
  start_->setEnabled(false);
  wav_->setEnabled(false);
  tts_->setEnabled(false);
  stop_->setEnabled(true);
  state_->setText(UiText(kTextWaitForPreTone));
  state_->show();
  // Must be a named object: an unnamed temporary would restore the cursor before the sending
  // began.
  const WaitCursor busy;
  SendPreTone(preTone);
}

void PublicAddressDialog::LiveStart() {
  const WaitCursor busy;
  if (!StartLivePa()) return;  // the error was shown; Stop PA is posted
  start_->setEnabled(false);
  wav_->setEnabled(false);
  tts_->setEnabled(false);
  stop_->setEnabled(true);
  meter_->setEnabled(true);
  meterCaption_->setEnabled(true);
  state_->setText(UiText(kTextTalk));
  state_->show();
}

// The leading :: calls the free function of the same name; without it this method would call
// itself without end. ShowIdle() then unlocks the start buttons and hides the countdown and the
// state text.
void PublicAddressDialog::StopPa() {
  ::StopPa();
  ShowIdle();
}

void PublicAddressDialog::Tick() {
  const PaTick tick = PaTimerTick();
  if (!tick.counting) return;
  // The last stretch is shown in magenta: a countdown of 19 gives 20, which is below 21, while 20
  // gives 21 and stays blue.
  Colour(remaining_, PaState.countdown + 1 < 21 ? Qt::magenta : Qt::blue);
  // The tick that ends the countdown empties the field instead of leaving the last number
  // standing.
  remaining_->setText(tick.ended ? QString() : QString::asprintf("%02u", tick.shown));
}

void PublicAddressDialog::PaFromWav() {
  std::string path;
  if (!ChooseWave(handle_, path)) return;
  const PublicAddressActivationCalls& calls = PublicAddressActivations();
  // The sites are chosen on the window's own record, which is the one forwarded below. Cancelling
  // here sends nothing, even though a file was already picked.
  if (calls.selectSites == nullptr || record_ == nullptr || calls.selectSites(handle_, record_.get()) == 0) return;
  if (ActiveSettings == nullptr || ActiveSettings->voiceRepeater == 0) {
    const WaitCursor busy;
    SendPaWaveFile(path);
  } else if (calls.forward != nullptr) {
    // The forward call takes either a file or a text; the empty text marks this as the file case,
    // and ActivateTts() passes an empty path instead.
    calls.forward(*record_, path, u"");
  }
}

void PublicAddressDialog::ActivateTts() {
  const PublicAddressActivationCalls& calls = PublicAddressActivations();
  if (calls.selectSites == nullptr || record_ == nullptr || calls.selectSites(handle_, record_.get()) == 0) return;
  // Read after the site selection has returned, so the text is the one in the field at that
  // moment.
  const std::u16string text = TypedText();
  if (ActiveSettings == nullptr || ActiveSettings->voiceRepeater == 0) {
    const WaitCursor busy;
    SendPaSpokenText(text);
  } else if (calls.forward != nullptr) {
    calls.forward(*record_, std::string(), text);
  }
}

// Speaks the typed text without asking for sites or using the record, so it works when no record
// is present.
void PublicAddressDialog::AuditionTts() {
  const WaitCursor busy;
  SpeakText(TypedText().c_str());
}

void PublicAddressDialog::Clear() {
  text_->clear();
  // Dropping the selection lets a click on the same message count as a change again and refill the
  // field. The -1 this reports is ignored by ChooseMessage().
  messages_->setCurrentRow(-1);
}

void PublicAddressDialog::ChooseMessage(int row) {
  if (row < 0 || row >= messages_->count()) return;
  // The message is copied into the field, and only the field is spoken, so the user can edit the
  // text before sending it.
  text_->setText(messages_->item(row)->text());
}

void PublicAddressDialog::SelectPreTone() {
  std::string path;
  if (ChooseWave(handle_, path)) {
    preToneFile_->setText(FromU16(platform::Cp1252ToU16(path)));
    preToneFile_->selectAll();
  } else {
    // The field is read-only, so cancelling the file choice is how the user removes a pre-tone
    // file.
    preToneFile_->clear();
  }
}

void PublicAddressDialog::RecordingControl() {
  // Mixers are tried in list order and the first one installed is the only one launched. If it
  // does not start, the search ends and the message below is shown.
  for (const char* name : kRecordingMixers) {
    const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!found.isEmpty()) {
      if (Launch(found.toStdString())) return;
      break;
    }
  }
  platform::MessageBoxU16(handle_, u"No sound mixer to set the recording level was found on this computer.",
                          u_strings[kTextRecordingControl], MB_OK | MB_ICONINFORMATION);
}

// Returns whether the window has ended, and a repeated call just returns true.
// ClosePublicAddress() gets the current choices and may refuse, in which case the window stays
// open and nothing is stopped.
bool PublicAddressDialog::RequestClose(bool forced) {
  if (ended_) return true;
  PaChoices choices;
  choices.timeoutIndex = timeouts_->currentIndex();
  choices.preToneEnabled = preToneBox_->isChecked();
  choices.preToneFile = platform::U16ToCp1252(ToU16(preToneFile_->text()));
  if (!ClosePublicAddress(forced, choices)) return false;
  // Set before the announcement is stopped, so messages that reach the window during the stop are
  // ignored.
  ended_ = true;
  ::StopPa();
  done(0);
  return true;
}

// Escape and the title bar's close button arrive here in a QDialog. Without this override they
// would end the dialog without ClosePublicAddress() or the stop.
void PublicAddressDialog::reject() { RequestClose(false); }

PublicAddressDialog* OpenPublicAddressWindow() { return g_open; }

int32_t ShowPublicAddressDialog(HWND parent, const ActivationRecord* record, const char* preTone) {
  // An open window is closed by force to make room. If its exec() is further up the call stack,
  // that object is destroyed only after the new dialog returns, which is why the destructor checks
  // whose state it would end.
  if (g_open != nullptr) g_open->RequestClose(true);
  PublicAddressDialog dialog(record, preTone, shell::WidgetForHandle(parent));
  dialog.exec();
  return 0;
}

void SetMixerLauncherForTest(std::function<bool(const std::string& program)> launcher) {
  // An empty function brings back the real launch, since Launch() tests whether one is set.
  g_mixerLauncher = std::move(launcher);
}
