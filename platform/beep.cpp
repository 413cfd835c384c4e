/*
 * Builds a sine tone in memory as 16-bit samples, writes it to a WAV file and hands that file to
 * the audio player, unless a hook is set to take the tone instead.
 */
#include "platform/beep.h"

#include <unistd.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/wav.h"

namespace platform {
namespace {

std::mutex g_mutex;
std::function<void(uint32_t, uint32_t)> g_hook;

}  // namespace

void SetBeepHook(std::function<void(uint32_t hertz, uint32_t ms)> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(hook);
}

void Beep(uint32_t hertz, uint32_t ms) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The hook runs with the mutex held, so it must not call Beep or SetBeepHook itself.
    if (g_hook) {
      g_hook(hertz, ms);
      return;
    }
  }
  WavFormat format;
  format.sampleRate = 8000;
  format.bitsPerSample = 16;
  // 250 ms at 8000 samples a second gives 2000 samples.
  const size_t count = static_cast<size_t>(format.sampleRate) * ms / 1000;
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * hertz * static_cast<double>(i) /
                                                         format.sampleRate));
  }
  const std::string path = "/tmp/ossary-beep-" + std::to_string(::getpid()) + ".wav";
  if (WriteWavFile(path, format, samples.data(), samples.size() * sizeof(int16_t))) PlayWaveFile(path, kPlayAsync);
}

}  // namespace platform
