// A registered status formatter in one mode on arbitrary record bytes:
// nothing may crash or write past a buffer, the CSV lines stay terminated in
// their 10,000 bytes, and the JSON members, wrapped as the remote API's
// builder wraps them, are strict JSON or empty. The formatters are taken from
// the logs' formatter table, so every family registered there takes part.
//
// Input byte 0 chooses the formatter (bits 0..2, its slot in the table) and
// the mode (bits 3..4); one call an input, so that the fuzzer spends its time
// on the record rather than on the same record's other 31 calls. The rest is
// the record (cut or zero-padded to 28,048 bytes); the byte after it, when
// present, gives the station's four channel modes (2 bits each, from 0, 5, 8
// and 11) so that the channel rows are reached.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/controllers/register_formatters.h"
#include "station/controllers/status_format.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/logs/status_formatter_table.h"
#include "tests/support/strict_json.h"

namespace {

constexpr uint32_t kRtus = 4;
std::string g_folder;
std::unique_ptr<BaseRecord> g_settings;
HWND g_window = nullptr;

// Empties a text in one memset: a loop over its 100,000 units would be
// traced at every unit.
void Clear(std::vector<char16_t>& text) { std::memset(text.data(), 0, text.size() * sizeof(char16_t)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("status_formatters_fuzz");
  DataFolder = g_folder;
  LogFolder = g_folder;
  SetErrorLogFolder("");  // the error lines go nowhere
  LoadDefaultStrings();
  RtuCount = kRtus;
  g_settings = std::make_unique<BaseRecord>();
  std::memset(g_settings.get(), 0, sizeof(BaseRecord));
  platform::CopyU16(g_settings->functionNames[0], 512, u"01 Alert-Long");
  g_settings->failedToSoundCheck = 1;
  ActiveSettings = g_settings.get();
  ClearLastActivationImage();
  const std::string zeros(static_cast<size_t>(kRtuRecordSize) * kRtus, '\0');
  if (!platform::WriteFileAtomic(platform::JoinPath(g_folder, "rtu1.dat"), zeros)) std::abort();
  fuzz_station::WriteEmptySettings(g_folder, {"rtu.ini", "rtu_config.ini"});
  platform::SetUiThread();
  g_window = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  RegisterStatusFormatters();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  const StatusFormatter formatter = RegisteredStatusFormatter(static_cast<StatusFormatterSlot>(
      (choice & 7) % static_cast<size_t>(StatusFormatterSlot::kCount)));
  if (formatter == nullptr) return 0;
  const int32_t mode = choice >> 3 & 3;
  ++data;
  --size;
  // The record and the texts are made once and set afresh at every input:
  // buffers of these sizes made anew cost more than the formatting.
  static RtuRecord* const rec = new RtuRecord;
  std::memset(rec, 0, sizeof(RtuRecord));
  std::memcpy(rec, data, size < sizeof(RtuRecord) ? size : sizeof(RtuRecord));
  static constexpr uint8_t kModes[4] = {0, 5, 8, 11};
  const uint8_t modes = size > sizeof(RtuRecord) ? data[sizeof(RtuRecord)] : 0;
  for (int i = 0; i < 4; ++i) g_settings->channels[i].mode = kModes[modes >> (2 * i) & 3];

  static std::vector<char16_t> json(kStatusJsonBytes / 2);
  static std::vector<char16_t> header(kStatusTextBytes / 2), values(kStatusTextBytes / 2);
  switch (mode) {
    case 0:
      formatter(g_window, 0, rec, nullptr, nullptr, nullptr);
      break;
    case 1:
      formatter(nullptr, 1, rec, json.data(), nullptr, nullptr);
      break;
    case 2: {
      Clear(json);
      formatter(nullptr, 2, rec, json.data(), nullptr, nullptr);
      if (platform::U16Length(json.data(), json.size()) >= json.size()) std::abort();
      const std::u16string_view members(json.data(), platform::U16Length(json.data(), json.size()));  // no copy
      if (!members.empty()) {
        std::u16string wrapped = WrapJsonObject(members);
        wrapped.resize(wrapped.size() - 3);  // the builder's ",\r\n" between objects
        if (!testing_support::StrictJson::Check(platform::U16ToUtf8(wrapped))) std::abort();
      }
      break;
    }
    default:
      Clear(header);
      Clear(values);
      formatter(nullptr, 3, rec, nullptr, header.data(), values.data());
      if (platform::U16Length(header.data(), header.size()) >= header.size() ||
          platform::U16Length(values.data(), values.size()) >= values.size()) {
        std::abort();
      }
      break;
  }
  return 0;
}
