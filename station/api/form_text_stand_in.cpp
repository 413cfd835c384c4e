/*
 * Decodes form text in one pass, counting the terminator too: "a%20b" gives 4.
 */
#include "station/api/form_text.h"

// Stand-in: the remote API's form decoding (with IsHexDigit) replaces this file.
namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

int32_t DecodeFormText(const char* text, char* output) {
  int32_t n = 0;
  for (const char* p = text;; ++p) {
    char c = *p;
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      const int hi = HexValue(p[1]);
      // The second digit is read only after a valid first, so a '%' ending the text never reads
      // beyond the terminator.
      const int lo = hi < 0 ? -1 : HexValue(p[2]);
      if (lo < 0) {
        if (output != nullptr) output[n] = '\0';
        return -1;
      }
      c = static_cast<char>(hi * 16 + lo);
      p += 2;
    }
    if (output != nullptr) output[n] = c;
    ++n;
    // Tests the source byte, so a decoded "%00" does not end the loop.
    if (*p == '\0') return n;
  }
}
