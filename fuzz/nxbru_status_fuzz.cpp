// The Orvalent-NXBRU status decoder on outside input: a reply of any length
// and content decoded over a real RTU record between two guard blocks, the
// input actions it posts run afterwards, and the unit's formatter run on the
// result in one of its four modes. Nothing may crash, write outside the
// record, or leave a formatter's text unterminated within its buffer.
//
// Input byte 0 chooses the unit: bit 0 supervises the SD card, bit 1 turns the
// time check on, bit 2 the "Failed to Sound" check, bit 3 starts with every
// input active and every output closed, bit 4 runs the formatter, bits 5..6
// the station's last function (255, 0, 245 or byte 1). Bits 0..1 of byte 1
// give the formatter's mode (one call an input: the four modes of one record
// cost more than its decoding). The rest is the information field.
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
#include "station/speakers/nxbru_status.h"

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

void CheckGuards(const Guarded& g) {
  for (uint8_t v : g.before) {
    if (v != kGuard) std::abort();
  }
  for (uint8_t v : g.after) {
    if (v != kGuard) std::abort();
  }
}

// A formatter's text must end within its buffer. The harness's own loop, left
// out of coverage tracing (traced, it recorded a comparison at every unit).
__attribute__((no_sanitize("coverage"))) void CheckTerminated(const std::vector<char16_t>& text) {
  bool ended = false;
  for (char16_t c : text) {
    if (c == 0) {
      ended = true;
      break;
    }
  }
  if (!ended) std::abort();
}

// The formatter's texts, made once (a buffer of this size made anew is an
// mmap and its page faults) and emptied before each use, in one memset (a
// loop over their units would be traced at every unit).
std::vector<char16_t>& Emptied(std::vector<char16_t>& text) {
  std::memset(text.data(), 0, text.size() * sizeof(char16_t));
  return text;
}

void Format(const RtuRecord& rec, int32_t mode) {
  static std::vector<char16_t> json(kStatusJsonBytes / 2), header(kStatusTextBytes / 2), values(kStatusTextBytes / 2);
  switch (mode) {
    case 0:
      FormatNxbruStatus(nullptr, 0, &rec, nullptr, nullptr, nullptr);
      break;
    case 1:
    case 2:
      Emptied(json);
      FormatNxbruStatus(nullptr, mode, &rec, json.data(), nullptr, nullptr);
      CheckTerminated(json);
      break;
    default:
      Emptied(header);
      Emptied(values);
      FormatNxbruStatus(nullptr, 3, &rec, nullptr, header.data(), values.data());
      CheckTerminated(header);
      CheckTerminated(values);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("nxbru_status_fuzz");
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
  MainWindow = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  platform::WriteFileAtomic(platform::JoinPath(g_folder, "alarmlog.dat"), "");
  fuzz_station::WriteEmptySettings(g_folder, {"varnett.ini", "rtu.ini", "rtu_config.ini"});
  // Input options of the unit: names, templates and call requests (no sounds).
  const std::string ini = platform::JoinPath(g_folder, "orvalent.ini");
  platform::WriteFileAtomic(ini, std::string("\xFF\xFE", 2));
  platform::IniEdit edit;
  for (int n = 1; n <= 16; n += 3) {
    const std::u16string number = platform::FormatW(u"%d", n);
    edit.Set(u"RTU 003", u"name" + number, u"Input \"x\"\t");
    edit.Set(u"RTU 003", u"template" + number, u"Notice");
    edit.Set(u"RTU 003", u"activation_template" + number, u"Missing");
    edit.Set(u"RTU 003", u"call_request" + number, u"yes");
  }
  edit.Set(u"RTU 003", u"output_name2", u"Strobe");
  platform::WriteIniEdit(edit, ini);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + sizeof(DecodedLinkFrame::info)) return 0;
  const uint8_t choice = data[0];
  // The record and the frame are made once and set afresh at every input.
  static Guarded* const g = new Guarded;
  std::memset(g->before, kGuard, sizeof g->before);
  std::memset(g->after, kGuard, sizeof g->after);
  RtuRecord& rec = g->rec;
  std::memset(&rec, 0, sizeof rec);
  std::strcpy(rec.numberText, "003");
  std::strcpy(rec.overallStatusText, "Normal");
  std::strcpy(rec.unitType, "Orvalent-NXBRU");
  std::strcpy(rec.localActivationText, "Reset");
  std::strcpy(rec.timeCheckEnable, (choice & 0x02) != 0 ? "ENABLED" : "DISABLED");
  rec.runningFunction = rec.secondFunction = 255;
  rec.hasSdCard = choice & 0x01;
  const uint8_t preset = (choice & 0x08) != 0 ? 0 : 1;
  for (RtuStateBlock& b : rec.states) b.flags = preset;
  for (RtuStateBlock& b : rec.furtherStates) b.flags = preset;
  g_settings->failedToSoundCheck = (choice & 0x04) != 0 ? 1 : 0;
  const uint8_t codes[4] = {255, 0, 245, data[1]};
  LastActivationImage[kLastActivationCodes + kUnit - 1] = codes[choice >> 5 & 3];

  // The system log starts anew every 16 inputs, the month's archive and the
  // error log every 64 (cut in place), so that their growth does not slow the
  // run down; every 1,024 they and the templates file an input action makes
  // are removed, so that their first writes are reached again.
  static const std::string alarmLog = platform::JoinPath(g_folder, "alarmlog.dat");
  static int logged = 0;
  fuzz_station::EmptyLog(logged, alarmLog);
  static int inputs = 0;
  fuzz_station::CutGrownFiles(inputs, g_folder,
                              {"alarmlog.dat", "orvalent.ini", "varnett.ini", "rtu.ini", "rtu_config.ini"});

  static DecodedLinkFrame* const frame = new DecodedLinkFrame;
  std::memset(frame, 0, sizeof *frame);
  std::memcpy(frame->address + 10, "003", 3);
  const size_t length = size - 2;
  std::memcpy(frame->info, data + 2, length);
  frame->infoLength = static_cast<int32_t>(length);
  DecodeNxbruStatus(nullptr, frame, kUnit, 0, 0, static_cast<uint8_t>(length & 0xFF), &rec);
  CheckGuards(*g);
  platform::PumpMessages();  // the posted input actions, then what they post
  platform::PumpMessages();
  if ((choice & 0x10) != 0) Format(rec, data[1] & 3);
  CheckGuards(*g);
  return 0;
}
