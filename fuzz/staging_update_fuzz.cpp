// The staging update on any frame bytes: UpdateStagingStates reads nothing
// outside the bytes it is given, and changes no RTU record beyond its
// staging byte.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_station.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/staging_states.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"

namespace {

constexpr uint32_t kRtus = 8;
std::string g_folder, g_rtuFile;
std::vector<char> g_before(kRtus * sizeof(RtuRecord)), g_after(kRtus * sizeof(RtuRecord) + 1);

void Remove() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_folder = fuzz_station::ScratchFolder("staging_update_fuzz");
  std::atexit(Remove);
  DataFolder = g_folder;
  SetErrorLogFolder(g_folder);
  RtuCount = kRtus;
  GroupAddressBase = 300;
  std::string rtus;
  for (uint32_t n = 1; n <= kRtus; ++n) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
    rtus.append(reinterpret_cast<const char*>(&rec), sizeof rec);
  }
  std::memcpy(g_before.data(), rtus.data(), rtus.size());
  g_rtuFile = platform::JoinPath(g_folder, "rtu.dat");
  if (!platform::WriteFileAtomic(g_rtuFile, rtus)) std::abort();
  // Every function's first steps switch staging outputs at every RTU.
  std::u16string ini;
  for (uint32_t n = 1; n <= kRtus; ++n) {
    ini += platform::FormatW(u"[RTU %03u]\r\n", n);
    for (uint32_t code = 1; code <= 200; code += 7) {
      ini += platform::FormatW(u"Code%02d_Opcode01=%d\r\nCode%02d_Opcode02=%d\r\n", code, 38 + n % 4, code, 31 + 2 * (code % 4));
    }
  }
  std::string bytes = "\xFF\xFE";
  bytes.append(reinterpret_cast<const char*>(ini.data()), ini.size() * 2);
  if (!platform::WriteFileAtomic(platform::JoinPath(g_folder, "rtu.ini"), bytes)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's bytes, so that any read past them is seen.
  std::vector<uint8_t> frame(data, data + size);
  UpdateStagingStates(frame.data(), static_cast<uint32_t>(frame.size()));
  const int64_t length = platform::ReadAt(g_rtuFile, 0, g_after.data(), g_after.size());
  if (length != static_cast<int64_t>(g_before.size())) std::abort();
  for (uint32_t n = 0; n < kRtus; ++n) {
    RtuRecord before, after;
    std::memcpy(&before, g_before.data() + n * sizeof(RtuRecord), sizeof before);
    std::memcpy(&after, g_after.data() + n * sizeof(RtuRecord), sizeof after);
    after.stagingState = before.stagingState;
    if (std::memcmp(&before, &after, sizeof before) != 0) std::abort();
  }
  return 0;
}
