// The rewrite of voice.txt when a message has been stored (StoreVoiceMessageName)
// on any old voice.txt bytes, number and file name: the new text always has
// its byte-order mark and 4,091 lines ending in CR LF, one per message number
// in order; the stored number's line names the file, every other line is the
// old line of its number or the bare number, and rewriting the result with
// the same name changes nothing.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "station/audio/digital_voice.h"
#include "station/audio/voice_names.h"

static_assert(std::endian::native == std::endian::little);

namespace {

// The check of the text is the harness's own and is left out of the
// coverage tracing: traced, its loop over 4,091 lines cost about as much as
// the rewrite. It compares the lines unit by unit (a memcmp call a line
// cost more than the comparisons).
#define OSSARY_HARNESS_CHECK __attribute__((no_sanitize("coverage")))

// The text is the mark and one line per message number, each ending in CR
// LF: the stored number's line is named, every other one is the old line
// of its number (or the bare number, as the list reads it).
OSSARY_HARNESS_CHECK void CheckText(const std::string& bytes, const std::u16string* before, int32_t number,
                                    const std::u16string& named) {
  if (bytes.size() % 2 != 0) std::abort();
  // The text's units, in a buffer kept across inputs.
  static std::u16string text;
  text.resize(bytes.size() / 2);
  std::memcpy(text.data(), bytes.data(), bytes.size());
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  if (p == end || *p++ != u'\xFEFF') std::abort();
  for (uint32_t i = 0; i < kVoiceMessageNames; ++i) {
    const int32_t m = static_cast<int32_t>(i < 254 ? i + 1 : i + 3);
    const std::u16string& line = m == number ? named : before[i];
    const char16_t* u = line.data();
    const size_t n = line.size();
    if (static_cast<size_t>(end - p) < n + 2) std::abort();
    for (size_t k = 0; k < n; ++k) {
      if (p[k] != u[k]) std::abort();
    }
    if (p[n] != u'\r' || p[n + 1] != u'\n') std::abort();
    p += n + 2;
  }
  if (p != end) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // Two bytes choose the number (any, valid or not), a third the name's length.
  const int32_t number = static_cast<int32_t>((data[0] | (data[1] << 8)) % 4200);
  const size_t nameLength = std::min<size_t>(data[2] % 64, size - 3);
  const std::u16string name = platform::Cp1252ToU16(std::string_view(reinterpret_cast<const char*>(data + 3), nameLength));
  std::u16string written = name;
  for (char16_t& c : written) {
    if (c == u'\r' || c == u'\n') c = u'_';
  }
  const std::string_view old(reinterpret_cast<const char*>(data + 3 + nameLength), size - 3 - nameLength);
  // The rewrites go into buffers kept across inputs.
  static std::string bytes, again;
  RewriteVoiceNames(old, number, name, bytes);
  // The list keeps its room across inputs.
  static std::vector<std::u16string> before;
  ParseVoiceNames(old, before);
  static std::u16string named;
  named.clear();
  if (number >= 1 && number <= 4093 && number != 255 && number != 256) {
    named = platform::FormatW(u"%03d %s", number, written);
  }
  CheckText(bytes, before.data(), number, named);
  // Stored names whose line fits are read back as stored.
  RewriteVoiceNames(bytes, number, name, again);
  if (again != bytes && name.size() < 200) {
    std::abort();
  }
  return 0;
}
