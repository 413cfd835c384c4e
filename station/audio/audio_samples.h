// The station's audio samples: unsigned 8-bit PCM (128 = silence), their
// G.711 mu-law codes, the WAV file header search and the conversion of any
// common PCM layout to the 8-bit mono stream a radio channel, an IP link or
// an audio client takes. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The index of the first occurrence of pattern's bytes (without its NUL, at
// most 127 of them) in buffer, or -1.
int32_t FindBytes(const uint8_t* buffer, const char* pattern, uint32_t bufferLength);

// The G.711 mu-law code of each 8-bit sample: the code of the 16-bit value
// (x - 128) * 256. source and destination may be the same buffer.
void MapAudioSamples(const uint8_t* source, uint8_t* destination, uint32_t length);

// A RIFF "fmt " chunk from its id, as it stands in the file.
#pragma pack(push, 1)
struct WaveFormatChunk {
  char id[4];
  uint32_t size;
  uint16_t formatTag;  // not examined
  uint16_t channels;
  uint32_t samplesPerSecond;
  uint32_t bytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatChunk) == 24);
static_assert(offsetof(WaveFormatChunk, channels) == 10);
static_assert(offsetof(WaveFormatChunk, samplesPerSecond) == 12);
static_assert(offsetof(WaveFormatChunk, bitsPerSample) == 22);

// What the head of a WAV file says: "RIFF", "fmt " and "data" searched for
// anywhere in the first kWaveHeadBytes (chunks are not walked by their
// sizes); the format chunk copied from the "fmt " id, the data starting 8
// bytes after the "data" id with the size that follows it. Bytes the head
// does not hold read as 0.
inline constexpr uint32_t kWaveHeadBytes = 8092;
struct WaveHead {
  WaveFormatChunk format;
  uint32_t dataStart;
  uint32_t dataSize;
};
bool ParseWaveHead(const uint8_t* head, uint32_t length, WaveHead* out);

// The destination bytes ConvertAudioTo8BitMono needs for byteCount bytes of
// that format: the resampled length (about n * P / Q + 1 samples); 0 when the
// format gives nothing (channels, bits, a rate of 0) or the length does not
// fit 32 bits.
uint32_t ConvertedAudioCapacity(uint32_t byteCount, const WaveFormatChunk& format, uint32_t notRadio);
// The bytes ConvertAudioTo8BitMono gives for byteCount bytes into a
// destination of ConvertedAudioCapacity, without converting: the same count
// from the samples' number alone (the list of the Digital Voice dialog sizes
// every file this way).
uint32_t ConvertedAudioCount(uint32_t byteCount, const WaveFormatChunk& format, uint32_t notRadio);

// Converts byteCount bytes of PCM in source (work space, overwritten) to 8-bit
// unsigned mono in destination, which holds capacity bytes and is never
// written past; the output bytes, 0 when the layout is not supported.
// notRadio (the route of a wave file, non-zero off the radio channels) forces
// 8,000 samples a second; so does MuLawRadioAudio. Linear radio audio is
// 11,025 Hz material as it is, anything else resampled to a 90 us period from
// an input period of whole microseconds (44,100 Hz counts as 22 us); the
// other paths resample to 125 us from the exact input period.
uint32_t ConvertAudioTo8BitMono(uint8_t* source, uint8_t* destination, uint32_t byteCount,
                                const WaveFormatChunk& format, uint32_t notRadio, uint32_t capacity);

// Double gain: each sample b becomes 2 * (b - 127), limited to -127..128, plus 127.
void DoubleAudioGain(uint8_t* samples, uint32_t length);
