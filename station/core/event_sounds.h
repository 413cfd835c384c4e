// Event sounds: every part of the station plays an event by its name; sound.ini
// in the data folder maps each name to a WAV file.
#pragma once

#include <cstdint>
#include <string>

// One event of sound.ini [sound] and its default file in the media folder.
struct EventSoundKey {
  const char* key;
  const char* defaultFile;
};
// In the order the defaults are written.
inline constexpr EventSoundKey kEventSoundKeys[] = {
    {"alarm", "softalarm.wav"},  {"comm fail", "commfail.wav"}, {"startup", "startup.wav"},
    {"shutdown", "shutdown.wav"}, {"activation", "Dcsir8b.wav"}, {"keypress", "ding.wav"},
    {"invalid", "error.wav"},     {"incoming", "ding.wav"},
};
inline constexpr char kSoundSection[] = "sound";

// The path of sound.ini in DataFolder.
std::string SoundIniPath();
// A file of MediaFolder.
std::string MediaSoundPath(const char* fileName);

// Creates sound.ini with the eight keys and their default paths when it does
// not exist; an existing file is left untouched.
void WriteSoundDefaults();

// The play flags of an event: "shutdown" plays to its end, "incoming" never
// cuts another sound short, every other event cuts off the sound playing.
uint32_t EventSoundFlags(const char* eventName);

// Plays a WAV file with the play flags; a file that is missing or cannot be
// played gives the default event sound (ding.wav of the media folder).
// Nonzero when a sound started.
int PlayWaveOrDefaultSound(const std::string& path, uint32_t flags);

// Plays the file sound.ini names for the event (ding.wav of the media folder
// when the key is missing). Nonzero when the sound started.
int PlayEventSound(const char* eventName);
