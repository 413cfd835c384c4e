/*
 * Sends recorded audio in timed chunks and relays the voice waiting in IpAudioRing to the radio
 * side. StartAudioStream either hands a recording to a TCP or UDP client or keeps a copy in
 * AudioStream, from which AudioStreamTimerProc sends one chunk per tick. AudioPortTimerProc works
 * independently of that stream as a small state machine over VoiceRelayState. InstallAudioStream
 * connects the hooks and admits senders; after StopAudioSenders, clients are refused until it is
 * called again.
 */
#include "station/network/audio_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/sync.h"
#include "platform/ui_services.h"
#include "station/audio/audio_samples.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/radio_audio.h"
#include "station/audio/radio_port_writers.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/timer_wait.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_ports.h"
#include "station/link/neighbour_services.h"
#include "station/network/audio_clients.h"
#include "station/network/ip_link.h"

AudioStreamState AudioStream;
VoiceRelay VoiceRelayState;

namespace {

constexpr const char* kModule = "ferralin";
constexpr uint8_t kIntercomHoldTicks = 200;
constexpr uint32_t kRelayTailTicks = 8;
constexpr uint32_t kRelayQuietTicks = 20;
constexpr uint32_t kRelayStartLevel = 24000;  // 3 s of audio
constexpr uint32_t kAfterCommandMs = 100;

// AudioStreamBuffer points into the memory that AudioStream.buffer owns, so both are dropped
// together.
void FreeStream() {
  AudioStream.buffer.reset();
  AudioStreamBuffer = nullptr;
}

// The mapped bytes to each existing window of links 0 and 1.
void SendToIpLinks(const uint8_t* mapped, uint32_t length) {
  for (uint32_t link = 0; link < 2; ++link) {
    if (IpLinks[link].window != nullptr) {
      // Sent, not posted: the bytes lie in the caller's local buffer, which is gone soon after
      // this returns.
      SendMessage(IpLinks[link].window, kIpLinkSendAudio, reinterpret_cast<WPARAM>(mapped), length);
    }
  }
}

void StartStreamHook(const uint8_t* buffer, uint32_t size, uint32_t route) { StartAudioStream(buffer, size, route); }

void SetStreamPeriod(UINT periodMs) {
  if (MainWindow != nullptr) SetTimer(MainWindow, kAudioStreamTimer, periodMs, &AudioStreamTimerProc);
}
bool ClientRunning() { return AudioClientRunning.load() != 0; }
void CancelClient() { AudioClientRunning = 0; }

// Filled by position, so the entries must keep the order of the fields in AudioStreamHooks.
const AudioStreamHooks kHooks = {&StartStreamHook, &DiscardAudioStream, &SendAudioBuffer, &IpAudioRing,
                                 &SetStreamPeriod, &ClientRunning, &CancelClient};

}  // namespace

void StartAudioStream(const uint8_t* buffer, uint32_t size, uint32_t route) {
  FreeStream();
  AudioStream.sent = 0;
  AudioStream.total = 0;
  AudioStream.channel = -1;
  AudioStream.mode = 0;
  AudioStream.route = route;
  // Takes the first channel by index that is serial, TCP or UDP. With none of them, or without
  // settings, nothing is streamed and channel stays -1.
  if (route == 2) {
    for (uint32_t c = 0; c < kChannelCount && ActiveSettings != nullptr; ++c) {
      const uint8_t mode = ActiveSettings->channels[c].mode;
      if (mode == kChannelSerial || mode == kChannelTcp || mode == kChannelUdp) {
        AudioStream.channel = static_cast<int32_t>(c);
        AudioStream.mode = mode;
        break;
      }
    }
    if (AudioStream.channel < 0) return;
    const auto channel = static_cast<uint8_t>(AudioStream.channel);
    // The client makes its own copy, so AudioStream.buffer stays null and the timer routine has
    // nothing to do.
    if (AudioStream.mode == kChannelTcp) return StartTcpAudioClient(buffer, size, SelectedRtu, channel);
    if (AudioStream.mode == kChannelUdp) return StartUdpAudioClient(buffer, size, SelectedRtu, channel);
  }
  AudioStream.buffer.reset(new (std::nothrow) uint8_t[size]);
  if (!AudioStream.buffer) {
    LogError("malloc fails", __LINE__, kModule);
    platform::MessageBoxU16(MainWindow, u_strings[360], u_strings[32], MB_ICONEXCLAMATION);
    return;
  }
  if (size != 0) std::memcpy(AudioStream.buffer.get(), buffer, size);
  AudioStream.total = size;
  AudioStreamBuffer = AudioStream.buffer.get();
}

void AudioStreamTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (!AudioStream.buffer) return;
  // The end is noticed one tick after the last chunk, so the buffer still exists while that chunk
  // and its progress are handled.
  if (AudioStream.sent >= AudioStream.total) {
    FreeStream();
    return;
  }
  const uint32_t n = std::min(kAudioStreamChunk, AudioStream.total - AudioStream.sent);
  uint8_t chunk[kAudioStreamChunk];
  MapAudioSamples(AudioStream.buffer.get() + AudioStream.sent, chunk, n);
  // Advances whatever the route, so a stream whose route matches neither branch still reaches its
  // end and is freed.
  AudioStream.sent += n;
  if (AudioStream.route == 1) {
    SendToIpLinks(chunk, n);
  } else if (AudioStream.route == 2 && AudioStream.mode == kChannelSerial) {
    QueueRadioWrite(ChannelPort(static_cast<uint32_t>(AudioStream.channel)), chunk, n);
  }
  if (HWND progress = AudioProgressWindow.load(); progress != nullptr) {
    SendMessage(progress, kAudioProgressMessage, kAudioProgressBar, static_cast<LPARAM>(AudioStream.sent));
  }
}

void DiscardAudioStream() {
  FreeStream();
  AudioStream.total = 0;
  AudioStream.sent = 0;
}

// Sends the whole buffer in one message to each link and leaves a running AudioStream untouched.
void SendAudioBuffer(const uint8_t* buffer, uint32_t length) {
  if (buffer == nullptr || length == 0) return;
  std::unique_ptr<uint8_t[]> mapped(new (std::nothrow) uint8_t[length]);
  if (!mapped) return;
  MapAudioSamples(buffer, mapped.get(), length);
  SendToIpLinks(mapped.get(), length);
}

void AudioPortTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  VoiceRelay& r = VoiceRelayState;
  // While the intercom devices are open the hold is reloaded to 200; after they close it counts
  // down once per tick, and the relay stays in reset until it reaches 0.
  if (IntercomDevicesOpen.load()) r.intercomHold = kIntercomHoldTicks;
  else if (r.intercomHold != 0) --r.intercomHold;
  const bool forward = ActiveSettings != nullptr && ActiveSettings->forwardVoice != 0;
  if (r.intercomHold != 0 || !forward) {
    r.state = kRelayReset;
    return;
  }
  IpAudioRingBuffer& ring = IpAudioRing;
  if (r.state == kRelayReset) {
    r.state = kRelayIdle;
    // Drops what gathered while the relay was in reset, so that old voice is not sent late.
    ring.writeIndex = ring.readIndex = ring.count = 0;
  }
  // Handles the wrap: with the read index 10 bytes before the end of the ring and the write index
  // at 5, the level is 10 + 5 = 15.
  const uint32_t level = ring.writeIndex >= ring.readIndex ? ring.writeIndex - ring.readIndex
                                                           : kIpAudioRingBytes - ring.readIndex + ring.writeIndex;
  if (level != 0) {
    r.tail = kRelayTailTicks;
    if (level != r.lastLevel) r.quiet = kRelayQuietTicks;
  } else if (r.tail != 0) {
    --r.tail;
  }
  r.lastLevel = level;
  if (r.quiet != 0) --r.quiet;
  if (r.state == kRelayIdle) {
    // Starts above 24,000 waiting bytes or, for a shorter message, when quiet has run down to 1.
    // quiet is set to 20 and lowered in the same tick, so a waiting level that stops changing gets
    // there 18 ticks later.
    if (level > kRelayStartLevel || r.quiet == 1) {
      // Set before the command, which pumps timers while it waits; a nested tick that still saw
      // kRelayIdle could send the command again.
      r.state = kRelayRelaying;
      SendAudioModeCommand();
    }
    return;
  }
  if (level == 0) {
    // Goes idle on the eighth empty tick in a row, so a short gap in the voice does not cost
    // another mode command.
    if (r.tail == 0) r.state = kRelayIdle;
    return;
  }
  std::unique_ptr<uint8_t[]> waiting(new (std::nothrow) uint8_t[level]);
  // The ring has not been touched yet, so the same bytes are tried again on the next tick.
  if (!waiting) return;
  // Takes just the level measured above; bytes that arrive meanwhile wait for the next tick.
  for (uint32_t i = 0; i < level; ++i) {
    waiting[i] = ring.samples[ring.readIndex];
    ring.readIndex = ring.readIndex + 1 == kIpAudioRingBytes ? 0 : ring.readIndex + 1;
  }
  ring.count = ring.count >= level ? ring.count - level : 0;
  SendLivePaBuffer(waiting.get(), level);
}

void SendAudioModeCommand() {
  // All keying locks are taken before the first command and held through the waits, until every
  // open channel has been switched.
  for (auto& lock : ChannelKeyingLock) lock.Enter();
  for (const RadioChannel& r : OpenRadioChannels()) {
    if (r.mode == kChannelModem) QueueRadioBaudRate(r.port, kModemCommandBaud);
    QueueRadioWrite(r.port, AudioModeCommand(), kAudioModeCommandBytes);
    // The condition is never true, so this waits the full 100 ms for each channel. On a modem
    // channel that puts the wait between queueing the command and queueing the return to the audio
    // rate.
    PumpTimersUntil([] { return false; }, kAfterCommandMs, true);
    if (r.mode == kChannelModem) QueueRadioBaudRate(r.port, kRadioAudioBaud);
  }
  for (auto& lock : ChannelKeyingLock) lock.Leave();
}

void InstallAudioStream() {
  SetAudioStreamHooks(&kHooks);
  AllowAudioClients();
  AllowRadioWriters();
}

// Joins the clients before the timer's stream is discarded.
void StopAudioSenders() {
  StopAudioClients();
  StopRadioWriters();
  DiscardAudioStream();
}
