/*
 * Keeps an editable list of voice files for a dialog and sends them to the selected RTU as a state
 * machine driven by window messages. UploadAll or UploadSelected sets the state and posts
 * kVoiceSendNext; SendNext announces one message and starts its audio; Acknowledged or Failed,
 * reached through Handle, then goes on, repeats or ends. messages_ links these steps: zero means
 * no upload, and because a cancel can come during a wait it is read again before audio starts.
 * Open comes first, since it creates the table that editing and uploading dereference.
 */
#include "station/audio/digital_voice_upload.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/beep.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/radio_audio.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/timer_wait.h"
#include "station/core/ui_strings.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/rtu_commands.h"
#include "station/logs/system_log.h"

namespace {

constexpr int kTextWarning = 30, kTextError = 32, kTextMemory = 360, kTextDigitalVoiceUpload = 244,
              kTextCancelUpload = 429, kTextErrorReading = 430, kTextErrorUploading = 431, kTextMaximum = 433,
              kTextNoneSelected = 434, kTextDeleteExisting = 435, kTextOverwrite = 1055, kTextDeleteOrAppend = 1056,
              kTextSending = 1064;
constexpr char16_t kListEmpty[] = u"List is empty!";
constexpr char16_t kDeleteAllMessages[] = u"About to delete all messages!";
constexpr int32_t kUploadEvent = 68;
constexpr uint32_t kBeforeFirstMs = 1000;
constexpr uint32_t kAfterFrameMs = 3000;
// The link's own tries bound these waits long before; they only keep a
// stuck queue from holding the dialog for ever.
constexpr uint32_t kQuietLinkLimitMs = 120000;
constexpr uint32_t kFrameSentLimitMs = 120000;

std::u16string Text(int id) { return u_strings[id]; }

int Ask(HWND owner, std::u16string_view text, int caption, UINT flags) {
  return platform::MessageBoxU16(owner, text, u_strings[caption], flags);
}

// False for an empty queue as well, so SendNext's wait ends whether its frame changed state or was
// removed. The lock spans both tests, so entries[0] is read only while the count says it exists.
bool HeadReady() {
  platform::CriticalSectionLock lock(QueueLock);
  return OutgoingQueue.count > 0 && OutgoingQueue.entries[0].state == QueueEntryState::kReady;
}

}  // namespace

DigitalVoiceUpload::DigitalVoiceUpload(HWND window, DigitalVoiceView* view) : window_(window), view_(view) {}

DigitalVoiceUpload::~DigitalVoiceUpload() {
  table_.reset();
  if (LinkWindowHandle(LinkWindow::kDigitalVoice) == window_) SetLinkWindowHandle(LinkWindow::kDigitalVoice, nullptr);
  HWND mine = window_;
  // On a mismatch compare_exchange_strong writes the value it found into its first argument, hence
  // the copy. A window that has since taken over the progress messages keeps them.
  AudioProgressWindow.compare_exchange_strong(mine, nullptr);
  if (const AudioStreamHooks* hooks = AudioStreamHooksInUse(); hooks != nullptr && hooks->setStreamPeriod) {
    hooks->setStreamPeriod(kVoiceIdleStreamMs);
  }
}

bool DigitalVoiceUpload::ReadRtu(RtuRecord& rec) {
  // Open and UploadAll go on after a failed read, so the zeroing gives them defined bytes. The + 1
  // below turns the zero-based selection into a record number.
  std::memset(&rec, 0, sizeof rec);
  if (::ReadRtu(SelectedRtu + 1, rec)) return true;
  LOG_ERROR("File error");
  return false;
}

std::string DigitalVoiceUpload::TempListPath() const {
  return platform::ResolveDataPath(DataFolder, kVoiceTempListName);
}

bool DigitalVoiceUpload::Open() {
  SetLinkWindowHandle(LinkWindow::kDigitalVoice, window_);
  RtuRecord rec;
  ReadRtu(rec);
  unitType_ = platform::FieldText(rec.unitType, sizeof rec.unitType);
  if (const AudioStreamHooks* hooks = AudioStreamHooksInUse(); hooks != nullptr && hooks->cancelAudioClient) {
    hooks->cancelAudioClient();
  }
  older_ = IsOlderVoiceUnit(rec);
  maximum_ = VoiceUploadMaximum(rec);
  limit_ = VoiceDurationLimit(rec);
  audioOnPort_ = VoiceAudioOnPort(rec);
  view_->SetUnitControls(!older_, older_);
  view_->SetProgressRange(128);
  view_->SetProgressPosition(0);
  // The nothrow form gives null instead of throwing, so a shortage ends in the message box and a
  // false return. Close tests table_ for this case.
  table_.reset(new (std::nothrow) VoiceFileTable);
  if (!table_) {
    Ask(window_, Text(kTextMemory), kTextError, MB_OK);
    return false;
  }
  ClearVoiceTable(*table_);
  if (!LoadVoiceFileList(TempListPath(), *table_)) LOG_ERROR("Error reading temp.dv");
  Refresh();
  return true;
}

void DigitalVoiceUpload::Refresh() {
  list_ = BuildVoiceMessageList(*table_, limit_, &CachedVoiceFileSize);
  view_->ShowList(list_);
}

LRESULT DigitalVoiceUpload::Handle(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kVoiceSendNext:
      SendNext();
      return 0;
    case kVoiceAcknowledged:
      Acknowledged(static_cast<int32_t>(lParam));
      return 0;
    case kVoiceFailed:
      Failed();
      return 0;
    case kProgressLineMessage:
      // With wParam 1, lParam carries an owned std::u16string that TakeOwned takes over for this
      // call. Otherwise it points at plain char16_t text, which is neither kept nor freed here;
      // null is skipped.
      if (wParam == 1) {
        view_->AddTrafficLine(*platform::TakeOwned<std::u16string>(lParam));
      } else if (lParam != 0) {
        view_->AddTrafficLine(reinterpret_cast<const char16_t*>(lParam));
      }
      return 0;
    case kAudioProgressMessage:
      if (wParam == kAudioProgressBar) view_->SetProgressPosition(static_cast<uint32_t>(lParam));
      return 0;
    default:
      return 0;
  }
}

// ---- Editing ----

void DigitalVoiceUpload::AddMessages(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (!AppendVoiceFile(*table_, path)) {
      Ask(window_, Text(kTextMaximum), kTextError, MB_OK);
      break;
    }
  }
  Refresh();
}

void DigitalVoiceUpload::DeleteMessage() {
  const int32_t selected = view_->SelectedFile();
  if (selected < 0 || !RemoveVoiceFile(*table_, static_cast<uint32_t>(selected))) {
    Ask(window_, Text(kTextNoneSelected), kTextError, MB_OK);
    return;
  }
  Refresh();
}

void DigitalVoiceUpload::DeleteAll() {
  platform::Beep(750, 300);
  if (Ask(window_, kDeleteAllMessages, kTextWarning, MB_OKCANCEL) != IDOK) return;
  ClearVoiceTable(*table_);
  Refresh();
}

// Two double clicks make one move: the first stores its entry in moveSource_, the second moves
// that entry to the place clicked and sets moveSource_ back to -1. A click on no entry changes
// neither stage.
void DigitalVoiceUpload::DoubleClick() {
  const int32_t selected = view_->SelectedFile();
  if (selected < 0) return;
  if (moveSource_ < 0) {
    moveSource_ = selected;
    platform::Beep(500, 100);
    view_->ShowMoving(true);
    return;
  }
  MoveVoiceFile(*table_, static_cast<uint32_t>(moveSource_), static_cast<uint32_t>(selected));
  moveSource_ = -1;
  platform::Beep(1000, 100);
  view_->ShowMoving(false);
  Refresh();
}

void DigitalVoiceUpload::OpenList(const std::string& path) {
  if (!LoadVoiceFileList(path, *table_)) Ask(window_, Text(kTextErrorReading), kTextError, MB_OK);
  Refresh();
}

bool DigitalVoiceUpload::CanSaveList() {
  if (VoiceTableCount(*table_) != 0) return true;
  Ask(window_, kListEmpty, kTextError, MB_OK);
  return false;
}

void DigitalVoiceUpload::SaveList(const std::string& path) {
  if (!SaveVoiceFileList(path, *table_)) Ask(window_, u"Error writing " + platform::Utf8ToU16(path), kTextError, MB_OK);
}

// ---- The upload ----

void DigitalVoiceUpload::StopUpload() {
  // From here on a kVoiceSendNext still in the message queue does nothing: SendNext returns when
  // it finds zero.
  messages_ = 0;
  view_->EnableEditing(true);
}

void DigitalVoiceUpload::Begin() {
  view_->EnableEditing(false);
  AudioProgressWindow = window_;
}

void DigitalVoiceUpload::UploadAll() {
  if (messages_ != 0) return;
  const uint32_t count = VoiceTableCount(*table_);
  if (count == 0) {
    Ask(window_, Text(kTextNoneSelected), kTextError, MB_OK);
    return;
  }
  // With 252 files and a maximum of 250 the first 250 are sent. The result fits 16 bits because
  // maximum_ does.
  const uint16_t messages = static_cast<uint16_t>(std::min<uint32_t>(count, maximum_));
  RtuRecord rec;
  LogSystemEvent(kUploadEvent, SelectedRtu + 1, 0, nullptr, 0, 0, nullptr);
  ReadRtu(rec);
  int16_t offset = 0;
  bool erase = false;
  if (!older_) {
    int32_t location = 1;
    if (!view_->AskVoiceNumber(true, location)) return;
    offset = static_cast<int16_t>(location - 1);
    const std::u16string text = platform::FormatW(u_strings[kTextOverwrite], static_cast<int32_t>(messages), location);
    if (Ask(window_, text, kTextDigitalVoiceUpload, MB_OKCANCEL) != IDOK) return;
  } else {
    const int answer = Ask(window_, Text(kTextDeleteOrAppend), kTextDeleteExisting, MB_YESNOCANCEL);
    if (answer == IDCANCEL) return;
    erase = answer == IDYES;
  }
  // Set only after the questions, so every return above leaves the dialog idle with its controls
  // enabled.
  messages_ = messages;
  offset_ = offset;
  Begin();
  if (erase) {
    const uint8_t frame[1] = {kVoiceEraseKind};
    SendRtuData(static_cast<int32_t>(SelectedRtu + 1), frame, sizeof frame, 0, nullptr);
    // Gives the link time to fall quiet, so that the unit gets the erase before the first
    // announcement.
    WaitForQuietLink(10, kQuietLinkLimitMs);
  }
  index_ = 0;
  fixedNumber_ = 0;
  tries_ = 1;
  // The condition is constantly false, so this is a pause of the full second with the timers
  // running. A cancel during it zeroes messages_, and then nothing is posted.
  PumpTimersUntil([] { return false; }, kBeforeFirstMs, true);
  if (messages_ != 0) PostMessage(window_, kVoiceSendNext, 0, 0);
}

void DigitalVoiceUpload::UploadSelected() {
  if (messages_ != 0) return;
  const int32_t selected = view_->SelectedFile();
  if (selected < 0 || static_cast<uint32_t>(selected) >= VoiceTableCount(*table_)) {
    Ask(window_, Text(kTextNoneSelected), kTextError, MB_OK);
    return;
  }
  int32_t number = 0;
  if (!view_->AskVoiceNumber(false, number)) return;
  index_ = static_cast<uint16_t>(selected);
  messages_ = 1;
  // A nonzero number marks a single upload. For entry 1 sent as 300, index_ is 1 and messages_ is
  // 1, which SendNext would take for the end of a list; the number overrides that test, replaces
  // the positional number, and keeps Acknowledged from moving on and Failed from trying again.
  fixedNumber_ = static_cast<int16_t>(number);
  offset_ = 0;
  tries_ = 1;
  Begin();
  PostMessage(window_, kVoiceSendNext, 0, 0);
}

void DigitalVoiceUpload::SendNext() {
  if (messages_ == 0) return;
  if (index_ >= messages_ && fixedNumber_ == 0) {
    StopUpload();
    return;
  }
  view_->SelectFile(index_);
  const uint32_t count = VoiceTableCount(*table_);
  const std::string path = index_ < count ? platform::FieldText(table_->paths[index_], kVoicePathBytes) : "";
  char probe = 0;
  // Reading one byte finds a file that exists but cannot be read before the unit is told to expect
  // audio. An index outside the table arrives here as an empty path.
  if (path.empty() || !platform::FileExists(path) || platform::ReadAt(path, 0, &probe, 1) < 0) {
    StopUpload();
    Ask(window_, Text(kTextErrorReading), kTextError, MB_OK);
    return;
  }
  currentFile_ = FileNamePart(path.c_str());
  const int32_t number = fixedNumber_ != 0 ? fixedNumber_ : PositionalVoiceNumber(index_, offset_);
  const std::array<uint8_t, 4> frame = VoiceUploadFrame(number, view_->MuteTicked());
  view_->AddTrafficLine(platform::FormatW(u"%s #%d ", u_strings[kTextSending], number));
  SendRtuData(static_cast<int32_t>(SelectedRtu + 1), frame.data(), static_cast<uint32_t>(frame.size()), 0, nullptr);
  TransmitSettleTicks = 10;
  // Holds the pause below back until the frame is no longer ready at the head of the queue, so
  // that the three seconds count from about its sending.
  PumpTimersUntil([] { return !HeadReady(); }, kFrameSentLimitMs);
  const AudioStreamHooks* hooks = AudioStreamHooksInUse();
  if (hooks != nullptr && hooks->setStreamPeriod) hooks->setStreamPeriod(kVoiceUploadStreamMs);
  PumpTimersUntil([] { return false; }, kAfterFrameMs, true);
  // The operator may have cancelled meanwhile.
  if (messages_ == 0) return;
  // The destination list is global; clearing it first leaves the selected RTU as the sole receiver
  // of this audio.
  std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
  AddIpAudioDestination(SelectedRtu + 1);
  AudioProgressWindow = window_;
  const uint32_t route = audioOnPort_ ? kRouteAudioPort : kRouteIpLinks;
  view_->SetProgressPosition(0);
  view_->SetProgressRange(SendWaveFile(window_, path.c_str(), route, 0, 0));
}

void DigitalVoiceUpload::Acknowledged(int32_t number) {
  tries_ = 1;
  // A number outside the range stores no name but still counts as an acknowledgement. After a
  // cancel a late answer can still record its name, though it starts nothing.
  if (number > 0 && number <= kVoiceHighestNumber) StoreVoiceMessageName(number, currentFile_.c_str());
  if (messages_ != 0 && index_ + 1 < messages_ && fixedNumber_ == 0) {
    ++index_;
    PostMessage(window_, kVoiceSendNext, 0, 0);
    return;
  }
  if (messages_ != 0) StopUpload();
}

void DigitalVoiceUpload::ReleaseAudio() {
  if (const AudioStreamHooks* hooks = AudioStreamHooksInUse(); hooks != nullptr) {
    if (hooks->cancelAudioClient) hooks->cancelAudioClient();
    if (hooks->discardAudioStream) hooks->discardAudioStream();
  }
}

void DigitalVoiceUpload::Failed() {
  // The link also reports the selected RTU's communication failure here;
  // without an upload there is nothing to try again.
  if (messages_ == 0) return;
  // tries_ starts at 1, so with a setting of three, failures at 1 and 2 post the message again and
  // the one at 3 falls through to the error. index_ stays put, so the same file is repeated.
  if (tries_ < SettingTries() && fixedNumber_ == 0) {
    ++tries_;
    if (index_ < messages_) PostMessage(window_, kVoiceSendNext, 0, 0);
    return;
  }
  ReleaseAudio();
  // Cleared before the box opens, so that another failure arriving while it is shown returns at
  // the top instead of opening a second one.
  messages_ = 0;
  Ask(window_, Text(kTextErrorUploading), kTextError, MB_OK);
  view_->EnableEditing(true);
}

// Asks first while audio is going out; then stops the audio and the upload.
bool DigitalVoiceUpload::StopWithConsent() {
  const AudioStreamHooks* hooks = AudioStreamHooksInUse();
  const bool clientRunning = hooks != nullptr && hooks->audioClientRunning && hooks->audioClientRunning();
  // An upload still waiting to start its audio, with no client running, is stopped without a
  // question.
  if (AudioStreamBuffer.load() != nullptr || clientRunning) {
    if (Ask(window_, Text(kTextCancelUpload), kTextWarning, MB_OKCANCEL) != IDOK) return false;
  }
  ReleaseAudio();
  messages_ = 0;
  return true;
}

bool DigitalVoiceUpload::Cancel() {
  if (!StopWithConsent()) return false;
  view_->EnableEditing(true);
  return true;
}

bool DigitalVoiceUpload::Close() {
  if (!StopWithConsent()) return false;
  if (table_ && !SaveVoiceFileList(TempListPath(), *table_)) LOG_ERROR("Error writing temp.dv");
  return true;
}
