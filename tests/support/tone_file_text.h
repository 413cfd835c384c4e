// A tone file (*.cvnc) of fixed-width sections as the station reads it, whose
// every field holds a number of its own position, so that the tone steps an
// image carries are known: for tests, benchmarks and fuzz seeds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace testing_support {

// sections of 21 lines of 6 columns of two 5-character fields (line x 10 +
// column + seed, line x 7 + column + seed), each line ended by CR LF, the
// 21st by 6 bytes.
inline std::string NumberedToneFile(size_t sections, int seed = 0) {
  std::string out;
  for (size_t s = 0; s < sections; ++s) {
    for (int line = 1; line <= 21; ++line) {
      for (int c = 1; c <= 6; ++c) {
        char field[16];
        std::snprintf(field, sizeof field, "%5d%5d", seed + line * 10 + c, seed + line * 7 + c);
        out += field;
      }
      out += line == 21 ? "\r\n\r\n\r\n" : "\r\n";
    }
  }
  return out;
}

}  // namespace testing_support
