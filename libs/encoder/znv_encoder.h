// The tone encoder library (libZNV_Encoder.so): DTMF and two-tone synthesis
// into a sample queue shared by the process, or into a WAVE file.
//
// Samples are unsigned 8-bit mono at 11,025 per second; 128 is silence.
// Calling order: a synthesis call, then GetSizeOfRawDataBuffer, then
// GetRawDataBuffer with a buffer of that many bytes. Each export is atomic,
// but the queue is shared: a caller that needs its own synthesis and read-out
// to stay together must not overlap another caller's (the station serialises
// its tone threads).
//
// The station loads the library at run time and resolves these names; it
// includes this header for the function types only.
#pragma once

#include <cstdint>

extern "C" {

// Pre-delay 0..10,000 ms, frequencies 0..3,500 Hz, durations 0..10 s. 1 when
// synthesised into a new queue; 0 when an argument is out of range (the queue
// stays as it was).
int32_t EncodeTwoTone(int32_t preDelayMs, float frequencyA, float frequencyB,
                      float durationA, float durationB);

// Tone and gap 0..1,000 ms, pre-delay 0..10,000 ms; digits "0"-"9", "A"-"D",
// "*", "#" and "," (a one-second pause). A zero-length tone or gap produces no
// samples for that part. 0 when a length is out of range, the string is null,
// empty or holds another character, or the result would exceed
// encoder::kMaxSamples (the queue stays as it was); otherwise 1.
int32_t EncodeDTMF(int32_t toneMs, int32_t gapMs, int32_t preDelayMs, const char* digits);

// Samples in the queue; 0 when there is no queue yet or it is empty.
int32_t GetSizeOfRawDataBuffer(void);

// Moves every queued sample into buffer (at least GetSizeOfRawDataBuffer bytes)
// and returns 1; 0 when there is no queue yet, or when buffer is null while
// samples wait (nothing is moved then).
int32_t GetRawDataBuffer(uint8_t* buffer);

// Synthesise as EncodeDTMF / EncodeTwoTone and write the samples to a PCM WAVE
// file at path (8-bit text taken byte for byte), replacing any file there.
// 0 when the synthesis is rejected (the file is left alone) or the file cannot
// be created or written; otherwise 1. The queue ends empty.
int32_t WriteEncodeDTMFToWaveFile(const char* path, int32_t toneMs, int32_t gapMs,
                                  int32_t preDelayMs, const char* digits);
int32_t WriteEncodeTwoToneToWaveFile(const char* path, int32_t preDelayMs, float frequencyA,
                                     float frequencyB, float durationA, float durationB);

}  // extern "C"

namespace encoder {

using EncodeTwoToneFn = int32_t (*)(int32_t, float, float, float, float);
using EncodeDtmfFn = int32_t (*)(int32_t, int32_t, int32_t, const char*);
using GetSizeOfRawDataBufferFn = int32_t (*)();
using GetRawDataBufferFn = int32_t (*)(uint8_t*);
using WriteEncodeDtmfToWaveFileFn = int32_t (*)(const char*, int32_t, int32_t, int32_t, const char*);
using WriteEncodeTwoToneToWaveFileFn = int32_t (*)(const char*, int32_t, float, float, float, float);

inline constexpr int32_t kSampleRate = 11025;
inline constexpr uint8_t kSilence = 128;
// The silent tail after every synthesis (0.15 s).
inline constexpr int32_t kTailSamples = 1654;
// The most samples one synthesis may produce: ten minutes. Every two-tone call
// and every digit string of up to 256 characters stays below it; only a long
// run of pauses can reach it, and such a call is rejected.
inline constexpr int32_t kMaxSamples = 600 * kSampleRate;

}  // namespace encoder
