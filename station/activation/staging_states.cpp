/*
 * Keeps each RTU's staging state, a byte in its record, in step with the frames that affect it,
 * and sends staging commands. Bit k of the low half and bit k of the high half belong to the same
 * position. UpdateStagingStates decodes a frame, finds the RTUs concerned, works out a value for
 * each and stores it through StoreValues. LoadStagingStates reads the patterns that StagingStateOf
 * matches such a byte against, so it has to run first for StagingStates to be of use.
 */
#include "station/activation/staging_states.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/alert_assist_config.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/rtu_commands.h"

std::array<StagingState, kStagingStates> StagingStates{};

namespace {

constexpr uint32_t kMaxLength = 256;
constexpr uint32_t kFirstAddressByte = 3;
constexpr uint32_t kLastAddressByte = 48;
constexpr uint32_t kSecurityCodeBytes = 2;
constexpr uint32_t kActivationMapOffset = 26;
constexpr uint32_t kStagingMapOffset = 2;
constexpr uint32_t kMapBytes = sizeof(RtuBitMap);
constexpr uint32_t kSteps = 20;
constexpr uint32_t kGroupRecord = 999;
constexpr uint8_t kLastUserFunction = 200;

// The state keys of section Staging, in state order.
constexpr const char16_t* kStateKeys[kStagingStates] = {u"ButtonColor29", u"ButtonColor27", u"ButtonColor28",
                                                        u"ButtonColor35"};

// The RTU numbers a frame concerns, in increasing order.
std::vector<uint32_t> Concerned(const uint8_t* map, int32_t destination) {
  std::vector<uint32_t> rtus;
  if (map != nullptr) {
    for (uint32_t r = 1; r <= kMapBytes * 8; ++r) {
      // The highest bit of a byte is its first RTU: RTU 1 is 0x80 of byte 0, and RTU 10 is 0x40 of
      // byte 1.
      if ((map[(r - 1) / 8] & (0x80u >> ((r - 1) % 8))) != 0) rtus.push_back(r);
    }
  } else if (destination >= 1 && static_cast<uint32_t>(destination) <= RtuCount) {
    rtus.push_back(static_cast<uint32_t>(destination));
  } else if (destination >= 0 && static_cast<uint32_t>(destination) == GroupAddressBase) {
    // The group base address stands for all RTUs. Any other number outside 1 to RtuCount gives an
    // empty list.
    for (uint32_t r = 1; r <= RtuCount; ++r) rtus.push_back(r);
  }
  return rtus;
}

// The staging bits of a function's steps in the RTU's section of rtu.ini.
uint8_t FunctionBits(const platform::IniSnapshot& ini, uint32_t rtu, uint32_t code) {
  const std::u16string section = platform::FormatW(u"RTU %03u", rtu);
  uint8_t bits = 0;
  for (uint32_t step = 1; step <= kSteps; ++step) {
    const std::u16string value = ini.Value(section, platform::FormatW(u"Code%02d_Opcode%02d", code, step), u"");
    // The first empty step ends the function, so steps after a gap are not read.
    if (value.empty()) break;
    bits |= StagingBitOfOpcode(platform::ParseInt(std::u16string_view(value)));
  }
  return bits;
}

std::unique_ptr<platform::IniSnapshot> ReadRtuIniOnce() {
  // The lock is needed only while the file is read; the snapshot is then used without it.
  platform::CriticalSectionLock lock(RtuIniLock);
  return std::make_unique<platform::IniSnapshot>(platform::ResolveDataPath(DataFolder, "rtu.ini"));
}

// Sets each RTU's value (values[i] for rtus[i]; 0 from an activation means
// "leave it"); a failed read ends the pass.
void StoreValues(const std::vector<uint32_t>& rtus, const std::vector<uint8_t>& values, bool activation) {
  // Held for the whole pass, so that no other holder of the lock can change a record between its
  // read and its write.
  platform::CriticalSectionLock lock(RtuFileLock);
  RtuPassReader reader(rtus.data(), static_cast<uint32_t>(rtus.size()));
  for (uint32_t i = 0; i < rtus.size(); ++i) {
    RtuRecord* rec = reader.Get(i);
    if (rec == nullptr) return;
    if (activation && values[i] == 0) continue;
    if (rec->stagingState != values[i]) {
      // Only a changed value costs a write, but the window is told in either case.
      rec->stagingState = values[i];
      write_rtu(&rec, rtus[i] - 1);
    }
    PostToLinkWindow(LinkWindow::kStaging, kStagingRefreshMessage, rtus[i], values[i]);
  }
}

}  // namespace

uint8_t StagingPatternByte(std::u16string_view pattern) {
  uint8_t byte = 0;
  for (uint32_t k = 0; k < 4 && k < pattern.size(); ++k) {
    // A '1' sets the position's low bit and a '0' its high bit; any other character leaves both
    // clear. "1x0" gives 0x01 | 0x40 = 0x41.
    if (pattern[k] == u'1') byte |= static_cast<uint8_t>(1u << k);
    if (pattern[k] == u'0') byte |= static_cast<uint8_t>(0x10u << k);
  }
  return byte;
}

void LoadStagingStates() {
  const AssistIni ini = AssistIni::AlertAssist();
  for (uint32_t s = 0; s < kStagingStates; ++s) {
    const std::u16string value = ini.Value(u"Staging", kStateKeys[s], u"_DEFAULT;_BLACK");
    StagingStates[s].picture = platform::U16ToCp1252(ValueField(value, 2));
    StagingStates[s].pattern = StagingPatternByte(ValueField(value, 3));
  }
}

int32_t StagingStateOf(uint8_t value, const std::array<StagingState, kStagingStates>& states) {
  // A value of 0 means nothing was stored yet and counts as the first state.
  if (value == 0) value = states[0].pattern;
  for (uint32_t s = 0; s < kStagingStates; ++s) {
    const uint8_t pattern = states[s].pattern;
    uint8_t kept = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint8_t both = static_cast<uint8_t>((1u << k) | (0x10u << k));
      // Only positions named by the pattern are compared, but with both their bits. Pattern 0x21
      // gives the mask 0x33: the value 0x61 matches, while 0x31 does not. A pattern of 0 matches
      // every value, and the first match wins, so it hides the states after it.
      if ((pattern & both) != 0) kept |= both;
    }
    if ((value & kept) == pattern) return static_cast<int32_t>(s);
  }
  return -1;
}

uint8_t StagingBitOfOpcode(int64_t opcode) {
  switch (opcode) {
    case 38: return 0x01;
    case 39: return 0x02;
    case 40: return 0x04;
    case 41: return 0x08;
    case 31: return 0x10;
    case 33: return 0x20;
    case 35: return 0x40;
    case 37: return 0x80;
    default: return 0;
  }
}

void UpdateStagingStates(const uint8_t* frame, uint32_t length) {
  // The three address bytes at 3 to 5 must be present before they are read.
  if (frame == nullptr || length >= kMaxLength || length < kFirstAddressByte + 3) return;
  uint8_t digits[3];
  // An address byte holds its digit in the upper seven bits; bit 0 marks the last address byte.
  for (uint32_t i = 0; i < 3; ++i) digits[i] = static_cast<uint8_t>(frame[kFirstAddressByte + i] >> 1);
  const int32_t destination = DigitsNumber(digits);
  std::optional<uint32_t> addressEnd;
  for (uint32_t i = kFirstAddressByte; i <= kLastAddressByte && i < length; ++i) {
    if ((frame[i] & 0x01) != 0) {
      addressEnd = i;
      break;
    }
  }
  if (!addressEnd) return;
  // Skips the last address byte and the security code: an address ending at byte 5 puts the kind
  // at byte 8 and the code at byte 9.
  const uint32_t info = *addressEnd + 1 + kSecurityCodeBytes;
  if (info + 2 > length) return;
  const uint8_t kind = frame[info];
  const uint8_t code = frame[info + 1];
  const auto mapAt = [&](uint32_t offset) -> const uint8_t* {
    // A map that does not fit completely into the frame counts as absent.
    return info + offset + kMapBytes <= length ? frame + info + offset : nullptr;
  };
  switch (kind) {
    case 16:
    case 18:
    case 19:
    case 20: {
      // Codes on the wire count from 0, so functions 1 to 200 are 0 to 199; others have no steps
      // to look up.
      if (code >= kLastUserFunction) return;
      const bool withMap = kind == 18 || kind == 20;
      const uint8_t* map = withMap ? mapAt(kActivationMapOffset) : nullptr;
      if (withMap && map == nullptr) return;
      const std::vector<uint32_t> rtus = Concerned(map, destination);
      if (rtus.empty()) return;
      const std::unique_ptr<platform::IniSnapshot> ini = ReadRtuIniOnce();
      std::vector<uint8_t> values(rtus.size());
      bool any = false;
      for (size_t i = 0; i < rtus.size(); ++i) {
        values[i] = FunctionBits(*ini, rtus[i], code + 1u);
        any = any || values[i] != 0;
      }
      // Without a staging step in any RTU the record file need not be locked or read.
      if (any) StoreValues(rtus, values, true);
      return;
    }
    case 32:
    case 33: {
      const uint8_t* map = kind == 33 ? mapAt(kStagingMapOffset) : nullptr;
      if (kind == 33 && map == nullptr) return;
      const std::vector<uint32_t> rtus = Concerned(map, destination);
      // A direct command is stored as it is, including 0, which an activation would skip.
      StoreValues(rtus, std::vector<uint8_t>(rtus.size(), code), false);
      return;
    }
    default:
      return;
  }
}

int32_t SendStagingCommand(uint32_t rtuNumber, uint8_t value, const RtuBitMap* map) {
  if (map == nullptr) {
    // 0x20 and 0x21 are the kinds 32 and 33 that UpdateStagingStates reads back, with the map at
    // offset 2. With a map the RTU number is ignored and the group record used.
    const uint8_t payload[2] = {0x20, value};
    return SendRtuData(static_cast<int32_t>(rtuNumber), payload, sizeof payload, 0, nullptr);
  }
  uint8_t payload[2 + kMapBytes] = {0x21, value};
  std::memcpy(payload + 2, map->bytes, kMapBytes);
  return SendRtuData(static_cast<int32_t>(kGroupRecord), payload, sizeof payload, 1, map);
}

bool SetRtuStagingState(uint32_t rtuNumber, uint8_t value) {
  // RTU numbers count from 1; 0 less one would wrap to a huge record index.
  if (rtuNumber == 0) return false;
  // Covers both read and write, so that a change made to the record in between is not overwritten.
  // Unlike StoreValues, this posts no refresh to the staging window.
  platform::CriticalSectionLock lock(RtuFileLock);
  RtuRecord rec;
  RtuRecord* p = &rec;
  if (read_rtu(&p, rtuNumber - 1) != kRtuRecordSize) return false;
  rec.stagingState = value;
  return write_rtu(&p, rtuNumber - 1) == kRtuRecordSize;
}
