/*
 * Turns current records back into older file layouts, so that tests can feed the conversion code
 * with realistic old files. Each function takes current data and returns the bytes of an old file.
 * Depending on the layout it copies field by field into an old struct, or cuts out the ranges the
 * old form lacks and shortens the rest. The functions that take an old size throw invalid_argument
 * for a size they cannot produce.
 */
#include "tests/support/data_file_ageing.h"

#include <cstring>
#include <stdexcept>

#include "platform/text.h"
#include "station/shell/data_file_conversion.h"

namespace testing_support {

namespace {

// The view points into value, so value has to outlive it.
template <typename T>
std::string_view Bytes(const T& value) {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

// Packs three high number ranges into one byte, tested from the top down: 1001 becomes 51, 10001
// becomes 56 and 100001 becomes 86. Smaller numbers stay as they are.
uint8_t OldAction(uint32_t action) {
  if (action >= 100001) return static_cast<uint8_t>(action - 99915);
  if (action >= 10001) return static_cast<uint8_t>(action - 9945);
  if (action >= 1001) return static_cast<uint8_t>(action - 950);
  return static_cast<uint8_t>(action);
}

}  // namespace

std::string AgeUsers(const std::vector<OldUser>& users) {
  std::string out;
  for (const OldUser& user : users) {
    UserRecord104 old;
    std::memcpy(&old, &user.record, sizeof old);
    // Cleared first, so that nothing of the wide text remains behind the shorter single-byte text.
    std::memset(old.name, 0, sizeof old.name);
    std::memset(old.password, 0, sizeof old.password);
    platform::CopyA(old.name, sizeof old.name, platform::U16ToCp1252(UserName(user.record)));
    platform::CopyA(old.password, sizeof old.password, user.password);
    // Scrambling covers the whole record and so has to come last, after every field is in place.
    ScrambleUserRecord(&old, sizeof old);
    out.append(Bytes(old));
  }
  return out;
}

std::string AgeSystemLog(const std::vector<SystemLogRecord>& records) {
  std::string out;
  for (const SystemLogRecord& rec : records) {
    SystemLogRecord136 old{};
    std::memcpy(old.sequence, rec.sequence, sizeof old.sequence);
    std::memcpy(old.date, rec.date, sizeof old.date);
    std::memcpy(old.time, rec.time, sizeof old.time);
    std::memcpy(old.ackDate, rec.ackDate, sizeof old.ackDate);
    std::memcpy(old.ackTime, rec.ackTime, sizeof old.ackTime);
    std::memcpy(old.source, rec.source, sizeof old.source);
    old.subCode = rec.subCode;
    old.eventCode = rec.eventCode;
    // Only the text changes its encoding, from at most 50 UTF-16 units to code page 1252; the
    // other fields are copied as they are.
    platform::CopyA(old.text, sizeof old.text, platform::U16ToCp1252(platform::FieldTextU16(rec.text, 50)));
    old.state = rec.state;
    out.append(Bytes(old));
  }
  return out;
}

std::string AgeSystemAlarms(const std::vector<SystemAlarmDefinition>& definitions, size_t oldSize) {
  std::string out;
  for (const SystemAlarmDefinition& def : definitions) {
    const auto* bytes = reinterpret_cast<const char*>(&def);
    if (oldSize == sizeof(SystemAlarmDefinition4400)) {
      SystemAlarmDefinition4400 old;
      std::memcpy(&old, bytes + 104, sizeof old);
      // The mask's two lowest bits go to bit 0 of two separate bytes, whose other bits are kept. A
      // mask of 2 clears the bit in byte272 and sets the one in byte3.
      old.byte272 = static_cast<uint8_t>((old.byte272 & ~1u) | (def.conditionMask & 1u));
      old.byte3 = static_cast<uint8_t>((old.byte3 & ~1u) | ((def.conditionMask >> 1) & 1u));
      out.append(Bytes(old));
    } else if (oldSize == sizeof(SystemAlarmDefinition4500)) {
      SystemAlarmDefinition4500 old;
      // Bytes 108 to 111 of the current definition have no place in this layout, so the copy
      // resumes at 112.
      std::memcpy(&old, bytes, 108);
      std::memcpy(old.tail, bytes + 112, sizeof old.tail);
      std::memcpy(old.marker, "UUUU", 4);
      out.append(Bytes(old));
    } else {
      throw std::invalid_argument("no such system-alarm layout");
    }
  }
  return out;
}

std::string AgeAlarmFile(const AlarmFile& table, size_t oldSize) {
  // This layout is a plain prefix of the current table.
  if (oldSize == kAlarmFileWithoutMasksSize) return std::string(Bytes(table).substr(0, oldSize));
  if (oldSize != sizeof(AlarmFile33960)) throw std::invalid_argument("no such alarm-file layout");
  AlarmFile33960 old{};
  for (size_t k = 0; k < kAlarmSlots; ++k) {
    const AlarmSlot& slot = table.alarms[k];
    AlarmSlot48& to = old.alarms[k];
    to.recurrence = slot.recurrence;
    to.byte1 = slot.unused1[0];
    to.recurringAction = OldAction(slot.recurringAction);
    to.holidayAction = OldAction(slot.holidayAction);
    to.destinationKind = slot.destinationKind;
    std::memcpy(to.destinationNumber, slot.destinationNumber, sizeof to.destinationNumber);
    to.weekdays = slot.weekdays;
    to.week = slot.week;
    to.time = slot.time;
    std::memcpy(&to.word44, slot.unused48 + 4, sizeof to.word44);
  }
  std::memcpy(old.holidays, table.holidays, sizeof old.holidays);
  std::memcpy(old.recurringWave, table.recurringWave, sizeof old.recurringWave);
  std::memcpy(old.holidayWave, table.holidayWave, sizeof old.holidayWave);
  return std::string(Bytes(old));
}

std::string AgeActivationRecord(const ActivationRecord& rec, size_t oldSize) {
  const auto* from = reinterpret_cast<const char*>(&rec);
  const size_t voice = offsetof(ActivationRecord, voiceMessages);
  const size_t wave = offsetof(ActivationRecord, wavePath);
  std::string out(from, voice);
  // Each 16-bit message number shrinks to one byte; only its low eight bits survive.
  for (uint16_t m : rec.voiceMessages) out.push_back(static_cast<char>(m));
  const auto* tones = reinterpret_cast<const char*>(&rec.tones);
  switch (oldSize) {
    case 74344:
      // From the tones on this layout matches the current one. It returns before the name is
      // rewritten, so the name bytes stay as copied.
      out.append(tones, oldSize - out.size());
      return out;
    case 73832:
    case 71784:
      out.append(tones, sizeof rec.tones);
      break;
    case 71552:
    case 70504:
      // The tones lose their bytes 25 to 257, which leaves 55 bytes.
      out.append(tones, 25);
      out.append(tones + 258, 30);
      break;
    default:
      throw std::invalid_argument("no such activation-record layout");
  }
  // The tail fills the record up to the wanted size, which is all that separates the two sizes
  // sharing a case.
  out.append(from + wave, oldSize - out.size());
  // Taken only after the last append, which could have moved the buffer.
  char* name = out.data() + offsetof(ActivationRecord, marker);
  std::memset(name, 0, sizeof rec.marker);
  platform::CopyA(name, sizeof rec.marker, platform::U16ToCp1252(platform::FieldTextU16(rec.name, 256)));
  return out;
}

std::string AgeBaseRecord(const BaseRecord& rec, size_t oldSize, std::vector<std::pair<size_t, size_t>>* removed) {
  std::string bytes(Bytes(rec));
  std::vector<std::pair<size_t, size_t>> cuts;  // current offsets, highest first
  if (oldSize <= 2259980) {
    for (size_t k = 4; k-- > 0;) cuts.emplace_back(2126354 + k * 21 + 19, 2);
  }
  // The conditions add up: an older size also gets the cuts of the newer ones. Size 2300000 meets
  // only this one, with eleven cuts of 4 bytes, 44 in all.
  if (oldSize < 2391564) {
    for (size_t k = 10; k-- > 0;) cuts.emplace_back(1457072 + k * 66836 + 4, 4);
    cuts.emplace_back(99188, 4);
  }
  if (oldSize <= 98324) {
    // Drops bytes 288 to 343, the end of each 344-byte entry; the branch below removes only 8
    // bytes from inside the entry.
    for (size_t k = 20; k-- > 0;) cuts.emplace_back(87204 + k * 344 + 288, 56);
  } else if (oldSize <= 2126100) {
    for (size_t k = 20; k-- > 0;) cuts.emplace_back(87204 + k * 344 + 305, 8);
  }
  // Going from the highest offset down keeps the offsets still to come valid, as an erase moves
  // only what lies behind it.
  for (const auto& [at, length] : cuts) bytes.erase(at, length);
  // Checked after the cuts, because resize would otherwise fill a record that is too short with
  // zeros.
  if (oldSize > bytes.size()) throw std::invalid_argument("not an older base.dat size");
  bytes.resize(oldSize);
  if (removed != nullptr) *removed = cuts;
  return bytes;
}

std::string AgeRtuRecords(std::string_view current, size_t oldSize) {
  constexpr size_t kRecord = 28048;
  // The two leading pieces below take 35 + 31 = 66 bytes, so a smaller size would make oldSize -
  // 66 wrap around.
  if (oldSize < 66 || oldSize >= kRecord) throw std::invalid_argument("not an older RTU record size");
  std::string out;
  // An incomplete record at the end is left out.
  for (size_t at = 0; at + kRecord <= current.size(); at += kRecord) {
    const std::string_view rec = current.substr(at, kRecord);
    if (oldSize >= 25424) {
      out.append(rec.substr(0, oldSize));
    } else {
      // Leaves out bytes 35 to 258 and 290 to 513, 224 each. For size 25000 the pieces are 35, 31
      // and 24934 bytes.
      out.append(rec.substr(0, 35));
      out.append(rec.substr(259, 31));
      out.append(rec.substr(514, oldSize - 66));
    }
  }
  return out;
}

}  // namespace testing_support
