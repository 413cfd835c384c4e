// Drives the message layer's timers from a fake clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "tests/support/fake_clock.h"

namespace testing_support {

// Moves the fake clock forward by ms, stepping from one timer due time to the
// next and pumping messages and timers at each step (and at the start and the
// end), so that a 25 ms timer fires exactly 40 times over 1000 ms. Stops
// stepping early, with the quit message left pending, when a pump meets it.
void AdvanceAndPump(FakeClock& clock, uint64_t ms);

// For tests against a real peer whose threads post to the UI thread (the IP
// client libraries): pumps posted messages until pred holds, waiting between
// pumps for the next post, which the message layer's wake hook reports. It
// installs that hook for its life. Real time, at most timeoutMs in all.
class PostedMessageWaiter {
 public:
  PostedMessageWaiter();
  ~PostedMessageWaiter();
  PostedMessageWaiter(const PostedMessageWaiter&) = delete;
  PostedMessageWaiter& operator=(const PostedMessageWaiter&) = delete;

  bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 10'000);
  // The same until pred holds or nothing has been posted for quietMs (each
  // post starts the quiet time again), at most timeoutMs in all: true when
  // pred holds.
  bool PumpUntilQuiet(const std::function<bool()>& pred, int quietMs, int timeoutMs = 10'000);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  uint64_t posts_ = 0;
};

}  // namespace testing_support
