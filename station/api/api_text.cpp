/*
 * Helpers for request parsing and reply building: they check and convert digits, decode form text,
 * format the UTC time, write system-log lines and turn a refused document into an error reply. The
 * WriteApiPostLine overloads compose their text without the lock and hand it to WriteApiLogLine,
 * which takes ApiLock for the write alone.
 */
#include "station/api/api_text.h"

#include <charconv>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/core/error_log.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

bool DigitsOnly(std::string_view text) {
  // An empty text is refused here, whereas IsAllDigits accepts it.
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<uint32_t> DigitsValue(std::string_view text) {
  if (!DigitsOnly(text)) return std::nullopt;
  uint32_t value = 0;
  // from_chars reports overflow: "4294967295" is converted, "4294967296" gives nothing. Leading
  // zeros are allowed, so "007" is 7.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::u16string PostDateText() {
  SYSTEMTIME t{};
  GetSystemTime(&t);
  // Milliseconds follow a colon, not a point, as in 2026-03-15T12:30:45:007Z.
  return platform::FormatW(u"%04d-%02d-%02dT%02d:%02d:%02d:%03dZ", int(t.wYear), int(t.wMonth), int(t.wDay),
                           int(t.wHour), int(t.wMinute), int(t.wSecond), int(t.wMilliseconds));
}

void WriteApiLogLine(const std::u16string& text) {
  platform::CriticalSectionLock lock(ApiLock);
  WriteSystemLog(0, 0, text.c_str());
}

// A slot outside the table gives an empty text instead of an out-of-range read.
std::u16string UiText(int slot) { return slot >= 0 && slot < kUiStringSlots ? u_strings[slot] : u""; }

// Call it after the last append. On false the document already holds the complete error reply, so
// the caller should add nothing more.
bool FinishOrFail(ApiDocument& doc, const char* requestName) {
  if (!doc.refused()) return true;
  LogError((std::string("document too large: ") + requestName).c_str(), __LINE__, "api");
  BuildErrorReply(doc, requestName, 1001);
  return false;
}

namespace {

constexpr int kTextApiPost = 894;

// Valid only for characters that passed IsHexDigit; anything else falls through to the upper-case
// formula.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

int32_t IsAllDigits(const char* text) {
  for (; *text != 0; ++text) {
    if (*text < '0' || *text > '9') return 0;
  }
  return 1;
}

int32_t IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? 1 : 0;
}

// The result is never longer than the source, so an output as large as the source with its
// terminator suffices. For example, "a%20b" returns 4: a, blank, b and the terminator.
int32_t DecodeFormText(const char* text, char* output) {
  int32_t written = 0;
  for (;;) {
    char c = *text;
    if (c == '%') {
      // The second digit is read only if the first is valid, so a text ending in "%" is not read
      // past its terminator.
      if (IsHexDigit(text[1]) == 0 || IsHexDigit(text[2]) == 0) return -1;
      c = static_cast<char>(HexValue(text[1]) * 16 + HexValue(text[2]));
      text += 3;
    } else {
      if (c == '+') c = ' ';
      ++text;
    }
    if (output != nullptr) output[written] = c;
    ++written;
    // Tests the source byte, not the decoded one: "%00" writes a zero byte and decoding continues,
    // as its last source character is the digit '0'.
    if (text[-1] == 0) return written;
  }
}

void WriteApiPostLine(std::u16string_view what) {
  std::u16string line(u_strings[kTextApiPost]);
  line += u": ";
  line += what;
  WriteApiLogLine(line);
}

void WriteApiPostLine(std::u16string_view what, std::u16string_view detail) {
  std::u16string line(u_strings[kTextApiPost]);
  line += u": ";
  line += what;
  line += u' ';
  line += detail;
  WriteApiLogLine(line);
}

void WriteApiPostLine(std::u16string_view what, int32_t number) {
  std::u16string line(u_strings[kTextApiPost]);
  line += u": ";
  line += what;
  // The hyphen is a separator, so -3 appears as "--3" after the text.
  line += u'-';
  const std::string digits = std::to_string(number);
  line.append(digits.begin(), digits.end());
  WriteApiLogLine(line);
}
