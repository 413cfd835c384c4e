// Tone transmission: the DTMF digits and the two-tone sequence of an
// activation, synthesised by the tone encoder library and written as radio
// audio to every tone channel (a radio channel, mode 2 or 3, whose port is open
// and whose DTMF-duotone option is set), one thread per tone activation.
//
// A tone thread holds the keying locks of its tone channels (in channel order)
// for the whole transmission, and one lock of its own around its library calls,
// since the library keeps one sample queue for the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "station/core/tone_block.h"

// When the last radio audio began (seconds since 1970), stamped by the tone
// thread and by the public-address sends; the expected length of the last tone
// transmission in seconds (written only by the tone thread, 0 until the first).
extern std::atomic<int64_t> AudioStartTime;
extern std::atomic<uint16_t> AudioExpectedSeconds;

// 1 while the last radio audio is presumed on air: less than
// AudioExpectedSeconds since AudioStartTime, and never more than 60 s after it.
// Any thread.
int32_t IsAudioTransmitting();

// The thread routine: copies the 288-byte block first (the caller's block must
// stay valid until then), transmits it and ends.
void toneThread(const ToneBlock* block);

// Starts a tone thread on its own copy of the block. Refused (logged) once
// StopToneThreads has run.
void StartToneThread(const ToneBlock& tones);

// Shutdown, before the ports close and the encoder library is freed: ends the
// running threads' waits and writes, waits until every tone thread has ended,
// and refuses new ones until AllowToneThreads (the main window's creation,
// once the encoder library is loaded).
void StopToneThreads();
void AllowToneThreads();
// Waits until every running tone thread has ended, without stopping them.
void WaitForToneThreads();

// System Setup's reopening of the channel ports (OpenChannelPorts for all,
// with the given error boxes). A running tone thread holds its channels'
// ports until it ends, and a port cannot be opened twice, so while one runs
// the reopen is pending (logged): it runs on the UI thread once the last tone
// thread has ended, and the station keeps its ports until then. 1 when the
// ports were reopened now, 0 when the reopen waits. UI thread.
int32_t OpenChannelPortsAfterTones(uint8_t showErrors);
// Whether a reopen waits for the tone threads. Any thread.
bool IsPortReopenPending();

// The numbers of a tone block's fields, read without the locale from the
// start of the field (leading blanks skipped, up to the first character that
// does not fit; text that does not start with a number is 0): an integer for
// the tone and gap lengths, a number with an optional fraction for the
// frequencies and durations.
int32_t ToneFieldInteger(std::string_view field);
double ToneFieldNumber(std::string_view field);

// Tests: an observer called on the tone thread just before each write to a
// channel's port ("AUDIO" and the samples), with the bytes about to go out.
using ToneWriteObserver = std::function<void(uint32_t channel, const uint8_t* bytes, uint32_t length)>;
void SetToneWriteObserverForTest(ToneWriteObserver observer);
