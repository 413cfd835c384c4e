// The voice-message names of voice.txt (UTF-16 text from the data folder) on
// any bytes: ParseVoiceNames always gives one name per message number, each
// within its width, and a name is either the message's number as "%03d" or
// a line whose first token is that number. The lookup by number never reads
// outside the list, also for the numbers that have no message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "station/audio/voice_names.h"

namespace {

// The value of the decimal digits at the start of text (at most six, so
// that nothing overflows), or -1 when it starts with none.
int64_t LeadingDigits(std::u16string_view text) {
  int64_t value = -1;
  const char16_t* p = text.data();  // read in place: an indexed view checks every unit's place
  const size_t n = text.size() < 6 ? text.size() : 6;
  for (size_t i = 0; i < n && p[i] >= u'0' && p[i] <= u'9'; ++i) value = (value < 0 ? 0 : value * 10) + (p[i] - u'0');
  return value;
}

// "%03d" of m, or a line that begins with the number m, within its width.
void CheckName(std::u16string_view name, uint32_t m) {
  if (name.size() > kVoiceNameUnits) std::abort();
  const size_t start = name.find_first_not_of(u' ');
  if (start == std::u16string_view::npos || LeadingDigits(name.substr(start)) != m) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The list is kept across inputs: the parser reuses its strings' room.
  static std::vector<std::u16string> names;
  ParseVoiceNames(bytes, names);
  if (names.size() != kVoiceMessageNames) std::abort();
  // Every message's name where the list keeps it (1..254, 257..4093), read in
  // place; the lookup itself for the numbers without a message and at both
  // ends of the list's two runs.
  for (uint32_t m = 0; m <= 4100; ++m) {
    const bool listed = m != 0 && m != 255 && m != 256 && m <= 4093;
    if (listed) {
      CheckName(names[m < 257 ? m - 1 : m - 3], m);
    } else {
      CheckName(VoiceName(names, m), m);
    }
  }
  for (const uint32_t m : {1u, 2u, 254u, 257u, 258u, 4092u, 4093u}) {
    if (VoiceName(names, m) != names[m < 257 ? m - 1 : m - 3]) std::abort();
  }
  return 0;
}
