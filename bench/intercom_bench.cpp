// The intercom's hot paths (goals: one captured block of 500 bytes sent,
// recorded and metered under 100 us; one played block of 2,000 bytes refilled
// from the ring, recorded, metered and written under 100 us; the unit list of
// 512 units filled, with cold reads of rtu.dat, rtu.ini, rtu_config.ini and
// mapping.dat, under 20 ms). The file audio backend; offscreen Qt.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTreeWidget>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/audio/audio_stream_hooks.h"
#include "station/audio/intercom.h"
#include "station/audio/ip_audio_ring.h"
#include "station/audio/ui/intercom_dialog.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/network/audio_stream.h"
#include "station/network/ip_link.h"

namespace {

// Times the intercom one audio block at a time and the unit list one complete fill at a time,
// against station files written anew for each run. IntercomBenchStation writes those files and
// installs the audio stream; QuietView is a view that shows nothing. The two block benchmarks
// share the global Intercom state: they set its talking or listening flag, start the call, pass
// its current opening value with each block, and end the call while station and view still exist.
// The two list benchmarks rewrite the ini files before each read, with the timer paused.
class QuietView : public IntercomView {
 public:
  void SetStatusText(std::u16string_view) override {}
  void AddLogLine(std::u16string_view) override {}
  void SetTalkMeter(uint32_t value, MeterColour) override { benchmark::DoNotOptimize(value); }
  void SetListenMeter(uint32_t value, MeterColour) override { benchmark::DoNotOptimize(value); }
  void EnableCallControls(bool) override {}
  void EnableTalk(bool) override {}
  void EnableListen(bool) override {}
  void ShowRecordIndicator(bool) override {}
  bool RecordChecked() const override { return true; }
};

struct IntercomBenchStation : BenchStation {
  IntercomBenchStation() {
    // Set before InstallAudioStream below. The two paths are unset so that values inherited from
    // the shell can't change what a run does.
    setenv("OSSARY_AUDIO", "file", 1);
    unsetenv("OSSARY_AUDIO_OUT");
    unsetenv("OSSARY_AUDIO_IN");
    platform::SetUiThread();
    AudioCaptureFolder = data();
    settings().extendedRange = 1;  // 300 .. 316 are units too
    settings().channels[0].mode = 4;  // an IP link channel: the blocks are mapped and sent
    InstallAudioStream();
    std::string rtus;
    auto rec = std::make_unique<RtuRecord>();
    // A UTF-16LE byte order mark. The sections follow as raw UTF-16 bytes, which is why their
    // length in characters is doubled when they are appended.
    std::string names = "\xFF\xFE";
    std::string config;
    for (uint32_t n = 1; n <= 512; ++n) {
      // One record is reused for all units, so it is cleared each time; the bytes after each short
      // text are then zero.
      std::memset(rec.get(), 0, sizeof(RtuRecord));
      std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
      std::strcpy(rec->unitType, n % 2 == 0 ? "Orvalent-NX" : "Orvalent-PA");
      rtus.append(reinterpret_cast<const char*>(rec.get()), sizeof(RtuRecord));
      const std::u16string section = platform::FormatW(u"[RTU %03u]\r\nName=Unit number %u\r\n", n, n);
      names.append(reinterpret_cast<const char*>(section.data()), section.size() * 2);
      char line[64];
      std::snprintf(line, sizeof line, "[RTU %03u]\r\nCommunicationMode=%u\r\n", n, n % 4);
      config += line;
    }
    platform::WriteFileAtomic(platform::JoinPath(data(), "rtu.dat"), rtus);
    ini_ = names;
    config_ = config;
    RewriteIniFiles();
    std::string mapping;
    for (uint32_t n = 1; n <= 512; ++n) {
      char text[8];
      // Three digits per entry with no separator, in descending order: n = 1 gives "512" and n =
      // 512 gives "001", 1,536 bytes in all.
      std::snprintf(text, sizeof text, "%03u", 513 - n);
      mapping.append(text, 3);
    }
    platform::WriteFileAtomic(platform::JoinPath(data(), "mapping.dat"), mapping);
  }
  // New files (new inodes), so that the next read parses them cold.
  void RewriteIniFiles() const {
    platform::WriteFileAtomic(platform::JoinPath(data(), "rtu.ini"), ini_);
    platform::WriteFileAtomic(platform::JoinPath(data(), "rtu_config.ini"), config_);
  }
  ~IntercomBenchStation() {
    // The senders stop first, while the hooks are still set; the base class's destructor runs
    // after this body.
    StopAudioSenders();
    SetAudioStreamHooks(nullptr);
    AudioCaptureFolder.clear();
  }

 private:
  std::string ini_, config_;
};

void BM_CaptureBlock(benchmark::State& state) {
  IntercomBenchStation station;
  QuietView view;
  Intercom.talking = true;
  // The one-element array is a temporary that lives only until this call returns, so the pointer
  // is good for the call alone.
  StartIntercomTalk(view, 1, std::array<uint32_t, 1>{2}.data());
  std::vector<uint8_t> block(kIntercomCaptureBytes);
  // 7 is odd, so the pattern runs through all 256 byte values before it repeats; byte 37, for
  // example, is 259 - 256 = 3.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  for (auto _ : state) OnIntercomCaptureBlock(view, Intercom.captureOpening, block);
  IntercomEndCall(view, true);
}
BENCHMARK(BM_CaptureBlock);

void BM_PlaybackBlock(benchmark::State& state) {
  IntercomBenchStation station;
  QuietView view;
  Intercom.listening = true;
  StartIntercomListen(view, 0);
  // Both flags are cleared after the start, so that the loop begins in the normal playing state
  // whatever the start left in them.
  Intercom.starved = false;
  Intercom.buffering = false;
  IpAudioRingBuffer& ring = IpAudioRing;
  for (auto _ : state) {
    state.PauseTiming();
    // Filled with the timer paused, so that only the playback side is measured. The samples count
    // 0 to 255 over and over.
    for (uint32_t i = 0; i < 4000; ++i) PutIpAudioSample(static_cast<uint8_t>(i));
    state.ResumeTiming();
    OnIntercomPlaybackBlock(view, Intercom.playbackOpening, 0);
    benchmark::DoNotOptimize(ring.readIndex);
  }
  IntercomEndCall(view, true);
}
BENCHMARK(BM_PlaybackBlock);

void BM_FillUnitList512(benchmark::State& state) {
  // QApplication keeps references to argc and argv, so they are static and outlive this function.
  static int argc = 1;
  static char name[] = "intercom_bench";
  static char* argv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The library may call this function several times while it settles the iteration count, but a
  // process can have only one application object. It is therefore created once and kept until the
  // process ends.
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  IntercomBenchStation station;
  QTreeWidget list;
  list.resize(520, 330);
  CreateIntercomImageLists(&list);
  InitIntercomUnitGrid(&list);
  for (auto _ : state) {
    state.PauseTiming();
    station.RewriteIniFiles();
    state.ResumeTiming();
    FillIntercomUnitList(&list, false);
    benchmark::DoNotOptimize(list.topLevelItemCount());
  }
  // Checked once after the last fill. Rows left over from earlier fills would also make the count
  // differ from 512.
  if (list.topLevelItemCount() != 512) state.SkipWithError("not every unit listed");
}
BENCHMARK(BM_FillUnitList512)->Unit(benchmark::kMillisecond);

// The listing alone (the files read cold, no widget).
void BM_ListUnits512(benchmark::State& state) {
  IntercomBenchStation station;
  for (auto _ : state) {
    state.PauseTiming();
    station.RewriteIniFiles();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ListIntercomUnits(false).size());
  }
}
BENCHMARK(BM_ListUnits512)->Unit(benchmark::kMillisecond);

}  // namespace
