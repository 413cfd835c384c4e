/*
 * Plays station events by name: the name decides the play flags, sound.ini gives the WAV path, and
 * ding.wav of the media folder steps in when the key is missing or its file does not play. Paths
 * are built from DataFolder and MediaFolder on every call, so both must be set beforehand.
 */
#include "station/core/event_sounds.h"

#include <cstring>

#include "platform/audio.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/station_globals.h"

namespace {

constexpr char kFallbackFile[] = "ding.wav";
constexpr uint32_t kMaxSoundPath = 256;  // 255 characters and the terminator

}  // namespace

std::string SoundIniPath() { return platform::ResolveDataPath(DataFolder, "sound.ini"); }

std::string MediaSoundPath(const char* fileName) { return platform::JoinPath(MediaFolder, fileName); }

void WriteSoundDefaults() {
  const std::string path = SoundIniPath();
  // The check covers the file, not its keys: a key removed later stays missing, and its event
  // plays ding.wav.
  if (platform::FileExists(path)) return;
  for (const EventSoundKey& sound : kEventSoundKeys) {
    platform::WriteIniString(kSoundSection, sound.key, MediaSoundPath(sound.defaultFile).c_str(), path);
  }
}

// Names match exactly, case included, and must not be null; PlayEventSound checks that first.
uint32_t EventSoundFlags(const char* eventName) {
  if (std::strcmp(eventName, "shutdown") == 0) return platform::kPlaySync;
  if (std::strcmp(eventName, "incoming") == 0) return platform::kPlayAsync | platform::kPlayNoStop;
  return platform::kPlayAsync;
}

int PlayEventSound(const char* eventName) {
  if (eventName == nullptr) return 0;
  const uint32_t flags = EventSoundFlags(eventName);
  // A sound that may not cut another short is dropped while one plays.
  if ((flags & platform::kPlayNoStop) && platform::IsWaveFilePlaying()) return 0;

  const std::string fallback = MediaSoundPath(kFallbackFile);
  char path[kMaxSoundPath];
  platform::GetIniString(kSoundSection, eventName, fallback.c_str(), path, sizeof(path), SoundIniPath());
  return PlayWaveOrDefaultSound(path, flags);
}

int PlayWaveOrDefaultSound(const std::string& path, uint32_t flags) {
  if (platform::PlayWaveFile(path, flags)) return 1;
  // A file that is missing or cannot be played gives the default event sound.
  const std::string fallback = MediaSoundPath(kFallbackFile);
  // If path already is the fallback, it has just failed and is not tried again.
  if (fallback != path && platform::PlayWaveFile(fallback, flags)) return 1;
  return 0;
}
