#include "platform/messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"

namespace platform {
namespace {

constexpr UINT kMinTimerPeriod = 10;
constexpr UINT kMaxTimerPeriod = 0x7FFFFFFF;

// A sender on another thread waits here until the UI thread has handled its
// message or dropped it.
struct SendWait {
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;
};

struct Pending {
  uint64_t seq = 0;
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  void (*release)(LPARAM) = nullptr;  // frees lParam when the message is dropped
  std::shared_ptr<SendWait> send;     // set for a message sent from another thread
  bool quit = false;
  int exitCode = 0;
};

struct TimerKey {
  HWND hwnd;
  UINT_PTR id;
  bool operator<(const TimerKey& o) const { return std::tie(hwnd, id) < std::tie(o.hwnd, o.id); }
};

struct Timer {
  UINT period = kMinTimerPeriod;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;
  uint64_t order = 0;  // breaks ties between timers due at the same tick
};

using ProcPtr = std::shared_ptr<const WindowProc>;

struct State {
  std::mutex mutex;
  std::condition_variable loopWake;  // RunMessageLoop waits on it
  uint64_t wakeSeq = 0;              // moves on every post, timer change and clock move

  std::unordered_map<uintptr_t, ProcPtr> windows;
  uintptr_t nextHandle = 0x10000;

  std::deque<Pending> queue;
  uint64_t nextSeq = 1;
  std::optional<int> quit;  // taken off the queue, not yet cleared

  std::map<TimerKey, Timer> timers;
  std::set<TimerKey> running;  // timers whose procedure is on the stack
  uint64_t nextTimerOrder = 1;
  UINT_PTR nextFreeTimerId = 1;

  std::mutex hookMutex;
  std::condition_variable hookIdle;  // a hook copy was dropped
  std::shared_ptr<const std::function<void()>> hook;

  std::atomic<std::thread::id> uiThread{};
};

// Never destroyed: worker threads may still post while the process exits.
State& S() {
  static State* state = new State;
  return *state;
}

uintptr_t Key(HWND hwnd) { return reinterpret_cast<uintptr_t>(hwnd); }

ProcPtr FindProcLocked(State& s, HWND hwnd) {
  auto it = s.windows.find(Key(hwnd));
  return it == s.windows.end() ? nullptr : it->second;
}

void CompleteSendLocked(SendWait& wait, LRESULT result) {
  wait.result = result;
  wait.done = true;
  wait.cv.notify_all();
}

// Wakes RunMessageLoop and the outside event loop. Called without the lock,
// after wakeSeq was moved under it.
void WakeLoops(State& s) {
  s.loopWake.notify_all();
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(s.hookMutex);
    if (!s.hook) return;
    hook = s.hook;
  }
  (*hook)();
  // Copies are taken and dropped under the lock, so that SetMessageWakeHook
  // can tell when no call of a replaced hook is left.
  std::lock_guard lock(s.hookMutex);
  hook.reset();
  s.hookIdle.notify_all();
}

void OnClockAdvanced() {
  State& s = S();
  {
    std::lock_guard lock(s.mutex);
    ++s.wakeSeq;
  }
  WakeLoops(s);
}

[[maybe_unused]] const bool g_clockHookInstalled = [] {
  SetClockAdvanceHook(&OnClockAdvanced);
  return true;
}();

void ClaimUiThread(State& s) {
  std::thread::id none{};
  s.uiThread.compare_exchange_strong(none, std::this_thread::get_id());
}

// Frees the data of messages that will never be delivered.
void ReleaseDropped(std::vector<Pending>& dropped) {
  for (auto& p : dropped) {
    if (p.release != nullptr) p.release(p.lParam);
  }
}

// Queues a message for a registered window (or, with quitCode, the quit) and
// wakes the loops; false for an unknown handle.
bool Enqueue(State& s, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, void (*release)(LPARAM),
             std::shared_ptr<SendWait> send, std::optional<int> quitCode = std::nullopt) {
  {
    std::lock_guard lock(s.mutex);
    if (!quitCode && s.windows.count(Key(hwnd)) == 0) return false;
    Pending& p = s.queue.emplace_back();
    p.seq = s.nextSeq++;
    p.hwnd = hwnd;
    p.msg = msg;
    p.wParam = wParam;
    p.lParam = lParam;
    p.release = release;
    p.send = std::move(send);
    p.quit = quitCode.has_value();
    p.exitCode = quitCode.value_or(0);
    ++s.wakeSeq;
  }
  WakeLoops(s);
  return true;
}

std::optional<uint32_t> UntilNextTimerLocked(State& s) {
  std::optional<uint64_t> next;
  for (const auto& [key, timer] : s.timers) {
    if (s.running.count(key) != 0) continue;
    if (!next || timer.due < *next) next = timer.due;
  }
  if (!next) return std::nullopt;
  const uint64_t now = GetTickCount64();
  if (*next <= now) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(*next - now, UINT32_MAX));
}

// Calls the procedure of one delivered message; a sender is released even if
// the procedure throws.
void Deliver(State& s, const Pending& p, const WindowProc& proc) {
  if (!p.send) {
    proc(p.hwnd, p.msg, p.wParam, p.lParam);
    return;
  }
  struct Completion {
    State& s;
    SendWait& wait;
    LRESULT result = 0;
    ~Completion() {
      std::lock_guard lock(s.mutex);
      CompleteSendLocked(wait, result);
    }
  } completion{s, *p.send};
  completion.result = proc(p.hwnd, p.msg, p.wParam, p.lParam);
}

// Runs every timer due now once, earliest first. A timer whose procedure is
// already running (a pump from inside it) is left for later.
void RunDueTimers(State& s) {
  const uint64_t now = GetTickCount64();
  std::vector<std::tuple<uint64_t, uint64_t, TimerKey>> due;
  {
    std::lock_guard lock(s.mutex);
    for (const auto& [key, timer] : s.timers) {
      if (timer.due <= now && s.running.count(key) == 0) due.emplace_back(timer.due, timer.order, key);
    }
  }
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  for (const auto& [dueAt, order, key] : due) {
    TIMERPROC proc = nullptr;
    ProcPtr windowProc;
    {
      std::lock_guard lock(s.mutex);
      auto it = s.timers.find(key);
      // Killed, re-armed or entered by an earlier procedure of this pass.
      if (it == s.timers.end() || it->second.due > now || s.running.count(key) != 0) continue;
      proc = it->second.proc;
      if (proc == nullptr) {
        windowProc = FindProcLocked(s, key.hwnd);
        if (!windowProc) continue;
      }
      // Overdue timers are coalesced: one call, then a full period from now.
      it->second.due = GetTickCount64() + it->second.period;
      s.running.insert(key);
    }
    struct Running {
      State& s;
      TimerKey key;
      ~Running() {
        std::lock_guard lock(s.mutex);
        s.running.erase(key);
      }
    } running{s, key};
    if (proc != nullptr) {
      proc(key.hwnd, WM_TIMER, key.id, GetTickCount());
    } else {
      (*windowProc)(key.hwnd, WM_TIMER, key.id, 0);
    }
  }
}

}  // namespace

HWND CreateWindowHandle(WindowProc proc) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  const uintptr_t key = s.nextHandle++;
  s.windows.emplace(key, std::make_shared<const WindowProc>(std::move(proc)));
  return reinterpret_cast<HWND>(key);
}

void DestroyWindowHandle(HWND hwnd) {
  State& s = S();
  std::vector<Pending> dropped;
  {
    std::lock_guard lock(s.mutex);
    if (s.windows.erase(Key(hwnd)) == 0) return;
    std::deque<Pending> kept;
    for (auto& p : s.queue) {
      if (!p.quit && p.hwnd == hwnd) {
        if (p.send) CompleteSendLocked(*p.send, 0);
        dropped.push_back(std::move(p));
      } else {
        kept.push_back(std::move(p));
      }
    }
    s.queue.swap(kept);
    for (auto it = s.timers.begin(); it != s.timers.end();) {
      it = it->first.hwnd == hwnd ? s.timers.erase(it) : std::next(it);
    }
    ++s.wakeSeq;
  }
  ReleaseDropped(dropped);
  WakeLoops(s);
}

void SetUiThread() { S().uiThread.store(std::this_thread::get_id()); }

bool IsUiThread() { return S().uiThread.load() == std::this_thread::get_id(); }

void SetMessageWakeHook(std::function<void()> hook) {
  State& s = S();
  auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  std::shared_ptr<const std::function<void()>> old;
  std::unique_lock lock(s.hookMutex);
  old = std::move(s.hook);
  s.hook = std::move(shared);
  if (old) s.hookIdle.wait(lock, [&] { return old.use_count() == 1; });
}

bool PumpMessages() {
  State& s = S();
  ClaimUiThread(s);
  uint64_t limit;
  {
    std::lock_guard lock(s.mutex);
    if (s.quit) return false;
    limit = s.nextSeq;
  }
  for (;;) {
    Pending p;
    ProcPtr proc;
    {
      std::lock_guard lock(s.mutex);
      if (s.quit) return false;
      if (s.queue.empty() || s.queue.front().seq >= limit) break;
      p = std::move(s.queue.front());
      s.queue.pop_front();
      if (p.quit) {
        s.quit = p.exitCode;
        return false;
      }
      proc = FindProcLocked(s, p.hwnd);
      if (!proc && p.send) CompleteSendLocked(*p.send, 0);
    }
    if (!proc) {
      if (p.release != nullptr) p.release(p.lParam);
      continue;
    }
    Deliver(s, p, *proc);
  }
  RunDueTimers(s);
  return true;
}

int RunMessageLoop() {
  State& s = S();
  ClaimUiThread(s);
  for (;;) {
    uint64_t seq;
    {
      std::lock_guard lock(s.mutex);
      seq = s.wakeSeq;
    }
    if (!PumpMessages()) return TakeQuitCode().value_or(0);
    std::unique_lock lock(s.mutex);
    auto woken = [&] { return s.wakeSeq != seq || !s.queue.empty() || s.quit.has_value(); };
    if (const auto until = UntilNextTimerLocked(s)) {
      s.loopWake.wait_for(lock, std::chrono::milliseconds(*until), woken);
    } else {
      s.loopWake.wait(lock, woken);
    }
  }
}

void PumpTimersOnly() {
  State& s = S();
  ClaimUiThread(s);
  RunDueTimers(s);
}

std::optional<uint32_t> MillisUntilNextTimer() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return UntilNextTimerLocked(s);
}

std::optional<int> TakeQuitCode() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  auto code = s.quit;
  s.quit.reset();
  return code;
}

namespace detail {

BOOL PostMessageWithRelease(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, void (*release)(LPARAM)) {
  if (hwnd == nullptr) return FALSE;
  return Enqueue(S(), hwnd, msg, wParam, lParam, release, nullptr) ? TRUE : FALSE;
}

}  // namespace detail

}  // namespace platform

bool IsWindow(HWND hwnd) {
  auto& s = platform::S();
  std::lock_guard lock(s.mutex);
  return s.windows.count(platform::Key(hwnd)) != 0;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return platform::detail::PostMessageWithRelease(hwnd, msg, wParam, lParam, nullptr);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd == nullptr) return 0;
  auto& s = platform::S();
  if (platform::IsUiThread()) {
    platform::ProcPtr proc;
    {
      std::lock_guard lock(s.mutex);
      proc = platform::FindProcLocked(s, hwnd);
    }
    return proc ? (*proc)(hwnd, msg, wParam, lParam) : 0;
  }
  auto wait = std::make_shared<platform::SendWait>();
  if (!platform::Enqueue(s, hwnd, msg, wParam, lParam, nullptr, wait)) return 0;
  std::unique_lock lock(s.mutex);
  wait->cv.wait(lock, [&] { return wait->done; });
  return wait->result;
}

void PostQuitMessage(int exitCode) {
  platform::Enqueue(platform::S(), nullptr, WM_QUIT, 0, 0, nullptr, nullptr, exitCode);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc) {
  auto& s = platform::S();
  const UINT period = std::clamp(periodMs, platform::kMinTimerPeriod, platform::kMaxTimerPeriod);
  UINT_PTR result;
  {
    std::lock_guard lock(s.mutex);
    if (hwnd != nullptr) {
      if (s.windows.count(platform::Key(hwnd)) == 0) return 0;
      result = id != 0 ? id : 1;
    } else {
      if (proc == nullptr) return 0;
      if (id == 0 || s.timers.count({nullptr, id}) == 0) {
        do {
          id = s.nextFreeTimerId++;
        } while (id == 0 || s.timers.count({nullptr, id}) != 0);
      }
      result = id;
    }
    auto& timer = s.timers[{hwnd, id}];
    timer.period = period;
    timer.proc = proc;
    timer.due = GetTickCount64() + period;
    timer.order = s.nextTimerOrder++;
    ++s.wakeSeq;
  }
  platform::WakeLoops(s);
  return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& s = platform::S();
  {
    std::lock_guard lock(s.mutex);
    if (s.timers.erase({hwnd, id}) == 0) return FALSE;
    ++s.wakeSeq;
  }
  platform::WakeLoops(s);
  return TRUE;
}
