// What the audio senders reach of the IP audio above them (station/network
// fills the table at start-up), and the state both share: the window that
// shows a transfer's progress, and whether the intercom has its capture or
// playback device open.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/messages.h"

struct IpAudioRingBuffer;

struct AudioStreamHooks {
  // Takes a copy of a prepared 8-bit buffer for streaming: route 1 the IP
  // links, route 2 the audio port.
  void (*startAudioStream)(const uint8_t* buffer, uint32_t size, uint32_t route);
  // Frees the buffer being streamed.
  void (*discardAudioStream)();
  // One live buffer as one 'A' message to each IP link.
  void (*sendAudioBuffer)(const uint8_t* buffer, uint32_t length);
  // The audio received from the IP server (UI thread).
  IpAudioRingBuffer* ipAudioRing;
  // Timer 3 of the main window (the stream's chunks) every periodMs: 120
  // while the Digital Voice dialog uploads, 60 otherwise.
  void (*setStreamPeriod)(UINT periodMs) = nullptr;
  // Whether a TCP or UDP audio client streams (AudioClientRunning), and its
  // cancel, which stops the stream before its next packet. Any thread.
  bool (*audioClientRunning)() = nullptr;
  void (*cancelAudioClient)() = nullptr;
};
// Null until station/network registers; without it routes 1 and 2 send nothing.
void SetAudioStreamHooks(const AudioStreamHooks* hooks);
const AudioStreamHooks* AudioStreamHooksInUse();

// The dialog that started an audio transfer, while it wants progress (null
// otherwise): it gets kAudioProgressMessage with wParam the progress bar
// (kAudioProgressBar) and lParam the bytes sent, sent on the UI thread and
// posted from the audio clients' threads.
extern std::atomic<HWND> AudioProgressWindow;
inline constexpr UINT kAudioProgressMessage = WM_APP + 1293;
inline constexpr WPARAM kAudioProgressBar = 1293;

// Set by the intercom while its capture or playback device is open; the
// voice relay holds off meanwhile.
extern std::atomic<bool> IntercomDevicesOpen;
