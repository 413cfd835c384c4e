#include "station/audio/voice_names.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/station_globals.h"

namespace {

std::u16string Number3(uint32_t n) { return platform::FormatW(u"%03d", n); }

// "%03d" of a message number below 10,000 into out, written directly: the
// list holds it for every message without a line of its own.
void ListedNumber3(uint32_t n, std::u16string& out) {
  const size_t count = n >= 1000 ? 4 : 3;
  // Written in place: a name kept from an earlier parse mostly has the length
  // already. The digits at once (no loop over them, no array of them).
  if (out.size() != count) out.resize(count);
  char16_t* p = out.data();
  if (count == 4) *p++ = static_cast<char16_t>(u'0' + n / 1000 % 10);
  p[0] = static_cast<char16_t>(u'0' + n / 100 % 10);
  p[1] = static_cast<char16_t>(u'0' + n / 10 % 10);
  p[2] = static_cast<char16_t>(u'0' + n % 10);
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
    line.clear();
    while (pos + 1 < bytes.size()) {
      const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(bytes[pos]) |
                                               (static_cast<uint8_t>(bytes[pos + 1]) << 8));
      pos += 2;
      if (c == u'\n') break;
      if (c != u'\r' && line.size() < kVoiceNameUnits) line.push_back(c);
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
      std::u16string* const name = names.data();
      for (; i < kVoiceMessageNames; ++i) ListedNumber3(static_cast<uint32_t>(i < 254 ? i + 1 : i + 3), name[i]);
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

