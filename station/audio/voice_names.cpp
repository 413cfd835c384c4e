#include "station/audio/voice_names.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/station_globals.h"

namespace {

// The lines' units are copied as they lie in the file.
static_assert(std::endian::native == std::endian::little);

std::u16string Number3(uint32_t n) { return platform::FormatW(u"%03d", n); }

// "%03d" of a message number below 10,000 of kDigits digits into out,
// written in place: a name kept from an earlier parse mostly has the length
// already. The digits at once (no loop over them, no array of them).
template <size_t kDigits>
void WriteNumber(uint32_t n, std::u16string& out) {
  if (out.size() != kDigits) out.resize(kDigits);
  char16_t* p = out.data();
  if constexpr (kDigits == 4) *p++ = static_cast<char16_t>(u'0' + n / 1000 % 10);
  p[0] = static_cast<char16_t>(u'0' + n / 100 % 10);
  p[1] = static_cast<char16_t>(u'0' + n / 10 % 10);
  p[2] = static_cast<char16_t>(u'0' + n % 10);
}

// "%03d" of a message number below 10,000 into out: the list holds it for
// every message without a line of its own.
void ListedNumber3(uint32_t n, std::u16string& out) {
  if (n >= 1000) {
    WriteNumber<4>(n, out);
  } else {
    WriteNumber<3>(n, out);
  }
}

// The names of entries i .. stop - 1 as numbers of kDigits digits, entry i
// naming message i + shift.
template <size_t kDigits>
void ListedRun(std::u16string* names, size_t& i, size_t stop, uint32_t shift) {
  for (; i < stop; ++i) WriteNumber<kDigits>(static_cast<uint32_t>(i) + shift, names[i]);
}

// "%03d" of every message from entry i of the list on: the list's three runs
// (1..254, 257..999, 1000..4093) each with its own digit count.
void ListedNumbersFrom(size_t i, std::u16string* names) {
  ListedRun<3>(names, i, 254, 1);
  ListedRun<3>(names, i, 997, 3);
  ListedRun<4>(names, i, kVoiceMessageNames, 3);
}

// The index of the first UTF-16LE unit c among the units at from, or units
// when there is none: its low byte is looked for with memchr, and a hit
// counts where it starts a unit whose high byte is 0.
size_t UnitIndex(const char* from, size_t units, char16_t c) {
  const size_t size = 2 * units;
  size_t at = 0;
  while (at < size) {
    const void* hit = std::memchr(from + at, static_cast<int>(c), size - at);
    if (hit == nullptr) break;
    const size_t offset = static_cast<size_t>(static_cast<const char*>(hit) - from);
    if (offset % 2 == 0 && from[offset + 1] == 0) return offset / 2;
    at = offset + 1;
  }
  return units;
}

// The value of a token of one to five decimal digits.
uint32_t DigitsValue(std::u16string_view token) {
  uint32_t v = 0;
  for (char16_t c : token) v = v * 10 + static_cast<uint32_t>(c - u'0');
  return v;
}

}  // namespace

void ParseVoiceNames(std::string_view bytes, std::vector<std::u16string>& names) {
  bytes = bytes.substr(0, std::min(bytes.size(), kVoiceFileLimit));
  size_t pos = 0;
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFF && static_cast<uint8_t>(bytes[1]) == 0xFE) pos = 2;
  // The next line of the file into line, without its CR LF; false at the end.
  // At the end the line is left as it was, for ListedNumber3 to overwrite.
  auto nextLine = [&](std::u16string& line) {
    if (pos + 1 >= bytes.size()) return false;
    const char* const from = bytes.data() + pos;
    const size_t units = (bytes.size() - pos) / 2;
    const size_t end = UnitIndex(from, units, u'\n');
    pos += 2 * (end < units ? end + 1 : units);
    // The line's units up to its LF, a CR only at its end (or none): copied at
    // once. A CR within the line: unit by unit, leaving out every CR.
    const size_t cr = UnitIndex(from, end, u'\r');
    if (end == 0 || cr >= end - 1) {
      const size_t kept = std::min(cr < end ? cr : end, kVoiceNameUnits);
      line.resize(kept);
      std::memcpy(line.data(), from, 2 * kept);
      return true;
    }
    line.clear();
    for (size_t u = 0; u < end && line.size() < kVoiceNameUnits; ++u) {
      const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(from[2 * u]) |
                                               (static_cast<uint8_t>(from[2 * u + 1]) << 8));
      if (c != u'\r') line.push_back(c);
    }
    return true;
  };
  // Each line is read into the name it may be, which keeps its room from an earlier parse.
  names.resize(kVoiceMessageNames);
  size_t i = 0;
  for (uint32_t m = 1; m <= 4093; ++m) {
    if (m == 255 || m == 256) continue;
    if (pos + 1 >= bytes.size()) {
      // The text has ended: every name from here is its number.
      ListedNumbersFrom(i, names.data());
      break;
    }
    std::u16string& line = names[i++];
    if (nextLine(line)) {
      const size_t start = line.find_first_not_of(u' ');
      const size_t end = start == std::u16string::npos ? start : line.find(u' ', start);
      const std::u16string_view token = start == std::u16string::npos
                                            ? std::u16string_view()
                                            : std::u16string_view(line).substr(start, end == std::u16string::npos
                                                                                          ? std::u16string::npos
                                                                                          : end - start);
      const bool digits = !token.empty() && token.size() <= 5 &&
                          std::all_of(token.begin(), token.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
      if (digits && DigitsValue(token) == m) continue;
    }
    ListedNumber3(m, line);
  }
}

std::vector<std::u16string> ParseVoiceNames(std::string_view bytes) {
  std::vector<std::u16string> names;
  ParseVoiceNames(bytes, names);
  return names;
}

std::vector<std::u16string> ReadVoiceNames() {
  std::string bytes;
  const std::string path = platform::ResolveDataPath(DataFolder, kVoiceFileName);
  if (platform::FileSize(path) < 0) return ParseVoiceNames({});
  if (platform::FileSize(path) > static_cast<int64_t>(kVoiceFileLimit)) {
    bytes.resize(kVoiceFileLimit);
    const int64_t got = platform::ReadAt(path, 0, bytes.data(), bytes.size());
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  } else if (!platform::ReadWholeFile(path, bytes)) {
    bytes.clear();
  }
  return ParseVoiceNames(bytes);
}

std::u16string VoiceName(const std::vector<std::u16string>& names, uint32_t m) {
  const size_t i = m < 257 ? m - 1 : m - 3;
  if (m == 0 || m == 255 || m == 256 || m > 4093 || i >= names.size()) return Number3(m);
  return names[i];
}

