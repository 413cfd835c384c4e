#include "platform/speech.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/text.h"
#include "platform/wav.h"

namespace platform {
namespace {

// espeak-ng keeps its state in globals: one lock around every use, and at
// most one engine alive.
std::mutex& EngineLock() {
  static std::mutex lock;
  return lock;
}
bool engineAlive = false;
// The samples of the synthesis running under the lock.
std::vector<int16_t>* collecting = nullptr;

int CollectSamples(short* wav, int count, espeak_EVENT*) {
  if (collecting != nullptr && wav != nullptr && count > 0) collecting->insert(collecting->end(), wav, wav + count);
  return 0;  // go on
}

// The first language of a voice: its languages list is a priority byte, the
// name, a NUL, and so on.
std::string FirstLanguage(const espeak_VOICE& v) {
  return v.languages != nullptr && v.languages[0] != '\0' ? std::string(v.languages + 1) : std::string();
}

// espeak-ng's default English voice ("en") first, then the others in its order.
std::vector<SpeechVoice> ListVoices() {
  std::vector<SpeechVoice> voices;
  const espeak_VOICE** list = espeak_ListVoices(nullptr);
  if (list == nullptr) return voices;
  // The voice espeak-ng itself takes for "en".
  std::string chosen;
  if (espeak_ng_SetVoiceByName("en") == ENS_OK) {
    if (const espeak_VOICE* current = espeak_GetCurrentVoice(); current != nullptr && current->identifier) {
      chosen = current->identifier;
    }
  }
  size_t english = SIZE_MAX;
  for (size_t i = 0; english == SIZE_MAX && list[i] != nullptr; ++i) {
    if (list[i]->identifier != nullptr && chosen == list[i]->identifier) english = i;
  }
  for (size_t i = 0; english == SIZE_MAX && list[i] != nullptr; ++i) {
    if (FirstLanguage(*list[i]).rfind("en", 0) == 0) english = i;
  }
  auto add = [&](const espeak_VOICE& v) {
    voices.push_back({v.identifier != nullptr ? v.identifier : "", Utf8ToU16(v.name != nullptr ? v.name : "")});
  };
  if (english != SIZE_MAX) add(*list[english]);
  for (size_t i = 0; list[i] != nullptr; ++i) {
    if (i != english) add(*list[i]);
  }
  return voices;
}

// espeak-ng starts once per process and stops at its exit: once stopped it
// cannot start again. A data folder of our own is checked first, so that a
// folder without the data is refused before espeak-ng tries it. Under the
// engine lock.
bool StartEspeak() {
  static bool started = false;
  if (started) return true;
  const char* data = std::getenv("OSSARY_SPEECH_DATA");
  const bool own = data != nullptr && data[0] != '\0';
  if (own && !FileExists(std::string(data) + "/phontab")) return false;
  espeak_ng_InitializePath(own ? data : nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  espeak_ng_ClearErrorContext(&context);
  if (status != ENS_OK) return false;
  if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return false;
  espeak_SetSynthCallback(CollectSamples);
  std::atexit([] { espeak_ng_Terminate(); });
  started = true;
  return true;
}

// Rate -10..10 as words per minute: espeak-ng's normal 175 at 0, three times
// faster at 10 and slower at -10, within what espeak-ng accepts.
int WordsPerMinute(int32_t rate) {
  const double wpm = espeakRATE_NORMAL * std::pow(3.0, rate / 10.0);
  return std::clamp(static_cast<int>(std::lround(wpm)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

}  // namespace

std::unique_ptr<SpeechEngine> SpeechEngine::Create(int32_t* result) {
  auto fail = [result](int32_t code) {
    if (result != nullptr) *result = code;
    return std::unique_ptr<SpeechEngine>();
  };
  std::lock_guard hold(EngineLock());
  if (engineAlive) return fail(-2);
  if (!StartEspeak()) return fail(-1);
  std::unique_ptr<SpeechEngine> engine(new SpeechEngine());
  engine->voices_ = ListVoices();
  if (engine->voices_.empty() || espeak_ng_SetVoiceByName(engine->voices_[0].identifier.c_str()) != ENS_OK) {
    return fail(-1);
  }
  engine->sampleRate_ = static_cast<uint32_t>(std::max(espeak_ng_GetSampleRate(), 1));
  engineAlive = true;
  if (result != nullptr) *result = 0;
  return engine;
}

SpeechEngine::~SpeechEngine() {
  std::lock_guard hold(EngineLock());
  engineAlive = false;
}

bool SpeechEngine::SelectVoice(size_t index) {
  std::lock_guard hold(EngineLock());
  if (index >= voices_.size()) return false;
  if (espeak_ng_SetVoiceByName(voices_[index].identifier.c_str()) != ENS_OK) {
    espeak_ng_SetVoiceByName(voices_[voice_].identifier.c_str());
    return false;
  }
  voice_ = index;
  return true;
}

void SpeechEngine::SetRate(int32_t rate) {
  std::lock_guard hold(EngineLock());
  rate_ = std::clamp(rate, -10, 10);
}

void SpeechEngine::SetVolume(int32_t volume) {
  std::lock_guard hold(EngineLock());
  volume_ = std::clamp(volume, 0, 100);
}

// Under the engine lock.
bool SpeechEngine::Synthesize(std::u16string_view text, std::vector<int16_t>& samples) {
  // A voice selection resets espeak-ng's parameters: set them for each speech.
  espeak_ng_SetParameter(espeakRATE, WordsPerMinute(rate_), 0);
  espeak_ng_SetParameter(espeakVOLUME, volume_, 0);
  const std::string utf8 = U16ToUtf8(text);
  samples.clear();
  collecting = &samples;
  const espeak_ng_STATUS spoken =
      espeak_ng_Synthesize(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  const espeak_ng_STATUS done = espeak_ng_Synchronize();
  collecting = nullptr;
  return spoken == ENS_OK && done == ENS_OK;
}

int32_t SpeechEngine::Speak(std::u16string_view text) {
  std::lock_guard hold(EngineLock());
  std::vector<int16_t> samples;
  if (!Synthesize(text, samples)) return -1;
  if (samples.empty()) return 0;
  std::mutex mutex;
  std::condition_variable played;
  bool finished = false;
  auto output = AudioOutput::Open({sampleRate_, 16, 1}, [&](uint64_t) {
    std::lock_guard lock(mutex);
    finished = true;
    played.notify_all();
  });
  if (output == nullptr) return -2;
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  if (output->Write(std::move(bytes), 1) != AudioError::kOk) return -2;
  {
    std::unique_lock lock(mutex);
    played.wait(lock, [&] { return finished; });
  }
  output->Close();
  return 0;
}

bool SpeechEngine::SpeakToWave(std::u16string_view text, uint32_t format, const std::string& path) {
  uint32_t rate = 0;
  if (format == kSpeechFormat8kHz) rate = 8000;
  if (format == kSpeechFormat11kHz) rate = 11025;
  if (rate == 0) return false;
  std::vector<int16_t> samples;
  {
    std::lock_guard hold(EngineLock());
    if (!Synthesize(text, samples)) return false;
  }
  const std::vector<uint8_t> wave = ResampleTo8Bit(samples, sampleRate_, rate);
  // Written beside the path and renamed over it: never a part of a file.
  return WriteWavFile(path, WavFormat{1, rate, 8}, wave.data(), wave.size());
}

std::vector<uint8_t> ResampleTo8Bit(const std::vector<int16_t>& samples, uint32_t from, uint32_t to) {
  std::vector<uint8_t> out;
  if (from == 0 || to == 0 || samples.empty()) return out;
  const uint64_t count = static_cast<uint64_t>(samples.size()) * to / from;
  out.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t begin = i * from / to;
    const uint64_t end = std::max<uint64_t>(begin + 1, std::min<uint64_t>((i + 1) * from / to, samples.size()));
    int64_t sum = 0;
    for (uint64_t j = begin; j < end; ++j) sum += samples[j];
    const int64_t mean = sum / static_cast<int64_t>(end - begin);
    out.push_back(static_cast<uint8_t>((mean >> 8) + 128));
  }
  return out;
}

}  // namespace platform
