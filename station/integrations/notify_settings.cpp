#include "station/integrations/notify_settings.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"

namespace {

struct Stamp {
  int64_t size = -1;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  bool operator==(const Stamp&) const = default;
};

struct Copy {
  std::mutex mutex;
  std::unique_ptr<BaseRecord> record;  // the last whole read
  Stamp stamp;
  bool valid = false;
};

Copy& State() {
  static Copy* copy = new Copy;  // lives to the end of the process: workers may log late
  return *copy;
}

std::atomic<uint64_t> g_reads{0};

bool StampOf(const std::string& path, Stamp& out) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.size = static_cast<int64_t>(st.st_size);
  out.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  out.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace

bool WithNotifySettings(const std::function<void(const BaseRecord&)>& use) {
  Copy& c = State();
  std::lock_guard hold(c.mutex);
  if (IsClientStation) {
    BaseRecord* mirror = nullptr;
    if (read_base(&mirror) != kBaseRecordSize || mirror == nullptr) return false;
    use(*mirror);
    return true;
  }
  // The stamp is taken before the read: a file replaced in between is read
  // again at the next notice.
  Stamp now;
  const bool stamped = StampOf(platform::ResolveDataPath(DataFolder, "base.dat"), now);
  if (!c.valid || !stamped || !(now == c.stamp)) {
    // Read into a record of its own: a failed or short read leaves the copy
    // as it was (the settings last read).
    auto fresh = std::make_unique<BaseRecord>();
    BaseRecord* target = fresh.get();
    if (read_base(&target) == kBaseRecordSize && target == fresh.get()) {
      c.record = std::move(fresh);
      c.valid = true;
      c.stamp = stamped ? now : Stamp{};
      g_reads.fetch_add(1);
    }
  }
  if (!c.valid) return false;
  use(*c.record);
  return true;
}

uint64_t NotifySettingsReads() { return g_reads.load(); }

void ForgetNotifySettings() {
  Copy& c = State();
  std::lock_guard hold(c.mutex);
  c.valid = false;
  c.stamp = Stamp{};
}
