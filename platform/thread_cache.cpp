#include "platform/thread_cache.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace platform {

namespace {

void JoinAll(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

}  // namespace

ThreadCache::~ThreadCache() { Drain(); }

std::vector<std::thread> ThreadCache::TakeEnded() {
  std::vector<std::thread> ended;
  if (endedIds_.empty()) return ended;
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (std::find(endedIds_.begin(), endedIds_.end(), it->get_id()) != endedIds_.end()) {
      ended.push_back(std::move(*it));
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  endedIds_.clear();
  return ended;
}

void ThreadCache::Run(std::function<void()> job) {
  std::unique_lock<std::mutex> hold(mutex_);
  std::vector<std::thread> ended = TakeEnded();
  jobs_.push_back(std::move(job));
  // Every queued job needs a thread that is not running one (idle, just
  // started, or back from its job); start one where there is none.
  if (static_cast<size_t>(alive_ - busy_) >= jobs_.size()) {
    wake_.notify_one();
  } else {
    // Started under the lock: the thread waits for it, so its handle is in
    // threads_ before its id can be in endedIds_.
    threads_.emplace_back([this] { Work(); });
    ++alive_;
  }
  hold.unlock();
  JoinAll(ended);  // their work has returned: each join waits only for its thread's end
}

void ThreadCache::Work() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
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
  --alive_;
  endedIds_.push_back(std::this_thread::get_id());
  ended_.notify_all();
}

void ThreadCache::Drain() {
  std::unique_lock<std::mutex> hold(mutex_);
  ++drain_;
  wake_.notify_all();
  // A thread that finishes its job after this point finds drain_ changed
  // only if it was idle across it; one that falls idle later waits out its
  // idle time, so wake those too until every thread's work has returned.
  while (alive_ > 0) {
    ended_.wait_for(hold, std::chrono::milliseconds(10));
    ++drain_;
    wake_.notify_all();
  }
  // Every thread left has ended its work: join them all.
  std::vector<std::thread> ended;
  for (std::thread& t : threads_) ended.push_back(std::move(t));
  threads_.clear();
  endedIds_.clear();
  hold.unlock();
  JoinAll(ended);
}

int32_t ThreadCache::Idle() {
  std::lock_guard<std::mutex> hold(mutex_);
  return idle_;
}

int32_t ThreadCache::Threads() {
  std::lock_guard<std::mutex> hold(mutex_);
  return alive_;
}

}  // namespace platform
