// System Setup's Save on a server station of 512 RTUs, ports and channels
// aside: the checks, the record re-read, stored and written (2.4 MB base.dat
// through its temporary file, both passwords sealed), varnett.ini's [system]
// keys in one replacement, the code names, the run-time updates and the
// system-log line. rtu.dat is already at 512 records.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/shell/ui/system_setup_form.h"

namespace {

class SetupFolder {
 public:
  SetupFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = platform::JoinPath((base != nullptr && *base != '\0') ? base : "/tmp", "ossary-bench-XXXXXX");
    if (mkdtemp(templ.data()) != nullptr) folder_ = templ;
    DataFolder = folder_;
    LogFolder = folder_;
    IsClientStation = 0;
    RtuCount = kMaxRtus;
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    std::strcpy(settings_->maxRtuNumberText, "512");
    std::strcpy(settings_->ownStationNumberText, "901");
    ActiveSettings = settings_.get();
    ok_ = !folder_.empty() &&
          platform::WriteFileAtomic(platform::JoinPath(folder_, "base.dat"),
                                    std::string(reinterpret_cast<const char*>(settings_.get()), sizeof(BaseRecord))) &&
          platform::WriteFileAtomic(platform::JoinPath(folder_, "rtu.dat"), std::string(kMaxRtus * kRtuRecordSize, '\0')) &&
          platform::CreateEmptyFileIfMissing(platform::JoinPath(folder_, "alarmlog.dat"));
    ProtectStoredSecrets();
  }
  ~SetupFolder() {
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::string folder_;
  std::unique_ptr<BaseRecord> settings_;
  bool ok_ = false;
};

void BM_SystemSetupSave512(benchmark::State& state) {
  platform::SetUiThread();
  LoadDefaultStrings();
  SetupFolder folder;
  if (!folder.ok()) return state.SkipWithError("cannot create the station folder");
  SystemSetupForm form = LoadSystemSetupForm();
  form.pagerPassword = "pager secret";
  form.sdsPassword = "sds secret";
  form.latitude = "47.25";
  form.codeNames[4].fullName = u"Attack";
  form.codeNames[4].edited = true;
  for (auto _ : state) {
    if (!SaveSystemSetup(form, nullptr, false).saved) return state.SkipWithError("refused");
  }
}
BENCHMARK(BM_SystemSetupSave512)->Unit(benchmark::kMillisecond);

}  // namespace
