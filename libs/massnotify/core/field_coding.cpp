/*
 * Converts field text between code page 1255, Unicode and per cent codes. Encoding takes each byte
 * to its code point and writes that as the codes of one, two or three UTF-8 bytes. Decoding joins
 * such codes again and looks the code point up in the same table, so both directions depend on one
 * set of data. The functions keep no state, and what cannot be mapped back becomes '?' instead of
 * an error.
 */
#include "libs/massnotify/core/field_coding.h"

#include <array>

namespace massnotify {
namespace {

// 0x80 .. 0xFF; 0 marks a byte the code page leaves undefined.
constexpr std::array<uint16_t, 128> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0,      0x2039, 0,
    0,      0,      0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0,      0x203A, 0,      0,      0,      0,      0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AA, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00D7, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00F7, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x05B0,
    0x05B1, 0x05B2, 0x05B3, 0x05B4, 0x05B5, 0x05B6, 0x05B7, 0x05B8, 0x05B9, 0,      0x05BB, 0x05BC, 0x05BD,
    0x05BE, 0x05BF, 0x05C0, 0x05C1, 0x05C2, 0x05C3, 0x05F0, 0x05F1, 0x05F2, 0x05F3, 0x05F4, 0,      0,
    0,      0,      0,      0,      0,      0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7,
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF, 0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4,
    0x05E5, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA, 0,      0,      0x200E, 0x200F, 0};

constexpr char kHex[] = "0123456789ABCDEF";

void AppendCode(std::string& out, uint8_t byte) {
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of a code "%XX" at text[at], or -1.
int CodeAt(std::string_view text, size_t at) {
  // The length check also covers a position beyond the end. DecodeListField relies on this when it
  // asks for a second or third code that may not be there.
  if (at + 3 > text.size() || text[at] != '%') return -1;
  const int high = HexValue(text[at + 1]);
  const int low = HexValue(text[at + 2]);
  return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

bool IsReserved(unsigned char c) { return kReservedChars.find(static_cast<char>(c)) != std::string_view::npos; }
bool IsUnsafe(unsigned char c) { return kUnsafeChars.find(static_cast<char>(c)) != std::string_view::npos; }
// Zero is not included, so UrlEncodeField tests for it separately.
bool IsControl(unsigned char c) { return (c >= 0x01 && c <= 0x1F) || c == 0x7F; }

}  // namespace

uint32_t Cp1255ToCodePoint(uint8_t byte) {
  if (byte < 0x80) return byte;
  const uint16_t cp = kHigh[byte - 0x80];
  return cp == 0 ? byte : cp;
}

// Searches by way of Cp1255ToCodePoint, so a change to the table holds for both directions,
// undefined bytes included.
int Cp1255FromCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (Cp1255ToCodePoint(static_cast<uint8_t>(b)) == codePoint) return b;
  }
  return -1;
}

std::u16string Cp1255ToU16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char c : text) out += static_cast<char16_t>(Cp1255ToCodePoint(static_cast<uint8_t>(c)));
  return out;
}

std::string U16ToCp1255(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  // Goes by UTF-16 unit, so a character outside the BMP, stored as two surrogates, gives two
  // question marks.
  for (const char16_t c : text) {
    const int b = Cp1255FromCodePoint(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

// The steps of the coding (per cent sign, reserved set, unsafe set, control
// characters, then the non-ASCII characters) touch disjoint characters, so
// one pass over the text gives the same result.
std::string UrlEncodeField(std::string_view text, int encodeReserved) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // '&' stands in both sets and is therefore coded even when encodeReserved is 0.
    if (c == '%' || (encodeReserved != 0 && IsReserved(c)) || IsUnsafe(c) || IsControl(c) || c == 0) {
      AppendCode(out, c);
    } else if (c < 0x80) {
      out += ch;
    } else {
      const uint32_t cp = Cp1255ToCodePoint(c);
      // Byte 0xE0 is U+05D0, which gives D7 and 90. Byte 0x80 is U+20AC and takes the other
      // branch, giving E2, 82 and AC. Table values have 16 bits, so a fourth byte is never needed.
      if (cp < 0x800) {
        AppendCode(out, static_cast<uint8_t>(0xC0 | (cp >> 6)));
        AppendCode(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
      } else {
        AppendCode(out, static_cast<uint8_t>(0xE0 | (cp >> 12)));
        AppendCode(out, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
        AppendCode(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
      }
    }
  }
  return out;
}

std::string DecodeListField(std::string_view text) {
  std::string out;
  // No step writes more characters than it reads, so this space is enough.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == '+') {
      out += ' ';
      ++i;
      continue;
    }
    const int d = ch == '%' ? CodeAt(text, i) : -1;
    // A '%' without two hex digits passes as it is, and the characters after it are read on their
    // own: "%zz" stays "%zz".
    if (d < 0) {
      out += ch;
      ++i;
      continue;
    }
    const auto c = static_cast<unsigned char>(d);
    // These characters are complete in one code. Any other code counts as the first byte of a
    // longer UTF-8 sequence, even that of a letter.
    if (c <= 0x1F || c == 0x7F || c == '%' || IsUnsafe(c) || IsReserved(c)) {
      out += static_cast<char>(c);
      i += 3;
      continue;
    }
    const int e = CodeAt(text, i + 3);
    if (e < 0) {
      out.append(text.substr(i, 3));  // kept as written
      i += 3;
      continue;
    }
    uint32_t cp = 0;
    // A bad pair is used up whole, so "%41%42" gives one '?'. If only the third code is wrong, it
    // is not used up and the next round reads it afresh.
    size_t used = 6;
    bool valid = (e & 0xC0) == 0x80;
    if (c >= 0xE0 && c <= 0xEF) {
      const int f = CodeAt(text, i + 6);
      valid = valid && f >= 0 && (f & 0xC0) == 0x80;
      if (valid) {
        cp = ((c & 0x0Fu) << 12) | ((static_cast<uint32_t>(e) & 0x3F) << 6) | (static_cast<uint32_t>(f) & 0x3F);
        used = 9;
        // Refuses a value that would fit in two bytes, such as E0 80 80. The lower bound C2 in the
        // next branch does the same for two-byte forms.
        valid = cp >= 0x800;
      }
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<uint32_t>(e) & 0x3F);
    } else {
      valid = false;
    }
    const int byte = valid ? Cp1255FromCodePoint(cp) : -1;
    out += byte < 0 ? '?' : static_cast<char>(byte);
    i += used;
  }
  return out;
}

}  // namespace massnotify
