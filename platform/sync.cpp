#include "platform/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/folders.h"

namespace platform {
namespace {

// Waits on cv until ready() holds or timeoutMs (real time) has passed.
template <class Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Ready ready) {
  if (timeoutMs == kInfinite) {
    cv.wait(lock, ready);
    return true;
  }
  return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

void CriticalSection::Enter() { mutex_.lock(); }

bool CriticalSection::TryEnter() { return mutex_.try_lock(); }

void CriticalSection::Leave() { mutex_.unlock(); }

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

// Set and Release notify while they hold the lock, so that a waiter that
// wakes may destroy the object at once.
void Event::Set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  // A manual event releases every waiter; an auto event is taken by one.
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!WaitFor(cv_, lock, timeoutMs, [this] { return set_; })) return false;
  if (!manual_) set_ = false;
  return true;
}

bool Event::IsSet() {
  std::lock_guard lock(mutex_);
  return set_;
}

Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : max_(std::max<int32_t>(maximum, 1)) {
  count_ = std::clamp<int32_t>(initial, 0, max_);
}

bool Semaphore::Release(int32_t count) {
  std::lock_guard lock(mutex_);
  if (count <= 0 || count > max_ - count_) return false;
  count_ += count;
  cv_.notify_all();
  return true;
}

bool Semaphore::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!WaitFor(cv_, lock, timeoutMs, [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

int32_t Semaphore::Count() {
  std::lock_guard lock(mutex_);
  return count_;
}

namespace {

std::mutex g_instanceMutex;
// Names this process holds, each with its open, locked file. Kept open until
// the process ends; the system drops the lock with the last descriptor.
std::map<std::string, int> g_heldLocks;
pid_t g_heldBy = 0;

// A lock name becomes one file name in the root folder; nothing that could
// point elsewhere is accepted.
bool ValidLockName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

bool AcquireSingleInstanceLock(const std::string& name) {
  if (!ValidLockName(name)) return false;
  std::lock_guard lock(g_instanceMutex);
  // A forked child inherits the table and the descriptors but not the hold:
  // the locks belong to the process that took them.
  if (g_heldBy != getpid()) {
    for (const auto& [held, fd] : g_heldLocks) close(fd);
    g_heldLocks.clear();
    g_heldBy = getpid();
  }
  if (g_heldLocks.count(name) != 0) return false;
  const std::string root = AppDataRoot();
  CreateFolder(root);
  const std::string path = JoinPath(root, name + ".lock");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  g_heldLocks.emplace(name, fd);
  return true;
}

}  // namespace platform
