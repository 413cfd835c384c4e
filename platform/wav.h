// RIFF/WAVE files of PCM samples: a checked reader that walks the chunks by
// their sizes, and a writer of the canonical 44-byte header.
//
// The reader refuses anything it cannot frame safely: a short file, a chunk
// (or the RIFF size) that runs past the end of the file, a "fmt " chunk that is
// too short or inconsistent, a format other than PCM, a missing "data" chunk.
// A data chunk's trailing partial frame is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kWavFormatExtensible = 0xFFFE;
constexpr size_t kWavHeaderBytes = 44;
// Files larger than this are refused by ReadWavFile.
constexpr int64_t kWavMaxFileBytes = int64_t{512} << 20;

struct WavFormat {
  uint16_t channels = 1;
  uint32_t sampleRate = 8000;
  uint16_t bitsPerSample = 8;  // 8: unsigned samples, 16: signed little-endian

  uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * ((bitsPerSample + 7) / 8)); }
  uint32_t ByteRate() const { return sampleRate * BlockAlign(); }
  bool operator==(const WavFormat&) const = default;
};

struct WavSound {
  WavFormat format;
  std::vector<uint8_t> samples;  // interleaved frames as stored
};

// Parses a whole WAV image. nullopt when refused; *error (when given) then
// says why.
std::optional<WavSound> ParseWav(std::string_view image, std::string* error = nullptr);
// Reads and parses a WAV file.
std::optional<WavSound> ReadWavFile(const std::string& path, std::string* error = nullptr);

// The canonical PCM header for dataBytes sample bytes (RIFF size dataBytes + 36).
std::string WavHeader(const WavFormat& format, uint32_t dataBytes);
// A whole PCM WAV image: header and samples.
std::string BuildWav(const WavFormat& format, const void* samples, size_t bytes);
// Writes a whole PCM WAV file (atomically: the old file or the new one, never a part).
bool WriteWavFile(const std::string& path, const WavFormat& format, const void* samples, size_t bytes);

}  // namespace platform
