// The programming images over a tone file of any bytes and rtu.ini key texts
// of any content: the tone-file reader, both function program encoders and
// the three image builds. Nothing may crash, read outside its input or write
// outside its buffer; each image keeps within its family's buffer, and a
// program encoding ends where its functions can reach.
//
// Byte 0 chooses the unit type, byte 1 the record's decode format, receiver
// module and Multiple Block flag, bytes 2..3 (low byte first) the length of
// the tone file that follows; the rest is key texts, one "key=value" per line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text.h"
#include "station/rtuconfig/program_encoders.h"
#include "station/rtuconfig/programming_images.h"
#include "station/rtuconfig/tone_table.h"

namespace {

const char* const kTypes[] = {"Orvalent-NX",  "Orvalent-NX400", "Orvalent-NXBRU", "LN300",   "Orvalent-PA",
                              "KTW Electronic", "YLT Whelen\xAE Omni", "YDNT-B", "YD-5",    "TQ1106S",
                              "BASE-900",     "DIV-800"};

// Looked up by the reader's own view of the key, without a copy of it, and
// by hash: an input's programs look up over 10,000 keys, most of them absent.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::u16string_view key) const { return std::hash<std::u16string_view>{}(key); }
};
using KeyMap = std::unordered_map<std::u16string, std::u16string, KeyHash, std::equal_to<>>;

// A key's mark among 4,096: its length and its last four units. The keys an
// input names set theirs; a key whose mark is not set is absent without a
// look into the map (the images' keys differ in their last digits). Left out
// of coverage tracing, and not inlined into traced code: no part of the code
// under test.
__attribute__((no_sanitize("coverage"), noinline)) uint32_t KeyMark(std::u16string_view key) {
  const char16_t* const units = key.data();  // no traced operator[] of the view
  const size_t n = key.size();
  uint32_t h = static_cast<uint32_t>(n) * 0x9E3779B1u;
  for (size_t i = n > 4 ? n - 4 : 0; i < n; ++i) h = (h ^ units[i]) * 0x01000193u;
  return (h >> 8) & 4095;
}
struct KeyMarks {
  uint64_t bits[64] = {};
  __attribute__((no_sanitize("coverage"))) void Set(std::u16string_view key) {
    const uint32_t m = KeyMark(key);
    bits[m >> 6] |= uint64_t{1} << (m & 63);
  }
  __attribute__((no_sanitize("coverage"), noinline)) bool MayHold(std::u16string_view key) const {
    const uint32_t m = KeyMark(key);
    return (bits[m >> 6] >> (m & 63)) & 1;
  }
};
struct KeySet {
  KeyMap map;
  KeyMarks marks;
};

// The function 1..200 of an encoder key as the encoders spell it,
// "Code%02u_Opcode%02u" or "Code%02u_String%02u" with a slot 1..20; 0 for
// any other key, which no encoder looks up.
uint32_t EncoderKeyFunction(std::string_view key) {
  if (key.substr(0, 4) != "Code") return 0;
  size_t at = 4;
  uint32_t function = 0;
  while (at < key.size() && at < 7 && key[at] >= '0' && key[at] <= '9') function = function * 10 + (key[at++] - '0');
  const size_t digits = at - 4;
  if (digits < 2 || (digits == 3 && key[4] == '0') || function < 1 || function > 200) return 0;
  const std::string_view rest = key.substr(at);
  if (rest.size() != 9 || (rest.substr(0, 7) != "_Opcode" && rest.substr(0, 7) != "_String")) return 0;
  if (rest[7] < '0' || rest[7] > '9' || rest[8] < '0' || rest[8] > '9') return 0;
  const uint32_t slot = static_cast<uint32_t>((rest[7] - '0') * 10 + (rest[8] - '0'));
  return slot >= 1 && slot <= 20 ? function : 0;
}

// The key texts, and in named the highest function of an encoder key (0 when
// there is none).
KeyMap Keys(const uint8_t* data, size_t size, uint32_t& named) {
  KeyMap keys;
  named = 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      const std::string key = line.substr(0, eq);
      named = std::max(named, EncoderKeyFunction(key));
      keys[platform::Cp1252ToU16(key)] = platform::Cp1252ToU16(line.substr(eq + 1));
    }
    at = end + 1;
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const char* type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  const size_t toneBytes = std::min<size_t>(size - 4, static_cast<size_t>(data[2] | (data[3] << 8)));
  const std::string tone(reinterpret_cast<const char*>(data + 4), toneBytes);
  uint32_t named = 0;
  const auto keys = std::make_shared<KeySet>();
  keys->map = Keys(data + 4 + toneBytes, size - 4 - toneBytes, named);
  for (const auto& [key, value] : keys->map) keys->marks.Set(key);

  auto s = std::make_unique<ProgramSources>();
  std::strcpy(s->record.unitType, type);
  std::strcpy(s->record.numberText, "007");
  s->record.decodeFormat = data[1] & 3;
  s->record.receiverModule = (data[1] >> 2) & 3;
  s->record.programmingState = static_cast<uint8_t>(data[1] >> 4);
  std::memcpy(s->stationSsi, "1234567", 8);
  s->rtuIndex = 6;
  s->unitType = type;
  s->toneFile = tone;
  s->keys = [keys](std::u16string_view key, std::u16string_view def) {
    if (keys->marks.MayHold(key)) {
      const auto it = keys->map.find(key);
      if (it != keys->map.end()) return it->second;
    }
    return def.empty() ? std::u16string() : std::u16string(def);  // most keys are absent, most defaults empty
  };

  // Both encodings of the functions past the images' first 50 up to the
  // highest one the keys name: the images encode functions 1..50 with the
  // same inputs, and the functions past the highest named have no key (each
  // encodes as an empty function before it does). The images build the tone
  // steps.
  const ProgramInputs in = s->Inputs();
  std::vector<uint8_t> out(200 * 40 + 8, 0);
  const ImageSpan span{out.data(), out.size()};
  if (named > 50) {
    if (EncodeIpUnitPrograms(span, 0, 50, named, in) > (named - 50) * 20 + 4) std::abort();
    if (EncodeCodeTablePrograms(span, 0, 50, named, in) > (named - 50) * 40) std::abort();
  }
  if (CountRtuFunctions(s->keys) > 200) std::abort();

  if (BuildIpUnitImage(*s).size() > kIpImageBuffer) std::abort();
  if (BuildSlotControllerImage(*s).size() != kSlotImageBytes) std::abort();
  if (BuildCodeTableImage(*s).size() > 12 + 50 * 40 + 1898 + 256 + 150 * 40) std::abort();
  if (BuildDigitalRadioBlock(s->record, 0).size() != kDigitalRadioBlockBytes) std::abort();
  return 0;
}
