#include "platform/thread_cache.h"

#include <chrono>
#include <thread>

namespace platform {

ThreadCache::~ThreadCache() { Drain(); }

void ThreadCache::Run(std::function<void()> job) {
  std::unique_lock<std::mutex> hold(mutex_);
  jobs_.push_back(std::move(job));
  // Every queued job needs a thread that is not running one (idle, just
  // started, or back from its job); start one where there is none.
  if (static_cast<size_t>(threads_ - busy_) >= jobs_.size()) {
    wake_.notify_one();
    return;
  }
  ++threads_;
  hold.unlock();
  std::thread([this] { Work(); }).detach();
}

void ThreadCache::Work() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      hold.unlock();
      job();
      job = nullptr;  // its captures go before the thread counts as free
      hold.lock();
      --busy_;
      continue;
    }
    const uint64_t drain = drain_;
    ++idle_;
    const bool woken = wake_.wait_for(hold, std::chrono::milliseconds(idleMs_),
                                      [&] { return !jobs_.empty() || drain_ != drain; });
    --idle_;
    if (!jobs_.empty()) continue;
    if (!woken || drain_ != drain) break;
  }
  --threads_;
  ended_.notify_all();
}

void ThreadCache::Drain() {
  std::unique_lock<std::mutex> hold(mutex_);
  ++drain_;
  wake_.notify_all();
  // A thread that finishes its job after this point finds drain_ changed
  // only if it was idle across it; one that falls idle later waits out its
  // idle time, so wake those too until every thread has ended.
  while (threads_ > 0) {
    ended_.wait_for(hold, std::chrono::milliseconds(10));
    ++drain_;
    wake_.notify_all();
  }
}

int32_t ThreadCache::Idle() {
  std::lock_guard<std::mutex> hold(mutex_);
  return idle_;
}

int32_t ThreadCache::Threads() {
  std::lock_guard<std::mutex> hold(mutex_);
  return threads_;
}

}  // namespace platform
