// Recorded and live voice on the serial radio channels (mode 2 or 3 with an
// open port), and the wave files that go to the IP audio.
//
// SendWaveFile reads a WAV file, converts it to the channels' 8-bit stream
// and either starts the radio transmission or hands it to the IP audio
// stream. The radio start sequence holds the four keying locks in channel
// order and, per open radio channel, writes the audio mode command ("AUDIO",
// or "AU8IO" with MuLawRadioAudio; a modem's at 1,200 Bd) 2,000 ms after its
// start, then after 100 ms the 8,000-byte lead-in of 0xE7; its waits run
// only the timers, so the link ticks go on and no frame keys a radio between.
// Timer 19 then meters the audio out in 500-byte chunks. All writes go
// through the ports' writers (radio_port_writers.h). UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/messages.h"
#include "platform/serial_port.h"

inline constexpr UINT_PTR kRadioChunkTimer = 19;
inline constexpr UINT kLinearChunkMs = 43;
inline constexpr UINT kMuLawChunkMs = 60;
inline constexpr uint32_t kRadioChunkBytes = 500;
inline constexpr uint32_t kRadioLeadInBytes = 8000;
inline constexpr uint8_t kRadioLeadInByte = 0xE7;

// Routes of SendWaveFile.
inline constexpr uint32_t kRouteRadio = 0;
inline constexpr uint32_t kRouteIpLinks = 1;
inline constexpr uint32_t kRouteAudioPort = 2;

// The converted audio of the running wave-file transmission: one buffer for
// every radio channel, released by the last chunk or a stop.
struct RadioAudioChunkState {
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t total = 0;
  uint32_t position = 0;
};
extern RadioAudioChunkState RadioAudioChunks;

// Reads and converts the file; route 0 the radio channels, 1 the IP links,
// 2 the audio port; doubleGain amplifies by two; sizeOnly converts and only
// counts. The converted bytes (also on route 0 without an open radio
// channel); 0 in Demo Mode or when nothing could be read or converted. The
// owner window is not used.
uint32_t SendWaveFile(HWND owner, const char* wavePath, uint32_t route, uint32_t doubleGain, uint8_t sizeOnly);
// Timer 19: the next chunk to every open radio channel.
void PaChunkTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// One captured buffer (8-bit unsigned, 8 kHz mono) to every open radio
// channel, each under its keying lock; nothing in Demo Mode.
void SendLivePaBuffer(const uint8_t* buffer, uint32_t count);
// The stop of a transmission: cancels the pending writes of the four ports and
// frees the radio chunks and the IP audio stream's buffer.
void DiscardPendingAudio();

// The open radio channels (mode 2 or 3 with an open port) in channel order,
// each port once: two channels on one port get the audio once.
struct RadioChannel {
  uint32_t channel;
  uint8_t mode;
  std::shared_ptr<platform::SerialPort> port;
};
std::vector<RadioChannel> OpenRadioChannels();
// The four keying locks, entered in channel order for the object's life and
// left in the same order.
class AllKeyingLocks {
 public:
  AllKeyingLocks();
  ~AllKeyingLocks();
  AllKeyingLocks(const AllKeyingLocks&) = delete;
  AllKeyingLocks& operator=(const AllKeyingLocks&) = delete;
};
// One radio channel's start sequence, with the keying locks held by the
// caller: a modem's line to 1,200 Bd; the first 500 lead-in bytes to the first
// IP link as one audio message when IP audio goes out; commandWaitMs; the
// 5-byte mode command; 100 ms; a modem's line back to 115,200 Bd; AudioStartTime
// stamped; the lead-in. Its waits run only the timers.
void WriteRadioStartSequence(const RadioChannel& channel, uint32_t commandWaitMs, const uint8_t* command,
                             const std::vector<uint8_t>& leadIn);
// The 5-byte audio mode command: "AU8IO" while MuLawRadioAudio is set, else "AUDIO".
const uint8_t* AudioModeCommand();
inline constexpr uint32_t kAudioModeCommandBytes = 5;
inline constexpr uint32_t kModemCommandBaud = 1200;
inline constexpr uint32_t kRadioAudioBaud = 115200;

// Tests: called with each wave file SendWaveFile is asked to send.
using WaveFileObserver = void (*)(const char* wavePath, uint32_t route);
void SetWaveFileObserverForTest(WaveFileObserver observer);
