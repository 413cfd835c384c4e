/*
 * Turns bytes into hexadecimal text and query values into percent-encoded text, both through one
 * table of upper-case digits indexed by a byte's high four bits, then its low four.
 */
#include "station/integrations/gateway_text.h"

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";
}  // namespace

std::string UpperHex(const uint8_t* bytes, uint32_t length) {
  std::string out(static_cast<size_t>(length) * 2, '0');
  for (uint32_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Made unsigned first: a negative char would make c >> 4 index before kDigits. Byte 0xC3 gives
    // "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
    }
  }
  return out;
}
