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

// The checks below are the harness's own and are left out of the coverage
// tracing: traced, the loops over 4,101 names recorded every unit and cost
// more than the parse. They read the units in place.
#define OSSARY_HARNESS_CHECK __attribute__((no_sanitize("coverage")))

// The value of the decimal digits at the start of text (at most six, so
// that nothing overflows), or -1 when it starts with none.
OSSARY_HARNESS_CHECK int64_t LeadingDigits(const char16_t* p, size_t size) {
  int64_t value = -1;
  const size_t n = size < 6 ? size : 6;
  for (size_t i = 0; i < n && p[i] >= u'0' && p[i] <= u'9'; ++i) value = (value < 0 ? 0 : value * 10) + (p[i] - u'0');
  return value;
}

// "%03d" of m, or a line that begins with the number m, within its width.
OSSARY_HARNESS_CHECK void CheckName(const char16_t* p, size_t size, uint32_t m) {
  if (size > kVoiceNameUnits) std::abort();
  // The number alone ("%03d", as the list holds it for a message without a
  // line of its own): its digits compared at once.
  if (size == (m < 1000 ? 3u : 4u) && m < 10000) {
    const char16_t* d = p;
    if ((m < 1000 || *d++ == u'0' + m / 1000) && d[0] == u'0' + m / 100 % 10 && d[1] == u'0' + m / 10 % 10 &&
        d[2] == u'0' + m % 10)
      return;
  }
  size_t start = 0;
  while (start < size && p[start] == u' ') ++start;
  if (start == size || LeadingDigits(p + start, size - start) != m) std::abort();
}

// Every message's name where the list keeps it (1..254, 257..4093).
OSSARY_HARNESS_CHECK void CheckListed(const std::u16string* names) {
  for (uint32_t m = 1; m <= 4093; ++m) {
    if (m == 255 || m == 256) continue;
    const std::u16string& name = names[m < 257 ? m - 1 : m - 3];
    CheckName(name.data(), name.size(), m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The list is kept across inputs: the parser reuses its strings' room.
  static std::vector<std::u16string> names;
  ParseVoiceNames(bytes, names);
  if (names.size() != kVoiceMessageNames) std::abort();
  // Every message's name where the list keeps it, read in place; the lookup
  // itself for the numbers without a message and at both ends of the list's
  // two runs.
  CheckListed(names.data());
  for (const uint32_t m : {0u, 255u, 256u, 4094u, 4095u, 4096u, 4097u, 4098u, 4099u, 4100u}) {
    const std::u16string name = VoiceName(names, m);
    CheckName(name.data(), name.size(), m);
  }
  for (const uint32_t m : {1u, 2u, 254u, 257u, 258u, 4092u, 4093u}) {
    if (VoiceName(names, m) != names[m < 257 ? m - 1 : m - 3]) std::abort();
  }
  return 0;
}
