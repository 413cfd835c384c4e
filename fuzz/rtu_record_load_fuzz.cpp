// The General Parameters window's load of an RTU record of any bytes: the
// values read from the record, the enable rules of its unit type, and the
// save's store of those values back into the record. Nothing may crash or
// read outside the record; every text must stay within its field; the store
// may change no byte outside the fields the window edits; and loading and
// storing again must give the same record (a fixed point after one pass).
//
// Input byte 0 chooses the station's four channel modes (two bits each: none,
// TCP, satellite, IP routed); byte 1 bit 0 a site mapping (virtual = actual +
// 100) in mapping.dat, bit 1 a client station's menu rule. The rest is the
// record, cut at 28,048 bytes or filled with zeros.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/rtuconfig/general_parameters.h"

namespace {

std::string g_folder;

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

std::string ShiftedMapping() {
  std::string bytes;
  for (uint32_t a = 1; a <= 512; ++a) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", (a + 100) % 1000);
    bytes.append(digits, 3);
  }
  return bytes;
}

void Init() {
  if (!g_folder.empty()) return;
  g_folder = fuzz_station::ScratchFolder("rtu_record_load");
  std::atexit(Remove);
  DataFolder = g_folder;
  IsClientStation = 0;
}

// The bytes the window edits: the store may change these and no other.
std::vector<bool> EditedBytes() {
  std::vector<bool> edited(sizeof(RtuRecord), false);
  static const RtuRecord r{};
  const auto mark = [&](const void* field, size_t size) {
    const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(&r));
    for (size_t i = 0; i < size; ++i) edited[at + i] = true;
  };
  mark(r.frontPorchText, sizeof r.frontPorchText);
  for (size_t h = 0; h < 4; ++h) {
    mark(r.relayRoute1[h], 4);
    mark(r.relayRoute2[h], 4);
  }
  mark(r.autoStatusReporting, sizeof r.autoStatusReporting);
  mark(r.acFailReporting, sizeof r.acFailReporting);
  mark(r.trunkingMode, sizeof r.trunkingMode);
  mark(r.timeCheckEnable, sizeof r.timeCheckEnable);
  mark(r.allCallRepeater, sizeof r.allCallRepeater);
  mark(r.longitude, sizeof r.longitude);
  mark(r.latitude, sizeof r.latitude);
  mark(&r.localActivationOnTones, sizeof r.localActivationOnTones);
  mark(&r.hasSdCard, 1);
  mark(r.channel1IpAddress, sizeof r.channel1IpAddress);
  mark(r.satelliteTerminalId, sizeof r.satelliteTerminalId);
  mark(&r.channelMask, 1);
  mark(&r.motorPowerReporting, 1);
  mark(&r.spareOption1, 1);
  mark(&r.lineFaultReporting, 1);
  for (const RtuStateBlock& c : r.channelStates) mark(&c.flags, 1);
  mark(&r.solarChargerFlags, 1);
  mark(&r.lithiumBatteryFlags, 1);
  mark(&r.optionBits, sizeof r.optionBits);
  mark(&r.firstPeer, sizeof r.firstPeer);
  mark(&r.secondPeer, sizeof r.secondPeer);
  return edited;
}

// The spans of bytes the window leaves as they are (offset, length), found
// once: comparing them in a few memcmp calls costs less than a traced loop
// over the record's bytes at every input.
std::vector<std::pair<size_t, size_t>> KeptSpans() {
  const std::vector<bool> edited = EditedBytes();
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i < edited.size();) {
    if (edited[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < edited.size() && !edited[end]) ++end;
    spans.emplace_back(i, end - i);
    i = end;
  }
  return spans;
}

void CheckWidths(const GeneralParameterValues& v) {
  const auto within = [](const std::u16string& text, size_t units) {
    if (text.size() > units) std::abort();
  };
  within(v.stationNumber, 3);
  within(v.latitude, 255);
  within(v.longitude, 255);
  within(v.frontPorch, 5);
  within(v.allCallRepeater, 3);
  within(v.satelliteTerminalId, 255);
  within(v.ipAddress[0], 254);
  for (const auto& route : v.hops) {
    for (const auto& hop : route) within(hop, 3);
  }
}

// One load (the record's values and the rules) and the save's store into rec.
void LoadAndStore(RtuRecord* rec, const ChannelModes& modes, bool client) {
  GeneralParameterValues v;
  ValuesFromRecord(*rec, &v);
  const std::string type = platform::FieldText(rec->unitType, sizeof rec->unitType);
  ApplyGeneralParameterRules(type, modes, client, &v);
  CheckWidths(v);
  bool changed = false;
  ValuesToRecord(v, modes, rec, &changed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Init();
  if (size < 2) return 0;
  static const uint8_t kModes[4] = {0, 5, 7, 15};
  ChannelModes modes{};
  for (size_t c = 0; c < 4; ++c) modes[c] = kModes[(data[0] >> (2 * c)) & 3];
  const bool mapping = (data[1] & 1) != 0;
  const bool client = (data[1] & 2) != 0;
  const std::string mappingPath = platform::JoinPath(g_folder, "mapping.dat");
  if (mapping) {
    if (!platform::FileExists(mappingPath) && !platform::WriteFileAtomic(mappingPath, ShiftedMapping())) std::abort();
  } else {
    std::error_code ec;
    std::filesystem::remove(mappingPath, ec);
  }

  // The records are made once and set afresh at every input.
  static RtuRecord* const rec = new RtuRecord;
  static RtuRecord* const original = new RtuRecord;
  static RtuRecord* const once = new RtuRecord;
  std::memset(rec, 0, sizeof(RtuRecord));
  std::memcpy(rec, data + 2, std::min(size - 2, sizeof(RtuRecord)));
  std::memcpy(original, rec, sizeof(RtuRecord));

  LoadAndStore(rec, modes, client);
  static const std::vector<std::pair<size_t, size_t>> kept = KeptSpans();
  const auto* before = reinterpret_cast<const uint8_t*>(original);
  const auto* after = reinterpret_cast<const uint8_t*>(rec);
  for (const auto& [at, length] : kept) {
    if (std::memcmp(before + at, after + at, length) != 0) std::abort();
  }

  std::memcpy(once, rec, sizeof(RtuRecord));
  LoadAndStore(rec, modes, client);
  if (std::memcmp(once, rec, sizeof(RtuRecord)) != 0) std::abort();
  return 0;
}
