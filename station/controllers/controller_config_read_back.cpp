/*
 * Turns a siren controller's configuration reply into display texts and hands them to the Program
 * window. Plain and run-length coded replies are first brought into one zero-filled work area with
 * the same offsets, so a single loop decodes both. The effective length then decides which of the
 * later fields exist. Decoding runs before the awaited request is completed, so an ignored reply
 * leaves that request waiting.
 */
#include "station/controllers/controller_config_read_back.h"

#include <cstdio>
#include <cstring>

#include "station/controllers/decoder_helpers.h"
#include "station/controllers/rle_decode.h"
#include "station/core/error_log.h"
#include "station/link/read_back_hand_over.h"
#include "station/link/rtu_replies.h"

namespace {

constexpr char kSource[] = "statuskt";
// The decoded field: position k is offset k of the information field.
constexpr size_t kWorkArea = 512;

const char* FunctionTypeText(uint8_t type) {
  // Indexed by the byte from the reply, so the order is fixed: 6 gives PA OUTPUT, and 8 or more
  // gives an empty text.
  static const char* const kTypes[] = {"WAIL",          "PULSED WAIL", "ALT WAIL",  "STEADY",
                                       "PULSED STEADY", "ALT STEADY",  "PA OUTPUT", "CANCEL"};
  return type < sizeof kTypes / sizeof kTypes[0] ? kTypes[type] : "";
}

// Every text is cut to its field.
template <size_t N>
void Decimal(char (&field)[N], uint16_t value) {
  // Zero writes nothing, so the field stays empty from the caller's clearing.
  if (value != 0) std::snprintf(field, N, "%u", static_cast<unsigned>(value));
}
// An Initial On or Total value in seconds.
template <size_t N>
void LongTime(char (&field)[N], double seconds) {
  // From 10000 seconds on the decimal is dropped: 20,002 half seconds show as "10001", while 25
  // show as "12.5".
  std::snprintf(field, N, seconds < 10000.0 ? "%-4.1f" : "%-4.0f", seconds);
}
// An On, Off or Initial Off value in seconds.
template <size_t N>
void ShortTime(char (&field)[N], double seconds) {
  std::snprintf(field, N, "%-3.1f", seconds);
}

}  // namespace

bool DecodeControllerProgram(const uint8_t* info, int32_t infoLength, size_t infoCapacity, bool compressed,
                             ControllerProgramEntry (&table)[kControllerProgramEntries]) {
  uint8_t work[kWorkArea] = {};
  const ReplyBytes field(info, infoLength, infoCapacity);
  size_t length = 0;  // the effective length, kind byte included
  if (compressed) {
    // The test for an empty field keeps the unsigned subtraction from wrapping.
    const size_t data = field.length() > 0 ? field.length() - 1 : 0;
    length = 1 + (data > 0 ? RleDecode(info + 1, work, 1, data, kWorkArea) : 0);
  } else {
    if (infoLength >= static_cast<int32_t>(kWorkArea)) return false;
    for (size_t k = 1; k < field.length(); ++k) work[k] = field[k];
    // A negative length becomes 0; cast directly, it would be huge and switch on every optional
    // field.
    length = infoLength > 0 ? static_cast<size_t>(infoLength) : 0;
  }
  // Spans the whole work area, so offsets beyond a short reply read as zero.
  const ReplyBytes r(work, static_cast<int64_t>(kWorkArea), kWorkArea);

  // Also supplies the terminators for the texts copied byte by byte below.
  std::memset(table, 0, sizeof table);
  for (size_t i = 0; i < kControllerProgramEntries; ++i) {
    ControllerProgramEntry& e = table[i];
    std::snprintf(e.entryNumber, sizeof e.entryNumber, "%u", static_cast<unsigned>(i + 1));
    Decimal(e.toneA, r.Be16(1 + 2 * i));
    Decimal(e.toneB, r.Be16(13 + 2 * i));
    for (size_t k = 0; k < 12; ++k) {
      const uint8_t c = r[25 + 12 * i + k];
      if (c == 'x') break;
      e.dtmf[k] = static_cast<char>(c);
    }
    for (size_t relay = 0; relay < 4; ++relay) {
      // Six bytes per relay, four relays per entry: entry 2, relay 4 starts at 97 + 24 + 18 = 139.
      const size_t at = 97 + 24 * i + 6 * relay;
      const double initialOn = r.Be16(at) / 2.0;
      const double on = r[at + 2] / 2.0;
      const double off = r[at + 3] / 2.0;
      const uint16_t total = r.Be16(at + 4);
      if (relay < 3) {
        LongTime(e.initialOn[relay], initialOn);
        ShortTime(e.on[relay], on);
        ShortTime(e.off[relay], off);
        LongTime(e.total[relay], total / 2.0);
      } else {
        LongTime(e.relay4InitialOn, initialOn);
        ShortTime(e.relay4On, on);
        ShortTime(e.relay4Off, off);
        LongTime(e.relay4Total, static_cast<double>(total / 2));  // whole seconds: 25 gives 12
      }
      // Integer division drops the half second: 7 gives "3.0", whereas an On value of 7 gives
      // "3.5".
      ShortTime(e.initialOff[relay], length > 270 ? static_cast<double>(r[247 + 4 * i + relay] / 2) : 0.0);
    }
    std::snprintf(e.functionType, sizeof e.functionType, "%s", FunctionTypeText(r[241 + i]));
    // 281 covers the first three entries and one character of the fourth; characters past the end
    // stay zero.
    if (length >= 281) {
      for (size_t k = 0; k < 3; ++k) e.easEvent[k] = static_cast<char>(r[271 + 3 * i + k]);
    }
    if (length >= 295) e.whelenFunction = r[289 + i];
    if (length >= 302 && r[295] == 0xCC) {
      const uint8_t priority = r[296 + i];
      // Sent one higher than stored: 3 becomes 2, and both 0 and 1 become 0.
      e.priority = priority > 0 ? static_cast<uint8_t>(priority - 1) : 0;
    }
  }
  return true;
}

void DecodeControllerConfig(DecodedLinkFrame* frame, int32_t infoLength, uint8_t compressed) {
  if (frame == nullptr) return;
  ControllerProgramEntry table[kControllerProgramEntries];
  // A plain field of 512 bytes or more is ignored: no completion, no message.
  if (!DecodeControllerProgram(frame->info, infoLength, sizeof frame->info, compressed != 0, table)) return;
  if (!CompleteAwaitedReplyOfKind(*frame, 6)) {
    LogError("Configuration reply that answers no read-configuration request, dropped", __LINE__, kSource);
    return;
  }
  SendReadBackTable(LinkWindow::kProgram, table);
}
