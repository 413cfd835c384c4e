/*
 * Converts, edits and tests NUL-terminated text in buffers the callers own. The appends measure
 * both texts before they copy a byte, so a refusal costs nothing. The trimming, blank-removing and
 * comma-stripping functions take no buffer size, because their result is never longer than their
 * input. Pointers returned by the trimming, searching and path functions point into the caller's
 * text and are valid only as long as it is.
 */
#include "station/core/text_helpers.h"

#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/error_log.h"

namespace {

bool IsSpaceA(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The wide white space of the C library: the ASCII spaces and the Unicode
// space separators that are not no-break spaces.
bool IsSpaceW(char16_t c) {
  if (c == u' ' || (c >= u'\t' && c <= u'\r')) return true;
  if (c == 0x1680 || c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000) return true;
  // 0x2007 lies inside the range but is a no-break space; 0x00A0 and 0x202F are excluded by not
  // being listed.
  return c >= 0x2000 && c <= 0x200A && c != 0x2007;
}

// Only A to Z change, so accented Windows-1252 letters match only in the same case.
char LowerA(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int32_t WideToMb(const char16_t* text, char* dest, size_t size) {
  if (size < 1) return 0;
  const std::string converted = platform::U16ToCp1252(std::u16string_view(text, platform::U16Length(text)));
  platform::CopyA(dest, size, converted);
  return 1;
}

int32_t MbToWide(const char* text, char16_t* dest, size_t sizeBytes) {
  // Rounds down, so an odd last byte is never written.
  const size_t units = sizeBytes / 2;
  if (units < 1) return 0;
  const std::u16string converted = platform::Cp1252ToU16(text);
  if (converted.size() + 1 > units) {
    dest[0] = 0;
    return 1;
  }
  std::memcpy(dest, converted.data(), converted.size() * sizeof(char16_t));
  dest[converted.size()] = 0;
  return 1;
}

int32_t SafeWcsCat(char16_t* dest, const char16_t* src, size_t sizeBytes) {
  const size_t units = sizeBytes / 2;
  // The search is bounded by the buffer, so a destination without a terminator is not read past
  // its end.
  const size_t destLen = platform::U16Length(dest, units);
  if (destLen >= units) return 0;  // not terminated inside its buffer
  const size_t srcLen = platform::U16Length(src);
  // Because of >=, an exact fit is refused too: in 20 bytes, 8 characters need 18 and pass, while
  // 9 need 20 and do not.
  if (2 * (destLen + srcLen) + 2 >= sizeBytes) return 0;
  std::memcpy(dest + destLen, src, srcLen * sizeof(char16_t));
  dest[destLen + srcLen] = 0;
  return 1;
}

int32_t SafeStrCat(char* dest, const char* src, size_t size) {
  const size_t destLen = strnlen(dest, size);
  if (destLen >= size) return 0;
  const size_t srcLen = std::strlen(src);
  if (destLen + srcLen + 1 >= size) return 0;
  std::memcpy(dest + destLen, src, srcLen + 1);
  return 1;
}

void StripTrailingJsonComma(char16_t* text) { StripTrailingJsonComma(text, platform::U16Length(text)); }

size_t StripTrailingJsonComma(char16_t* text, size_t length) {
  // The length test comes first because length - 3 would wrap around on a shorter text. Only the
  // comma is checked; the two characters after it are taken to be the line end and are
  // overwritten.
  if (length < 3 || text[length - 3] != u',') return length;
  // The result is one unit shorter than the text, so it always fits.
  text[length - 3] = u'\r';
  text[length - 2] = u'\n';
  text[length - 1] = 0;
  return length - 1;
}

int32_t IsNumericText(const char* text) {
  // The loop below would accept an empty text. It checks characters, not their order, so "-" and
  // "1-2" pass.
  if (*text == 0) return 0;
  for (const char* p = text; *p; ++p) {
    if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-')) return 0;
  }
  return 1;
}

char* TrimA(char* text) {
  // The end is cut first: an all-blank text is then empty, and the skip over leading blanks stops
  // at once. Those blanks stay in the buffer, so the result may not be its start.
  size_t len = std::strlen(text);
  while (len > 0 && IsSpaceA(static_cast<unsigned char>(text[len - 1]))) text[--len] = 0;
  while (IsSpaceA(static_cast<unsigned char>(*text))) ++text;
  return text;
}

char16_t* TrimW(char16_t* text) {
  size_t len = platform::U16Length(text);
  while (len > 0 && IsSpaceW(text[len - 1])) text[--len] = 0;
  while (IsSpaceW(*text)) ++text;
  return text;
}

void RemoveBlanks(char* text) {
  // out never overtakes in, so each byte is read before it can be overwritten.
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in != ' ') *out++ = *in;
  }
  *out = 0;
}

const char* StrFindNoCase(const char* text, const char* pattern) {
  if (*pattern == 0) return text;
  size_t matched = 0;
  const char* start = nullptr;
  for (const char* p = text; *p; ++p) {
    if (LowerA(*p) == LowerA(pattern[matched])) {
      if (matched == 0) start = p;
      ++matched;
    } else if (LowerA(*p) == LowerA(pattern[0])) {
      // The mismatching character may itself begin a match: looking for "ab" in "aab", the second
      // a fails against b and becomes the new start.
      start = p;
      matched = 1;
    } else {
      matched = 0;
      continue;
    }
    if (pattern[matched] == 0) return start;
  }
  return nullptr;
}

const char* FileNamePart(const char* path) {
  if (*path == 0) return path;
  const char* part = path;
  // Starting at the second character keeps a leading separator in the name, so "\file" is returned
  // whole.
  for (const char* p = path + 1; *p; ++p) {
    if (*p == '\\' || *p == '/') part = p + 1;
  }
  return part;
}

void IpToString(uint32_t address, char* dest, size_t size) {
  std::snprintf(dest, size, "%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF),
                static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
                static_cast<int>(address & 0xFF));
}

int32_t IsValidIpv4(const char* text) {
  if (strnlen(text, 256) >= 256) return 0;
  int parts = 0;
  const char* p = text;
  while (*p) {
    if (*p == '.') {  // empty parts are skipped
      ++p;
      continue;
    }
    if (*p < '0' || *p > '9') return 0;
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint32_t>(*p - '0');
      // Tested after every digit, so value never exceeds 2559 and a long run of digits cannot
      // overflow it.
      if (value > 255) return 0;
      ++p;
    }
    while (*p && *p != '.') ++p;  // characters after the digits do not count
    if (++parts > 4) return 0;
  }
  return parts == 4 ? 1 : 0;
}

int32_t IsExistingFile(const char* path) { return platform::FileExists(path) ? 1 : 0; }

int32_t ReadLine(std::FILE* file, char* buf, int32_t max) {
  int32_t stored = 0;
  // The CR takes a place as well, and the LF is read only while there is room: "ab" with CR LF
  // needs max to be at least 4.
  while (stored < max) {
    // Kept as int so that a 0xFF byte is not mistaken for EOF.
    const int c = std::fgetc(file);
    if (c == EOF) return -1;
    if (c == '\n') {
      if (stored == 0) return -1;
      buf[stored - 1] = 0;
      return stored - 1;
    }
    buf[stored++] = static_cast<char>(c);
  }
  // The rest of the line is still unread, so a further call would continue in the middle of it.
  // buf has no terminator here.
  LOG_ERROR("ReadLine overflow");
  return -1;
}
