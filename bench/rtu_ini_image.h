// The text of a generated rtu.ini for the benchmarks: one section per RTU with
// its name, addresses, inputs and a few function programs, as a station with
// programmed units holds it.
#pragma once

#include <cstdio>
#include <string>

#include "platform/text.h"

namespace bench_support {

// sections "RTU 001".. with codesPerSection function programs of `steps` steps.
inline std::string RtuIniText(int sections, int codesPerSection, int steps = 3) {
  std::string text;
  char line[160];
  for (int n = 1; n <= sections; ++n) {
    std::snprintf(line, sizeof line, "[RTU %03d]\r\nName=Siren %d Market Square\r\n", n, n);
    text += line;
    std::snprintf(line, sizeof line, "Address=%d Main Street\r\nIPAddress2=10.0.%d.%d:5000\r\n", n, n / 256, n % 256);
    text += line;
    text += "IPAddress3=\r\nIPAddress4=\r\n";
    for (int i = 1; i <= 4; ++i) {
      std::snprintf(line, sizeof line, "input%d=0\r\ninput_mode%d=0\r\ninput_polarity%d=0\r\n", i, i, i);
      text += line;
    }
    for (int c = 1; c <= codesPerSection; ++c) {
      std::snprintf(line, sizeof line, "Code%02d_Priority=1\r\n", c);
      text += line;
      for (int s = 1; s <= steps; ++s) {
        std::snprintf(line, sizeof line, "Code%02d_Opcode%02d=%02d\r\nCode%02d_String%02d=Wail-%d\r\n", c, s,
                      c + s, c, s, s);
        text += line;
      }
    }
  }
  return text;
}

// The bytes of a UTF-16 little-endian file with its byte-order mark.
inline std::string Utf16FileBytes(const std::string& text) {
  const std::u16string wide = platform::Cp1252ToU16(text);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + wide.size() * 2);
  for (char16_t ch : wide) {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>(ch >> 8);
  }
  return bytes;
}

}  // namespace bench_support
