// TETRA radio terminals on the serial ports of channels of mode 9 (Tetra1)
// and 10 (Tetra2): the AT set-up for SDS type 4 text, each link frame sent as
// one SDS of hexadecimal text, and received SDS text framed back into link
// frames. Everything written to a radio is traced in LogFolder/tetra.log.
//
// Every function runs on the UI thread and none waits there: the gaps the
// radios need between commands (100 ms) are kept by a one-shot timer that
// sends the queued writes one after the other, in the order they were made.
#pragma once

#include <cstdint>

// The SDS header in front of a Tetra2 message's text, and the longest frame a
// radio message carries.
inline constexpr const char* kTetra2SdsHeader = "8204E301";
inline constexpr uint32_t kMaxTetraSdsBytes = 140;

// Queues the set-up sequence for every channel of mode 10 or 9 whose port is
// open; [system] "tetra_direct_mode" of "true" (any case) sets Tetra2 radios
// to direct mode. The housekeeping timer calls it at its third tick and then
// every 601.
void InitTetraRadios();
// Queues one frame (at most kMaxTetraSdsBytes bytes; a longer one is not
// sent) as an SDS to the settings' TETRA destination on the channel's radio;
// nothing when the channel has no TETRA mode or its port is not open.
void SendTetraSds(uint8_t channel, const uint8_t* bytes, uint32_t length);
// Consumes the channel's receive ring until a frame between "424547" and
// "454E44" is complete or the ring is read; returns the channel when the
// decoded frame is in its frame buffer (length in *length), else -1. Each
// channel keeps its own marker window and fill count, so a frame may arrive
// over several calls and two channels never mix their text.
int32_t ReadTetraFrame(uint32_t* length, int8_t channel);
// Two hexadecimal digits, high first, as one byte; a character that is not a
// digit adds nothing and does not shift.
uint8_t HexPairToByte(const char* pair);
// direction 1: a sent entry, 0: a received one.
void LogTetraTraffic(const uint8_t* bytes, uint32_t count, uint32_t direction);

// Forgets the queued writes and every channel's frame reader state (tests,
// and the shutdown).
void ResetTetraRadios();
// Writes still waiting for their gap.
uint32_t TetraWritesQueued();
