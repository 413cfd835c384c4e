// The serial START/STOP activation link: a mass-notification system on a
// mode-8 channel sends fixed 34-byte frames between "START" and "STOP" that
// activate a function (all RTUs, a zone, one RTU), poll an RTU, run a hot key
// or keep the watchdog alive; the station acknowledges each valid frame with
// "STARTSTOP" and copies every RTU status reply onto the link.
//
// The receive tick reads a mode-8 channel with ReadStartStopFrame; timer 16
// (100 ms) acknowledges each kept frame 0.5 s after it arrived (2.5 s when the
// public-address window had to be closed first) and then carries it out,
// once the public-address window is gone. Up to kStartStopKept different
// frames wait in order; one identical to a waiting frame replaces it, so a
// sender repeating itself runs once. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/messages.h"

struct DecodedLinkFrame;

#pragma pack(push, 1)
struct StartStopFrame {
  char start[5];         // "START"
  uint8_t kind;          // 0 all RTUs, 1 zone, 2 one RTU, 3 poll, 4 hot key, 5 watchdog keep-alive
  uint8_t target;        // zone, RTU (1..255) or hot-key number (1..50)
  uint8_t function;      // kinds 0..2: the code; '`', 'a', 'b' stand for 254, 253, 255
  uint8_t messages[20];  // kinds 0..2: the voice messages
  uint8_t crc[2];        // CRC-16 of bytes 5..27, low byte first
  char stop[4];          // "STOP"
};
#pragma pack(pop)
static_assert(sizeof(StartStopFrame) == 34);
static_assert(offsetof(StartStopFrame, kind) == 5);
static_assert(offsetof(StartStopFrame, target) == 6);
static_assert(offsetof(StartStopFrame, function) == 7);
static_assert(offsetof(StartStopFrame, messages) == 8);
static_assert(offsetof(StartStopFrame, crc) == 28);
static_assert(offsetof(StartStopFrame, stop) == 30);

inline constexpr char kStartStopAck[] = "STARTSTOP";
inline constexpr uint32_t kStartStopKept = 16;
inline constexpr uint32_t kStartStopAckTicks = 5, kStartStopAckTicksAfterClose = 25;
inline constexpr UINT_PTR kStartStopTimerId = 16;

// Ticks (100 ms) until the oldest waiting frame is acknowledged; 0 when it
// has been or none waits.
extern uint32_t StartStopCountdown;

// Consumes the channel's receive ring and keeps each valid frame. Returns the channel.
int8_t ReadStartStopFrame(int8_t channel);
// Timer 16: counts the acknowledgements down, sends them and carries out the
// oldest acknowledged frame once the public-address window is closed.
void StartStopTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// Carries out one frame.
void DecodeStartStopFrame(const StartStopFrame& frame);
// Writes the bytes to the channel's serial port.
void WriteStartStopBytes(const uint8_t* bytes, uint32_t length, uint8_t channel);
// The status relay: "START", the RTU number's low byte, the first infoLength
// bytes of the reply's information field, "STOP".
void WriteStartStopFrame(const DecodedLinkFrame* frame, uint8_t infoLength, uint8_t unit, uint8_t channel);
// Drops the windows and the waiting frames (a channel change, and tests).
void ResetStartStopLink();
// The frames waiting to be carried out (tests).
uint32_t StartStopFramesWaiting();
