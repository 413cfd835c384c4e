#include "station/core/code_entry_text.h"

#include <cstring>
#include <string_view>

#include "platform/text.h"

namespace {

constexpr size_t kCodeChars = 12;

bool IsEscaped(unsigned char c) { return c >= 74 && c <= 127; }

}  // namespace

void EncodeRtuFieldText(char* text) {
  char out[2 * kCodeChars + 1];
  size_t n = 0;
  for (size_t i = 0; i < kCodeChars && text[i] != 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsEscaped(c)) {
      out[n++] = '\'';
      out[n++] = static_cast<char>(c - 32);
    } else {
      out[n++] = static_cast<char>(c);
    }
  }
  out[n] = 0;
  std::memcpy(text, out, n + 1);
}

void DecodeRtuFieldText(char* text) {
  char out[kCodeChars + 1];
  size_t n = 0;
  const char* p = text;
  while (n < kCodeChars && *p != 0) {
    if (*p == '\'') {
      const char next = p[1];
      out[n++] = static_cast<char>(next + 32);
      if (next == 0) break;  // a trailing apostrophe: nothing past the terminator is read
      p += 2;
    } else {
      out[n++] = *p++;
    }
  }
  out[n] = 0;
  std::memcpy(text, out, n + 1);
}

int32_t CommandExtraSlots(const char16_t* entry, int32_t opcode) {
  switch (opcode) {
    case 9: {  // "Digital Voice": name-number; messages 1..16 fit the entry's own slot
      char16_t local[256];
      platform::CopyU16(local, sizeof local, entry != nullptr ? entry : u"");
      const std::u16string_view text(local);
      const size_t hyphen = text.find(u'-');
      const int64_t number = hyphen == std::u16string_view::npos ? 0 : platform::ParseInt(text.substr(hyphen + 1));
      return (number >= 1 && number <= 16) ? 0 : 1;
    }
    case 22:  // "Power Attenuation"
    case 23:  // "Delay"
    case 42:  // "Repeat Start"
      return 1;
    case 24:  // "Amp / Zone"
      return 2;
    case 44:  // "Ambient Attenuation": the threshold byte
      return 1;
    case 45:  // "Relay 1 Cycle" .. "Relay 4 Cycle": on, off and a 16-bit total
    case 46:
    case 47:
    case 48:
      return 4;
    default:
      return 0;
  }
}
