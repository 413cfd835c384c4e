// The voice-message names of voice.txt (UTF-16 text from the data folder) on
// any bytes: ParseVoiceNames always gives one name per message number, each
// within its width, and a name is either the message's number as "%03d" or
// a line whose first token is that number. The lookup by number never reads
// outside the list, also for the numbers that have no message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "station/audio/voice_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto names = ParseVoiceNames(bytes);
  if (names.size() != kVoiceMessageNames) std::abort();
  for (uint32_t m = 0; m <= 4100; ++m) {
    const std::u16string name = VoiceName(names, m);
    if (name.size() > kVoiceNameUnits) std::abort();
    // "%03d" of m, or a line that begins with the number m.
    const size_t start = name.find_first_not_of(u' ');
    if (start == std::u16string::npos || platform::ParseInt(std::u16string_view(name).substr(start)) != m) std::abort();
  }
  return 0;
}
