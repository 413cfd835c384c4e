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
// the rewrite. It compares the lines in place, unit by unit (a memcmp call
// a line cost more than the comparisons).
#define OSSARY_HARNESS_CHECK __attribute__((no_sanitize("coverage")))

// Whether the units are the bytes at *at (UTF-16LE), which then moves past them.
OSSARY_HARNESS_CHECK bool Next(const std::string& bytes, size_t& at, const char16_t* units, size_t n) {
  if (bytes.size() - at < 2 * n) return false;
  const char* p = bytes.data() + at;
  for (size_t i = 0; i < n; ++i) {
    if (p[2 * i] != static_cast<char>(units[i] & 0xFF) || p[2 * i + 1] != static_cast<char>(units[i] >> 8)) return false;
  }
  at += 2 * n;
  return true;
}

// The text is the mark and one line per message number, each ending in CR
// LF: the stored number's line is named, every other one is the old line
// of its number (or the bare number, as the list reads it).
OSSARY_HARNESS_CHECK void CheckText(const std::string& bytes, const std::u16string* before, int32_t number,
                                    const std::u16string& named) {
  static constexpr char16_t kMark[1] = {u'\xFEFF'};
  static constexpr char16_t kEnd[2] = {u'\r', u'\n'};
  size_t at = 0;
  if (!Next(bytes, at, kMark, 1)) std::abort();
  for (uint32_t i = 0; i < kVoiceMessageNames; ++i) {
    const int32_t m = static_cast<int32_t>(i < 254 ? i + 1 : i + 3);
    const std::u16string& line = m == number ? named : before[i];
    if (!Next(bytes, at, line.data(), line.size()) || !Next(bytes, at, kEnd, 2)) std::abort();
  }
  if (at != bytes.size()) std::abort();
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
