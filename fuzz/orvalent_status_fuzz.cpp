// The Orvalent-NX/-PA status decoder on outside input: a reply of any length
// and content decoded over a real RTU record between two guard blocks, the
// input actions it posts run afterwards (orvalent.ini names a template and a
// call request for every input, templates.dat is absent), then the family's
// formatter in one of its four modes over the decoded record. Nothing may
// crash, read past the reply, write outside the record or leave a
// formatter's text unterminated within its buffer.
//
// Input byte 0 sets up the unit: bit 0 the time check on, bit 1 the SD card
// supervised, bit 2 the audio-current latch set, bit 3 the SD latch set, bit
// 4 "Failed to Sound" on, bit 5 a last-activation fault in force, bits 6..7
// the station's last function (255, 245, 0 or 3). Bits 0..1 of byte 1 give
// the formatter's mode (window, report lines, JSON, CSV; one formatting an
// input, which costs more than the decoding). The rest is the information
// field, from its kind byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/command_log.h"
#include "station/logs/status_formatter_table.h"
#include "station/speakers/input_actions.h"
#include "station/speakers/orvalent_status.h"
#include "station/speakers/orvalent_status_format.h"

namespace {

constexpr uint32_t kUnit = 3;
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("orvalent_status_fuzz");
  platform::InstallClock(&g_clock);
  platform::SetUiThread();
  std::atexit(Remove);
  DataFolder = g_folder;
  LogFolder = g_folder;
  SetErrorLogFolder(g_folder);
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  std::strcpy(g_settings->ownStationNumberText, "901");
  ActiveSettings = g_settings.get();
  RtuCount = 8;
  const std::string ini = platform::JoinPath(g_folder, "orvalent.ini");
  platform::WriteFileAtomic(ini, std::string("\xFF\xFE", 2));
  platform::IniEdit edit;
  for (int n = 0; n <= 255; ++n) {
    const std::u16string i = platform::Cp1252ToU16(std::to_string(n));
    edit.Set(u"RTU 003", u"template" + i, u"Notice");
    edit.Set(u"RTU 003", u"call_request" + i, u"yes");
    edit.Set(u"RTU 003", u"activation_template" + i, u"Fire");
  }
  platform::WriteIniEdit(edit, ini);
  platform::WriteFileAtomic(platform::JoinPath(g_folder, "alarmlog.dat"), "");
  fuzz_station::WriteEmptySettings(g_folder, {"varnett.ini", "rtu.ini", "rtu_config.ini"});
  MainWindow = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + sizeof(DecodedLinkFrame::info)) return 0;
  const uint8_t choice = data[0];
  // The record, the frame and the formatter's texts are made once and set
  // afresh at every input: buffers of these sizes made anew cost more than
  // the decoding.
  static Guarded* const g = new Guarded;
  std::memset(g->before, kGuard, sizeof g->before);
  std::memset(g->after, kGuard, sizeof g->after);
  RtuRecord& rec = g->rec;
  std::memset(&rec, 0, sizeof rec);
  std::strcpy(rec.numberText, "003");
  std::strcpy(rec.overallStatusText, "Normal");
  std::strcpy(rec.unitType, "Orvalent-NX");
  std::strcpy(rec.localActivationText, "Reset");
  std::strcpy(rec.timeCheckEnable, (choice & 1) != 0 ? "ENABLED" : "DISABLED");
  rec.hasSdCard = (choice & 2) != 0 ? 1 : 0;
  rec.audioCurrentLatch = (choice & 4) != 0 ? 1 : 0;
  rec.sdCardFault = (choice & 8) != 0 ? 1 : 0;
  g_settings->failedToSoundCheck = (choice & 0x10) != 0 ? 1 : 0;
  rec.lastActivationFlags = (choice & 0x20) != 0 ? 2 : 0;
  rec.runningFunction = rec.secondFunction = 255;
  const uint8_t sent[4] = {255, 245, 0, 3};
  LastActivationImage[kLastActivationCodes + kUnit - 1] = sent[choice >> 6];
  // The system log starts anew every 16 inputs, so that its growth does not
  // slow the run down; the input actions' state every 64 inputs.
  static const std::string alarmLog = platform::JoinPath(g_folder, "alarmlog.dat");
  static int logged = 0;
  fuzz_station::EmptyLog(logged, alarmLog);
  static int inputs = 0;
  if (++inputs % 64 == 0) ResetInputActionState();

  static DecodedLinkFrame* const frame = new DecodedLinkFrame;
  std::memset(frame, 0, sizeof *frame);
  std::memcpy(frame->address + 10, "003", 3);
  const size_t length = size - 2;
  std::memcpy(frame->info, data + 2, length);
  frame->infoLength = static_cast<int32_t>(length);
  DecodeOrvalentStatus(nullptr, frame, kUnit, 0, 0, static_cast<int32_t>(length), &rec);
  platform::PumpMessages();  // the input's posted actions
  platform::PumpMessages();
  for (uint8_t b : g->before) {
    if (b != kGuard) std::abort();
  }
  for (uint8_t b : g->after) {
    if (b != kGuard) std::abort();
  }
  static std::vector<char16_t> json(kStatusJsonBytes / 2), header(kStatusTextBytes / 2), values(kStatusTextBytes / 2);
  const int32_t mode = data[1] & 3;
  if (mode == 3) {
    std::memset(header.data(), 0, header.size() * sizeof(char16_t));
    std::memset(values.data(), 0, values.size() * sizeof(char16_t));
    FormatOrvalentStatus(nullptr, 3, &rec, nullptr, header.data(), values.data());
    if (platform::U16Length(header.data(), header.size()) >= header.size() ||
        platform::U16Length(values.data(), values.size()) >= values.size()) {
      std::abort();
    }
  } else {
    if (mode == 2) std::memset(json.data(), 0, json.size() * sizeof(char16_t));  // the other two write none
    FormatOrvalentStatus(nullptr, mode, &rec, json.data(), nullptr, nullptr);
    if (platform::U16Length(json.data(), json.size()) >= json.size()) std::abort();
  }
  return 0;
}
