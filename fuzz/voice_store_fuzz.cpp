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
  // The text is the mark and one line per message number, each ending in CR
  // LF: the stored number's line names the file, every other one is the old
  // line of its number (or the bare number, as the list reads it). The list
  // and the expected text keep their room across inputs.
  static std::vector<std::u16string> before;
  ParseVoiceNames(old, before);
  static std::u16string expected;
  expected.assign(1, u'\xFEFF');
  for (uint32_t i = 0; i < kVoiceMessageNames; ++i) {
    const int32_t m = static_cast<int32_t>(i < 254 ? i + 1 : i + 3);
    if (m == number) {
      expected += platform::FormatW(u"%03d %s", m, written);
    } else {
      expected += before[i];
    }
    expected += u"\r\n";
  }
  if (bytes.size() != 2 * expected.size() || std::memcmp(bytes.data(), expected.data(), bytes.size()) != 0) {
    std::abort();
  }
  // Stored names whose line fits are read back as stored.
  RewriteVoiceNames(bytes, number, name, again);
  if (again != bytes && name.size() < 200) {
    std::abort();
  }
  return 0;
}
