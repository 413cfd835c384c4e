// Audio over the IP message-server links and the audio serial port, and the
// voice relay. Audio leaves as 8 kHz 8-bit samples, mapped to G.711 mu-law:
// towards the IP links as 'A' messages (WM_USER+7 to the windows of links 0
// and 1), towards a serial audio port (mode 6) as mu-law bytes through the
// port's writer; towards a TCP or UDP link channel (modes 5 and 11) the
// buffer goes to the audio clients (audio_clients.h). Audio received from
// the IP server waits in IpAudioRing; while "Forward Voice" is on, timer 15
// plays it out on the radio channels as live public address. UI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/messages.h"

inline constexpr UINT_PTR kAudioStreamTimer = 3;   // 60 ms; 120 ms while the Digital Voice upload sends
inline constexpr UINT_PTR kAudioPortTimer = 15;    // 50 ms
inline constexpr uint32_t kAudioStreamChunk = 500;

// The one buffer being streamed (null when none).
struct AudioStreamState {
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t total = 0;
  uint32_t sent = 0;
  uint32_t route = 0;    // 1 both IP links, 2 the audio port
  int32_t channel = -1;  // the audio channel of route 2
  uint8_t mode = 0;      // its ChannelMode
};
extern AudioStreamState AudioStream;

// Takes a copy of the buffer for timer 3 (a new stream replaces a running
// one), or on route 2 hands it to the TCP or UDP audio client when the first
// channel of mode 6, 5 or 11 is a TCP or UDP link. Route 2 without such a
// channel sends nothing.
void StartAudioStream(const uint8_t* buffer, uint32_t size, uint32_t route);
// Timer 3: the next 500-byte chunk, mapped, to links 0 and 1 or the port;
// frees the buffer on the tick after the last chunk.
void AudioStreamTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// Frees the buffer being streamed.
void DiscardAudioStream();
// Maps one buffer and sends it as one 'A' message to links 0 and 1.
void SendAudioBuffer(const uint8_t* buffer, uint32_t length);

// The voice relay.
inline constexpr uint8_t kRelayIdle = 0;
inline constexpr uint8_t kRelayRelaying = 1;
inline constexpr uint8_t kRelayReset = 2;
struct VoiceRelay {
  uint8_t state = kRelayIdle;
  uint8_t intercomHold = 0;  // ticks
  uint32_t lastLevel = 0;    // bytes
  uint32_t quiet = 0;        // ticks
  uint32_t tail = 0;         // ticks
};
extern VoiceRelay VoiceRelayState;
// Timer 15: relays the received audio once a message has arrived whole (its
// level unchanged for 19 ticks) or more than 3 s of it wait.
void AudioPortTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

// Switches every open radio channel to audio: under the four keying locks in
// channel order, the mode command ("AUDIO", "AU8IO" with MuLawRadioAudio; a
// modem's at 1,200 Bd) and a 100 ms timer-only wait per channel.
void SendAudioModeCommand();

// Start-up: fills the audio senders' table (station/audio/audio_stream_hooks.h).
void InstallAudioStream();
// Shutdown, before the channels' sockets and logs close: stops the audio
// clients and the radio writers and frees the stream.
void StopAudioSenders();
