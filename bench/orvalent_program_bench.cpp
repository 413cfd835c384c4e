// The IP units' programs: a 4,400-byte read-back of an "Orvalent-NX" unit
// (200 functions, 20 commands each) staged from and saved into an rtu.ini of
// 512 sections (goal: under 300 ms), and Delete of function 1 of 200 in the
// Program window's model, every later function moved down (goal: under 300 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/station_files.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/rtuconfig/rtu_staging.h"
#include "station/speakers/function_table_model.h"
#include "station/speakers/orvalent_config.h"

namespace {

// Both benchmarks bring a program into rtu.ini by the same sequence: select the unit for the
// Program window, stage its section, send the image as link frames, save the staged section. The
// first measures the sending and saving; the second runs the sequence once as setup and measures
// only the deletion in the model. The unit number here has to agree with the "004" that SendImage
// puts in the frame address.
constexpr uint32_t kUnit = 4;

struct Station {
  std::string dir;
  bool ok = false;
  Station() {
    // mkdtemp writes the real name over the X's in dir itself, so the member needs no second
    // assignment.
    dir = (std::filesystem::temp_directory_path() / "ossary-orvalent-bench-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    LoadDefaultStrings();
    DataFolder = dir;
    RtuCount = 512;
    std::string rtus;
    for (uint32_t n = 1; n <= 512; ++n) {
      RtuRecord r;
      // The whole struct is appended as raw bytes, so fields left unset must be zero.
      std::memset(&r, 0, sizeof r);
      std::snprintf(r.numberText, sizeof r.numberText, "%03u", n);
      std::strcpy(r.unitType, "Orvalent-NX");
      rtus.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    platform::WriteFileAtomic(platform::JoinPath(dir, "rtu.dat"), rtus);
    WriteStationFiles(dir, 512);
    ok = true;
  }
  ~Station() {
    DataFolder.clear();
    RtuCount = 0;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// 200 functions of 20 one-byte commands each (Wail .. Repeat End), each
// function's program turned by one more place, so that no two neighbours match.
std::vector<uint8_t> Image() {
  // The functions fill 200 x 20 = 4,000 bytes; the last 400 stay zero.
  std::vector<uint8_t> image(4400, 0);
  const uint8_t commands[20] = {32, 33, 34, 35, 36, 37, 38, 1, 2, 4, 5, 7, 10, 11, 12, 20, 21, 22, 23, 29};
  for (size_t f = 0; f < 200; ++f) {
    // Function 0 begins 32, 33, 34; function 1 begins 33, 34 and ends with 32. The pattern comes
    // round again after 20 functions.
    for (size_t k = 0; k < 20; ++k) image[20 * f + k] = commands[(k + f) % 20];
  }
  return image;
}

// Cuts the image into pieces of at most 1,000 bytes and decodes each as a frame of its own: 4,400
// bytes give five frames, at offsets 0, 1000, 2000, 3000 and 4000, the last with 400 bytes.
void SendImage(const std::vector<uint8_t>& image) {
  auto frame = std::make_unique<DecodedLinkFrame>();
  for (size_t at = 0; at < image.size(); at += 1000) {
    // The frame is reused, so clearing it keeps bytes of a longer piece from trailing a shorter
    // one.
    std::memset(frame.get(), 0, sizeof *frame);
    std::memcpy(frame->address + 10, "004", 3);
    const size_t n = std::min<size_t>(1000, image.size() - at);
    frame->info[0] = 16;
    // Only the final piece carries 255: at offset 4000, 4000 + 400 reaches the image size.
    frame->info[1] = at + n >= image.size() ? 255 : 0;
    // The offset travels low byte first: 1000 is sent as 232, 3.
    frame->info[2] = static_cast<uint8_t>(at & 0xFF);
    frame->info[3] = static_cast<uint8_t>(at >> 8);
    std::memcpy(frame->info + 4, image.data() + at, n);
    // The length includes the four header bytes, so a full piece counts 1,004 and the last one
    // 404.
    frame->infoLength = static_cast<int32_t>(n + 4);
    DecodeOrvalentConfig(frame.get(), frame->infoLength, kUnit);
  }
}

void BM_ReadBack4400IntoRtuIniOf512(benchmark::State& state) {
  Station station;
  if (!station.ok) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::vector<uint8_t> image = Image();
  SetProgramWindowRtu(kUnit);
  for (auto _ : state) {
    state.PauseTiming();
    StageRtuSection(kUnit);  // the Program window's opening
    state.ResumeTiming();
    SendImage(image);
    SaveStagedRtuSection(kUnit);
  }
  SetProgramWindowRtu(0);
  state.SetLabel(std::to_string(platform::FileSize(RtuIniPath()) / 1024) + " KB rtu.ini");
}
BENCHMARK(BM_ReadBack4400IntoRtuIniOf512)->Unit(benchmark::kMillisecond);

void BM_DeleteFunction1Of200(benchmark::State& state) {
  Station station;
  if (!station.ok) {
    state.SkipWithError("no temporary folder");
    return;
  }
  SetProgramWindowRtu(kUnit);
  StageRtuSection(kUnit);
  SendImage(Image());
  SaveStagedRtuSection(kUnit);
  SetProgramWindowRtu(0);
  FunctionTableModel model;
  for (auto _ : state) {
    state.PauseTiming();
    // Opening the model anew before each deletion, with the clock stopped, keeps the loading out
    // of the result.
    model.Open(kUnit);
    state.ResumeTiming();
    model.DeleteFunction();
  }
  state.SetLabel(std::to_string(model.lastIndex() + 1) + " functions left");
}
BENCHMARK(BM_DeleteFunction1Of200)->Unit(benchmark::kMillisecond);

}  // namespace
