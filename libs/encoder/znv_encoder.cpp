// The library's exports and its one sample queue.
#include "libs/encoder/znv_encoder.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "libs/encoder/tone_synth.h"
#include "libs/encoder/wave_writer.h"

#define ZNV_EXPORT __attribute__((visibility("default")))

namespace encoder {
namespace {

// The samples of the last accepted synthesis, first in first out, shared by
// every caller in the process. Absent until the first accepted synthesis. The
// lock makes each operation whole; it does not join a caller's synthesis and
// read-out into one.
class SampleQueue {
 public:
  // Discards whatever the previous queue still holds.
  void Replace(Samples samples) {
    std::lock_guard lock(mutex_);
    queue_ = std::move(samples);
  }

  int32_t Size() {
    std::lock_guard lock(mutex_);
    return queue_ ? static_cast<int32_t>(queue_->size()) : 0;
  }

  // Moves every queued sample into buffer. False when there is no queue yet,
  // or when samples wait and buffer is null (nothing moved).
  bool MoveTo(uint8_t* buffer) {
    std::lock_guard lock(mutex_);
    if (!queue_) return false;
    if (queue_->empty()) return true;
    if (buffer == nullptr) return false;
    std::memcpy(buffer, queue_->data(), queue_->size());
    Samples().swap(*queue_);
    return true;
  }

  // Discards the previous queue and starts a new, empty one.
  void ReplaceWithEmpty() {
    std::lock_guard lock(mutex_);
    queue_.emplace();
  }

 private:
  std::mutex mutex_;
  std::optional<Samples> queue_;
};

SampleQueue& Queue() {
  static SampleQueue queue;
  return queue;
}

int32_t Accept(std::optional<Samples> samples) {
  if (!samples) return 0;
  Queue().Replace(std::move(*samples));
  return 1;
}

// Writes the samples of an accepted synthesis to a new WAVE file at path.
int32_t WriteWaveFile(const char* path, std::optional<Samples> synthesized) {
  if (!synthesized) return 0;
  // The samples replace the queue and are all moved out of it into the file,
  // so the queue is left present and empty.
  const Samples samples = std::move(*synthesized);
  Queue().ReplaceWithEmpty();
  // unlink, not remove: a folder of that name is never deleted (the open
  // below then fails on it). A missing file is no error.
  if (path != nullptr) ::unlink(path);
  WaveWriter writer;
  writer.SetFormatTag(1);  // PCM
  writer.SetChannels(1);
  writer.SetSampleRate(kSampleRate);
  writer.SetBytesPerSecond(kSampleRate);
  writer.SetBlockAlign(1);
  writer.SetBitsPerSample(8);
  writer.SetDataLengthFrames(static_cast<uint32_t>(samples.size()));
  bool ok = writer.Open(path);
  ok = ok && writer.WriteFrames8(samples.data(), static_cast<uint32_t>(samples.size()));
  ok = writer.Close() && ok;
  return ok ? 1 : 0;
}

}  // namespace
}  // namespace encoder

extern "C" {

ZNV_EXPORT int32_t EncodeTwoTone(int32_t preDelayMs, float frequencyA, float frequencyB, float durationA,
                                 float durationB) {
  return encoder::Accept(encoder::SynthesizeTwoTone(preDelayMs, frequencyA, frequencyB, durationA, durationB));
}

ZNV_EXPORT int32_t EncodeDTMF(int32_t toneMs, int32_t gapMs, int32_t preDelayMs, const char* digits) {
  return encoder::Accept(encoder::SynthesizeDtmf(toneMs, gapMs, preDelayMs, digits));
}

ZNV_EXPORT int32_t GetSizeOfRawDataBuffer(void) { return encoder::Queue().Size(); }

ZNV_EXPORT int32_t GetRawDataBuffer(uint8_t* buffer) { return encoder::Queue().MoveTo(buffer) ? 1 : 0; }

ZNV_EXPORT int32_t WriteEncodeDTMFToWaveFile(const char* path, int32_t toneMs, int32_t gapMs, int32_t preDelayMs,
                                             const char* digits) {
  return encoder::WriteWaveFile(path, encoder::SynthesizeDtmf(toneMs, gapMs, preDelayMs, digits));
}

ZNV_EXPORT int32_t WriteEncodeTwoToneToWaveFile(const char* path, int32_t preDelayMs, float frequencyA,
                                                float frequencyB, float durationA, float durationB) {
  return encoder::WriteWaveFile(path,
                                encoder::SynthesizeTwoTone(preDelayMs, frequencyA, frequencyB, durationA, durationB));
}

}  // extern "C"
