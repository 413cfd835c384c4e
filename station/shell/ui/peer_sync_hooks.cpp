/*
 * Supplies the peer synchronisation with two callbacks, one that plays a short tone and one that
 * reloads the ini settings. The tone is written to the log folder the first time it is needed and
 * played from that file afterwards.
 */
#include "station/shell/ui/peer_sync_hooks.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/wav.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/network/peer_sync.h"
#include "station/network/peer_sync_test_hook.h"
#include "station/shell/ui/program_entry.h"

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kToneHz = 1000;
constexpr uint32_t kToneMs = 250;

// The tone as a small WAV file of the log folder, made once.
std::string BeepFile() {
  if (LogFolder.empty()) return {};
  const std::string path = platform::JoinPath(LogFolder, "sync_beep.wav");
  if (platform::FileExists(path)) return path;
  // 8000 x 250 / 1000 = 2000 samples.
  std::vector<int16_t> samples(kRate * kToneMs / 1000);
  for (size_t i = 0; i < samples.size(); ++i) {
    // One period is 8 samples: i = 2 gives sin(pi / 2) and the peak of 12000, well inside the
    // 16-bit range.
    samples[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265358979 * kToneHz * static_cast<double>(i) / kRate));
  }
  platform::WavFormat format;
  format.sampleRate = kRate;
  format.bitsPerSample = 16;
  if (!platform::WriteWavFile(path, format, samples.data(), samples.size() * sizeof(int16_t))) return {};
  return path;
}

void Beep() {
  const std::string path = BeepFile();
  // Playing asynchronously keeps the merge from waiting for the tone to end. An empty path, from a
  // missing log folder or a failed write, is logged the same way.
  if (path.empty() || !platform::PlayWaveFile(path, platform::kPlayAsync)) LOG_ERROR("sync tone could not be played");
}

// Registration passes this object's address, so it has to have static lifetime.
const PeerSyncHooks kHooks{Beep, LoadIniSettings};

}  // namespace

void RegisterPeerSyncHooks() {
  SetPeerSyncHooks(&kHooks);
  ArmTestSyncSend();  // inert unless a test names groups to send
}
