// Text-to-speech on espeak-ng: one engine per process, speaking aloud through
// AudioOutput (platform/audio.h) or into 8-bit mono WAV files.
//
// The installed voices come in one stable order: espeak-ng's default English
// voice first (so index 0 speaks English), then the others as espeak-ng lists
// them. Rate runs from -10 to 10, 0 being espeak-ng's default speed, each step
// up a little faster; volume from 0 to 100 (100 = espeak-ng's normal volume).
//
// espeak-ng starts with the first engine and stays started until the process
// ends (it cannot start twice in one process). OSSARY_SPEECH_DATA, when set
// at that first start, names the folder of espeak-ng's data instead of the
// installed one; a folder without that data makes Create fail.
//
// Threads. espeak-ng is not reentrant: every call takes one process-wide lock
// for its whole run, so two speeches never overlap; a speech blocks its caller
// until it is complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The stream formats of SpeakToWave.
inline constexpr uint32_t kSpeechFormat8kHz = 4;   // 8,000 Hz, 8-bit mono
inline constexpr uint32_t kSpeechFormat11kHz = 8;  // 11,025 Hz, 8-bit mono

struct SpeechVoice {
  std::string identifier;    // espeak-ng's voice file, e.g. "gmw/en"
  std::u16string description;  // its name, e.g. "English (Great Britain)"
};

class SpeechEngine {
 public:
  // Starts espeak-ng; nullptr when it cannot start (no data, or another
  // engine of this process is alive), with *result below 0. *result is 0 on
  // success.
  static std::unique_ptr<SpeechEngine> Create(int32_t* result = nullptr);
  ~SpeechEngine();  // stops espeak-ng
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  // The installed voices in the order above.
  const std::vector<SpeechVoice>& Voices() const { return voices_; }
  // Makes voice index the voice; false (the voice kept) past the list or when
  // espeak-ng refuses it.
  bool SelectVoice(size_t index);
  size_t SelectedVoice() const { return voice_; }
  // Clamped to -10..10 and 0..100.
  void SetRate(int32_t rate);
  void SetVolume(int32_t volume);
  int32_t Rate() const { return rate_; }
  int32_t Volume() const { return volume_; }

  // Speaks text on the default audio output and returns when it has been
  // played: 0 done, below 0 when the synthesis or the output failed.
  int32_t Speak(std::u16string_view text);
  // Speaks text into a WAV file of the stream format (kSpeechFormat8kHz or
  // kSpeechFormat11kHz), replacing the file at path in one rename: true when
  // the file was written; on false the file at path is as it was.
  bool SpeakToWave(std::u16string_view text, uint32_t format, const std::string& path);

 private:
  SpeechEngine() = default;
  // The synthesis at espeak-ng's own rate, 16-bit mono; false when it failed.
  bool Synthesize(std::u16string_view text, std::vector<int16_t>& samples);

  std::vector<SpeechVoice> voices_;
  size_t voice_ = 0;
  int32_t rate_ = 0;
  int32_t volume_ = 100;
  uint32_t sampleRate_ = 22050;
};

// 16-bit samples at rate from resampled to rate to as 8-bit unsigned samples
// (each output sample the mean of the input samples it covers).
std::vector<uint8_t> ResampleTo8Bit(const std::vector<int16_t>& samples, uint32_t from, uint32_t to);

}  // namespace platform
