// Public address without its window: live speech from the capture device to
// the radio channels and the IP links, the pre-tone before it, the wave-file
// and spoken-text announcements, the VU meter's reading, the time-out
// countdown and the close request. The window (dialog 206,
// station/audio/ui/public_address_dialog.h) runs the activation steps (Select
// Site(s), the activation, the forwarding to the peer station) and calls
// these; the requests and the captured blocks reach it as messages posted to
// its handle. One PA window at a time.
//
// UI thread, except the capture device's callback, which only posts a copy of
// each block to the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.h"
#include "platform/messages.h"

// Messages of the PA window: the live-start request (the capture is started
// when the window handles it), and a captured block (wParam the capture it
// came from, lParam a std::vector<uint8_t> the window takes with TakeOwned).
inline constexpr UINT kPaLiveStartMessage = WM_APP + 206;
inline constexpr UINT kPaCaptureBlockMessage = WM_APP + 207;
// Commands posted to the window as WM_COMMAND: Start PA, Stop PA, Quit.
inline constexpr WPARAM kPaStartCommand = 31173;
inline constexpr WPARAM kPaStopCommand = 1441;
inline constexpr WPARAM kPaQuitCommand = 1211;
// The window's timer: the pre-tone's end and the countdown.
inline constexpr UINT_PTR kPaTimer = 1;
inline constexpr UINT kPaTimerMs = 500;

// The capture: 8,000 Hz, 8 bits, mono, in two blocks of 500 bytes.
inline constexpr uint32_t kPaCaptureBlockBytes = 500;
inline constexpr uint32_t kPaCaptureBlocks = 2;
platform::AudioFormat PaCaptureFormat();

// The time-out list, in its order ("60" twice: entries 0 and 4).
inline constexpr uint32_t kPaTimeoutEntries = 8;
extern const char* const kPaTimeoutTexts[kPaTimeoutEntries];
// The seconds of an entry; an index outside the list counts as entry 0.
uint32_t PaTimeoutSeconds(uint32_t index);

// The waits for a quiet link, in 25 ms transmit ticks.
inline constexpr uint32_t kPaRadioWaitTicks = 60;
inline constexpr uint32_t kPaTetraRadioWaitTicks = 80;
inline constexpr uint32_t kPaIpWaitTicks = 60;
inline constexpr uint32_t kPaActivationWaitTicks = 10;
// The longest a quiet-link wait may take: a stalled link ends it (logged).
inline constexpr uint32_t kPaQuietWaitLimitMs = 120000;
// The link's quiet wait of ticks within kPaQuietWaitLimitMs (outgoing_queue.h);
// false, logged, when the limit ran out first.
bool WaitForQuietLink(uint32_t ticks);
// The radio wait (60 ticks, 80 with a TETRA channel) and the IP wait (60
// ticks, only with a channel of mode 14 or 15).
void PaRadioWait();
void PaIpWait();
// IP audio goes out: an IP link channel exists and the activation left IP
// audio destinations.
bool PaSendsIpAudio();

// The VU meter's reading of one buffer of 8-bit samples.
enum class VuColor : uint8_t { kGreen, kYellow, kRed };
struct VuMeterReading {
  uint32_t peak = 0;       // the highest |s - 127|, 0..128
  uint32_t fullScale = 0;  // samples whose level is 127 or more
  VuColor color = VuColor::kGreen;
};
inline constexpr uint32_t kVuMeterRange = 128;
inline constexpr uint32_t kVuRedAbove = 45;
// Computes the reading of the buffer and keeps it as PaState.meter.
VuMeterReading UpdateVuMeter(const uint8_t* samples, uint32_t count);

struct PublicAddressState {
  bool hasRecord = false;       // the caller gave an activation record
  bool templateRecord = false;  // ... and it is a template
  std::string callerPreTone;    // the caller's pre-tone path ("" none)
  std::string preToneName;      // the pre-tone in use, at most 255 characters
  std::unique_ptr<platform::AudioInput> capture;
  uint32_t captureGeneration = 0;  // counts the captures opened, for their posted blocks
  uint32_t countdown = 0;          // half seconds left; 0 = none
  bool liveStartPending = false;   // live PA starts once the pre-tone has gone out
  VuMeterReading meter;
};
extern PublicAddressState PaState;
// The PA window while it is open.
extern HWND PaDialogWindow;

// Opening: the window and the start data; countdown, capture and pending
// flag cleared. preTone may be null.
void BeginPublicAddress(HWND window, bool hasRecord, bool templateRecord, const char* preTone);
// The window's end: Stop PA, then the window and the pending flag forgotten.
void EndPublicAddress();

// The stored choices: the time-out index of the settings record (0 without
// one), [voip] pretone_enabled and pretone_filename of varnett.ini.
uint32_t StoredPaTimeoutIndex();
bool StoredPreToneEnabled();
std::string StoredPreToneFile();
// The ready-made messages of tts.txt: its first 1,000 lines, each cut to 255
// characters; false when the file cannot be opened.
bool ReadTtsMessages(std::vector<std::u16string>& out);
inline constexpr uint32_t kTtsMessageLines = 1000;
inline constexpr uint32_t kTtsMessageChars = 255;

// Start PA after its activation: the countdown of the time-out entry, in
// half seconds.
void StartPaCountdown(uint32_t timeoutIndex);
// The pre-tone of Start PA: the caller's path when not empty, else the box's
// text (at most 255 characters) when the box is ticked, else "" (none).
std::string ChoosePreTone(bool boxTicked, std::string_view boxText);
// Sends the pre-tone (copied over temp.wav) to the radio channels and the IP
// links, each after its wait, and marks live PA pending; the live start is
// posted at once when the IP route took nothing, or when no route took it.
void SendPreTone(const std::string& file);
// The live-start request: the radio lead-in on the first open radio channel,
// then the capture device opened and started. On a failure the device's
// error text is shown and Stop PA is posted; false then.
bool StartLivePa();
// A captured block posted by the capture of that generation: to the IP links
// and the radio channels, and the VU meter's reading. Blocks of an earlier
// capture, or after Stop PA, are dropped.
bool HandlePaCaptureBlock(uint32_t generation, const std::vector<uint8_t>& block);
// Stop PA: the capture closed, countdown and pending flag cleared, the pending
// radio writes cancelled and both audio buffers released.
void StopPa();

// One tick of timer 1. It posts the live start once the pre-tone has gone
// out, and at the countdown's end Stop PA (and, for a template record, the
// close request).
struct PaTick {
  bool counting = false;  // the countdown ran this tick
  uint32_t shown = 0;     // seconds to show ("%02u"), valid while counting
  bool ended = false;     // the countdown reached 0 (the count is blanked)
};
PaTick PaTimerTick();

// PA from WAV without a peer: the file copied over temp.wav, then to the
// radio channels and the IP links, each after its wait. False when the copy failed.
bool SendPaWaveFile(const std::string& path);
// Activate TTS without a peer: the text spoken into temp.wav (11 kHz with a
// radio channel, else 8 kHz), then sent as a wave file with double gain;
// false (nothing sent) when the text could not be spoken.
bool SendPaSpokenText(std::u16string_view text);

// The close request. Unless forced, and unless the record is a template, a
// transmission in progress asks the operator first; Cancel keeps the window
// (false). Then the pending audio is dropped, timer 1 killed and the choices
// stored: the time-out index (a negative index stores 0) in the settings
// record, the pre-tone box and file in [voip]. True: the window ends.
struct PaChoices {
  int32_t timeoutIndex = 0;
  bool preToneEnabled = false;
  std::string preToneFile;
};
bool ClosePublicAddress(bool forced, const PaChoices& choices);
