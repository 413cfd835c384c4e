// A writer of canonical PCM WAVE files (44-byte header, then the samples).
// The header is written when the file is opened and written again on close
// when a format field or the data length changed since.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace encoder {

class WaveWriter {
 public:
  WaveWriter() = default;
  WaveWriter(const WaveWriter&) = delete;
  WaveWriter& operator=(const WaveWriter&) = delete;
  ~WaveWriter() { Close(); }

  void SetFormatTag(uint16_t value) { Set(formatTag_, value); }
  void SetChannels(uint16_t value) { Set(channels_, value); }
  void SetSampleRate(uint32_t value) { Set(sampleRate_, value); }
  void SetBytesPerSecond(uint32_t value) { Set(bytesPerSecond_, value); }
  void SetBlockAlign(uint16_t value) { Set(blockAlign_, value); }
  void SetBitsPerSample(uint16_t value) { Set(bitsPerSample_, value); }
  // The data length from a number of sample frames (frames x block align).
  void SetDataLengthFrames(uint32_t frames) { Set(dataLength_, frames * blockAlign_); }

  // Opens path for binary writing (an open file is closed first), creating or
  // truncating it; sets the data length to 0 and writes the header.
  bool Open(const char* path);
  // Writes the header at the start of the file.
  bool WriteHeader();
  // Writes frames x channels bytes of 8-bit samples; the data length grows by
  // the bytes written.
  bool WriteFrames8(const uint8_t* data, uint32_t frames);
  // Rewrites the header first when it changed, then closes the file.
  bool Close();

  uint32_t DataLength() const { return dataLength_; }
  const std::string& LastError() const { return lastError_; }

 private:
  template <typename T>
  void Set(T& field, T value) {
    field = value;
    headerChanged_ = true;
  }
  bool Fail(const char* text) {
    lastError_ = text;
    return false;
  }

  std::FILE* file_ = nullptr;
  uint16_t formatTag_ = 0;
  uint16_t channels_ = 0;
  uint32_t sampleRate_ = 0;
  uint32_t bytesPerSecond_ = 0;
  uint16_t blockAlign_ = 0;
  uint16_t bitsPerSample_ = 0;
  uint32_t dataLength_ = 0;
  std::string lastError_;
  bool headerChanged_ = false;
};

}  // namespace encoder
