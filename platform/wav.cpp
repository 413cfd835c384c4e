/*
 * Reads and writes PCM WAV images held in memory. ReadWavFile checks the size, loads the file and
 * hands it to ParseWav, which walks the chunks, has ParseFormat check the format and copies the
 * samples out. In the other direction WriteWavFile stores what BuildWav assembles from WavHeader
 * and the samples. Numbers are put together byte by byte, so neither the host's byte order nor
 * alignment matters.
 */
#include "platform/wav.h"

#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

// The casts to uint8_t stop a char above 0x7F from being sign-extended. Bytes 0x40 0x1F give
// 0x1F40, 8000.
uint16_t U16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

uint32_t U32(const char* p) {
  return static_cast<uint32_t>(U16(p)) | static_cast<uint32_t>(U16(p + 2)) << 16;
}

void PutU16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& s, uint32_t v) {
  PutU16(s, static_cast<uint16_t>(v & 0xFFFF));
  PutU16(s, static_cast<uint16_t>(v >> 16));
}

std::optional<WavSound> Refuse(std::string* error, const char* why) {
  if (error) *error = why;
  return std::nullopt;
}

// Reads a "fmt " chunk body; false (with the reason) when it cannot be used.
bool ParseFormat(const char* body, uint32_t size, WavFormat& out, const char*& why) {
  if (size < 16) {
    why = "the fmt chunk is shorter than 16 bytes";
    return false;
  }
  uint16_t tag = U16(body);
  if (tag == kWavFormatExtensible) {
    // The sub-format GUID at offset 24 starts with the real format tag.
    if (size < 40) {
      why = "the extensible fmt chunk is shorter than 40 bytes";
      return false;
    }
    tag = U16(body + 24);
  }
  if (tag != kWavFormatPcm) {
    why = "the samples are not PCM";
    return false;
  }
  out.channels = U16(body + 2);
  out.sampleRate = U32(body + 4);
  out.bitsPerSample = U16(body + 14);
  const uint16_t blockAlign = U16(body + 12);
  // These bounds keep BlockAlign between 1 and 64, so it fits its 16 bits and ParseWav can divide
  // by it.
  if (out.channels < 1 || out.channels > 16 || out.sampleRate < 1 || out.sampleRate > 768000 ||
      out.bitsPerSample < 1 || out.bitsPerSample > 32) {
    why = "the fmt chunk holds an impossible format";
    return false;
  }
  // Bits are rounded up to whole bytes: 12-bit stereo needs 2 * ((12 + 7) / 8) = 4.
  if (blockAlign != out.BlockAlign()) {
    why = "the block alignment does not match channels and bits";
    return false;
  }
  return true;
}

}  // namespace

std::optional<WavSound> ParseWav(std::string_view image, std::string* error) {
  if (image.size() < 12) return Refuse(error, "the file is shorter than a RIFF header");
  const char* p = image.data();
  if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    return Refuse(error, "the file is not RIFF/WAVE");
  }
  // Held in 64 bits so that adding 8 cannot wrap. The size counts from the "WAVE" mark, hence at
  // least 4.
  const uint64_t riffSize = U32(p + 4);
  if (riffSize < 4) return Refuse(error, "the RIFF size is too small");
  if (riffSize > image.size() - 8) return Refuse(error, "the RIFF size runs past the end of the file");
  const uint64_t end = riffSize + 8;

  std::optional<WavFormat> format;
  const char* data = nullptr;
  uint32_t dataSize = 0;
  uint64_t pos = 12;
  // The condition keeps body at or below end, so the subtraction below cannot wrap. Fewer than 8
  // leftover bytes end the walk without an error.
  while (pos + 8 <= end) {
    const char* id = p + pos;
    const uint32_t size = U32(id + 4);
    const uint64_t body = pos + 8;
    if (size > end - body) return Refuse(error, "a chunk runs past the end of the file");
    // The first fmt and the first data chunk count; later ones are skipped like unknown chunks.
    // They may come in either order.
    if (std::memcmp(id, "fmt ", 4) == 0 && !format) {
      WavFormat f;
      const char* why = "";
      if (!ParseFormat(p + body, size, f, why)) return Refuse(error, why);
      format = f;
    } else if (std::memcmp(id, "data", 4) == 0 && !data) {
      data = p + body;
      dataSize = size;
    }
    // A 5-byte body at offset 20 puts the next chunk at 26. A missing pad byte after the last
    // chunk does no harm: pos passes end and the loop stops.
    pos = body + size + (size & 1u);  // chunks are padded to an even size
  }
  if (!format) return Refuse(error, "the file has no fmt chunk");
  if (!data) return Refuse(error, "the file has no data chunk");

  WavSound sound;
  sound.format = *format;
  // With 2-byte frames, 5 data bytes leave 4. An empty data chunk gives a sound without samples.
  const uint32_t usable = dataSize - dataSize % format->BlockAlign();
  sound.samples.assign(reinterpret_cast<const uint8_t*>(data), reinterpret_cast<const uint8_t*>(data) + usable);
  return sound;
}

std::optional<WavSound> ReadWavFile(const std::string& path, std::string* error) {
  const int64_t size = FileSize(path);
  if (size < 0) return Refuse(error, "the file does not exist");
  // Checked before reading, so an oversized file is never loaded into memory.
  if (size > kWavMaxFileBytes) return Refuse(error, "the file is too large");
  std::string image;
  if (!ReadWholeFile(path, image)) return Refuse(error, "the file cannot be read");
  return ParseWav(image, error);
}

std::string WavHeader(const WavFormat& format, uint32_t dataBytes) {
  std::string h;
  h.reserve(kWavHeaderBytes);
  h.append("RIFF");
  // 36 is the 44-byte header without the first 8 bytes. dataBytes must not exceed UINT32_MAX - 36,
  // or the sum wraps; BuildWav checks that.
  PutU32(h, dataBytes + 36);
  h.append("WAVEfmt ");
  PutU32(h, 16);
  PutU16(h, kWavFormatPcm);
  PutU16(h, format.channels);
  PutU32(h, format.sampleRate);
  PutU32(h, format.ByteRate());
  PutU16(h, format.BlockAlign());
  PutU16(h, format.bitsPerSample);
  h.append("data");
  PutU32(h, dataBytes);
  return h;
}

std::string BuildWav(const WavFormat& format, const void* samples, size_t bytes) {
  if (bytes > UINT32_MAX - 36) return {};
  std::string image = WavHeader(format, static_cast<uint32_t>(bytes));
  // samples may be null when bytes is 0.
  if (bytes) image.append(static_cast<const char*>(samples), bytes);
  return image;
}

bool WriteWavFile(const std::string& path, const WavFormat& format, const void* samples, size_t bytes) {
  // BuildWav would return an empty string here, and writing that would replace the old file with
  // an empty one.
  if (bytes > UINT32_MAX - 36) return false;
  return WriteFileAtomic(path, BuildWav(format, samples, bytes));
}

}  // namespace platform
