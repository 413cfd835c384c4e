// The NX400 family's status decoder on outside input: a status reply of any
// length and content decoded over a real RTU record between two guard blocks,
// then the family's formatter over the result in one of its four modes.
// Nothing may crash, write outside the record, or overrun the formatter's
// bounded texts. The input actions run with orvalent.ini options for every
// input, their posted part drained after each input.
//
// Input byte 0 chooses the unit: bits 0..2 the RTU (1..8, so that the per-RTU
// clock flag and fired input are exercised across units), bit 3 SD card
// monitoring, bit 4 no audio-current sensing, bit 5 the time check, bit 6 a
// DTMF two-way unit, bit 7 the configured type "Orvalent-NX35" (else
// "Orvalent-NX400"). Bits 0..1 of byte 1 give the formatter's mode (window,
// report lines, JSON, CSV; one formatting an input: the formatter costs more
// than the decoding). The rest is the information field.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/logs/status_formatter_table.h"
#include "station/speakers/nx400_status.h"

namespace {

std::string g_folder;
fuzz_station::SteppingClock g_clock{3600};
std::unique_ptr<BaseRecord> g_settings;

struct Guarded {
  uint8_t before[256];
  RtuRecord rec;
  uint8_t after[256];
};
constexpr uint8_t kGuard = 0xC3;

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

void WriteOptions() {
  const std::string ini = platform::JoinPath(g_folder, "orvalent.ini");
  platform::WriteFileAtomic(ini, std::string("\xFF\xFE", 2));
  // One write of the file, as the same keys one by one would leave it.
  platform::IniEdit edit;
  for (uint32_t rtu = 1; rtu <= 8; ++rtu) {
    char section[16];
    std::snprintf(section, sizeof section, "RTU %03u", rtu);
    const std::u16string s = platform::Cp1252ToU16(section);
    for (uint32_t n = 1; n <= 8; ++n) {
      const std::string i = std::to_string(n);
      const std::u16string k = platform::Cp1252ToU16(i);
      edit.Set(s, u"name" + k, platform::Cp1252ToU16("Input \"" + i + "\"\\"));
      edit.Set(s, u"call_request" + k, u"yes");
      edit.Set(s, u"audible_alarm" + k, u"no\\such\\alarm.wav");
      edit.Set(s, u"activation_template" + k, u"None");
    }
  }
  platform::WriteIniEdit(edit, ini);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("nx400_status_fuzz");
  platform::InstallClock(&g_clock);
  platform::SetUiThread();
  std::atexit(Remove);
  LoadDefaultStrings();
  DataFolder = g_folder;
  LogFolder = g_folder;
  SetErrorLogFolder(g_folder);
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  std::strcpy(g_settings->ownStationNumberText, "901");
  g_settings->failedToSoundCheck = 1;
  ActiveSettings = g_settings.get();
  RtuCount = 8;
  LastActivationImage[kLastActivationCodes + 1] = 3;  // RTU 2 was last sent function 3
  platform::WriteFileAtomic(platform::JoinPath(g_folder, "alarmlog.dat"), "");
  setenv("OSSARY_AUDIO", "file", 1);  // the alarm sounds go nowhere
  fuzz_station::WriteEmptySettings(g_folder, {"varnett.ini", "rtu.ini", "rtu_config.ini"});
  WriteOptions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + sizeof(DecodedLinkFrame::info)) return 0;
  const uint8_t choice = data[0];
  const uint32_t unit = (choice & 7u) + 1;
  // The record, the frame and the formatter's texts are made once and set
  // afresh at every input: buffers of these sizes made anew cost more than
  // the decoding.
  static Guarded* const g = new Guarded;
  std::memset(g->before, kGuard, sizeof g->before);
  std::memset(g->after, kGuard, sizeof g->after);
  RtuRecord& rec = g->rec;
  std::memset(&rec, 0, sizeof rec);
  std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", unit);
  std::strcpy(rec.overallStatusText, "Normal");
  std::strcpy(rec.unitType, (choice & 0x80) != 0 ? "Orvalent-NX35" : "Orvalent-NX400");
  std::strcpy(rec.localActivationText, "Reset");
  if ((choice & 0x20) != 0) std::strcpy(rec.timeCheckEnable, "ENABLED");
  rec.runningFunction = rec.secondFunction = 255;
  rec.hasSdCard = (choice & 0x08) != 0 ? 1 : 0;
  rec.optionBits = ((choice & 0x10) != 0 ? 4u : 0u) | ((choice & 0x40) != 0 ? 1u : 0u);

  // The system log starts anew every 16 inputs, the other files every 64
  // (cut in place, the empty settings files put back where an input wrote
  // one; all removed every 1,024), so that their growth does not slow the run
  // down.
  static const std::string alarmLog = platform::JoinPath(g_folder, "alarmlog.dat");
  static int logged = 0;
  fuzz_station::EmptyLog(logged, alarmLog);
  static int inputs = 0;
  static constexpr const char* kSettings[] = {"varnett.ini", "rtu.ini", "rtu_config.ini"};
  if (fuzz_station::CutGrownFiles(inputs, g_folder, {"orvalent.ini", kSettings[0], kSettings[1], kSettings[2]})) {
    for (const std::string& name : platform::ListFiles(g_folder, "*.*")) {
      if (name != "orvalent.ini") platform::DeleteFile(platform::JoinPath(g_folder, name));
    }
    platform::WriteFileAtomic(alarmLog, "");
    fuzz_station::WriteEmptySettings(g_folder, {kSettings[0], kSettings[1], kSettings[2]});
  } else if (inputs % fuzz_station::kCutInputs == 0) {
    for (const char* name : kSettings) {
      const std::string path = platform::JoinPath(g_folder, name);
      if (platform::FileSize(path) != 0) fuzz_station::WriteInPlace(path, "");
    }
  }

  static DecodedLinkFrame* const frame = new DecodedLinkFrame;
  std::memset(frame, 0, sizeof *frame);
  std::snprintf(reinterpret_cast<char*>(frame->address + 10), 4, "%03u", unit);
  const size_t length = size - 2;
  std::memcpy(frame->info, data + 2, length);
  frame->infoLength = static_cast<int32_t>(length);
  DecodeNx400Status(nullptr, frame, unit, 0, 0, static_cast<uint8_t>(length & 0xFF), &rec);
  platform::PumpMessages();

  for (uint8_t v : g->before) {
    if (v != kGuard) std::abort();
  }
  for (uint8_t v : g->after) {
    if (v != kGuard) std::abort();
  }
  static std::vector<char16_t> json(kStatusJsonBytes / 2), header(kStatusTextBytes / 2), values(kStatusTextBytes / 2);
  const int32_t mode = data[1] & 3;
  if (mode == 3) {
    std::memset(header.data(), 0, header.size() * sizeof(char16_t));
    std::memset(values.data(), 0, values.size() * sizeof(char16_t));
    FormatNx400Status(nullptr, 3, &rec, nullptr, header.data(), values.data());
    if (header.back() != 0 || values.back() != 0) std::abort();
  } else {
    if (mode == 2) std::memset(json.data(), 0, json.size() * sizeof(char16_t));  // the other two write none
    FormatNx400Status(nullptr, mode, &rec, json.data(), nullptr, nullptr);
    if (json.back() != 0) std::abort();
  }
  return 0;
}
