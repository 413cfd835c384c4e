#include "station/rtuconfig/tone_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/files.h"
#include "platform/text.h"

const uint8_t kToneTableTrailer[kToneTrailerBytes] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xA4, 0x07, 0x16, 0x09, 0x02, 0x2E, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0xFE};

namespace {

constexpr double kReferenceHz = 20950000.0;
constexpr size_t kLines = 21;
constexpr size_t kColumns = 6;
constexpr size_t kLineBytes = 62;
constexpr size_t kFieldChars = 5;

// The integer part of a double toward zero, cut to the 64-bit range (NaN: 0),
// so that no conversion of an out-of-range value is undefined.
int64_t Trunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

void PutBe16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v >> 8);
  at[1] = static_cast<uint8_t>(v & 0xFF);
}

// The 5-character field at `at` of a tone file: shorter at the file's end,
// empty past it.
std::string_view Field(std::string_view file, size_t at) {
  return at < file.size() ? file.substr(at, kFieldChars) : std::string_view();
}

// The value of a field's leading digits after blanks and a sign, as
// platform::ParseInt reads them (a NUL, as any other character, ends them);
// five characters hold no value out of range. Read here, from a copy ended
// by a NUL as the field's end ends it: a section is 156 fields, and
// ParseInt's generality costs more than such a field.
int64_t FieldValue(std::string_view text) {
  char field[kFieldChars + 1] = {};
  if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), kFieldChars));
  const char* c = field;
  while (*c == ' ' || static_cast<unsigned char>(*c - '\t') <= '\r' - '\t') ++c;
  const bool negative = *c == '-';
  if (negative || *c == '+') ++c;
  int64_t value = 0;
  for (unsigned d; (d = static_cast<unsigned char>(*c - '0')) < 10; ++c) value = value * 10 + d;
  return negative ? -value : value;
}

uint8_t B(int64_t x) { return static_cast<uint8_t>(static_cast<uint64_t>(x) & 0xFF); }

}  // namespace

uint32_t RoundHalfUp(float value) {
  const double v = value;
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  const int64_t whole = Trunc(v);
  const int64_t rounded = whole + (v - static_cast<double>(whole) >= 0.5 ? 1 : 0);
  return rounded > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(rounded);
}

uint16_t ToneStepD(int64_t x) {
  return static_cast<uint16_t>(static_cast<uint64_t>(Trunc(static_cast<double>(x) * 1.395)) & 0xFFFF);
}

uint16_t ToneFrequencyValue(std::string_view text) {
  const double v = platform::ParseDouble(text);
  if (!(v > 0.0)) return 0;
  return static_cast<uint16_t>(RoundHalfUp(static_cast<float>(v)) & 0xFFFF);
}

uint8_t TwoToneTimeValue(std::string_view text) {
  const double t = platform::ParseDouble(text);
  return B(Trunc(t * 1000.0 / 25.0 * 3.0 / 4.0));
}

uint32_t RelayTimeValue(std::string_view text) {
  return RoundHalfUp(static_cast<float>(platform::ParseDouble(text) * 2.0));
}

uint8_t FrontPorchValue(std::string_view text) { return B(platform::ParseInt(text) / 50); }

bool BuildToneSteps(std::string_view file, size_t sections, uint8_t* out) {
  bool whole = true;
  for (size_t s = 0; s < sections; ++s) {
    const size_t base = s * kToneSectionBytes;
    // Each line and column holds a first 5-character field, pair lines a
    // second one after it; the last of all is line 21's in column 6, so the
    // section is whole when the file holds that one.
    if (file.size() < base + (kLines - 1) * kLineBytes + (kColumns - 1) * 10 + kFieldChars) whole = false;
    if (base >= file.size()) {
      // Past the file's end every field is empty (value 0): each step is
      // zeros and the line-21 byte 0 - 1. An image asks for 20 sections, and
      // most tone files hold fewer.
      for (size_t c = 0; c < kColumns; ++c) {
        uint8_t* step = out + (s * kToneStepsPerSection + c) * kToneStepBytes;
        std::memset(step, 0, kToneStepBytes - 1);
        step[kToneStepBytes - 1] = 255;
      }
      continue;
    }
    uint16_t r = 0;  // the running value of the section
    for (size_t c = 0; c < kColumns; ++c) {
      uint8_t* step = out + (s * kToneStepsPerSection + c) * kToneStepBytes;
      const auto text = [&](size_t line, int which) {
        return Field(file, base + (line - 1) * kLineBytes + c * 10 + static_cast<size_t>(which) * kFieldChars);
      };
      const auto v = [&](size_t line, int which = 0) { return FieldValue(text(line, which)); };
      const auto d = [&](size_t line, int which = 0) { return ToneStepD(v(line, which)); };
      const auto pair = [&](uint8_t* at, size_t line) {
        const uint16_t first = d(line, 0);
        if (first != 0 && first == r) {
          at[0] = 0xFF;  // the same as the running value: the rest stays as it is
          return;
        }
        PutBe16(at, first);
        PutBe16(at + 2, d(line, 1));
      };
      const auto running = [&](uint8_t* at, size_t line) {
        const uint16_t value = d(line);
        PutBe16(at, value);
        if (value != 0) r = value;
      };
      step[0] = B(v(1));
      pair(step + 1, 2);
      step[5] = B(v(4));
      running(step + 6, 3);
      step[8] = B(v(5));
      pair(step + 9, 6);
      step[13] = B(v(8));
      running(step + 14, 7);
      step[16] = B(v(9));
      pair(step + 17, 10);
      if (d(10, 0) != 0) r = d(10, 0);
      step[21] = B(v(11));
      step[22] = B(v(12));
      pair(step + 23, 13);
      step[27] = B(v(15));
      running(step + 28, 14);
      step[30] = B(v(16));
      pair(step + 31, 17);
      step[35] = B(v(19));
      running(step + 36, 18);
      step[38] = B(v(20));
      step[39] = text(21, 0) == "  999" ? 254 : B(v(21) - 1);
    }
  }
  return whole;
}

bool ReadToneFile(const std::string& folder, std::string_view name, size_t bytes, std::string& out) {
  out.clear();
  if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return false;
  }
  const std::string found = platform::FindFileNoCase(folder, name);
  if (found.empty()) return false;
  const std::string path = folder + "/" + found;
  if (!platform::FileExists(path)) return false;
  out.resize(bytes);
  const int64_t got = platform::ReadAt(path, 0, out.data(), bytes);
  if (got < 0) {
    out.clear();
    return false;
  }
  out.resize(static_cast<size_t>(got));
  return true;
}

bool ComputeModulusSynthWords(double mhz, uint8_t out[kSynthWordBytes]) {
  std::memset(out, 0, kSynthWordBytes);
  const double lo = mhz >= 100.0 ? mhz - 21.4 : mhz + 21.4;
  if (!(lo > 0.0) || !std::isfinite(lo)) return false;
  int64_t rMax = Trunc(2681.6 / lo);
  if (rMax > 15) rMax = 15;
  int64_t rMin = 4;
  if (lo > 378.599 && lo < 408.6) {
    rMin = 1;
    rMax = 3;
  }
  struct Pick {
    double step = 0.0;
    int64_t m = 0, k = 0, frac = 0;
  };
  // The values of one divider r and counter n.
  const auto compute = [&](int64_t r, int64_t n, Pick& p) {
    p.step = kReferenceHz / static_cast<double>(n * r);
    p.m = Trunc(kReferenceHz / (static_cast<double>(r) * p.step));
    const double pfd = kReferenceHz / static_cast<double>(r);
    const double x = lo * 1000000.0 / pfd;
    p.k = Trunc(x);
    p.frac = RoundHalfUp(static_cast<float>((x - static_cast<double>(p.k)) * static_cast<double>(p.m)));
    return pfd;
  };
  uint32_t bestError = 300;
  double bestStep = 0.0;
  int64_t bestR = 0, bestN = 0;
  for (int64_t r = rMin; r <= rMax; ++r) {
    // k depends on the divider alone: one whose k is out of range has no pick
    // at any counter.
    const int64_t k = Trunc(lo * 1000000.0 / (kReferenceHz / static_cast<double>(r)));
    if (k <= 30 || k >= 256) continue;
    const int64_t nHigh = RoundHalfUp(static_cast<float>(kReferenceHz / 2500.0 / static_cast<double>(r)));
    const int64_t nLow = RoundHalfUp(static_cast<float>(kReferenceHz / 25000.0 / static_cast<double>(r)));
    for (int64_t n = nHigh; n >= nLow && n > 0; --n) {
      Pick p;
      const double pfd = compute(r, n, p);
      if (p.m == 0) continue;
      const double g = (static_cast<double>(p.k) + static_cast<double>(p.frac) / static_cast<double>(p.m)) * pfd /
                       1000000.0;
      uint32_t e = RoundHalfUp(static_cast<float>(std::fabs(g - lo) * 1000000.0));
      if (e < 10) e = 0;
      if (bestStep <= p.step && e <= bestError && p.k > 30 && p.k < 256) {
        bestError = e;
        bestStep = p.step;
        bestR = r;
        bestN = n;
      }
    }
  }
  if (bestR == 0) return false;
  Pick p;
  compute(bestR, bestN, p);
  const uint32_t w1 = static_cast<uint32_t>((p.k << 15) + (p.frac << 3) + 0x800000);
  const uint32_t w2 = static_cast<uint32_t>((bestR << 12) + p.m + 0x800000);
  out[0] = static_cast<uint8_t>(w1 >> 16);
  out[1] = static_cast<uint8_t>(w1 >> 8);
  out[2] = static_cast<uint8_t>(w1);
  out[3] = static_cast<uint8_t>(w2 >> 8);
  out[4] = static_cast<uint8_t>(w2);
  return true;
}

bool ComputePrescalerSynthWords(double mhz, uint8_t out[kSynthWordBytes]) {
  std::memset(out, 0, kSynthWordBytes);
  const double lo = mhz > 100.0 ? mhz - 21.4 : mhz + 21.4;
  if (!(lo > 0.0) || !std::isfinite(lo)) return false;
  uint32_t bestError = 50;
  double bestPfd = 0.0;
  int64_t bestA = 0;
  for (int64_t d = 4190; d > 1675; --d) {
    const double pfd = kReferenceHz / static_cast<double>(d);
    const int64_t k = Trunc(lo * 1000000.0 / (pfd * 64.0));
    const uint32_t q = RoundHalfUp(static_cast<float>((lo * 15625.0 / pfd - static_cast<double>(k)) * 1000000.0));
    const double y = static_cast<double>(q) / 1000000.0 * 64.0;
    const int64_t a = Trunc(y);
    const uint32_t e = RoundHalfUp(static_cast<float>((y - static_cast<double>(a)) * pfd));
    if (e <= bestError) {
      bestError = e;
      bestPfd = pfd;
      bestA = a;
    }
  }
  if (!(bestPfd > 0.0)) return false;
  const int64_t r = Trunc(kReferenceHz / bestPfd);
  const uint32_t q = static_cast<uint32_t>(2 * r + 1);
  const int64_t n = Trunc(lo * 1000000.0 / (bestPfd * 64.0));
  const uint32_t w = static_cast<uint32_t>(static_cast<uint64_t>(n) * 256 + static_cast<uint64_t>(2 * bestA));
  out[0] = static_cast<uint8_t>(q >> 8);
  out[1] = static_cast<uint8_t>(q);
  out[2] = static_cast<uint8_t>(w >> 16);
  out[3] = static_cast<uint8_t>(w >> 8);
  out[4] = static_cast<uint8_t>(w);
  return true;
}

void ComputeBuiltInSynthWords(double mhz, uint8_t out[kSynthWordBytes]) {
  double x;
  if (mhz > 278.0) {
    out[0] = 0x13;
    out[1] = 0x21;
    x = (mhz - 10.7) / 0.8;
  } else {
    out[0] = 0x0F;
    out[1] = 0xF1;
    x = mhz < 100.0 ? (mhz + 10.7) / 0.32 : (mhz - 10.7) / 0.32;
  }
  const int64_t n = Trunc(x);
  const int64_t p = Trunc((x - static_cast<double>(n)) * 64.0);
  const uint32_t w = static_cast<uint32_t>(static_cast<uint64_t>(n) * 256 + static_cast<uint64_t>(2 * p));
  out[2] = static_cast<uint8_t>(w >> 16);
  out[3] = static_cast<uint8_t>(w >> 8);
  out[4] = static_cast<uint8_t>(w);
}
