// Window handles, posted and sent messages, timers and the message loop of the
// station's one UI thread.
//
// There is one queue in the process. Any thread may post to a window handle;
// the UI thread takes the messages off in post order and calls the window's
// procedure. Timers belong to a window (or to no window) and run on the UI
// thread from the tick count of the installed clock (platform/clock.h), so a
// test drives them by advancing a fake clock and pumping.
//
// Hand-over between threads: a pointer passed in LPARAM with PostMessage must
// point to storage the receiver owns once the message arrives, never to the
// sender's stack or to data the sender goes on changing. PostOwned / TakeOwned
// do this for heap objects, and free the object when the message is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/win_types.h"

// Message numbers the station uses, with the values every library shares.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;  // lParam: const char16_t*, NUL-terminated: the window's new title
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// A timer procedure: (window, WM_TIMER, timer id, tick count at the call).
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

namespace platform {

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Registers a window procedure and returns its handle. Handles are never
// reused while the process runs, so a stale handle never reaches a new window.
HWND CreateWindowHandle(WindowProc proc);
// Unregisters a handle: its timers are killed, its queued messages dropped
// (owned data freed, waiting senders released with 0). Later posts to it fail.
// A window procedure may destroy its own handle. No message is sent to it.
void DestroyWindowHandle(HWND hwnd);

// Names the calling thread as the UI thread. Otherwise the first thread that
// pumps becomes it. Call it at start, before any other thread sends.
void SetUiThread();
bool IsUiThread();

// Called (on any thread, with no lock held) whenever a message is posted, the
// timer set changes or the installed fake clock moves, so that an outside
// event loop can wake and pump. The hook only schedules a pump; it must not
// pump, post or set the hook itself. nullptr removes it. Returns once no call
// of the previous hook is still running, so its captures may then go away.
void SetMessageWakeHook(std::function<void()> hook);

// Handles every posted message present at the call, then every due timer,
// without blocking. Messages posted meanwhile wait for the next call. Returns
// false, doing nothing more, once the quit message has been taken off the
// queue (until TakeQuitCode clears it).
bool PumpMessages();
// Blocks, handling messages and timers as they come due, until the quit
// message; returns its exit code (and clears it).
int RunMessageLoop();
// Runs the due timers only: posted and sent messages stay queued. For waits
// that must keep the link ticks alive while user input waits.
void PumpTimersOnly();
// Milliseconds until the next timer is due (0 when one is overdue); nullopt
// with no timer. A timer whose procedure is running does not count.
std::optional<uint32_t> MillisUntilNextTimer();
// The exit code of the quit message that stopped PumpMessages, cleared by this
// call; nullopt when none is pending.
std::optional<int> TakeQuitCode();

namespace detail {
// Posts a message whose LPARAM is freed with release when the message is
// dropped instead of delivered. Use PostOwned.
BOOL PostMessageWithRelease(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, void (*release)(LPARAM));
}  // namespace detail

// Posts data the receiver takes over with TakeOwned<T>(lParam). When the post
// fails, or the window goes away before the message is delivered, the data is
// freed here. A receiver must take the data of every such message it gets.
template <class T>
BOOL PostOwned(HWND hwnd, UINT msg, WPARAM wParam, std::unique_ptr<T> data) {
  const LPARAM lParam = reinterpret_cast<LPARAM>(data.get());
  const BOOL posted = detail::PostMessageWithRelease(
      hwnd, msg, wParam, lParam, [](LPARAM p) { delete reinterpret_cast<T*>(p); });
  if (posted) data.release();
  return posted;
}

template <class T>
std::unique_ptr<T> TakeOwned(LPARAM lParam) {
  return std::unique_ptr<T>(reinterpret_cast<T*>(lParam));
}

}  // namespace platform

// True while the handle is registered.
bool IsWindow(HWND hwnd);
// Queues a message for the window; any thread. FALSE for a null, unknown or
// destroyed handle.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// On the UI thread: calls the window procedure at once. On another thread:
// queues the message after those posted before it and blocks until the UI
// thread has handled it (in its loop or a pump), returning the procedure's
// result. 0 for an unknown handle or one destroyed before the message ran.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues the quit message (from any thread); the loop ends with exitCode when
// it reaches it.
void PostQuitMessage(int exitCode);

// Arms timer id of the window every periodMs (below 10 taken as 10). Arming it
// again replaces its period and procedure and restarts its count. With proc
// nullptr the window procedure gets WM_TIMER (wParam = id, lParam = 0). A
// timer that is overdue fires once; its next due time is then now + period.
// A timer procedure is never entered again while it runs. Returns nonzero on
// success, 0 for an unknown window. With a null window: a procedure is
// required; the id of an existing null-window timer replaces that timer, any
// other id gets a fresh one, and the id in use is returned.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT periodMs, TIMERPROC proc);
// FALSE when no such timer exists.
BOOL KillTimer(HWND hwnd, UINT_PTR id);
