// The tables the configuration read-backs hand to the configuration windows
// by a synchronous message 1027 (kReadBackMessage: lParam the table; wParam
// the RTU number for a ProgramEntry table, else 0). The table lives only for the call; the window copies what it keeps.
// Texts are 8-bit and NUL-terminated; every field starts zero-filled. The
// windows read the fields at the places these widths give, so the widths and
// offsets are binding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/messages.h"

inline constexpr UINT kReadBackMessage = WM_USER + 3;

#pragma pack(push, 1)

// A parameter report (kind 18, or a satellite terminal's identify reply),
// for the RTU configuration "Config" window.
struct ParameterReport {
  char unitTypeName[20];
  char frequencyText[11];  // MHz, "%-8.5f"
  char aTimeText[4];       // seconds, "%-3.1f"
  char bTimeText[4];
  char sTimeText[4];
  char armCode[13];
  char disarmCode[13];
  char quietTestCode[13];
  char reportCode[13];
  char masterResetCode[13];
  char twoWayCode1[7];
  char twoWayCode2[7];
  char twoWayCode3[7];
  uint8_t decoderModule;  // 0 "Module 8317", 1 "Module 7318/7319", 2 "Built In"
  char pocsagRic[8];
  uint16_t voiceUnderrunDelay;  // seconds
  uint8_t power;
  uint8_t ambientAttenuation;  // dB
  uint32_t relay1On;  // flags: any value but 0 is on
  uint32_t relay2On;
  uint32_t relay3On;
  uint32_t relay4On;
  uint8_t amplifier1Type;
  uint8_t amplifier2Type;
  uint8_t firePanelInterface;
  uint8_t radioPtt;
  uint8_t sendOnTimeout;  // 1 send, 0 abort
  uint32_t channelBusyHoldOff;  // seconds
};
static_assert(sizeof(ParameterReport) == 167);
static_assert(offsetof(ParameterReport, frequencyText) == 20);
static_assert(offsetof(ParameterReport, armCode) == 43);
static_assert(offsetof(ParameterReport, masterResetCode) == 95);
static_assert(offsetof(ParameterReport, twoWayCode1) == 108);
static_assert(offsetof(ParameterReport, decoderModule) == 129);
static_assert(offsetof(ParameterReport, pocsagRic) == 130);
static_assert(offsetof(ParameterReport, voiceUnderrunDelay) == 138);
static_assert(offsetof(ParameterReport, relay1On) == 142);
static_assert(offsetof(ParameterReport, amplifier1Type) == 158);
static_assert(offsetof(ParameterReport, channelBusyHoldOff) == 163);

// One program entry of a siren controller or satellite terminal; six back to
// back form the table for the controller Program window. Times are seconds.
struct ControllerProgramEntry {
  char entryNumber[4];  // "1" .. "6"
  char dtmf[25];        // at most 12 characters
  char toneA[7];        // decimal, "" for 0
  char toneB[7];
  char initialOn[3][7];  // relays 1..3
  char on[3][6];
  char off[3][6];
  char total[3][7];
  char functionType[20];
  char relay4InitialOn[7];
  char relay4On[6];
  char relay4Off[6];
  char relay4Total[7];
  char initialOff[4][6];  // relays 1..4
  char easEvent[4];       // three letters
  uint8_t priority;       // 0-based
  uint8_t whelenFunction;
};
static_assert(sizeof(ControllerProgramEntry) == 197);
static_assert(offsetof(ControllerProgramEntry, dtmf) == 4);
static_assert(offsetof(ControllerProgramEntry, toneA) == 29);
static_assert(offsetof(ControllerProgramEntry, toneB) == 36);
static_assert(offsetof(ControllerProgramEntry, initialOn) == 43);
static_assert(offsetof(ControllerProgramEntry, on) == 64);
static_assert(offsetof(ControllerProgramEntry, off) == 82);
static_assert(offsetof(ControllerProgramEntry, total) == 100);
static_assert(offsetof(ControllerProgramEntry, functionType) == 121);
static_assert(offsetof(ControllerProgramEntry, relay4InitialOn) == 141);
static_assert(offsetof(ControllerProgramEntry, relay4On) == 148);
static_assert(offsetof(ControllerProgramEntry, relay4Off) == 154);
static_assert(offsetof(ControllerProgramEntry, relay4Total) == 160);
static_assert(offsetof(ControllerProgramEntry, initialOff) == 167);
static_assert(offsetof(ControllerProgramEntry, easEvent) == 191);
static_assert(offsetof(ControllerProgramEntry, priority) == 195);
static_assert(offsetof(ControllerProgramEntry, whelenFunction) == 196);
inline constexpr size_t kControllerProgramEntries = 6;

// One function of a function table (the voice sirens' Activation Code window,
// the IP units' Program window); tables of 200.
struct ProgramEntry {
  char entryNumber[4];  // the function number in decimal
  char dtmf[25];        // at most 12 characters are stored in the RTU record
  char toneA[7];        // decimal, "" for 0
  char toneB[7];
  char commandText[20][20];
  char easEvent[4];  // three letters
  uint8_t priority;
};
static_assert(sizeof(ProgramEntry) == 448);
static_assert(offsetof(ProgramEntry, dtmf) == 4);
static_assert(offsetof(ProgramEntry, toneA) == 29);
static_assert(offsetof(ProgramEntry, toneB) == 36);
static_assert(offsetof(ProgramEntry, commandText) == 43);
static_assert(offsetof(ProgramEntry, easEvent) == 443);
static_assert(offsetof(ProgramEntry, priority) == 447);
inline constexpr size_t kProgramEntries = 200;

#pragma pack(pop)

// n in decimal (as "%u"), with at least least digits ("%02u" for two), at
// out (room for 20); returns the end of what it wrote.
inline char16_t* PutDecimal(char16_t* out, size_t n, size_t least = 1) {
  char16_t digits[20];  // written from the end
  size_t at = std::size(digits);
  do {
    digits[--at] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (at > 0 && std::size(digits) - at < least) digits[--at] = u'0';
  return std::copy(digits + at, std::end(digits), out);
}

// n as PutDecimal writes it, appended to s.
inline void AppendDecimal(std::u16string& s, size_t n, size_t least = 1) {
  char16_t digits[20];
  s.append(digits, static_cast<size_t>(PutDecimal(digits, n, least) - digits));
}

// The rtu_temp.ini key of a read-back function's command:
// "Code<function>_<what><slot>", both numbers of at least two digits, made on
// the stack and assigned to key at once (key's room is kept from one key to
// the next).
template <size_t N>
std::u16string_view ReadBackKey(std::u16string& key, const char16_t (&what)[N], size_t function, size_t slot) {
  char16_t text[4 + 20 + 1 + (N - 1) + 20];
  char16_t* out = std::copy_n(u"Code", 4, text);
  out = PutDecimal(out, function, 2);
  *out++ = u'_';
  out = std::copy_n(what, N - 1, out);
  out = PutDecimal(out, slot, 2);
  key.assign(text, static_cast<size_t>(out - text));
  return key;
}
