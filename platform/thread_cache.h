// Threads kept for reuse: each job runs on an idle thread of the cache, or on
// a new one when none is idle, so a burst of short jobs (one per message)
// does not pay a thread's start for each. A thread idle for longer than the
// cache's idle time ends; so does every idle thread once Drain() is called.
// Jobs never wait for each other: there is no bound on the threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform {

class ThreadCache {
 public:
  explicit ThreadCache(uint32_t idleMs = 10000) : idleMs_(idleMs) {}
  ~ThreadCache();  // drains and waits for every thread
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;

  void Run(std::function<void()> job);
  // Ends the idle threads and those that fall idle from now on, and waits
  // until every thread has ended (the queued jobs run first). Run() after it
  // starts threads again.
  void Drain();
  // Threads alive (running a job or idle), and those idle.
  int32_t Threads();
  int32_t Idle();

 private:
  void Work();

  const uint32_t idleMs_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  int32_t threads_ = 0;
  int32_t idle_ = 0;
  int32_t busy_ = 0;  // running a job
  uint64_t drain_ = 0;  // counts the drains; a thread idle across one ends
};

}  // namespace platform
