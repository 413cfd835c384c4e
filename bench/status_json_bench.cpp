// The JSON document of 512 RTUs of mixed unit types, as the remote API builds
// it: per RTU the family formatter of the JSON builder's choice (which reads
// the RTU's snapshot in rtu1.dat), the object wrapped and appended. Server
// station in a temporary folder, with rtu.ini and rtu_config.ini of every RTU.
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
#include "platform/text.h"
#include "station/controllers/register_formatters.h"
#include "station/controllers/status_format.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/core/rtu_ini.h"

namespace {

constexpr uint32_t kRtus = 512;

// Sets up the globals the formatters work from and keeps the records in memory for the timed loop.
// It must outlive every use of ActiveSettings, which points into it.
class Station {
 public:
  Station() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    // Leaves ok_ false and folder_ empty, so the caller stops and the destructor removes nothing.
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
    // Only borrowed: settings_ owns the record. The destructor sets the pointer back to null
    // before the members are freed.
    ActiveSettings = settings_.get();
    ClearLastActivationImage();
    // Has to run before the timed loop, which asks for the registered formatter of each family.
    RegisterStatusFormatters();
    static const char* kTypes[] = {"YD-4", "TQ6172S", "YDNT-B", "YD-16", "HUXL", "KTW 3917", "BASE-901", "YD-3R"};
    // Sized once before filling, so the reference taken in each turn of the loop stays valid.
    records_.resize(kRtus);
    std::string file;
    for (uint32_t i = 0; i < kRtus; ++i) {
      RtuRecord& rec = records_[i];
      std::memset(&rec, 0, sizeof rec);
      std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", i + 1);
      // The eight types take turns, which gives 64 RTUs of each.
      const char* type = kTypes[i % 8];
      platform::CopyToField(rec.unitType, sizeof rec.unitType, type);
      platform::CopyToField(rec.unitTypeCopy, sizeof rec.unitTypeCopy, type);
      platform::CopyToField(rec.powerText, sizeof rec.powerText, "Pass");
      // Every third RTU has a failed battery, 171 of the 512, so both texts occur in the document.
      platform::CopyToField(rec.batteryText, sizeof rec.batteryText, i % 3 == 0 ? "Fail" : "Pass");
      rec.changeTimes[0] = {2026, 3, 0, 15, 11, 59, 58, 0};
      rec.channelStates[0].flags = 5;
      rec.batteryData[0] = 2;
      rec.runningFunction = rec.secondFunction = 255;
      rec.familyStatusWord = 700;
      file.append(reinterpret_cast<const char*>(&rec), sizeof rec);
      std::u16string name = platform::FormatW(u"Site %03u", i + 1);
      // The call below is told 512 bytes. 255 characters and the terminator are 256 units of two
      // bytes, exactly that, whereas the short name alone would end long before. The value for
      // amp1 is widened for the same reason.
      name.resize(255);
      AccessRtuIni(1, i + 1, u"Name", name.data(), 512);
      std::u16string amp = u"1";
      amp.resize(255);
      AccessRtuConfigIni(1, i + 1, u"amp1", amp.data(), 512);
    }
    // Both files get the same bytes, so the snapshot a formatter reads agrees with the record it
    // is passed. The station counts as ready only when both writes succeed.
    ok_ = platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu.dat"), file) &&
          platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu1.dat"), file);
  }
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

void BM_StatusJson512Rtus(benchmark::State& state) {
  Station station;
  if (!station.ok()) return state.SkipWithError("cannot create the station");
  // The constant is in bytes and a char16_t takes two, hence the half. All RTUs share this one
  // buffer.
  std::vector<char16_t> members(kStatusJsonBytes / 2);
  size_t bytes = 0;
  for (auto _ : state) {
    std::u16string document = u"[\r\n";
    for (const RtuRecord& rec : station.records()) {
      // An RTU whose type has no JSON family, or whose family has no formatter, is skipped and
      // adds nothing to the document.
      const auto slot = JsonStatusFamilyOf(platform::FieldText(rec.unitType, sizeof rec.unitType));
      if (!slot) continue;
      const StatusFormatter formatter = RegisteredStatusFormatter(*slot);
      if (formatter == nullptr) continue;
      // Empties the buffer, which still holds the previous RTU's text, so that none of it can end
      // up in this RTU's object.
      members[0] = 0;
      formatter(nullptr, 2, &rec, members.data(), nullptr, nullptr);
      document += WrapJsonObject(members.data());
    }
    // Two bytes per character. Each iteration builds the document anew, so the counter shows the
    // size of one document and not a sum.
    bytes = document.size() * 2;
    benchmark::DoNotOptimize(document.data());
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StatusJson512Rtus)->Unit(benchmark::kMillisecond);

}  // namespace
