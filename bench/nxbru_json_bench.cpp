// The JSON document of 512 Orvalent-NXBRU units, as the remote API builds it:
// per unit the NXBRU formatter (its snapshot read from rtu1.dat, sixteen input
// and four output names from orvalent.ini), the object wrapped and appended.
// Server station in a temporary folder with rtu.ini and orvalent.ini sections
// for every unit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/controllers/status_format.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/core/rtu_ini.h"
#include "station/speakers/nxbru_record.h"
#include "station/speakers/register_speaker_families.h"

namespace {

// The Station constructor sets the process-wide globals first, then builds a record and ini text
// for each unit, and writes the files last. The benchmark looks up the formatter in the NXBRU slot
// and runs it in each iteration over the records kept in memory, the same bytes that were written
// to disk. ActiveSettings points into the Station, so the object has to outlive the timed loop.
// All of the setup lies before that loop and is not measured.
constexpr uint32_t kRtus = 512;

class Station {
 public:
  Station() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    // mkdtemp replaces the X's inside templ, so the path is copied to folder_ only after it
    // succeeds. On failure folder_ stays empty and ok_ false, and the destructor then has no
    // folder to remove.
    if (mkdtemp(templ.data()) == nullptr) return;
    folder_ = templ;
    DataFolder = folder_;
    SetErrorLogFolder("");
    LoadDefaultStrings();
    RtuCount = kRtus;
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    settings_->channels[0].mode = 11;
    settings_->failedToSoundCheck = 1;
    // A borrowed pointer: settings_ keeps ownership, and the destructor resets the global before
    // the record is freed.
    ActiveSettings = settings_.get();
    ClearLastActivationImage();
    RegisterSpeakerFamilies();
    // orvalent.ini: two named inputs and one named output per unit, written in one edit.
    const std::string ini = platform::JoinPath(folder_, "orvalent.ini");
    // The text opens with the byte order mark, which the byte loop below turns into FF FE, the
    // mark of little-endian UTF-16.
    std::u16string text = u"\uFEFF";
    records_.resize(kRtus);
    std::string file;
    for (uint32_t i = 0; i < kRtus; ++i) {
      RtuRecord& rec = records_[i];
      // The raw bytes of the record go to the files, so every field not set below has to be a
      // defined zero.
      std::memset(&rec, 0, sizeof rec);
      std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", i + 1);
      platform::CopyToField(rec.unitType, sizeof rec.unitType, "Orvalent-NXBRU");
      platform::CopyToField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, "Orvalent-NXBRU");
      platform::CopyToField(rec.timeCheckEnable, sizeof rec.timeCheckEnable, "ENABLED");
      platform::CopyToField(rec.timeSyncText, sizeof rec.timeSyncText, "Pass");
      platform::CopyToField(rec.localActivationText, sizeof rec.localActivationText, "Reset");
      rec.changeTimes[0] = {2026, 3, 0, 15, 11, 59, 58, 0};
      rec.channelStates[0].flags = 5;
      rec.runningFunction = rec.secondFunction = 255;
      for (uint32_t k = 0; k < kNxbruInputs; ++k) {
        // Spreads zero flags unevenly over the units: for i = 0 the inputs 0, 5, 10 and 15 get 0,
        // for i = 1 the inputs 4, 9 and 14.
        NxbruInput(rec, k).flags = (i + k) % 5 == 0 ? 0 : 1;
        NxbruInput(rec, k).changed = {2026, 3, 0, 15, 10, static_cast<uint16_t>(k), 0, 0};
      }
      for (uint32_t k = 0; k < kNxbruOutputs; ++k) NxbruOutput(rec, k).flags = 1;
      file.append(reinterpret_cast<const char*>(&rec), sizeof rec);
      std::u16string name = platform::FormatW(u"Site %03u", i + 1);
      // Pads with null characters to 255; with the string's own terminator that makes 256
      // char16_t, the 512 bytes passed in the next call.
      name.resize(255);
      AccessRtuIni(1, i + 1, u"Name", name.data(), 512);
      text += platform::FormatW(u"[RTU %03u]\r\nname1=Gate %u\r\nname2=Door %u\r\noutput_name1=Strobe\r\n", i + 1,
                                i + 1, i + 1);
    }
    std::string bytes;
    // Writes the low byte first whatever the host's byte order, so the file matches its mark.
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    // The && chain stops at the first failed write, so ok_ is true only when all three files
    // exist. Both record files get identical contents.
    ok_ = platform::WriteFileAtomic(ini, bytes) && platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu.dat"), file) &&
          platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu1.dat"), file);
  }
  // The body runs before the members are destroyed, so ActiveSettings is null by the time
  // settings_ goes. The error_code overload keeps a failed removal from throwing out of the
  // destructor.
  ~Station() {
    ActiveSettings = nullptr;
    DataFolder.clear();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  bool ok() const { return ok_; }
  const std::vector<RtuRecord>& records() const { return records_; }

 private:
  std::string folder_;
  std::unique_ptr<BaseRecord> settings_;
  std::vector<RtuRecord> records_;
  bool ok_ = false;
};

void BM_NxbruJson512Units(benchmark::State& state) {
  Station station;
  if (!station.ok()) return state.SkipWithError("cannot create the station");
  const StatusFormatter formatter = RegisteredStatusFormatter(StatusFormatterSlot::kNxbru);
  if (formatter == nullptr) return state.SkipWithError("no NXBRU formatter registered");
  // The constant counts bytes and the vector char16_t, hence the halving. One buffer serves all
  // units, which keeps its allocation out of the timing.
  std::vector<char16_t> members(kStatusJsonBytes / 2);
  size_t bytes = 0;
  for (auto _ : state) {
    std::u16string document = u"[\r\n";
    for (const RtuRecord& rec : station.records()) {
      // Makes the buffer an empty string, so that a unit does not start from the text of the one
      // before.
      members[0] = 0;
      formatter(nullptr, 2, &rec, members.data(), nullptr, nullptr);
      document += WrapJsonObject(members.data());
    }
    // Two bytes per char16_t; the counter reports the value of the last iteration.
    bytes = document.size() * 2;
    benchmark::DoNotOptimize(document.data());
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_NxbruJson512Units)->Unit(benchmark::kMillisecond);

}  // namespace
