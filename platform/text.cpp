// Text conversions, bounded copies, locale-free number parsing and the
// station's UTF-16 printf-style formatter.
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <memory>

namespace platform {

namespace {

// UTF-16 units of the Windows-1252 bytes 0x80..0x9F. The five bytes the code
// page leaves undefined map to the unit of the same value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr char16_t kReplacement = 0xFFFD;

constexpr char16_t Cp1252Unit(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
}

// Cp1252Unit of every byte, for the conversion of whole texts.
constexpr std::array<char16_t, 256> kCp1252Units = [] {
  std::array<char16_t, 256> units{};
  for (int b = 0; b < 256; ++b) units[b] = Cp1252Unit(static_cast<unsigned char>(b));
  return units;
}();

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// The bytes of t that are zero, each marked by its top bit; and the same for
// 16-bit lanes. Exact: no carry passes from one byte (lane) to the next.
constexpr uint64_t ZeroBytes(uint64_t t) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((t & low7) + low7) | t | low7);
}
constexpr uint64_t ZeroLanes(uint64_t t) {
  constexpr uint64_t low15 = 0x7FFF7FFF7FFF7FFFull;
  return ~(((t & low15) + low15) | t | low15);
}

// Four bytes (the low 32 bits) spread into four 16-bit lanes, and back.
constexpr uint64_t Widen4(uint64_t x) {
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}
constexpr uint64_t Narrow4(uint64_t w) {
  w = (w | (w >> 8)) & 0x0000FFFF0000FFFFull;
  return (w | (w >> 16)) & 0xFFFFFFFFull;
}

// The bytes 0x80..0x9F of a word of eight, each marked by its top bit.
constexpr uint64_t C1Bytes(uint64_t w) { return ZeroBytes((w & 0xE0E0E0E0E0E0E0E0ull) ^ 0x8080808080808080ull); }

// Words of bytes or units, copied in and out whole: one copy of the block
// (its words then in registers) rather than one check of each unit.
template <size_t N>
struct Words {
  uint64_t w[N];
};
template <size_t N>
inline Words<N> LoadWords(const void* p) {
  Words<N> b;
  std::memcpy(&b, p, sizeof b);
  return b;
}
template <size_t N>
inline void StoreWords(void* p, const Words<N>& b) {
  std::memcpy(p, &b, sizeof b);
}

// k bytes to their units. On a little-endian machine 32 at a step, a word of
// eight at a time: each unit is its byte but for the bytes 0x80..0x9F, set
// from the table after. In the checked builds an indexed access of each
// unit cost more than the words' arithmetic.
void Cp1252Units(const unsigned char* in, size_t k, char16_t* to) {
  size_t j = 0;
  if constexpr (kLittleEndian) {
    for (; k - j >= 32; j += 32) {
      const Words<4> b = LoadWords<4>(in + j);
      StoreWords<8>(to + j, Words<8>{{Widen4(b.w[0] & 0xFFFFFFFFull), Widen4(b.w[0] >> 32),
                                      Widen4(b.w[1] & 0xFFFFFFFFull), Widen4(b.w[1] >> 32),
                                      Widen4(b.w[2] & 0xFFFFFFFFull), Widen4(b.w[2] >> 32),
                                      Widen4(b.w[3] & 0xFFFFFFFFull), Widen4(b.w[3] >> 32)}});
      if ((C1Bytes(b.w[0]) | C1Bytes(b.w[1]) | C1Bytes(b.w[2]) | C1Bytes(b.w[3])) == 0) continue;
      for (size_t q = 0; q < 4; ++q) {
        for (uint64_t m = C1Bytes(b.w[q]); m != 0; m &= m - 1) {
          const size_t at = j + 8 * q + static_cast<size_t>(std::countr_zero(m)) / 8;
          to[at] = kCp1252High[in[at] - 0x80];
        }
      }
    }
  }
  for (; j < k; ++j) to[j] = kCp1252Units[in[j]];
}

// Marks of the four units of w (little-endian lanes) that are not their own
// byte: a unit with a high byte, or one of 0x80..0x9F.
constexpr uint64_t NotOwnUnits(uint64_t w) {
  return (w & 0xFF00FF00FF00FF00ull) | ZeroLanes((w & 0x00E000E000E000E0ull) ^ 0x0080008000800080ull);
}

// The Windows-1252 byte of each unit below 0x2200 (every unit the code page
// has is below it), 0 where it has none: no unit from 0x80 up is byte 0.
constexpr std::array<uint8_t, 0x2200> kCp1252Bytes = [] {
  std::array<uint8_t, 0x2200> bytes{};
  for (int b = 1; b < 256; ++b) bytes[Cp1252Unit(static_cast<unsigned char>(b))] = static_cast<uint8_t>(b);
  return bytes;
}();

// The Windows-1252 byte of a UTF-16 unit, or -1 when the code page has none.
int Cp1252Byte(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  const uint8_t b = u < kCp1252Bytes.size() ? kCp1252Bytes[u] : 0;
  return b != 0 ? b : -1;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool IsCBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips leading white space and reads an optional sign; returns the position
// of the first character after them.
size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && IsCBlank(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

// ---- code pages ----

// Both write into the result in place rather than a push_back a unit: an ini
// file is converted whole at every parse and write, and a received one may
// be megabytes.
std::u16string Cp1252ToU16(std::string_view text) {
  // Converted a part at a time on the stack and appended: the string's fill
  // constructor sets its units one by one, and a second block of the whole
  // text costs its page faults again.
  const size_t n = text.size();
  std::u16string out;
  out.reserve(n);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char16_t part[1024];
  for (size_t at = 0; at < n;) {
    const size_t k = std::min(n - at, std::size(part));
    Cp1252Units(in + at, k, part);
    out.append(part, k);
    at += k;
  }
  return out;
}

std::string U16ToCp1252(std::u16string_view text) {
  std::string out(text.size(), '\0');
  const char16_t* in = text.data();
  const size_t n = text.size();
  char* to = out.data();
  size_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    // Eight units at once where each is its own byte (below 0x80, or 0xA0 to
    // 0xFF), two words tested together.
    while (kLittleEndian && n - i >= 8) {
      const Words<2> b = LoadWords<2>(in + i);
      if ((NotOwnUnits(b.w[0]) | NotOwnUnits(b.w[1])) != 0) break;
      StoreWords<1>(to + written, Words<1>{{Narrow4(b.w[0]) | Narrow4(b.w[1]) << 32}});
      written += 8;
      i += 8;
    }
    if (i == n) break;
    const char16_t u = in[i];
    const int b = u < 0x80 ? u : Cp1252Byte(u);
    if (b >= 0) {
      to[written++] = static_cast<char>(b);
      continue;
    }
    // One '?' per code point: a surrogate pair stands for one character.
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(in[i + 1])) ++i;
    to[written++] = '?';
  }
  out.resize(written);
  return out;
}

std::u16string Utf8ToU16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte; the narrowed ranges
    // exclude overlong forms, encoded surrogates and code points above U+10FFFF.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // A broken sequence yields one U+FFFD for its valid prefix; the byte that
    // broke it is read again as the start of the next character.
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      if (b < lo || b > hi) break;
      lo = 0x80;
      hi = 0xBF;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (k == len) {
      AppendCodePoint(out, cp);
    } else {
      out.push_back(kReplacement);
    }
    i += k;
  }
  return out;
}

std::string U16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) { return U16ToUtf8(Cp1252ToU16(text)); }
std::string Utf8ToCp1252(std::string_view text) { return U16ToCp1252(Utf8ToU16(text)); }

// ---- bounded copies ----

size_t U16Length(const char16_t* text, size_t maxUnits) {
  if (text == nullptr) return 0;
  size_t n = 0;
  while (n < maxUnits && text[n] != 0) ++n;
  return n;
}

size_t CopyU16(char16_t* dst, size_t dstBytes, std::u16string_view src) {
  const size_t units = dstBytes / sizeof(char16_t);
  if (dst == nullptr || units == 0) return 0;
  size_t n = std::min(src.size(), units - 1);
  // Never leave half of a surrogate pair at the cut.
  if (n < src.size() && n > 0 && IsHighSurrogate(src[n - 1]) && IsLowSurrogate(src[n])) --n;
  std::copy_n(src.data(), n, dst);
  dst[n] = 0;
  return n;
}

size_t CopyA(char* dst, size_t dstSize, std::string_view src) {
  if (dst == nullptr || dstSize == 0) return 0;
  const size_t n = std::min(src.size(), dstSize - 1);
  if (n > 0) std::memcpy(dst, src.data(), n);  // an empty view may have no data pointer
  dst[n] = 0;
  return n;
}

size_t CopyToField(char* field, size_t fieldSize, std::string_view src) {
  // Only the text before an embedded NUL is the field's text; nothing after
  // the terminator is written.
  const size_t nul = src.find('\0');
  if (nul != std::string_view::npos) src = src.substr(0, nul);
  return CopyA(field, fieldSize, src);
}

std::string FieldText(const char* field, size_t fieldSize) {
  if (field == nullptr) return {};
  const void* nul = std::memchr(field, 0, fieldSize);
  const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : fieldSize;
  return std::string(field, n);
}

std::u16string FieldTextU16(const char16_t* field, size_t fieldUnits) {
  return field ? std::u16string(field, U16Length(field, fieldUnits)) : std::u16string();
}

// ---- numbers ----

int64_t ParseInt(std::string_view text) {
  bool negative = false;
  const size_t start = SkipBlanksAndSign(text, negative);
  uint64_t magnitude = 0;
  const char* first = text.data() + start;
  const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), magnitude);
  if (ptr == first) return 0;
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // Out of range saturates, as strtoll does.
  if (ec == std::errc::result_out_of_range) magnitude = std::numeric_limits<uint64_t>::max();
  if (negative) {
    if (magnitude > kMaxPositive) return std::numeric_limits<int64_t>::min();
    return -static_cast<int64_t>(magnitude);
  }
  return magnitude > kMaxPositive ? std::numeric_limits<int64_t>::max()
                                  : static_cast<int64_t>(magnitude);
}

int64_t ParseInt(std::u16string_view text) {
  // Only ASCII can belong to a number; the first other unit ends it.
  std::string ascii;
  for (char16_t u : text) {
    if (u == 0 || u > 0x7F) break;
    ascii.push_back(static_cast<char>(u));
  }
  return ParseInt(std::string_view(ascii));
}

double ParseDouble(std::string_view text) {
  bool negative = false;
  const size_t start = SkipBlanksAndSign(text, negative);
  const char* first = text.data() + start;
  const char* last = text.data() + text.size();
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ptr == first) return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on overflow and underflow; the C
    // locale's strtod gives the limit (infinity or a zero/denormal).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    const std::string number(first, ptr);
    value = cLocale ? strtod_l(number.c_str(), nullptr, cLocale) : 0.0;
  }
  return negative ? -value : value;
}

namespace {
template <typename Char>
bool EqualsNoCaseAscii(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  const auto fold = [](Char c) { return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  // Names mostly match as written: one byte comparison, then unit by unit.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Char)) == 0) return true;
  return std::equal(a.begin(), a.end(), b.begin(), [&](Char x, Char y) { return fold(x) == fold(y); });
}
}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) { return EqualsNoCaseAscii(a, b); }
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) { return EqualsNoCaseAscii(a, b); }

// ---- the formatter ----

namespace {

// Bounds on widths and precisions, so that a stray '*' argument cannot ask for
// gigabytes of padding.
constexpr int kMaxWidth = 1 << 20;
constexpr int kMaxFloatPrecision = 1100;

enum class Length { kNone, kH, kHH, kL, kLL, kWide, kSize };

struct Spec {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  int width = 0;
  int precision = -1;  // -1: none given
  Length length = Length::kNone;
};

class ArgReader {
 public:
  explicit ArgReader(std::initializer_list<FormatArg> args) : args_(args) {}
  const FormatArg* Next() { return next_ < args_.size() ? args_.begin() + next_++ : nullptr; }

 private:
  std::initializer_list<FormatArg> args_;
  size_t next_ = 0;
};

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

int64_t SaturatingTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

std::string_view NarrowView(const char* s, size_t maxLen) {
  return std::string_view(s, ::strnlen(s, maxLen));
}

// An argument read as a signed integer (also for '*').
int64_t ArgAsSigned(const FormatArg* a) {
  if (a == nullptr) return 0;
  return std::visit(Overloaded{
                        [](int64_t v) { return v; },
                        [](uint64_t v) { return static_cast<int64_t>(v); },
                        [](double v) { return SaturatingTrunc(v); },
                        [](char16_t v) { return static_cast<int64_t>(v); },
                        [](const char16_t* s) { return s ? ParseInt(std::u16string_view(s)) : 0; },
                        [](std::u16string_view s) { return ParseInt(s); },
                        [](const char* s) { return s ? ParseInt(std::string_view(s)) : 0; },
                        [](std::string_view s) { return ParseInt(s); },
                    },
                    *a);
}

// The bits an unsigned conversion prints. Without ll / I64 a negative number
// that fits in 32 bits prints as its 32-bit pattern, as with the 32-bit int
// of the station's original platform.
uint64_t ArgAsUnsigned(const FormatArg* a, Length length) {
  if (a == nullptr) return 0;
  if (const auto* u = std::get_if<uint64_t>(a)) return *u;
  const int64_t v = ArgAsSigned(a);
  if (v < 0 && v >= std::numeric_limits<int32_t>::min() && length != Length::kLL &&
      length != Length::kSize) {
    return static_cast<uint32_t>(v);
  }
  return static_cast<uint64_t>(v);
}

double ArgAsDouble(const FormatArg* a) {
  if (a == nullptr) return 0.0;
  return std::visit(Overloaded{
                        [](int64_t v) { return static_cast<double>(v); },
                        [](uint64_t v) { return static_cast<double>(v); },
                        [](double v) { return v; },
                        [](char16_t v) { return static_cast<double>(v); },
                        [](const char16_t* s) {
                          return s ? ParseDouble(U16ToCp1252(std::u16string_view(s))) : 0.0;
                        },
                        [](std::u16string_view s) { return ParseDouble(U16ToCp1252(s)); },
                        [](const char* s) { return s ? ParseDouble(std::string_view(s)) : 0.0; },
                        [](std::string_view s) { return ParseDouble(s); },
                    },
                    *a);
}

// Upper case for digits, hex letters, exponents and inf/nan (no locale).
void AsciiUpper(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void AppendAscii(std::u16string& out, std::string_view s) {
  for (char c : s) out.push_back(static_cast<unsigned char>(c));
}

void AppendPadding(std::u16string& out, int count, char16_t fill) {
  if (count > 0) out.append(static_cast<size_t>(count), fill);
}

void AppendPadded(std::u16string& out, const Spec& spec, std::u16string_view body) {
  const int pad = spec.width - static_cast<int>(std::min<size_t>(body.size(), kMaxWidth));
  if (!spec.left) AppendPadding(out, pad, u' ');
  out.append(body);
  if (spec.left) AppendPadding(out, pad, u' ');
}

// A number as sign/prefix and digits; zeros go between them when '0' pads.
void AppendNumber(std::u16string& out, const Spec& spec, std::string_view prefix,
                  std::string_view digits, bool zeroPadAllowed) {
  const int pad = spec.width - static_cast<int>(prefix.size() + digits.size());
  if (spec.left) {
    AppendAscii(out, prefix);
    AppendAscii(out, digits);
    AppendPadding(out, pad, u' ');
  } else if (spec.zero && zeroPadAllowed) {
    AppendAscii(out, prefix);
    AppendPadding(out, pad, u'0');
    AppendAscii(out, digits);
  } else {
    AppendPadding(out, pad, u' ');
    AppendAscii(out, prefix);
    AppendAscii(out, digits);
  }
}

void FormatInteger(std::u16string& out, const Spec& spec, uint64_t magnitude, bool negative,
                   bool isSigned, int base, bool upper) {
  char buf[72];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string digits(buf, res.ptr);
  if (upper) AsciiUpper(digits);
  if (spec.precision == 0 && magnitude == 0) digits.clear();
  if (spec.precision > static_cast<int>(digits.size())) {
    digits.insert(0, static_cast<size_t>(spec.precision) - digits.size(), '0');
  }
  std::string prefix;
  if (negative) {
    prefix = "-";
  } else if (isSigned && spec.plus) {
    prefix = "+";
  } else if (isSigned && spec.space) {
    prefix = " ";
  }
  if (spec.alt && base == 16 && magnitude != 0) prefix += upper ? "0X" : "0x";
  if (spec.alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(digits.begin(), '0');
  // A precision turns the '0' flag off for integers, as in C.
  AppendNumber(out, spec, prefix, digits, spec.precision < 0);
}

void FormatSigned(std::u16string& out, const Spec& spec, const FormatArg* a) {
  int64_t v = ArgAsSigned(a);
  if (spec.length == Length::kH) v = static_cast<int16_t>(v);
  if (spec.length == Length::kHH) v = static_cast<int8_t>(v);
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  FormatInteger(out, spec, magnitude, v < 0, true, 10, false);
}

void FormatUnsigned(std::u16string& out, const Spec& spec, const FormatArg* a, int base,
                    bool upper) {
  uint64_t v = ArgAsUnsigned(a, spec.length);
  if (spec.length == Length::kH) v = static_cast<uint16_t>(v);
  if (spec.length == Length::kHH) v = static_cast<uint8_t>(v);
  FormatInteger(out, spec, v, false, false, base, upper);
}

// to_chars of a non-negative finite value in fixed or scientific form.
std::string FloatDigits(double v, std::chars_format form, int precision) {
  std::string buf(static_cast<size_t>(precision) + 340, '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, form, precision);
  buf.resize(static_cast<size_t>(res.ptr - buf.data()));
  return buf;
}

// %g: the shorter of fixed and scientific by C's rule, trailing zeros removed
// unless '#' is given.
std::string GeneralDigits(double v, int precision, bool alt) {
  const int p = precision == 0 ? 1 : precision;
  std::string sci = FloatDigits(v, std::chars_format::scientific, p - 1);
  const size_t epos = sci.find('e');
  const int exponent = v == 0.0 ? 0 : std::atoi(sci.c_str() + epos + 1);
  std::string s = (exponent >= -4 && exponent < p)
                      ? FloatDigits(v, std::chars_format::fixed, p - 1 - exponent)
                      : sci;
  if (!alt) {
    const size_t e = s.find('e');
    std::string tail = e == std::string::npos ? std::string() : s.substr(e);
    std::string mant = s.substr(0, e);
    if (mant.find('.') != std::string::npos) {
      while (!mant.empty() && mant.back() == '0') mant.pop_back();
      if (!mant.empty() && mant.back() == '.') mant.pop_back();
    }
    s = mant + tail;
  }
  return s;
}

void FormatFloat(std::u16string& out, const Spec& spec, const FormatArg* a, char conv) {
  const double v = ArgAsDouble(a);
  const bool upper = conv == 'E' || conv == 'G' || conv == 'F';
  const char lower = static_cast<char>(conv | 0x20);
  std::string prefix;
  if (std::signbit(v)) {
    prefix = "-";
  } else if (spec.plus) {
    prefix = "+";
  } else if (spec.space) {
    prefix = " ";
  }
  std::string digits;
  bool finite = std::isfinite(v);
  if (!finite) {
    digits = std::isnan(v) ? "nan" : "inf";
  } else {
    const int precision = spec.precision < 0 ? 6 : std::min(spec.precision, kMaxFloatPrecision);
    const double mag = std::fabs(v);
    if (lower == 'f') {
      digits = FloatDigits(mag, std::chars_format::fixed, precision);
    } else if (lower == 'e') {
      digits = FloatDigits(mag, std::chars_format::scientific, precision);
    } else {
      digits = GeneralDigits(mag, precision, spec.alt);
    }
    if (spec.alt && digits.find('.') == std::string::npos) {
      digits.insert(std::min(digits.find('e'), digits.size()), 1, '.');
    }
  }
  if (upper) AsciiUpper(digits);
  AppendNumber(out, spec, prefix, digits, finite);
}

// Text for %s / %S: UTF-16 as it is, 8-bit text from Windows-1252, a number as
// its decimal text. A precision limits the characters and bounds the read.
void FormatText(std::u16string& out, const Spec& spec, const FormatArg* a) {
  const size_t limit =
      spec.precision < 0 ? SIZE_MAX : static_cast<size_t>(spec.precision);
  static constexpr std::u16string_view kNull = u"(null)";
  std::u16string owned;
  std::u16string_view body;
  if (a != nullptr) {
    std::visit(Overloaded{
                   [&](int64_t v) { owned = FormatU16(u"%lld", {v}); },
                   [&](uint64_t v) { owned = FormatU16(u"%llu", {v}); },
                   [&](double v) { owned = FormatU16(u"%g", {v}); },
                   [&](char16_t v) { owned.assign(1, v); },
                   [&](const char16_t* s) {
                     body = s ? std::u16string_view(s, U16Length(s, limit)) : kNull;
                   },
                   [&](std::u16string_view s) { body = s; },
                   [&](const char* s) { owned = s ? Cp1252ToU16(NarrowView(s, limit)) : kNull; },
                   [&](std::string_view s) { owned = Cp1252ToU16(s.substr(0, limit)); },
               },
               *a);
    if (!owned.empty()) body = owned;
  }
  AppendPadded(out, spec, body.substr(0, limit));
}

// One character for %c (a UTF-16 unit) or %C (an 8-bit Windows-1252 byte).
void FormatChar(std::u16string& out, const Spec& spec, const FormatArg* a, bool narrow) {
  std::u16string body;
  if (a != nullptr) {
    if (const auto* c = std::get_if<char16_t>(a)) {
      body.assign(1, *c);
    } else if (std::holds_alternative<int64_t>(*a) || std::holds_alternative<uint64_t>(*a) ||
               std::holds_alternative<double>(*a)) {
      const uint64_t v = static_cast<uint64_t>(ArgAsSigned(a));
      body.assign(1, narrow ? Cp1252Unit(static_cast<unsigned char>(v))
                            : static_cast<char16_t>(v));
    } else {
      // A text given for a character: its first character.
      Spec first;
      first.precision = 1;
      FormatText(body, first, a);
    }
  }
  AppendPadded(out, spec, body);
}

void FormatPointer(std::u16string& out, const Spec& spec, const FormatArg* a) {
  uint64_t v = 0;
  if (a != nullptr) {
    if (const auto* s = std::get_if<const char16_t*>(a)) {
      v = reinterpret_cast<uintptr_t>(*s);
    } else if (const auto* n = std::get_if<const char*>(a)) {
      v = reinterpret_cast<uintptr_t>(*n);
    } else {
      v = ArgAsUnsigned(a, Length::kLL);
    }
  }
  Spec s = spec;
  s.precision = 16;
  s.alt = false;
  FormatInteger(out, s, v, false, false, 16, true);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The first letters of the length modifiers read below.
bool IsLengthStart(char16_t c) {
  switch (c) {
    case u'h': case u'l': case u'I': case u'z': case u'j': case u't': case u'w': case u'L':
      return true;
    default:
      return false;
  }
}

int ReadNumber(std::u16string_view f, size_t& i) {
  int64_t v = 0;
  while (i < f.size() && IsDigit(f[i])) {
    v = std::min<int64_t>(v * 10 + (f[i] - u'0'), kMaxWidth);
    ++i;
  }
  return static_cast<int>(v);
}

}  // namespace

std::u16string FormatU16(std::u16string_view format, std::initializer_list<FormatArg> args) {
  std::u16string out;
  // Room for the format and the texts given as views, so that a result with
  // long texts is not moved as it grows.
  size_t room = format.size() + 16;
  for (const FormatArg& a : args) {
    if (const auto* text = std::get_if<std::u16string_view>(&a)) room += text->size();
  }
  out.reserve(room);
  ArgReader reader(args);
  const size_t n = format.size();
  size_t i = 0;
  while (i < n) {
    if (format[i] != u'%') {
      // The literal text up to the next conversion, in one append.
      const size_t next = std::min(format.find(u'%', i), n);
      out.append(format.substr(i, next - i));
      i = next;
      continue;
    }
    const size_t start = i++;
    Spec spec;
    for (; i < n; ++i) {
      const char16_t f = format[i];
      if (f == u'-') spec.left = true;
      else if (f == u'0') spec.zero = true;
      else if (f == u'+') spec.plus = true;
      else if (f == u' ') spec.space = true;
      else if (f == u'#') spec.alt = true;
      else break;
    }
    if (i < n && format[i] == u'*') {
      ++i;
      int64_t w = ArgAsSigned(reader.Next());
      if (w < 0) {
        spec.left = true;
        w = w == std::numeric_limits<int64_t>::min() ? kMaxWidth : -w;
      }
      spec.width = static_cast<int>(std::min<int64_t>(w, kMaxWidth));
    } else {
      spec.width = ReadNumber(format, i);
    }
    if (i < n && format[i] == u'.') {
      ++i;
      if (i < n && format[i] == u'*') {
        ++i;
        const int64_t p = ArgAsSigned(reader.Next());
        spec.precision = p < 0 ? -1 : static_cast<int>(std::min<int64_t>(p, kMaxWidth));
      } else {
        spec.precision = ReadNumber(format, i);
      }
    }
    // Length modifiers: C's and the Windows ones (I64, I32, I, w). Most
    // conversions have none: their letter is looked at once.
    if (i < n && IsLengthStart(format[i])) {
      const std::u16string_view rest = format.substr(i);
      if (rest.starts_with(u"hh")) { spec.length = Length::kHH; i += 2; }
      else if (rest.starts_with(u"ll")) { spec.length = Length::kLL; i += 2; }
      else if (rest.starts_with(u"I64")) { spec.length = Length::kLL; i += 3; }
      else if (rest.starts_with(u"I32")) { spec.length = Length::kNone; i += 3; }
      else if (rest[0] == u'I' || rest[0] == u'z' || rest[0] == u'j' || rest[0] == u't') {
        spec.length = Length::kSize; ++i;
      }
      else if (rest[0] == u'h') { spec.length = Length::kH; ++i; }
      else if (rest[0] == u'l') { spec.length = Length::kL; ++i; }
      else if (rest[0] == u'w') { spec.length = Length::kWide; ++i; }
      else if (rest[0] == u'L') { ++i; }
    }
    if (i >= n) {
      out.append(format.substr(start));  // an unfinished conversion stays as written
      break;
    }
    const char16_t conv = format[i++];
    switch (conv) {
      case u'd':
      case u'i':
        FormatSigned(out, spec, reader.Next());
        break;
      case u'u':
        FormatUnsigned(out, spec, reader.Next(), 10, false);
        break;
      case u'x':
        FormatUnsigned(out, spec, reader.Next(), 16, false);
        break;
      case u'X':
        FormatUnsigned(out, spec, reader.Next(), 16, true);
        break;
      case u'o':
        FormatUnsigned(out, spec, reader.Next(), 8, false);
        break;
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
        FormatFloat(out, spec, reader.Next(), static_cast<char>(conv));
        break;
      case u's':
      case u'S':
        FormatText(out, spec, reader.Next());
        break;
      case u'c':
      case u'C': {
        // %hc / %hC are 8-bit characters, %lc / %wc UTF-16 units.
        bool narrow = conv == u'C';
        if (spec.length == Length::kH) narrow = true;
        if (spec.length == Length::kL || spec.length == Length::kWide) narrow = false;
        FormatChar(out, spec, reader.Next(), narrow);
        break;
      }
      case u'p':
        FormatPointer(out, spec, reader.Next());
        break;
      case u'%':
        out.push_back(u'%');
        break;
      default:
        // Unknown conversions (and %n, which never writes) are kept as written.
        out.append(format.substr(start, i - start));
        break;
    }
  }
  return out;
}

}  // namespace platform
