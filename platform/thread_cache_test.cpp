#include "platform/thread_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A gate the jobs wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int arrived = 0;
  void Pass() {
    std::unique_lock<std::mutex> hold(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait(hold, [&] { return open; });
  }
  void WaitArrived(int n) {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return arrived >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(ThreadCacheTest, AJobAfterAnotherHasEndedRunsOnTheSameThread) {
  platform::ThreadCache cache;
  std::vector<std::thread::id> ids;
  for (int i = 0; i < 5; ++i) {
    Gate done;
    done.open = true;
    cache.Run([&] {
      ids.push_back(std::this_thread::get_id());
      done.Pass();
    });
    done.WaitArrived(1);
    // The thread is idle once it has left the job.
    while (cache.Idle() != 1) std::this_thread::yield();
  }
  for (const auto id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(cache.Threads(), 1);
  cache.Drain();
  EXPECT_EQ(cache.Threads(), 0);
}

TEST(ThreadCacheTest, JobsNeverWaitForEachOther) {
  platform::ThreadCache cache;
  Gate gate;
  for (int i = 0; i < 8; ++i) cache.Run([&] { gate.Pass(); });
  gate.WaitArrived(8);  // all eight run at once
  EXPECT_EQ(cache.Threads(), 8);
  gate.Open();
  cache.Drain();
  EXPECT_EQ(cache.Threads(), 0);
  // Run after a drain starts threads again.
  Gate again;
  again.open = true;
  cache.Run([&] { again.Pass(); });
  again.WaitArrived(1);
}

// Counts the threads whose thread-local state has been destroyed (as
// OpenSSL's is, when a thread that used it ends).
std::atomic<int> g_localsDestroyed{0};
struct CountedLocal {
  ~CountedLocal() { g_localsDestroyed.fetch_add(1); }
};
thread_local CountedLocal t_local;

TEST(ThreadCacheTest, ADrainReturnsOnceEveryThreadHasEndedWithItsLocalState) {
  g_localsDestroyed.store(0);
  platform::ThreadCache cache;
  Gate gate;
  for (int i = 0; i < 4; ++i) cache.Run([&] {
    (void)&t_local;  // makes the thread's local state
    gate.Pass();
  });
  gate.WaitArrived(4);
  gate.Open();
  cache.Drain();
  EXPECT_EQ(g_localsDestroyed.load(), 4);
}

TEST(ThreadCacheTest, AnIdleThreadEndsAfterTheIdleTime) {
  platform::ThreadCache cache(20);
  Gate done;
  done.open = true;
  cache.Run([&] { done.Pass(); });
  done.WaitArrived(1);
  for (int i = 0; i < 500 && cache.Threads() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(cache.Threads(), 0);
}

}  // namespace
