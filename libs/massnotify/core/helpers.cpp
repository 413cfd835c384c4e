/*
 * Stateless helpers that pack the time into two integers, convert between hex text and bytes, and
 * write a text file.
 */
#include "libs/massnotify/core/helpers.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace massnotify {

PackedDateTime PackedDateTime::Now() {
  SYSTEMTIME st{};
  GetSystemTime(&st);
  PackedDateTime p;
  // Decimal digits side by side: 5 March 2024 gives 20240305, and 14:05:09.870 gives 14050987,
  // with hundredths last.
  p.date = st.wYear * 10000 + st.wMonth * 100 + st.wDay;
  p.time = st.wHour * 1000000 + st.wMinute * 10000 + st.wSecond * 100 + st.wMilliseconds / 10;
  return p;
}

namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Returns the number of hex digits used, not of bytes: "0A1" stores one byte and returns 2.
int HexToBytes(std::string_view hex, uint8_t* out, size_t outSize) {
  size_t bytes = 0;
  for (size_t i = 0; i + 1 < hex.size() && bytes < outSize; i += 2) {
    const int high = Hex(hex[i]);
    const int low = Hex(hex[i + 1]);
    if (high < 0 || low < 0) break;
    out[bytes++] = static_cast<uint8_t>(high * 16 + low);
  }
  return static_cast<int>(bytes * 2);
}

int BytesToHex(const char* text, char* out, size_t outSize) {
  if (text == nullptr || out == nullptr) return 0;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  size_t length = ::strnlen(text, kMaxHexBytes);
  if (outSize == 0) return 1;
  // Cuts the text to whole pairs plus the terminator: with outSize 4 one byte fits. The result is
  // still 1.
  if (length * 2 + 1 > outSize) length = (outSize - 1) / 2;
  for (size_t i = 0; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0x0F];
  }
  out[2 * length] = '\0';
  return 1;
}

bool WriteTextFile(const std::string& fileName, std::string_view text) {
  std::remove(fileName.c_str());
  std::FILE* f = std::fopen(fileName.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fwrite("\r\n", 1, 2, f) == 2 && ok;
  // fclose comes first in the condition, so the file is closed even after a failed write.
  return std::fclose(f) == 0 && ok;
}

}  // namespace massnotify
