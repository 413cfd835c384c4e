#include "station/api/api_text.h"

#include <string>

#include "station/api/api_state.h"
#include "station/core/ui_strings.h"
#include "station/logs/system_log.h"

namespace {

constexpr int kTextApiPost = 894;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

void WriteLine(const std::u16string& line) {
  platform::CriticalSectionLock lock(ApiLock);
  WriteSystemLog(0, 0, line.c_str());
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

int32_t DecodeFormText(const char* text, char* output) {
  int32_t written = 0;
  for (;;) {
    char c = *text;
    if (c == '%') {
      if (IsHexDigit(text[1]) == 0 || IsHexDigit(text[2]) == 0) return -1;
      c = static_cast<char>(HexValue(text[1]) * 16 + HexValue(text[2]));
      text += 3;
    } else {
      if (c == '+') c = ' ';
      ++text;
    }
    if (output != nullptr) output[written] = c;
    ++written;
    if (text[-1] == 0) return written;
  }
}

void WriteApiPostLine(std::u16string_view what) {
  std::u16string line(u_strings[kTextApiPost]);
  line += u": ";
  line += what;
  WriteLine(line);
}

void WriteApiPostLine(std::u16string_view what, std::u16string_view detail) {
  std::u16string line(u_strings[kTextApiPost]);
  line += u": ";
  line += what;
  line += u' ';
  line += detail;
  WriteLine(line);
}

void WriteApiPostLine(std::u16string_view what, int32_t number) {
  std::u16string line(u_strings[kTextApiPost]);
  line += u": ";
  line += what;
  line += u'-';
  const std::string digits = std::to_string(number);
  line.append(digits.begin(), digits.end());
  WriteLine(line);
}
