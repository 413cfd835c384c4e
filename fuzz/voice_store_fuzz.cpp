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

namespace {

static_assert(std::endian::native == std::endian::little);

// The text's units after the byte-order mark, in a buffer kept across inputs
// (a text of 4,091 lines made unit by unit costs more than the rewrite).
std::u16string_view Units(const std::string& bytes) {
  static std::u16string text;
  text.resize((bytes.size() - 2) / 2);
  std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(char16_t));
  return text;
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
  const std::string bytes = RewriteVoiceNames(old, number, name);
  if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF || static_cast<uint8_t>(bytes[1]) != 0xFE) std::abort();
  // Every line ends in CR LF, one per message number, each as expected.
  const std::u16string_view text = Units(bytes);
  const std::vector<std::u16string> before = ParseVoiceNames(old);
  size_t pos = 0, i = 0;
  for (; pos < text.size(); ++i, pos += 2) {
    const size_t end = text.find(u"\r\n", pos);
    if (end == std::u16string_view::npos || i >= kVoiceMessageNames) std::abort();
    const std::u16string_view line = text.substr(pos, end - pos);
    const int32_t m = static_cast<int32_t>(i < 254 ? i + 1 : i + 3);
    if (m == number ? line != platform::FormatW(u"%03d %s", m, written) : line != before[i]) std::abort();
    pos = end;
  }
  if (i != kVoiceMessageNames) std::abort();
  // Stored names whose line fits are read back as stored.
  if (RewriteVoiceNames(bytes, number, name) != bytes && name.size() < 200) {
    std::abort();
  }
  return 0;
}
