// Threads kept for reuse: each job runs on an idle thread of the cache, or on
// a new one when none is idle, so a burst of short jobs (one per message)
// does not pay a thread's start for each. A thread idle for longer than the
// cache's idle time ends; so does every idle thread once Drain() is called.
// Jobs never wait for each other: there is no bound on the threads. Every
// thread is joined (an ended one by the next Run or Drain), so that none is
// still ending, with its thread-local state (OpenSSL's among it), once Drain
// has returned.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class ThreadCache {
 public:
  // name: the threads' name in the system's thread list (at most 15 bytes).
  explicit ThreadCache(uint32_t idleMs = 10000, std::string name = "thread cache")
      : idleMs_(idleMs), name_(std::move(name)) {}
  ~ThreadCache();  // drains and waits for every thread
  ThreadCache(const ThreadCache&) = delete;
  ThreadCache& operator=(const ThreadCache&) = delete;

  void Run(std::function<void()> job);
  // Ends the idle threads and those that fall idle from now on, and joins
  // every thread (the queued jobs run first). Run() after it starts threads
  // again.
  void Drain();
  // Threads alive (running a job or idle), and those idle.
  int32_t Threads();
  int32_t Idle();

 private:
  void Work();
  // The threads whose work has returned, taken out of threads_ (under mutex_).
  std::vector<std::thread> TakeEnded();

  const uint32_t idleMs_;
  const std::string name_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> jobs_;
  std::list<std::thread> threads_;  // started and not yet joined
  std::vector<std::thread::id> endedIds_;  // of those, the ones whose work has returned
  int32_t alive_ = 0;  // started and whose work has not returned
  int32_t idle_ = 0;
  int32_t busy_ = 0;  // running a job
  uint64_t drain_ = 0;  // counts the drains; a thread idle across one ends
};

}  // namespace platform
