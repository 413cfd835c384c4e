/*
 * Builds the sign payloads byte by byte and hands them to the RTU link. An activation reaches the
 * two senders through the table that RegisterSignSenders installs; each reads the local time once,
 * builds into a stack buffer and calls SendRtuData. The message builder works out its full length
 * before writing, because Writer does not check bounds. Its length sum, SizeLength and PutSize
 * must therefore change together.
 */
#include "station/integrations/led_signs.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "station/activation/sign_senders.h"
#include "station/core/error_log.h"
#include "station/link/rtu_commands.h"

namespace led_signs {

namespace {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEsc = 0x1B;
constexpr uint8_t kColourCode = 0x1C;
constexpr uint32_t kTextLimit = sizeof(SignBlock::text);

// Writes bytes one after another.
class Writer {
 public:
  // The caller keeps ownership of out and must have made it large enough for everything that is
  // put.
  explicit Writer(uint8_t* out) : out_(out) {}
  void Put(uint8_t b) { out_[at_++] = b; }
  void Put(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) Put(static_cast<uint8_t>(*p));
  }
  void Put(const void* bytes, uint32_t n) {
    std::memcpy(out_ + at_, bytes, n);
    at_ += n;
  }
  // Five NULs, SOH, type code "Z" (every sign type), address "00" (every sign).
  void Head() {
    // The type is spelled out because a bare 0 could also be a null text pointer, which makes the
    // overloaded call ambiguous.
    for (int i = 0; i < 5; ++i) Put(uint8_t{0});
    Put(kSoh);
    Put("Z00");
  }
  // Keeps the last two decimal digits, with a leading zero: 7 gives "07".
  void TwoDigits(uint32_t v) {
    Put(static_cast<uint8_t>('0' + (v / 10) % 10));
    Put(static_cast<uint8_t>('0' + v % 10));
  }
  // The set-time and set-date frames of the local time.
  void ClockFrames(const SYSTEMTIME& t) {
    Put(kStx);
    Put("E ");
    TwoDigits(t.wHour);
    TwoDigits(t.wMinute);
    Put(kEtx);
    Put(kStx);
    Put("E;");
    TwoDigits(t.wMonth);
    TwoDigits(t.wDay);
    TwoDigits(t.wYear % 100);
    Put(kEtx);
  }
  uint32_t Length() const { return at_; }

 private:
  uint8_t* out_;
  uint32_t at_ = 0;
};

// The search stops at the end of the array, so a text without a NUL counts as the full array size.
uint32_t TextLength(const SignBlock& sign) {
  const void* end = std::memchr(sign.text, 0, kTextLimit);
  return end != nullptr ? static_cast<uint32_t>(static_cast<const char*>(end) - sign.text) : kTextLimit;
}

// The character-size codes.
void PutSize(Writer& w, char size) {
  switch (size) {
    // The literal is split because a hex escape takes in all hex digits that follow; joined, the 9
    // would become part of the escape.
    case 'F': w.Put("\x1A" "9"); break;
    case 'W': w.Put("\x1D" "01"); break;
    case 'D': w.Put("\x1D" "11"); break;
    default: w.Put("\x1A" "3"); break;  // 'N' and any other value
  }
}

// Must equal the bytes PutSize writes: one code byte plus two digits for 'W' and 'D', plus one
// digit otherwise.
uint32_t SizeLength(char size) { return size == 'W' || size == 'D' ? 3 : 2; }

const SignSenderTable kSenders{&SendSignMessage, &SendSignTimeSync};

}  // namespace

// Replaces only zeros; an unknown size such as 'Q' stays in the block and PutSize treats it as
// normal.
void ApplySignDefaults(SignBlock& sign) {
  if (sign.mode == 0) sign.mode = 'a';
  if (sign.colour == 0) sign.colour = '1';
  if (sign.font == 0) sign.font = 'N';
}

uint32_t BuildSignMessagePayload(const SignBlock& sign, const SYSTEMTIME& local, const RtuBitMap* map, uint8_t* out,
                                 bool* cut) {
  if (cut != nullptr) *cut = false;
  uint32_t n = TextLength(sign);
  if (n < 2) return 0;
  const bool twoByteMode = sign.mode >= 128;
  // 72 covers everything up to the first mode byte. Then come an optional second mode byte, two
  // colour bytes, the size code, the end of text and the 66-byte map tail. "Hi" with the defaults
  // gives 72 + 2 + 2 + 1 + 2 = 79.
  const uint32_t fixed = 72 + (twoByteMode ? 1 : 0) + 2 + SizeLength(sign.font) + 1 + (map != nullptr ? 66 : 0);
  if (fixed + n > kMaxSignPayload) {
    // Only the text gives way, so the end of text and the map tail still fit whole.
    n = kMaxSignPayload - fixed;
    if (cut != nullptr) *cut = true;
  }
  Writer w(out);
  w.Put(0x08);
  w.Put(sign.duration);
  w.Put(&sign.timedSeconds, 4);  // as stored
  // The expiry frame: file A with the date and time, or empty.
  w.Head();
  w.Put(kStx);
  w.Put("AA");
  w.Put(kEsc);
  w.Put("0b");
  w.Put(kColourCode);
  w.Put('2');
  if (sign.showTimeWhenExpired == 1) {
    w.Put(0x0B);
    w.Put("0  ");
    w.Put(0x13);
    w.Put(kEot);
  } else {
    w.Put(kEot);
    // The padding brings this branch to six bytes like the other, which the fixed 72 depends on.
    for (int i = 0; i < 5; ++i) w.Put(uint8_t{0});
  }
  w.Put(0x07);
  // The message frames: clock, date, run table, the text.
  w.Head();
  w.ClockFrames(local);
  w.Put(kStx);
  w.Put("E)AFF64");
  w.Put(kEtx);
  w.Put(kStx);
  w.Put("AA");
  w.Put(kEsc);
  w.Put(sign.font == 'F' ? ' ' : '0');
  // Low byte first: mode 12398 is 0x306E and goes out as 'n' then '0'.
  w.Put(static_cast<uint8_t>(sign.mode & 0xFF));
  if (twoByteMode) w.Put(static_cast<uint8_t>(sign.mode >> 8));
  w.Put(kColourCode);
  w.Put(static_cast<uint8_t>(sign.colour));
  PutSize(w, sign.font);
  w.Put(sign.text, n);
  w.Put(kEot);
  if (map != nullptr) {
    w.Put("DZ");
    w.Put(map->bytes, static_cast<uint32_t>(sizeof map->bytes));
  }
  return w.Length();
}

// The length is constant: 1 kind byte, 9 of head, 18 of clock and date, 1 end byte, 29 in all.
uint32_t BuildSignTimeSyncPayload(const SYSTEMTIME& local, uint8_t out[kTimeSyncPayload]) {
  Writer w(out);
  w.Put(0x0F);
  w.Head();
  w.ClockFrames(local);
  w.Put(kEot);
  return w.Length();
}

void SendSignMessage(int32_t number, SignBlock* sign, uint32_t synthetic, const RtuBitMap* map) {
  // Returns before the defaults are applied, so a block with too short a text is left unchanged.
  if (sign == nullptr || TextLength(*sign) < 2) return;
  ApplySignDefaults(*sign);
  SYSTEMTIME local;
  GetLocalTime(&local);  // once: every frame of the payload shows the same minute
  uint8_t payload[kMaxSignPayload];
  bool cut = false;
  const uint32_t length = BuildSignMessagePayload(*sign, local, map, payload, &cut);
  if (cut) {
    char line[112];
    // Reports the length before cutting, not the number of characters sent.
    std::snprintf(line, sizeof line, "sign text of %u characters cut to fit the frame to %03d", TextLength(*sign),
                  number);
    LOG_ERROR(line);
  }
  SendRtuData(number, payload, length, synthetic, map);
}

void SendSignTimeSync(int32_t number, uint32_t synthetic) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  uint8_t payload[kTimeSyncPayload];
  const uint32_t length = BuildSignTimeSyncPayload(local, payload);
  SendRtuData(number, payload, length, synthetic, nullptr);
}

// The table has static storage, so the pointer handed over stays valid for the whole run.
void RegisterSignSenders() { SetSignSenders(&kSenders); }

}  // namespace led_signs
