/*
 * Carries a public address announcement from its source to the radio channels and the IP links.
 * Live speech runs through posted messages: SendPreTone sends a tone and sets a pending flag,
 * PaTimerTick sees the audio buffers empty and posts the live start, StartLivePa opens the
 * capture, and its blocks come back to HandlePaCaptureBlock. Wave files and spoken text take a
 * shorter path, written to temp.wav and sent from there. PaState and PaDialogWindow are shared by
 * these steps, so BeginPublicAddress has to run first and EndPublicAddress last.
 */
#include "station/audio/public_address.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/radio_audio.h"
#include "station/audio/text_to_speech.h"
#include "station/audio/tone_transmission.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/radio_audio_mode.h"

PublicAddressState PaState;
HWND PaDialogWindow = nullptr;

// The stored time-out choice is an index into this list, so a new order would change the meaning
// of choices already saved.
const char* const kPaTimeoutTexts[kPaTimeoutEntries] = {"60", "15", "30", "45", "60", "90", "120", "180"};

namespace {

constexpr uint32_t kLeadInCommandWaitMs = 1000;
constexpr uint32_t kFormatRadio = 8;  // 11 kHz 8-bit mono
constexpr uint32_t kFormatIp = 4;     // 8 kHz 8-bit mono
constexpr int kTextError = 32, kTextWarning = 30, kTextClosingWindow = 555;
constexpr char kVoipSection[] = "voip";

// One path serves the pre-tone, the wave files and the spoken text, so each new announcement
// replaces the one before.
std::string TempWave() { return platform::ResolveDataPath(DataFolder, "temp.wav"); }

// Posting lets the caller return before the capture is opened from the window's message loop.
// Without a window the request is dropped.
void PostLiveStart() {
  if (PaDialogWindow != nullptr) PostMessage(PaDialogWindow, kPaLiveStartMessage, 0, 0);
}

void PostStop() {
  if (PaDialogWindow != nullptr) PostMessage(PaDialogWindow, WM_COMMAND, kPaStopCommand, 0);
}

// Copies the file over temp.wav whole (a temporary file renamed over it, so a
// read-only or half-written old copy never stays behind).
bool CopyOverTempWave(const std::string& path) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) {
    LOG_ERROR(("Public address: cannot read " + path).c_str());
    return false;
  }
  if (!platform::WriteFileAtomic(TempWave(), bytes)) {
    LOG_ERROR("Public address: cannot write temp.wav");
    return false;
  }
  return true;
}

// temp.wav to the radio channels and the IP links, each after its wait.
void SendTempWave(uint32_t doubleGain) {
  const std::string wave = TempWave();
  if (HasRadioChannel()) {
    PaRadioWait();
    SendWaveFile(PaDialogWindow, wave.c_str(), kRouteRadio, doubleGain, 0);
  }
  if (PaSendsIpAudio()) {
    PaIpWait();
    SendWaveFile(PaDialogWindow, wave.c_str(), kRouteIpLinks, doubleGain, 0);
  }
}

void ShowDeviceError(platform::AudioError error, int captionSlot) {
  platform::MessageBoxU16(PaDialogWindow, platform::Utf8ToU16(platform::AudioErrorText(error)),
                          u_strings[captionSlot], MB_OK | MB_ICONEXCLAMATION);
}

// The reset leaves PaState.capture null, which HandlePaCaptureBlock reads as stopped; calling this
// again with no capture does nothing.
void CloseCapture() {
  if (PaState.capture) {
    PaState.capture->Stop();
    PaState.capture->Close();
    PaState.capture.reset();
  }
}

}  // namespace

platform::AudioFormat PaCaptureFormat() {
  platform::AudioFormat format;
  format.sampleRate = 8000;
  format.bitsPerSample = 8;
  format.channels = 1;
  return format;
}

// The list text itself is parsed, so what is shown and what is counted cannot differ: index 6 is
// "120" and gives 120, index 9 falls back to entry 0 and gives 60.
uint32_t PaTimeoutSeconds(uint32_t index) {
  const char* text = kPaTimeoutTexts[index < kPaTimeoutEntries ? index : 0];
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// The inner call is the two-argument overload, not a recursion. PaRadioWait and PaIpWait ignore
// the result, so after the limit the sending goes ahead all the same.
bool WaitForQuietLink(uint32_t ticks) {
  if (WaitForQuietLink(ticks, kPaQuietWaitLimitMs)) return true;
  LOG_ERROR("Public address: the link did not become quiet in time");
  return false;
}

void PaRadioWait() { WaitForQuietLink(HasTetraChannel() ? kPaTetraRadioWaitTicks : kPaRadioWaitTicks); }

void PaIpWait() {
  if (IsChannelModeInUse(kChannelNq4100Ip) || IsChannelModeInUse(kChannelNq4100IpRouted)) {
    WaitForQuietLink(kPaIpWaitTicks);
  }
}

// A zero in the first place of the destination list means the list is empty.
bool PaSendsIpAudio() { return HasIpLinkChannel() && IpLinkAudioDestinationList[0] != 0; }

// The level is the distance from 127, so sample 0 gives 127 and sample 255 gives 128, and both
// count as full scale. With 0 such samples the colour is green, with 1 to 45 yellow, from 46 red.
// A null or empty buffer gives a zero, green reading.
VuMeterReading UpdateVuMeter(const uint8_t* samples, uint32_t count) {
  VuMeterReading r;
  for (uint32_t i = 0; samples != nullptr && i < count; ++i) {
    const uint32_t level = static_cast<uint32_t>(std::abs(static_cast<int>(samples[i]) - 127));
    r.peak = std::max(r.peak, level);
    if (level >= 127) ++r.fullScale;
  }
  r.color = r.fullScale > kVuRedAbove ? VuColor::kRed : r.fullScale > 0 ? VuColor::kYellow : VuColor::kGreen;
  PaState.meter = r;
  return r;
}

// A capture left from an earlier window is closed first. captureGeneration is deliberately not
// reset: blocks still queued from that capture must not match a later one.
void BeginPublicAddress(HWND window, bool hasRecord, bool templateRecord, const char* preTone) {
  CloseCapture();
  PaDialogWindow = window;
  PaState.hasRecord = hasRecord;
  PaState.templateRecord = hasRecord && templateRecord;
  PaState.callerPreTone = preTone != nullptr ? preTone : "";
  PaState.preToneName.clear();
  PaState.countdown = 0;
  PaState.liveStartPending = false;
  PaState.meter = {};
}

// Once the window is null, the post helpers and PaTimerTick's quit request do nothing.
void EndPublicAddress() {
  StopPa();
  PaDialogWindow = nullptr;
  PaState.liveStartPending = false;
}

uint32_t StoredPaTimeoutIndex() {
  const uint32_t index = ActiveSettings != nullptr ? ActiveSettings->paTimeoutIndex : 0;
  return index < kPaTimeoutEntries ? index : 0;
}

// Only the value 1 counts as ticked; a missing entry reads as 0.
bool StoredPreToneEnabled() { return platform::GetIniInt(kVoipSection, "pretone_enabled", 0, MainIniPath()) == 1; }

std::string StoredPreToneFile() {
  char buf[256] = {};
  platform::GetIniString(kVoipSection, "pretone_filename", "", buf, sizeof buf, MainIniPath());
  return buf;
}

bool ReadTtsMessages(std::vector<std::u16string>& out) {
  out.clear();
  const std::string path = platform::ResolveDataPath(DataFolder, "tts.txt");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // A longer line is cut at 255 characters (a line of more than 4,095 comes
  // as more than one).
  std::vector<char16_t> line(4096);
  // The count is tested before the read, so no line past the limit is fetched. The buffer size is
  // passed in bytes, 4096 characters of 2 bytes being 8192.
  while (out.size() < kTtsMessageLines && ReadLineW(file, line.data(), line.size() * sizeof(char16_t)) != 0) {
    std::u16string text(line.data());
    if (text.size() > kTtsMessageChars) text.resize(kTtsMessageChars);
    out.push_back(std::move(text));
  }
  std::fclose(file);
  return true;
}

// Two counts per second match the 500 ms timer: entry 2 is 30 seconds and sets 60.
void StartPaCountdown(uint32_t timeoutIndex) { PaState.countdown = 2 * PaTimeoutSeconds(timeoutIndex); }

std::string ChoosePreTone(bool boxTicked, std::string_view boxText) {
  if (!PaState.callerPreTone.empty()) return PaState.callerPreTone;
  if (!boxTicked) return {};
  return std::string(boxText.substr(0, 255));
}

// Returns without waiting for the tone to finish; the pending flag hands the start of live speech
// over to PaTimerTick.
void SendPreTone(const std::string& file) {
  PaState.preToneName = file.substr(0, 255);
  if (!CopyOverTempWave(PaState.preToneName)) {
    // Nothing stale goes out as the pre-tone: live PA starts without it.
    PostLiveStart();
    return;
  }
  const std::string wave = TempWave();
  bool taken = false;
  if (HasRadioChannel()) {
    PaRadioWait();
    SendWaveFile(PaDialogWindow, wave.c_str(), kRouteRadio, 0, 0);
    PaState.liveStartPending = true;
    taken = true;
  }
  if (PaSendsIpAudio()) {
    PaIpWait();
    if (SendWaveFile(PaDialogWindow, wave.c_str(), kRouteIpLinks, 0, 0) == 0) {
      PostLiveStart();
      return;
    }
    PaState.liveStartPending = true;
    taken = true;
  }
  // With neither route the pending flag was not set here, so no timer tick would start live
  // speech.
  if (!taken) PostLiveStart();
}

bool StartLivePa() {
  if (HasRadioChannel()) {
    PaRadioWait();
    AudioStartTime = UnixTimeNow();
    // The locks last to the end of this block: they cover the start sequence and are released
    // before the capture device is opened.
    const AllKeyingLocks keying;
    const std::vector<uint8_t> leadIn(kRadioLeadInBytes, kRadioLeadInByte);
    const std::vector<RadioChannel> channels = OpenRadioChannels();
    // The start sequence goes to the first open radio channel only; the
    // captured blocks then go to every one.
    if (!channels.empty()) WriteRadioStartSequence(channels.front(), kLeadInCommandWaitMs, AudioModeCommand(), leadIn);
  }
  CloseCapture();
  // The callback gets its own copies of the window and the generation, because it runs outside the
  // UI thread and must not read the shared state.
  const HWND window = PaDialogWindow;
  // Counting up before the open gives each capture its own number: after a restart from 1 to 2,
  // blocks still queued with 1 are dropped.
  const uint32_t generation = ++PaState.captureGeneration;
  platform::AudioError error = platform::AudioError::kOk;
  PaState.capture = platform::AudioInput::Open(
      PaCaptureFormat(), kPaCaptureBlockBytes,
      [window, generation](std::vector<uint8_t> block) {
        platform::PostOwned(window, kPaCaptureBlockMessage, generation,
                            std::make_unique<std::vector<uint8_t>>(std::move(block)));
      },
      &error);
  if (!PaState.capture) {
    ShowDeviceError(error, kTextError);
    PostStop();
    return false;
  }
  // After a failed start PaState.capture stays set until CloseCapture runs, through StopPa or the
  // next start.
  error = PaState.capture->Start();
  if (error != platform::AudioError::kOk) {
    ShowDeviceError(error, kTextWarning);
    PostStop();
    return false;
  }
  return true;
}

// A block holds 500 samples at 8,000 Hz, so this runs about 16 times a second. The meter is
// updated even when no route takes the audio, and the result is true then as well.
bool HandlePaCaptureBlock(uint32_t generation, const std::vector<uint8_t>& block) {
  if (!PaState.capture || generation != PaState.captureGeneration || block.empty()) return false;
  const auto count = static_cast<uint32_t>(block.size());
  if (PaSendsIpAudio()) {
    if (const AudioStreamHooks* hooks = AudioStreamHooksInUse(); hooks != nullptr && hooks->sendAudioBuffer) {
      hooks->sendAudioBuffer(block.data(), count);
    }
  }
  if (HasRadioChannel()) SendLivePaBuffer(block.data(), count);
  UpdateVuMeter(block.data(), count);
  return true;
}

// The capture is closed before the pending audio is discarded, so blocks still in the message
// queue fail the check in HandlePaCaptureBlock and cannot queue new audio afterwards.
void StopPa() {
  CloseCapture();
  PaState.meter = {};
  PaState.countdown = 0;
  PaState.liveStartPending = false;
  DiscardPendingAudio();
}

PaTick PaTimerTick() {
  PaTick tick;
  // The pre-tone counts as gone when both the radio and the IP buffer are released. Clearing the
  // flag first keeps later ticks from posting a second start.
  if (PaState.liveStartPending && !RadioAudioChunks.buffer && AudioStreamBuffer.load() == nullptr) {
    PaState.liveStartPending = false;
    PostLiveStart();
  }
  if (PaState.countdown != 0) {
    tick.counting = true;
    // The seconds are taken before the decrement: a countdown of 30 shows 15, then 14 twice, and
    // so on; the tick that ends it shows 0.
    tick.shown = PaState.countdown / 2;
    if (--PaState.countdown == 0) {
      tick.ended = true;
      PostStop();
      // Quit is posted after Stop PA, and posted messages arrive in order, so the stop is handled
      // first.
      if (PaState.templateRecord && PaDialogWindow != nullptr) {
        PostMessage(PaDialogWindow, WM_COMMAND, kPaQuitCommand, 0);
      }
    }
  }
  return tick;
}

// True means only that temp.wav was replaced; the results of the sends are not passed on.
bool SendPaWaveFile(const std::string& path) {
  if (!CopyOverTempWave(path)) return false;
  SendTempWave(0);
  return true;
}

bool SendPaSpokenText(std::u16string_view text) {
  // A string_view need not end in a null character, which c_str below requires, hence the copy.
  const std::u16string spoken(text);
  // A text that could not be spoken leaves the last temp.wav: an earlier
  // announcement never goes out in its place.
  if (SpeakTextToWave(spoken.c_str(), HasRadioChannel() ? kFormatRadio : kFormatIp, TempWave().c_str()) != 1) {
    LOG_ERROR("Public address: the text could not be spoken; nothing was sent");
    return false;
  }
  SendTempWave(1);
  return true;
}

// Failures to store the choices are only logged and do not keep the window open. The capture is
// not closed here; EndPublicAddress does that through StopPa.
bool ClosePublicAddress(bool forced, const PaChoices& choices) {
  if (!forced && !PaState.templateRecord &&
      (IsAudioTransmitting() != 0 || RadioAudioChunks.buffer || AudioStreamBuffer.load() != nullptr)) {
    if (platform::MessageBoxU16(PaDialogWindow, u_strings[kTextClosingWindow], u_strings[kTextWarning],
                                MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) {
      return false;
    }
  }
  DiscardPendingAudio();
  if (PaDialogWindow != nullptr) KillTimer(PaDialogWindow, kPaTimer);
  // The range is checked before the narrowing to 8 bits, so -1 and 8 both store 0.
  const uint8_t index = static_cast<uint8_t>(
      choices.timeoutIndex >= 0 && static_cast<uint32_t>(choices.timeoutIndex) < kPaTimeoutEntries ? choices.timeoutIndex
                                                                                                  : 0);
  auto record = std::make_unique<BaseRecord>();
  BaseRecord* rec = record.get();
  // The whole record is read first so that writing it back changes only the time-out. The settings
  // in memory follow only after a full write, which keeps them in step with the file.
  if (read_base(&rec) == kBaseRecordSize) {
    rec->paTimeoutIndex = index;
    if (write_base(&rec) == kBaseRecordSize) {
      platform::CriticalSectionLock hold(ActiveSettingsLock);
      if (ActiveSettings != nullptr) ActiveSettings->paTimeoutIndex = index;
    } else {
      LOG_ERROR("Public address: base.dat could not be written; the time-out choice was not stored");
    }
  } else {
    LOG_ERROR("Public address: base.dat could not be read; the time-out choice was not stored");
  }
  platform::IniEdit edit;
  edit.Set(u"voip", u"pretone_enabled", choices.preToneEnabled ? u"1" : u"0");
  edit.Set(u"voip", u"pretone_filename", platform::Cp1252ToU16(choices.preToneFile.substr(0, 255)));
  if (!platform::WriteIniEdit(edit, MainIniPath())) LOG_ERROR("Public address: the pre-tone settings were not stored");
  return true;
}
