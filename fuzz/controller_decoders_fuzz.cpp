// The siren controller families' decoders on outside input: a status reply,
// a base clock reply, a satellite terminal's status, identify or
// configuration reply, a parameter report, a controller configuration reply
// (plain or run-length coded) of any length and content, decoded over a real
// RTU record between two guard blocks, and the run-length decoder on its own
// into a guarded buffer. Nothing may crash, read past the reply or write
// outside the record or past the decoder's limit. The read-backs reach open
// Config and Program windows that copy the whole table.
//
// Input byte 0 chooses the decoder (bits 0..2: siren status, satellite
// status, base clock, identify, satellite configuration, parameter report,
// controller configuration, run-length decoding) and the unit (bit 3: a
// kind-5 or kind-6 request to it waits in the queue; bit 4: solar charger;
// bit 5: lithium battery; bit 6: firmware 6 stored; bit 7: communication mode
// 3, which is unit 4's, the others being unit 3's in mode 0). Byte 1: bit 0 configures the unit type "YD-4R" (else "YD-4"), bit 1
// makes a controller configuration compressed (kind 33); for the run-length
// decoder it chooses the start (byte 1 % 5) and the limit (byte 1 * 8 + 1).
// The rest is the information field (the coded bytes for the decoder).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_station.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/controllers/base_clock_check.h"
#include "station/controllers/controller_config_read_back.h"
#include "station/controllers/parameter_report_decoder.h"
#include "station/controllers/rle_decode.h"
#include "station/controllers/decoder_helpers.h"
#include "station/controllers/satellite_terminal_replies.h"
#include "station/controllers/siren_status_decoder.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/read_back_tables.h"
#include "station/core/rtu_ini.h"

namespace {

// Two units set up alike but for their communication mode (unit 3: 0, unit 4:
// 3), so that no input rewrites rtu_config.ini: a rewrite renews the data
// folder, and while the folder is new every lookup of a missing file (every
// event's mapping.dat) lists it.
constexpr uint32_t kUnit = 3, kModeThreeUnit = 4;
uint32_t g_unit = kUnit;
char g_unitText[4] = "003";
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

void AwaitRequest(uint8_t kind) {
  platform::CriticalSectionLock lock(QueueLock);
  OutgoingQueueEntry& e = OutgoingQueue.entries[0];
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.address + 3, g_unitText, 3);
  e.kind = kind;
  e.destination = g_unit;
  e.state = QueueEntryState::kAwaitingReply;
  OutgoingQueue.count = 1;
}

// A read-back window that copies the whole table it is sent.
template <size_t N>
HWND CopyingWindow() {
  return platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    static uint8_t copy[N];
    if (msg == kReadBackMessage && l != 0) std::memcpy(copy, reinterpret_cast<const void*>(l), N);
    return 0;
  });
}

// The run-length decoder into a guarded buffer: nothing written before start,
// at or past the limit, or outside the buffer.
void DecodeRunLength(const uint8_t* coded, size_t length, uint8_t choice) {
  constexpr size_t kBuffer = 2048;
  constexpr uint8_t kUnwritten = 0x5A;
  struct Buffer {
    uint8_t before[64];
    uint8_t bytes[kBuffer];
    uint8_t after[64];
  };
  auto b = std::make_unique<Buffer>();
  std::memset(b.get(), kUnwritten, sizeof *b);
  const size_t start = choice % 5;
  const size_t limit = choice * 8u + 1;
  const size_t written = RleDecode(coded, b->bytes, start, length, limit);
  if (written > limit - std::min(start, limit)) std::abort();
  for (size_t i = 0; i < kBuffer; ++i) {
    if ((i < start || i >= start + written) && b->bytes[i] != kUnwritten) std::abort();
  }
  for (uint8_t v : b->before) {
    if (v != kUnwritten) std::abort();
  }
  for (uint8_t v : b->after) {
    if (v != kUnwritten) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("controller_decoders_fuzz");
  platform::InstallClock(&g_clock);
  platform::SetUiThread();  // the read-backs' messages are sent to windows of this thread
  std::atexit(Remove);
  DataFolder = g_folder;
  LogFolder = g_folder;
  SetErrorLogFolder(g_folder);
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  std::strcpy(g_settings->ownStationNumberText, "901");
  g_settings->failedToSoundCheck = 1;
  ActiveSettings = g_settings.get();
  RtuCount = 8;
  platform::WriteFileAtomic(platform::JoinPath(g_folder, "alarmlog.dat"), "");
  platform::WriteIniString("logging", "battery_mode", "indefinite", MainIniPath());
  platform::WriteIniString("logging", "charger_mode", "indefinite", MainIniPath());
  char16_t five[] = u"5", zero[] = u"0", three[] = u"3";
  for (const uint32_t unit : {kUnit, kModeThreeUnit}) AccessRtuConfigIni(1, unit, u"amp1", five, sizeof five);
  AccessRtuConfigIni(1, kUnit, u"CommunicationMode", zero, sizeof zero);
  AccessRtuConfigIni(1, kModeThreeUnit, u"CommunicationMode", three, sizeof three);
  SetLinkWindowHandle(LinkWindow::kConfig, CopyingWindow<sizeof(ParameterReport)>());
  SetLinkWindowHandle(LinkWindow::kProgram, CopyingWindow<sizeof(ControllerProgramEntry) * kControllerProgramEntries>());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + sizeof(DecodedLinkFrame::info)) return 0;
  const uint8_t choice = data[0];
  g_unit = (choice & 0x80) != 0 ? kModeThreeUnit : kUnit;
  g_unitText[2] = static_cast<char>('0' + g_unit);
  // The record and the frame are made once and set afresh at every input.
  static Guarded* const g = new Guarded;
  std::memset(g->before, kGuard, sizeof g->before);
  std::memset(g->after, kGuard, sizeof g->after);
  RtuRecord& rec = g->rec;
  std::memset(&rec, 0, sizeof rec);
  std::strcpy(rec.numberText, g_unitText);
  std::strcpy(rec.overallStatusText, "Normal");
  std::strcpy(rec.unitType, (data[1] & 1) != 0 ? "YD-4R" : "YD-4");
  std::strcpy(rec.timeCheckEnable, "ENABLED");
  rec.runningFunction = rec.secondFunction = 255;
  rec.hasSdCard = rec.motorPowerReporting = rec.lineFaultReporting = 1;
  rec.optionBits = 3;
  if ((choice & 0x10) != 0) RecordBytes(rec)[kChargerFlagsAt] = 1;
  if ((choice & 0x20) != 0) RecordBytes(rec)[kBatteryFlagsAt] = 1;
  if ((choice & 0x40) != 0) rec.firmwareVersion[0] = 6;
  // The system log starts anew every 16 inputs, the other logs and the
  // archives every 64 (cut in place; removed every 1,024), so that their
  // growth does not slow the run down.
  static const std::string alarmLog = platform::JoinPath(g_folder, "alarmlog.dat");
  static int logged = 0;
  fuzz_station::EmptyLog(logged, alarmLog);
  static int inputs = 0;
  if (fuzz_station::CutGrownFiles(inputs, g_folder, {"rtu_config.ini", "varnett.ini"})) {
    platform::WriteFileAtomic(alarmLog, "");
  }

  static DecodedLinkFrame* const frame = new DecodedLinkFrame;
  std::memset(frame, 0, sizeof *frame);
  std::memcpy(frame->address + 10, g_unitText, 3);
  const size_t length = size - 2;
  std::memcpy(frame->info, data + 2, length);
  frame->infoLength = static_cast<int32_t>(length);
  {
    platform::CriticalSectionLock lock(QueueLock);
    OutgoingQueue.count = 0;
  }
  switch (choice & 7) {
    case 0:
      DecodeSirenStatusReply(nullptr, frame, g_unit, static_cast<uint8_t>(length & 0xFF), &rec);
      break;
    case 1:
      DecodeSatelliteTerminalStatus(frame->info, static_cast<int32_t>(length), g_unit, &rec);
      break;
    case 2:
      if ((choice & 8) != 0) AwaitRequest(12);
      CheckBaseClock(frame, g_unit, static_cast<uint8_t>(length & 0xFF), &rec);
      break;
    case 3:
      if ((choice & 8) != 0) AwaitRequest(5);
      HandleSatelliteTerminalIdentify(frame, static_cast<int32_t>(length));
      break;
    case 4:
      if ((choice & 8) != 0) AwaitRequest(6);
      HandleSatelliteTerminalConfig(frame, static_cast<int32_t>(length));
      break;
    case 5:
      if ((choice & 8) != 0) AwaitRequest(5);
      DecodeParameterReport(frame, static_cast<int32_t>(length));
      break;
    case 6:
      if ((choice & 8) != 0) AwaitRequest(6);
      DecodeControllerConfig(frame, static_cast<int32_t>(length), (data[1] & 2) != 0 ? 1 : 0);
      break;
    default:
      DecodeRunLength(data + 2, length, data[1]);
      break;
  }
  for (uint8_t b : g->before) {
    if (b != kGuard) std::abort();
  }
  for (uint8_t b : g->after) {
    if (b != kGuard) std::abort();
  }
  return 0;
}
