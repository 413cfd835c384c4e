/*
 * Converts audio to 8-bit mono and puts it out to the open radio ports, or hands it to the stream
 * hooks for the other routes. A wave file for the radios runs a start sequence on each channel,
 * then leaves as chunks from a timer. Live blocks are written at once and rely on their caller to
 * have keyed a radio first. RadioAudioChunks holds the single wave transmission, and a non-null
 * buffer marks it as in progress.
 */
#include "station/audio/radio_audio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "station/audio/audio_samples.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/radio_port_writers.h"
#include "station/audio/tone_transmission.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/station_globals.h"
#include "station/core/timer_wait.h"
#include "station/link/channel_ports.h"
#include "station/link/neighbour_services.h"
#include "station/link/radio_audio_mode.h"

RadioAudioChunkState RadioAudioChunks;

namespace {

constexpr uint32_t kCommandWaitMs = 2000;
constexpr uint32_t kAfterCommandMs = 100;
// A shorter lead-in is not sent to the IP link window at all.
constexpr uint32_t kIpLeadInBytes = 500;
// Sent as raw bytes with no terminator. The length must stay equal to kAudioModeCommandBytes.
constexpr uint8_t kLinearCommand[5] = {'A', 'U', 'D', 'I', 'O'};
constexpr uint8_t kMuLawCommand[5] = {'A', 'U', '8', 'I', 'O'};

WaveFileObserver g_waveObserver = nullptr;

// Clearing the buffer is also the stop signal: PaChunkTimerProc ends its timer when it finds none.
void ReleaseChunks() {
  RadioAudioChunks.buffer.reset();
  RadioAudioChunks.total = 0;
  RadioAudioChunks.position = 0;
}

// The condition is never true, so the full time passes while timers keep running.
void Wait(uint32_t ms) { PumpTimersUntil([] { return false; }, ms, true); }

// The radio start sequence for the converted audio; the chunks follow on
// timer 19 once it has run for every channel.
void StartRadioTransmission(const uint8_t* audio, uint32_t count) {
  // Held through all the waits, so a live block from another thread, which needs its channel's
  // lock, cannot land between a command and its lead-in.
  const AllKeyingLocks keying;
  const bool muLaw = MuLawRadioAudio.load() != 0;
  std::vector<uint8_t> leadIn(kRadioLeadInBytes, kRadioLeadInByte);
  ReleaseChunks();
  const std::vector<RadioChannel> channels = OpenRadioChannels();
  for (const RadioChannel& r : channels) {
    // Filled once, on the first channel, so with no open radio the buffer stays null. It is a copy
    // because the caller frees its audio on return.
    if (!RadioAudioChunks.buffer) {
      RadioAudioChunks.buffer.reset(new (std::nothrow) uint8_t[count]);
      if (!RadioAudioChunks.buffer) return;
      if (muLaw) MapAudioSamples(audio, RadioAudioChunks.buffer.get(), count);
      else std::memcpy(RadioAudioChunks.buffer.get(), audio, count);
    }
    // Channels run one after another at 2,000 + 100 ms each, so with two radios the first chunk is
    // at least 4,200 ms away.
    WriteRadioStartSequence(r, kCommandWaitMs, muLaw ? kMuLawCommand : kLinearCommand, leadIn);
    RadioAudioChunks.total = count;
  }
  // Started here rather than inside the sequence: its waits run the timers,
  // and a chunk tick before the last channel's lead-in would cut in ahead of it.
  if (!channels.empty() && MainWindow != nullptr) {
    SetTimer(MainWindow, kRadioChunkTimer, muLaw ? kMuLawChunkMs : kLinearChunkMs, PaChunkTimerProc);
  }
}

}  // namespace

// Lists each open port once. Channels that share a port are represented by the lowest-numbered
// one, since otherwise the audio would go out twice on it. The shared pointers keep the ports
// alive while the list is in use.
std::vector<RadioChannel> OpenRadioChannels() {
  std::vector<RadioChannel> found;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    if (!IsRadioChannelOpen(c)) continue;
    std::shared_ptr<platform::SerialPort> port = ChannelPort(c);
    if (port == nullptr) continue;
    if (std::any_of(found.begin(), found.end(), [&](const RadioChannel& r) { return r.port == port; })) continue;
    const uint8_t mode = ActiveSettings != nullptr ? ActiveSettings->channels[c].mode : 0;
    found.push_back({c, mode, std::move(port)});
  }
  return found;
}

AllKeyingLocks::AllKeyingLocks() {
  // Taken in ascending order. Other code that holds several of these locks must use the same order
  // to avoid a deadlock.
  for (auto& lock : ChannelKeyingLock) lock.Enter();
}
AllKeyingLocks::~AllKeyingLocks() {
  for (auto& lock : ChannelKeyingLock) lock.Leave();
}

// Keys one radio: wait, command, 100 ms, lead-in. For a modem the baud changes are queued around
// the command, so it leaves at the command rate and the lead-in at the audio rate.
void WriteRadioStartSequence(const RadioChannel& r, uint32_t commandWaitMs, const uint8_t* command,
                             const std::vector<uint8_t>& leadIn) {
  if (r.mode == kChannelModem) QueueRadioBaudRate(r.port, kModemCommandBaud);
  if (HasIpLinkChannel() && IpLinkAudioDestinationList[0] != 0 && leadIn.size() >= kIpLeadInBytes) {
    if (HWND link = LinkWindowHandle(LinkWindow::kIpLink1); link != nullptr) {
      // SendMessage returns only after the window has handled the message, so the pointer into
      // leadIn is valid throughout.
      SendMessage(link, WM_USER + 7, reinterpret_cast<WPARAM>(leadIn.data()), kIpLeadInBytes);
    }
  }
  Wait(commandWaitMs);
  QueueRadioWrite(r.port, command, kAudioModeCommandBytes);
  Wait(kAfterCommandMs);
  if (r.mode == kChannelModem) QueueRadioBaudRate(r.port, kRadioAudioBaud);
  AudioStartTime = UnixTimeNow();
  QueueRadioWrite(r.port, leadIn.data(), static_cast<uint32_t>(leadIn.size()));
}

const uint8_t* AudioModeCommand() { return MuLawRadioAudio.load() != 0 ? kMuLawCommand : kLinearCommand; }

// Returns the number of converted bytes, or 0 if the file cannot be used. The count does not tell
// whether a radio or hook took the audio. With sizeOnly set, nothing is sent.
uint32_t SendWaveFile(HWND, const char* wavePath, uint32_t route, uint32_t doubleGain, uint8_t sizeOnly) {
  if (g_waveObserver != nullptr) g_waveObserver(wavePath, route);
  if (DemoMode.load() != 0 || wavePath == nullptr) return 0;
  const std::string path = wavePath;
  const int64_t fileSize = platform::FileSize(path);
  if (fileSize <= 0) return 0;
  // Zero-filled because a short file fills only part of it, while the parser is given the full
  // length.
  std::vector<uint8_t> head(kWaveHeadBytes, 0);
  if (platform::ReadAt(path, 0, head.data(), head.size()) <= 0) return 0;
  WaveHead wave{};
  if (!ParseWaveHead(head.data(), kWaveHeadBytes, &wave) || wave.dataSize == 0) return 0;
  // A data chunk that claims more than the file holds gives the bytes present.
  const int64_t present = std::min<int64_t>(wave.dataSize, std::max<int64_t>(0, fileSize - wave.dataStart));
  if (present == 0) return 0;
  // The size alone needs none of the samples.
  if (sizeOnly != 0) return ConvertedAudioCount(static_cast<uint32_t>(present), wave.format, route);
  std::unique_ptr<uint8_t[]> source(new (std::nothrow) uint8_t[static_cast<size_t>(present)]);
  if (!source) return 0;
  const int64_t read = platform::ReadAt(path, wave.dataStart, source.get(), static_cast<size_t>(present));
  if (read <= 0) return 0;
  const uint32_t bytes = static_cast<uint32_t>(read);
  const uint32_t capacity = ConvertedAudioCapacity(bytes, wave.format, route);
  if (capacity == 0) return 0;
  std::unique_ptr<uint8_t[]> converted(new (std::nothrow) uint8_t[capacity]);
  if (!converted) return 0;
  const uint32_t count = ConvertAudioTo8BitMono(source.get(), converted.get(), bytes, wave.format, route, capacity);
  if (sizeOnly != 0 || count == 0) return count;
  // Works on the linear samples, so it has to come before the mu-law mapping in
  // StartRadioTransmission.
  if (doubleGain != 0) DoubleAudioGain(converted.get(), count);
  if (route == kRouteIpLinks || route == kRouteAudioPort) {
    if (const AudioStreamHooks* hooks = AudioStreamHooksInUse(); hooks != nullptr && hooks->startAudioStream) {
      // The converted buffer is freed when this function returns, so a hook must copy what it
      // wants to keep.
      hooks->startAudioStream(converted.get(), count, route);
    }
  } else if (route == kRouteRadio) {
    StartRadioTransmission(converted.get(), count);
  }
  return count;
}

// Queues one chunk per tick. Audio of two and a half chunks takes three ticks, and a fourth frees
// the buffer and ends the timer.
void PaChunkTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  // DiscardPendingAudio frees the buffer but leaves the timer running, so it is stopped here on
  // the next tick.
  if (!RadioAudioChunks.buffer) {
    KillTimer(hwnd, id);
    return;
  }
  if (RadioAudioChunks.position >= RadioAudioChunks.total) {
    ReleaseChunks();
    KillTimer(hwnd, id);
    return;
  }
  const uint32_t n = std::min(kRadioChunkBytes, RadioAudioChunks.total - RadioAudioChunks.position);
  const uint8_t* chunk = RadioAudioChunks.buffer.get() + RadioAudioChunks.position;
  RadioAudioChunks.position += n;
  // The list is read anew on each tick, so a port closed midway simply drops out.
  for (const RadioChannel& r : OpenRadioChannels()) QueueRadioWrite(r.port, chunk, n);
}

void SendLivePaBuffer(const uint8_t* buffer, uint32_t count) {
  if (DemoMode.load() != 0 || buffer == nullptr || count == 0) return;
  WaveFormatChunk format{};
  format.channels = 1;
  format.samplesPerSecond = 8000;
  format.bitsPerSample = 8;
  // Converting from a copy leaves the caller's samples untouched for its other uses.
  std::vector<uint8_t> work(buffer, buffer + count);
  std::vector<uint8_t> out(ConvertedAudioCapacity(count, format, 0));
  const uint32_t n =
      ConvertAudioTo8BitMono(work.data(), out.data(), count, format, 0, static_cast<uint32_t>(out.size()));
  if (n == 0) return;
  if (MuLawRadioAudio.load() != 0) MapAudioSamples(out.data(), out.data(), n);
  for (const RadioChannel& r : OpenRadioChannels()) {
    // Renewed with each block, so the time follows live audio for as long as it lasts.
    AudioStartTime = UnixTimeNow();
    const platform::CriticalSectionLock keying(ChannelKeyingLock[r.channel]);
    QueueRadioWrite(r.port, out.data(), n);
  }
}

// Drops audio at each stage: writes already queued on the ports, chunks not yet queued, and
// whatever the stream hooks hold.
void DiscardPendingAudio() {
  for (uint32_t c = 0; c < kChannelCount; ++c) CancelRadioWrites(ChannelPort(c));
  ReleaseChunks();
  if (const AudioStreamHooks* hooks = AudioStreamHooksInUse(); hooks != nullptr && hooks->discardAudioStream) {
    hooks->discardAudioStream();
  }
}

// Passing nullptr removes the observer.
void SetWaveFileObserverForTest(WaveFileObserver observer) { g_waveObserver = observer; }
