// The parse of a voice siren's full configuration upload: a 7,607-byte image
// of 200 functions with a full 20-byte program each (15 opcodes: 6,000 keys)
// and 200 priorities, into an rtu_temp.ini that already holds this RTU's last
// upload and three other RTUs' sections, written once per parse (goal: under
// 100 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/controllers/config_upload.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

namespace {

std::vector<uint8_t> FullImage() {
  std::vector<uint8_t> image(kFullConfigImageSize, 0);
  const uint8_t program[20] = {0x45, 0x52, 0x10, 0xA0, 128, 0xB0, 12, 0x1C, 3, 32,
                               34,   0x30, 7,    1,    20,  21,   0x1D, 35,  4, 5};
  for (size_t e = 1; e <= 200; ++e) {
    uint8_t* p = image.data() + (e <= 50 ? 36 * (e - 1) : 1951 + 36 * (e - 51));
    p[0] = static_cast<uint8_t>(e >> 8);
    p[1] = static_cast<uint8_t>(e);
    std::memcpy(p + 4, "12AB#*x", 7);
    std::memcpy(p + 16, program, sizeof program);
  }
  std::memcpy(image.data() + 1801, "CAE", 3);
  image[kPriorityMarkerOffset] = kPriorityMarker;
  for (size_t i = 0; i < 200; ++i) image[kPriorityMarkerOffset + 1 + i] = static_cast<uint8_t>(i % 8);
  return image;
}

void BM_ParseFullConfigUpload(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "ossary-config-upload-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  LoadDefaultStrings();
  DataFolder = dir;
  const std::vector<uint8_t> image = FullImage();
  RtuRecord rec;
  std::memset(&rec, 0, sizeof rec);
  for (const char* number : {"002", "003", "004", "005"}) {
    std::strcpy(rec.numberText, number);
    std::strcpy(rec.unitType, "YD-8");
    rec.firmwareVersion[0] = 6;
    rec.firmwareVersion[1] = 2;
    ParseRtuConfigUpload(image.data(), &rec, image.size());
  }
  for (auto _ : state) ParseRtuConfigUpload(image.data(), &rec, image.size());
  state.SetLabel(std::to_string(platform::FileSize(dir + "/rtu_temp.ini") / 1024) + " KB rtu_temp.ini");
  DataFolder.clear();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_ParseFullConfigUpload)->Unit(benchmark::kMillisecond);

}  // namespace
