/*
 * Keeps the one voice, TtsVoice, and passes speech to it. InitTextToSpeech must have succeeded
 * first: until then the speaking calls return -1 and ApplyTtsSettings does nothing. Settings are
 * read from the file at each apply, not kept.
 */
#include "station/audio/text_to_speech.h"

#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/ui_services.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

std::unique_ptr<platform::SpeechEngine> TtsVoice;

namespace {

int TtsSetting(const char* key, int def) {
  return platform::GetIniInt("tts", key, def, platform::ResolveDataPath(DataFolder, "varnett.ini"));
}

}  // namespace

int32_t InitTextToSpeech(int32_t create) {
  if (create == 0) {
    TtsVoice.reset();
    return 0;
  }
  // The old voice goes before the new one is created, so a failed creation leaves none.
  TtsVoice.reset();
  int32_t result = 0;
  TtsVoice = platform::SpeechEngine::Create(&result);
  if (TtsVoice == nullptr) {
    platform::MessageBoxU16(MainWindow, u_strings[1091], u_strings[34], MB_OK | MB_ICONEXCLAMATION);
    // A missing voice must not report success, so a result of 0 or above becomes -1.
    return result < 0 ? result : -1;
  }
  ApplyTtsSettings();
  return result;
}

void ApplyTtsSettings() {
  if (TtsVoice == nullptr) return;
  const int voice = TtsSetting("voice", 0);
  // A negative index would turn into a huge size_t.
  if (voice >= 0) TtsVoice->SelectVoice(static_cast<size_t>(voice));
  TtsVoice->SetRate(TtsSetting("rate", kTtsAppliedRate));
  TtsVoice->SetVolume(static_cast<uint16_t>(TtsSetting("volume", kTtsVolume)));
}

int32_t SpeakText(const char16_t* text) {
  if (TtsVoice == nullptr) return -1;
  return TtsVoice->Speak(text != nullptr ? text : u"");
}

int32_t SpeakTextToWave(const char16_t* text, uint32_t format, const char* wavePath) {
  if (TtsVoice == nullptr) return -1;
  if (wavePath == nullptr || wavePath[0] == '\0') return 0;
  return TtsVoice->SpeakToWave(text != nullptr ? text : u"", format, wavePath) ? 1 : 0;
}
