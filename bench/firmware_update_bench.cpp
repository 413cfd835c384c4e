// The firmware update's hot paths: the whole-file check of the largest image
// (524,288 bytes; goal under 20 ms) and one transfer tick on the UI thread
// (build, encipher and hand over one packet, its status line; goal under 1 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_station.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_encryption.h"
#include "station/rtuconfig/firmware_test_support.h"
#include "station/rtuconfig/firmware_update.h"
#include "tests/support/scripted_ui.h"

namespace {

// 11,651 lines of 43 characters, 7 of them ended by LF alone: 524,288 bytes.
std::string LargestImage() {
  // 11,644 lines of 43 characters with a two-byte ending make 523,980 bytes.
  std::string file = firmware_test::HexFile(11644, 5);
  const std::string more = firmware_test::HexFile(8, 5, "\n");
  // The second text's first line is dropped, leaving 7 lines of 44 bytes. These add 308 bytes and
  // bring the total to exactly 524,288.
  return file + more.substr(more.find('\n') + 1);
}

void BM_CheckLargestFirmwareFile(benchmark::State& state) {
  const std::string file = LargestImage();
  for (auto _ : state) {
    const FirmwareFileCheck check = CheckFirmwareFile(file, 5);
    benchmark::DoNotOptimize(check);
    // Requiring the maximum chunk count as well as validity makes sure that the full-size image is
    // what gets timed, not one that is refused early or comes out shorter.
    if (!check.valid || check.chunks != kFirmwareMaxChunks) state.SkipWithError("the image does not pass");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_CheckLargestFirmwareFile)->Unit(benchmark::kMillisecond);

// A lambda at namespace scope can capture nothing, so linkWindow reaches the benchmark's window
// through this global. It is null until the benchmark creates the window.
HWND g_link = nullptr;
// Replaces the real link: every link reports state 1, only link 0 has a window, and destinations
// are ignored. sendFile merely touches the last payload byte, so a packet costs no transmission
// time, but its length must not be 0.
const FirmwareLinkCalls kLinks{
    .linkState = [](uint32_t) { return int32_t{1}; },
    .linkWindow = [](uint32_t link) { return link == 0 ? g_link : nullptr; },
    .setFileDestinations = [](const uint16_t*, uint32_t) {},
    .sendFile = [](HWND, const uint8_t* payload, uint32_t length) { benchmark::DoNotOptimize(payload[length - 1]); },
};

void BM_FirmwareTransferTick(benchmark::State& state) {
  platform::SetUiThread();
  BenchStation station;
  RtuCount = 1;
  RtuRecord unit;
  std::memset(&unit, 0, sizeof unit);
  std::strcpy(unit.numberText, "001");
  std::strcpy(unit.unitType, "Orvalent-NX");
  // The file is the raw bytes of one record, in agreement with the RtuCount of 1 set above.
  platform::WriteFileAtomic(platform::JoinPath(station.data(), "rtu.dat"),
                            std::string(reinterpret_cast<const char*>(&unit), sizeof unit));
  uint8_t key[32];
  // The cast keeps the value modulo 256, so i = 7 gives 270 - 256 = 14. As 37 is odd, the 32 bytes
  // all differ.
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
  platform::WriteIniString(kEncryptionSection, kKeyKey, FormatKeyText(key, 32).c_str(), MainIniPath());
  const std::string path = platform::JoinPath(station.data(), "image.hex");
  platform::WriteFileAtomic(path, LargestImage());
  g_link = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{1}; });
  const HWND window = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{0}; });
  testing_support::ScriptedUi ui;
  // Any prompt without an answer of its own is answered with OK, so no dialog can hold up the run.
  ui.SetDefault(testing_support::ScriptedUi::Answer::Button(IDOK));
  // Brings a new update to the point where PacketTick has something to send: opened, units added,
  // image path set, then sent. The setup is shared by the first transfer and every restart.
  auto start = [&] {
    auto update = std::make_unique<FirmwareUpdate>(window, &kLinks, nullptr);
    update->Open();
    update->AddAll();
    update->SetPath(path);
    update->Send();
    return update;
  };
  std::unique_ptr<FirmwareUpdate> update = start();
  for (auto _ : state) {
    update->PacketTick();
    // Once there are as many status lines as the largest image has chunks, the transfer is used
    // up. A new one is started with the clock stopped, so that only ticks are timed.
    if (update->statusLines().size() >= kFirmwareMaxChunks) {
      state.PauseTiming();
      update = start();
      state.ResumeTiming();
    }
  }
  if (!update->transferring()) state.SkipWithError("no transfer ran");
  // The update was given the window's handle, so it is destroyed before the windows are.
  update.reset();
  platform::DestroyWindowHandle(window);
  platform::DestroyWindowHandle(g_link);
}
BENCHMARK(BM_FirmwareTransferTick)->Unit(benchmark::kMicrosecond);

}  // namespace
