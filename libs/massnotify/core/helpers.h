// Small helpers of the mass-notification library: a packed date and time,
// hex texts and a text-file writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace massnotify {

// date = year * 10,000 + month * 100 + day; time = hour * 1,000,000 +
// minute * 10,000 + second * 100 + hundredths.
struct PackedDateTime {
  int32_t date = 0;
  int32_t time = 0;

  int Year() const { return date / 10000; }
  int Month() const { return date / 100 % 100; }
  int Day() const { return date % 100; }
  int Hour() const { return time / 1000000; }
  int Minute() const { return time / 10000 % 100; }
  int Second() const { return time / 100 % 100; }
  int Hundredths() const { return time % 100; }
  // Each replaces one part by adding the difference of the new and old value.
  void SetYear(int v) { date += (v - Year()) * 10000; }
  void SetMonth(int v) { date += (v - Month()) * 100; }
  void SetDay(int v) { date += v - Day(); }
  void SetHour(int v) { time += (v - Hour()) * 1000000; }
  void SetMinute(int v) { time += (v - Minute()) * 10000; }
  void SetSecond(int v) { time += (v - Second()) * 100; }
  void SetHundredths(int v) { time += v - Hundredths(); }
  // The current time in UTC; hundredths = milliseconds / 10.
  static PackedDateTime Now();
};

// Each pair of hex digits (either case) becomes one byte, up to outSize bytes;
// returns the hex characters read (reading stops at the first non-pair).
int HexToBytes(std::string_view hex, uint8_t* out, size_t outSize);
// Each byte of text (at most kMaxHexBytes of it) becomes two upper-case hex
// digits in out (outSize with room for the terminator; the text is cut to
// fit); 0 when a pointer is null, else 1.
inline constexpr size_t kMaxHexBytes = 4095;
int BytesToHex(const char* text, char* out, size_t outSize);
// Deletes the file, creates it again and writes the text and "\r\n"; false on
// a file error.
bool WriteTextFile(const std::string& fileName, std::string_view text);

}  // namespace massnotify
