// Test support of the shell's tests: a reader on a thread of its own that
// does what the remote API's workers and the link server do with the settings
// record in use: it takes ActiveSettingsLock, copies ActiveSettings, and before
// it lets go compares the record with its copy. A writer that stores into the
// record without the lock shows as a change seen while the lock was held.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/sync.h"
#include "station/core/base_record.h"
#include "station/core/station_globals.h"

namespace shell_testing {

class SettingsLockReader {
 public:
  SettingsLockReader() : thread_([this] { Run(); }) {}
  ~SettingsLockReader() { Stop(); }
  SettingsLockReader(const SettingsLockReader&) = delete;
  SettingsLockReader& operator=(const SettingsLockReader&) = delete;

  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // Copies taken under the lock, and those among them that the record no
  // longer matched when the lock was let go.
  uint64_t Holds() const { return holds_.load(); }
  uint64_t ChangesSeen() const { return changes_.load(); }

 private:
  static constexpr int kComparePasses = 4;

  void Run() {
    auto copy = std::make_unique<BaseRecord>();
    while (!stop_.load()) {
      {
        platform::CriticalSectionLock hold(ActiveSettingsLock);
        if (ActiveSettings != nullptr) {
          std::memcpy(copy.get(), ActiveSettings, sizeof(BaseRecord));
          // Compared more than once: most of the reader's time is spent
          // holding the lock with a copy to compare.
          for (int pass = 0; pass < kComparePasses; ++pass) {
            if (std::memcmp(copy.get(), ActiveSettings, sizeof(BaseRecord)) != 0) {
              changes_.fetch_add(1);
              break;
            }
          }
          holds_.fetch_add(1);
        }
      }
      // A short time without the lock (a sum over part of the copy), so that
      // a writer waiting for the lock gets it.
      const auto* bytes = reinterpret_cast<const unsigned char*>(copy.get());
      uint64_t sum = 0;
      for (size_t i = 0; i < sizeof(BaseRecord) / 8; ++i) sum += bytes[i];
      lastSum_.store(sum);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> holds_{0};
  std::atomic<uint64_t> changes_{0};
  std::atomic<uint64_t> lastSum_{0};
  std::thread thread_;
};

}  // namespace shell_testing
