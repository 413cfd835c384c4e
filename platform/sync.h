// Locks, events and semaphores with the semantics the station's code expects.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A recursive lock: the owning thread may enter it again.
class CriticalSection {
 public:
  void Enter();
  bool TryEnter();
  void Leave();

 private:
  std::recursive_mutex mutex_;
};

// Scoped hold of a CriticalSection.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~CriticalSectionLock() { cs_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& cs_;
};

// A manual-reset or auto-reset event with timed waits (real time).
class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  void Set();
  void Reset();
  // True when the event was set within timeoutMs (kInfinite waits for ever).
  // An auto-reset event is cleared by the wait that takes it.
  bool Wait(uint32_t timeoutMs = kInfinite);
  bool IsSet();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool manual_;
  bool set_;
};

// A counting semaphore with a maximum count and timed waits (real time).
class Semaphore {
 public:
  // A maximum below 1 is taken as 1; the initial count is kept within 0..maximum.
  Semaphore(int32_t initial, int32_t maximum);
  // Adds count; false (and no change) when that would pass the maximum.
  bool Release(int32_t count = 1);
  bool Wait(uint32_t timeoutMs = kInfinite);
  int32_t Count();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t count_;
  int32_t max_;
};

// The named single-instance lock: an exclusive lock (flock) on the file
// "<name>.lock" in the application-data root (platform/folders.h), held for the
// life of the process. Returns false when another process holds the same name,
// when this process already holds it, when the file cannot be opened, and for a
// name that is not a plain file name (empty, ".", "..", or containing '/').
bool AcquireSingleInstanceLock(const std::string& name);

}  // namespace platform
