/*
 * Drives the message layer with the test thread acting as its UI thread. A test posts, sends or
 * arms timers, moves the fake clock, pumps, and then compares two records: the messages the
 * recording window kept in calls_ and the timer calls the plain procedures kept in g_log. The
 * layer's state belongs to the whole process, so the fixture removes its windows, the wake hook
 * and a taken quit code after each test. Worker threads come in where posting, sending, quitting
 * or moving the clock from another thread is the point, and their results are read after the join.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"

namespace {

using platform::CreateWindowHandle;
using platform::DestroyWindowHandle;
using platform::PumpMessages;
using testing_support::AdvanceAndPump;
using testing_support::FakeClock;

struct Call {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// What timer procedures saw; they are plain function pointers, so they
// report through this one table, reset by the fixture.
struct TimerLog {
  std::vector<std::pair<UINT_PTR, DWORD>> calls;  // (id, tick)
  // WaitingProc calls now on the stack; maxDepth keeps the highest value, so 2 would mean the
  // procedure was entered again.
  int depth = 0;
  int maxDepth = 0;
  FakeClock* clock = nullptr;
  HWND window = nullptr;
};
TimerLog g_log;

void CountingProc(HWND, UINT msg, UINT_PTR id, DWORD tick) {
  EXPECT_EQ(msg, WM_TIMER);
  g_log.calls.emplace_back(id, tick);
}

// The offset of 1000 shows which procedure ran for the same timer id: timer 7 is logged as 7 by
// CountingProc and as 1007 here.
void OtherProc(HWND, UINT, UINT_PTR id, DWORD tick) { g_log.calls.emplace_back(id + 1000, tick); }

// Each test gets a fake clock, a recording window and a clean message layer.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes SendMessage on this thread call the procedure directly; from any other thread it would
    // queue and block until somebody pumps.
    platform::SetUiThread();
    g_log = TimerLog{};
    g_log.clock = &clock_;
    window_ = NewWindow();
    g_log.window = window_;
  }
  void TearDown() override {
    // Also kills the timers and drops the queued messages of each window. No procedure is called,
    // so this may run after the locals captured by a test's own lambda are gone. A handle the test
    // already destroyed is ignored.
    for (HWND h : owned_) DestroyWindowHandle(h);
    platform::SetMessageWakeHook(nullptr);
    // A code left here would make every pump of the next test return false at once. This clears
    // only a quit already taken off the queue, so a test that posts one must also pump up to it.
    platform::TakeQuitCode();
  }
  // A window that records every message and answers wParam * 2.
  HWND NewWindow() {
    HWND h = CreateWindowHandle([this](HWND hwnd, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      calls_.push_back({hwnd, msg, w, l});
      return static_cast<LRESULT>(w * 2);
    });
    owned_.push_back(h);
    return h;
  }
  // Counts calls logged under this id. Timers without a procedure go to the window and show up in
  // calls_ instead.
  size_t TimerCalls(UINT_PTR id) const {
    size_t n = 0;
    for (const auto& [callId, tick] : g_log.calls) n += callId == id ? 1 : 0;
    return n;
  }

  FakeClock clock_;
  HWND window_ = nullptr;
  std::vector<HWND> owned_;
  std::vector<Call> calls_;
};

TEST_F(Messages, TimerOf25MsFires40TimesInASecond) {
  ASSERT_NE(SetTimer(window_, 1, 25, CountingProc), 0u);
  ASSERT_NE(SetTimer(window_, 2, 25, nullptr), 0u);  // delivered as WM_TIMER
  const DWORD start = GetTickCount();
  AdvanceAndPump(clock_, 1000);
  ASSERT_EQ(TimerCalls(1), 40u);
  // Only timer 1 writes to this log, so call i belongs to tick start + 25 * (i + 1): the first at
  // 25 ms, the fortieth at 1000 ms.
  for (size_t i = 0; i < g_log.calls.size(); ++i) {
    EXPECT_EQ(g_log.calls[i].second, start + 25 * (i + 1));  // the tick at each call
  }
  size_t windowTimers = 0;
  for (const auto& c : calls_) {
    if (c.msg == WM_TIMER && c.wParam == 2) ++windowTimers;
  }
  EXPECT_EQ(windowTimers, 40u);
}

TEST_F(Messages, OverdueTimerFiresOnceThenAFullPeriodLater) {
  SetTimer(window_, 1, 25, CountingProc);
  // One jump with a single pump, unlike AdvanceAndPump above. The timer was due at 25 ms but runs
  // at 1000, which sets its next due time to 1025; 24 ms later, at 1024, it must still be silent.
  clock_.AdvanceMillis(1000);
  PumpMessages();
  EXPECT_EQ(TimerCalls(1), 1u);
  EXPECT_EQ(platform::MillisUntilNextTimer(), 25u);
  clock_.AdvanceMillis(24);
  PumpMessages();
  EXPECT_EQ(TimerCalls(1), 1u);
}

TEST_F(Messages, SetTimerAgainReplacesPeriodProcedureAndCount) {
  SetTimer(window_, 7, 100, CountingProc);
  AdvanceAndPump(clock_, 90);
  SetTimer(window_, 7, 30, OtherProc);  // restarts: due 30 ms from now
  AdvanceAndPump(clock_, 29);
  EXPECT_TRUE(g_log.calls.empty());
  // Counted from the re-arm this ends at 29 + 90 = 119 ms, one short of a fourth call at 120.
  AdvanceAndPump(clock_, 90);  // 30, 60 and 90 ms after the re-arm
  EXPECT_EQ(TimerCalls(7), 0u);
  EXPECT_EQ(TimerCalls(1007), 3u);
}

void SelfKillingProc(HWND hwnd, UINT, UINT_PTR id, DWORD tick) {
  g_log.calls.emplace_back(id, tick);
  // The entry goes at once, even while its procedure runs, so the second kill finds nothing.
  EXPECT_TRUE(KillTimer(hwnd, id));
  EXPECT_FALSE(KillTimer(hwnd, id));
}

// Starts at 5 s, then re-arms itself at 30 s and posts a note to its window.
void RearmingProc(HWND hwnd, UINT, UINT_PTR id, DWORD tick) {
  g_log.calls.emplace_back(id, tick);
  // Replaces the due time of now + 5 s that was set just before this call, giving 5, 35 and 65 s.
  SetTimer(hwnd, id, 30000, RearmingProc);
  PostMessage(hwnd, WM_USER + 1, id, 0);
}

TEST_F(Messages, TimerProceduresMayKillOrRearmThemselves) {
  SetTimer(window_, 3, 25, SelfKillingProc);
  SetTimer(window_, 14, 5000, RearmingProc);
  AdvanceAndPump(clock_, 65000);
  // Messages are handled before timers within a pump, so the note posted at 65 s is counted only
  // because another pump follows that timer call.
  EXPECT_EQ(TimerCalls(3), 1u);
  EXPECT_EQ(TimerCalls(14), 3u);  // at 5 s, 35 s and 65 s
  size_t notes = 0;
  for (const auto& c : calls_) notes += c.msg == WM_USER + 1 ? 1 : 0;
  EXPECT_EQ(notes, 3u);
}

// Waits inside itself the way the activation waits: advancing time and
// running the other timers, which must not enter this procedure again.
void WaitingProc(HWND, UINT, UINT_PTR id, DWORD tick) {
  g_log.calls.emplace_back(id, tick);
  g_log.maxDepth = std::max(g_log.maxDepth, ++g_log.depth);
  for (int i = 0; i < 8; ++i) {
    g_log.clock->AdvanceMillis(25);
    platform::PumpTimersOnly();
  }
  --g_log.depth;
}

TEST_F(Messages, PumpTimersOnlyLeavesPostsAndDoesNotReenterARunningTimer) {
  SetTimer(window_, 1, 25, WaitingProc);
  // Due at the same tick as timer 1 but armed later, so timer 1 runs first and its wait drives
  // this one.
  SetTimer(window_, 2, 25, CountingProc);
  PostMessage(window_, WM_USER + 2, 0, 0);
  clock_.AdvanceMillis(25);
  platform::PumpTimersOnly();
  EXPECT_TRUE(calls_.empty());  // the post is still queued
  EXPECT_EQ(TimerCalls(1), 1u);
  EXPECT_EQ(g_log.maxDepth, 1);
  // The wait moves the clock from 25 to 225 ms, and this timer runs at 50, 75 and so on up to 225.
  // The outer pass had also listed it as due at 25, but finds it re-armed for 250 and skips it, so
  // there is no ninth call.
  EXPECT_EQ(TimerCalls(2), 8u);  // at each of the wait's 8 steps
  EXPECT_EQ(platform::MillisUntilNextTimer(), 0u);  // the waiting timer is overdue now
  EXPECT_TRUE(PumpMessages());
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].msg, WM_USER + 2);
  EXPECT_EQ(TimerCalls(1), 2u);  // coalesced: one call for the whole overdue time
}

TEST_F(Messages, MillisUntilNextTimerFollowsTheEarliest) {
  EXPECT_EQ(platform::MillisUntilNextTimer(), std::nullopt);
  SetTimer(window_, 1, 100, CountingProc);
  SetTimer(window_, 2, 25, CountingProc);
  clock_.AdvanceMillis(10);
  EXPECT_EQ(platform::MillisUntilNextTimer(), 15u);
  KillTimer(window_, 2);
  EXPECT_EQ(platform::MillisUntilNextTimer(), 90u);
}

TEST_F(Messages, NullWindowTimersGetFreshIds) {
  const UINT_PTR a = SetTimer(nullptr, 0, 50, CountingProc);
  const UINT_PTR b = SetTimer(nullptr, 0, 50, CountingProc);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(SetTimer(nullptr, a, 100, CountingProc), a);  // re-arms the existing one
  EXPECT_EQ(SetTimer(nullptr, 0, 50, nullptr), 0u);       // nobody to deliver WM_TIMER to
  // The re-arm moved a from 50 to 100 ms, so it runs once, while b runs at 50 and 100.
  AdvanceAndPump(clock_, 100);
  EXPECT_EQ(TimerCalls(a), 1u);
  EXPECT_EQ(TimerCalls(b), 2u);
  // These timers have no window, so TearDown would not remove them.
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
}

struct Counted {
  // The count is atomic because an object may be made on a sender's thread and freed on the UI
  // thread.
  explicit Counted(std::atomic<int>* alive) : alive(alive) { ++*alive; }
  ~Counted() { --*alive; }
  std::atomic<int>* alive;
  std::string text;
};

TEST_F(Messages, DestroyedHandleRefusesMessagesAndDropsWhatWasQueued) {
  std::atomic<int> alive{0};
  HWND doomed = NewWindow();
  PostMessage(doomed, WM_USER, 1, 0);
  ASSERT_TRUE(platform::PostOwned(doomed, WM_USER, 2, std::make_unique<Counted>(&alive)));
  SetTimer(doomed, 1, 25, CountingProc);
  EXPECT_EQ(alive.load(), 1);
  DestroyWindowHandle(doomed);
  EXPECT_EQ(alive.load(), 0);  // the owned data of the dropped message is freed
  EXPECT_FALSE(IsWindow(doomed));
  EXPECT_FALSE(PostMessage(doomed, WM_USER, 3, 0));
  // A refused post leaves the object with the unique_ptr, which frees it on return.
  EXPECT_FALSE(platform::PostOwned(doomed, WM_USER, 4, std::make_unique<Counted>(&alive)));
  EXPECT_EQ(alive.load(), 0);
  EXPECT_EQ(SendMessage(doomed, WM_USER, 5, 0), 0);
  EXPECT_EQ(SetTimer(doomed, 1, 25, CountingProc), 0u);
  EXPECT_FALSE(KillTimer(doomed, 1));
  EXPECT_FALSE(PostMessage(nullptr, WM_USER, 6, 0));
  AdvanceAndPump(clock_, 100);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(g_log.calls.empty());
  EXPECT_NE(NewWindow(), doomed);  // handles are never reused
}

TEST_F(Messages, WindowProcedureMayDestroyItsOwnHandle) {
  std::vector<WPARAM> seen;
  HWND self = CreateWindowHandle([&](HWND h, UINT, WPARAM w, LPARAM) -> LRESULT {
    seen.push_back(w);
    // The pump holds its own reference to the procedure, so this lambda outlives its removal from
    // the window table. The second message and timer 9 go with the handle, which leaves only 1 in
    // seen.
    DestroyWindowHandle(h);
    return 0;
  });
  PostMessage(self, WM_CLOSE, 1, 0);
  PostMessage(self, WM_CLOSE, 2, 0);
  SetTimer(self, 9, 25, nullptr);
  AdvanceAndPump(clock_, 100);
  EXPECT_EQ(seen, std::vector<WPARAM>{1});
  EXPECT_FALSE(IsWindow(self));
}

TEST_F(Messages, PostOwnedHandsDataToTheUiThread) {
  std::atomic<int> alive{0};
  std::string received;
  HWND h = CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    // The temporary owner frees the object at the end of this statement, after the text was
    // copied.
    if (msg == WM_USER + 9) received = platform::TakeOwned<Counted>(l)->text;
    return 0;
  });
  owned_.push_back(h);
  std::thread sender([&] {
    auto data = std::make_unique<Counted>(&alive);
    data->text = "request";
    platform::PostOwned(h, WM_USER + 9, 0, std::move(data));
  });
  sender.join();
  PumpMessages();
  EXPECT_EQ(received, "request");
  EXPECT_EQ(alive.load(), 0);
}

// Pumps on this (the UI) thread each time the wake hook reports work, until
// done() holds. done() must be made true by the UI thread's own handling.
template <class Done>
void PumpUntil(Done done) {
  platform::Event woken(false);
  // Set before the first pump, so no post is missed: an earlier one is already in the queue, a
  // later one sets the event.
  platform::SetMessageWakeHook([&] { woken.Set(); });
  for (;;) {
    PumpMessages();
    if (done()) break;
    ASSERT_TRUE(woken.Wait(10000)) << "nothing arrived";
  }
  // Waits for running hook calls to end, which must happen before woken goes out of scope.
  platform::SetMessageWakeHook(nullptr);
}

TEST_F(Messages, SendMessageFromAWorkerReturnsTheUiResult) {
  EXPECT_EQ(SendMessage(window_, WM_USER, 4, 0), 8);  // direct call on the UI thread
  ASSERT_EQ(calls_.size(), 1u);

  bool handled = false;
  LRESULT result = 0;
  std::thread::id handledOn;
  HWND h = CreateWindowHandle([&](HWND, UINT, WPARAM w, LPARAM) -> LRESULT {
    handled = true;
    handledOn = std::this_thread::get_id();
    return static_cast<LRESULT>(w + 100);
  });
  owned_.push_back(h);
  std::thread worker([&] { result = SendMessage(h, WM_USER + 9, 21, 0); });
  // The flag needs no lock, as both the procedure that sets it and this check run on the test
  // thread.
  PumpUntil([&] { return handled; });
  worker.join();
  EXPECT_EQ(result, 121);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(Messages, SenderIsReleasedWithZeroWhenTheHandleGoesAway) {
  HWND h = NewWindow();
  platform::Event queued(false);
  platform::SetMessageWakeHook([&] { queued.Set(); });
  // Starts at -1 so that the 0 checked below must come from SendMessage.
  LRESULT result = -1;
  std::thread worker([&] { result = SendMessage(h, WM_USER, 21, 0); });
  // The hook runs after the message is queued. Without this wait the handle could be destroyed
  // first, and SendMessage would return 0 for an unknown handle without ever blocking.
  ASSERT_TRUE(queued.Wait(10000));
  DestroyWindowHandle(h);
  worker.join();
  platform::SetMessageWakeHook(nullptr);  // before the event goes away
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(Messages, QuitFromAnotherThreadEndsTheLoopWithItsCode) {
  std::thread worker([&] {
    PostMessage(window_, WM_USER + 4, 0, 0);
    PostQuitMessage(7);
  });
  EXPECT_EQ(platform::RunMessageLoop(), 7);
  worker.join();
  ASSERT_EQ(calls_.size(), 1u);  // what was posted before the quit was handled
  EXPECT_EQ(calls_[0].msg, WM_USER + 4);
  EXPECT_EQ(platform::TakeQuitCode(), std::nullopt);  // the loop cleared it
}

void QuitProc(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); }

TEST_F(Messages, LoopRunsTimersAsTheFakeClockMoves) {
  SetTimer(window_, 1, 25, QuitProc);
  // The clock may move before the loop waits or during the wait; either way the timer comes due,
  // and its quit is taken in the loop's next pass.
  std::thread mover([&] { clock_.AdvanceMillis(25); });
  EXPECT_EQ(platform::RunMessageLoop(), 3);
  mover.join();
}

TEST_F(Messages, PumpStopsAtTheQuitUntilItIsTaken) {
  PostMessage(window_, WM_USER, 1, 0);
  PostQuitMessage(5);
  PostMessage(window_, WM_USER, 2, 0);
  // Handles message 1, then stops at the quit; message 2 stays queued until the code is taken.
  EXPECT_FALSE(PumpMessages());
  EXPECT_FALSE(PumpMessages());
  EXPECT_EQ(calls_.size(), 1u);
  EXPECT_EQ(platform::TakeQuitCode(), 5);
  EXPECT_TRUE(PumpMessages());
  EXPECT_EQ(calls_.size(), 2u);
}

TEST_F(Messages, PostOrderIsKeptPerSenderAcrossThreads) {
  constexpr WPARAM kSenders = 4, kEach = 2000;
  std::vector<std::thread> senders;
  for (WPARAM s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      // The number carries sender and position: 4005 is sender 2, message 5. Order between
      // different senders is not checked.
      for (WPARAM i = 0; i < kEach; ++i) PostMessage(window_, WM_USER, s * kEach + i, 0);
    });
  }
  // The UI thread pumps while the senders post.
  PumpUntil([&] { return calls_.size() == kSenders * kEach; });
  for (auto& t : senders) t.join();
  std::vector<WPARAM> last(kSenders, 0);
  std::vector<bool> any(kSenders, false);
  for (const auto& c : calls_) {
    const WPARAM s = c.wParam / kEach, i = c.wParam % kEach;
    // A sender's first message has no predecessor to compare with.
    if (any[s]) {
      EXPECT_EQ(i, last[s] + 1);
    }
    last[s] = i;
    any[s] = true;
  }
}

}  // namespace
