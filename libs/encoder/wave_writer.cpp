/*
 * Streams 8-bit samples to a file behind a fixed header whose two length fields are known only
 * once the samples are written. Opening writes the header with length 0, sample writes add to a
 * running byte count and mark the header as changed, and closing returns to the start to write it
 * again. Failures return false and leave their text in lastError_, which later successes do not
 * clear.
 */
#include "libs/encoder/wave_writer.h"

#include <cstddef>
#include <cstring>

namespace encoder {
namespace {

#pragma pack(push, 1)
// Written to disk exactly as it lies in memory, so padding would shift the fields and the integers
// take the host's byte order.
struct WaveHeader {
  char riff[4];             // "RIFF"
  uint32_t riffLength;      // data length + 36
  char wave[4];             // "WAVE"
  char fmt[4];              // "fmt "
  uint32_t fmtLength;       // 16
  uint16_t formatTag;
  uint16_t channels;
  uint32_t sampleRate;
  uint32_t bytesPerSecond;
  uint16_t blockAlign;
  uint16_t bitsPerSample;
  char data[4];             // "data"
  uint32_t dataLength;
};
#pragma pack(pop)
static_assert(sizeof(WaveHeader) == 44);
static_assert(offsetof(WaveHeader, riffLength) == 4);
static_assert(offsetof(WaveHeader, wave) == 8);
static_assert(offsetof(WaveHeader, fmt) == 12);
static_assert(offsetof(WaveHeader, fmtLength) == 16);
static_assert(offsetof(WaveHeader, formatTag) == 20);
static_assert(offsetof(WaveHeader, channels) == 22);
static_assert(offsetof(WaveHeader, sampleRate) == 24);
static_assert(offsetof(WaveHeader, bytesPerSecond) == 28);
static_assert(offsetof(WaveHeader, blockAlign) == 32);
static_assert(offsetof(WaveHeader, bitsPerSample) == 34);
static_assert(offsetof(WaveHeader, data) == 36);
static_assert(offsetof(WaveHeader, dataLength) == 40);

constexpr char kOpenFailed[] = "Couldn't open output file";
constexpr char kHeaderFailed[] = "Error writing header";
constexpr char kSamplesFailed[] = "Couldn't write samples";
constexpr char kSizeMismatch[] = "Sample size mismatch";

}  // namespace

bool WaveWriter::Open(const char* path) {
  Close();
  file_ = path != nullptr ? std::fopen(path, "wb") : nullptr;
  if (file_ == nullptr) return Fail(kOpenFailed);
  // Drops a length set before opening: WriteFrames8 adds to this count, so a kept value would
  // count the samples twice.
  Set(dataLength_, 0u);
  return WriteHeader();
}

bool WaveWriter::WriteHeader() {
  if (file_ == nullptr) return Fail(kHeaderFailed);
  WaveHeader h;
  std::memcpy(h.riff, "RIFF", 4);
  // The RIFF length leaves out its own first 8 bytes: 44 - 8 = 36, so 1654 data bytes give 1690.
  h.riffLength = dataLength_ + 36;
  std::memcpy(h.wave, "WAVE", 4);
  std::memcpy(h.fmt, "fmt ", 4);
  h.fmtLength = 16;
  h.formatTag = formatTag_;
  h.channels = channels_;
  h.sampleRate = sampleRate_;
  h.bytesPerSecond = bytesPerSecond_;
  h.blockAlign = blockAlign_;
  h.bitsPerSample = bitsPerSample_;
  std::memcpy(h.data, "data", 4);
  h.dataLength = dataLength_;
  // Leaves the file position at byte 44, where the first samples go after Open.
  if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(&h, sizeof h, 1, file_) != 1) return Fail(kHeaderFailed);
  headerChanged_ = false;
  return true;
}

bool WaveWriter::WriteFrames8(const uint8_t* data, uint32_t frames) {
  if (bitsPerSample_ != 8) return Fail(kSizeMismatch);
  if (file_ == nullptr) return Fail(kSamplesFailed);
  const size_t bytes = static_cast<size_t>(frames) * channels_;
  const size_t written = bytes == 0 ? 0 : std::fwrite(data, 1, bytes, file_);
  // Counted before the failure check, so after a short write the header rewritten by Close still
  // gives the bytes accepted.
  Set(dataLength_, dataLength_ + static_cast<uint32_t>(written));
  if (written != bytes) return Fail(kSamplesFailed);
  return true;
}

bool WaveWriter::Close() {
  if (file_ == nullptr) return true;
  bool ok = true;
  if (headerChanged_) {
    const long position = std::ftell(file_);
    ok = WriteHeader();
    if (ok && position >= 0 && std::fseek(file_, position, SEEK_SET) != 0) ok = Fail(kHeaderFailed);
  }
  // Buffered bytes reach the file only here: a failed flush is a failed write.
  if (std::fclose(file_) != 0 && ok) ok = Fail(kSamplesFailed);
  // Cleared even when fclose failed, because the stream is gone either way and the destructor
  // calls Close again.
  file_ = nullptr;
  return ok;
}

}  // namespace encoder
