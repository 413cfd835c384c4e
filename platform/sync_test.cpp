/*
 * Tests the recursive lock, the events, the semaphore and the single-instance lock. The recursive
 * lock is owned by a thread and the instance lock by a process, so the rival caller is a second
 * thread in one case and a forked child in the other. The instance tests work in a fresh data
 * root, but a hold lasts until its process ends, so those that take a lock ask for a new name each
 * time.
 */
#include "platform/sync.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using platform::CriticalSection;
using platform::Event;
using platform::kInfinite;
using platform::Semaphore;

// Runs fn on another thread and returns its result.
template <class Fn>
auto OnOtherThread(Fn fn) {
  // The result is created before the thread runs, so fn must return a type that can be
  // default-constructed and assigned. The join guarantees that the assignment is complete before
  // the return.
  decltype(fn()) result{};
  std::thread t([&] { result = fn(); });
  t.join();
  return result;
}

TEST(CriticalSection, RecursiveOnOwnerExclusiveForOthers) {
  CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());  // the owner re-enters
  EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
  cs.Leave();
  EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));  // still held once
  cs.Leave();
  EXPECT_TRUE(OnOtherThread([&] {
    // A successful entry has to be left on the same thread, before that thread ends, since only
    // the owner may unlock.
    const bool got = cs.TryEnter();
    if (got) cs.Leave();
    return got;
  }));
}

TEST(CriticalSection, ScopedLockReleasesOnExit) {
  CriticalSection cs;
  {
    platform::CriticalSectionLock hold(cs);
    // The second hold raises the depth to two, so the lock is free only after both destructors
    // have run.
    platform::CriticalSectionLock again(cs);
    EXPECT_FALSE(OnOtherThread([&] { return cs.TryEnter(); }));
  }
  EXPECT_TRUE(OnOtherThread([&] {
    const bool got = cs.TryEnter();
    if (got) cs.Leave();
    return got;
  }));
}

TEST(Event, ManualStaysSetAutoIsTakenByOneWait) {
  struct Case {
    bool manual;
    bool setAfterOneWait;
  };
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    Event ev(c.manual, true);
    // A timeout of 0 tests the event without blocking. The event starts set, so this wait succeeds
    // for both kinds, but it clears only the auto-reset one.
    EXPECT_TRUE(ev.Wait(0)) << c.manual;
    EXPECT_EQ(ev.IsSet(), c.setAfterOneWait) << c.manual;
    EXPECT_EQ(ev.Wait(0), c.setAfterOneWait) << c.manual;
    ev.Reset();
    EXPECT_FALSE(ev.IsSet());
  }
}

TEST(Event, TimedWaitTimesOutAndSetFromAnotherThreadWakes) {
  Event ev(false);
  EXPECT_FALSE(ev.Wait(20));
  // Set may run before or after the wait begins. The flag remembers it, so the wait returns either
  // way.
  std::thread setter([&] { ev.Set(); });
  EXPECT_TRUE(ev.Wait(kInfinite));
  setter.join();
  EXPECT_FALSE(ev.IsSet());  // taken by the wait
}

TEST(Event, ManualSetReleasesEveryWaiter) {
  Event go(true);
  std::atomic<int> released{0};
  std::thread a([&] { released += go.Wait(kInfinite) ? 1 : 0; });
  std::thread b([&] { released += go.Wait(kInfinite) ? 1 : 0; });
  // A thread that has not reached its wait yet still gets through, because a manual event stays
  // set. An auto-reset event would let one thread pass and leave the other waiting for ever.
  go.Set();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(Semaphore, CountsWithinItsMaximum) {
  Semaphore sem(1, 2);
  EXPECT_EQ(sem.Count(), 1);
  EXPECT_FALSE(sem.Release(2));  // 3 would pass the maximum: nothing changes
  EXPECT_FALSE(sem.Release(0));
  EXPECT_EQ(sem.Count(), 1);
  EXPECT_TRUE(sem.Release());
  // The count is now 2, so two waits succeed at once and the third runs out its 20 ms.
  EXPECT_TRUE(sem.Wait(0));
  EXPECT_TRUE(sem.Wait(0));
  EXPECT_FALSE(sem.Wait(20));
  EXPECT_EQ(sem.Count(), 0);

  std::thread releaser([&] { sem.Release(); });
  EXPECT_TRUE(sem.Wait(kInfinite));
  releaser.join();

  // The maximum of 0 becomes 1 first, and then the initial 5 is cut to that 1.
  Semaphore clamped(5, 0);
  EXPECT_EQ(clamped.Count(), 1);
}

// Points the application-data root at a fresh folder for the test's life.
class InstanceLock : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ossary_sync_XXXXXX";
    // mkdtemp writes the chosen name over the X's, so tmpl must be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("OSSARY_APPDATA", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("OSSARY_APPDATA");
    std::filesystem::remove_all(root_);
  }
  // Unique per run so that holds of earlier tests in this process never meet it.
  static std::string Name(const char* base) {
    static std::atomic<int> serial{0};
    return std::string(base) + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  }
  std::string root_;
};

// Runs fn in a forked child; the child's answer comes back as its exit code.
int InChild(bool (*fn)(const std::string&), const std::string& name) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and static destructors that the child inherited from the test
  // program. The code is 1 for acquired and 0 for refused; InChild returns -1 if the child did not
  // exit normally.
  if (pid == 0) _exit(fn(name) ? 1 : 0);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstanceLock, HeldOncePerProcessAndRefusedToOthers) {
  const std::string name = Name("server");
  EXPECT_TRUE(platform::AcquireSingleInstanceLock(name));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/" + name + ".lock"));
  EXPECT_FALSE(platform::AcquireSingleInstanceLock(name));            // same process again
  // The child drops its inherited table and descriptors and opens the file afresh. The parent's
  // descriptor still keeps the flock, so the child is refused.
  EXPECT_EQ(InChild(platform::AcquireSingleInstanceLock, name), 0);  // another process
  EXPECT_TRUE(platform::AcquireSingleInstanceLock(Name("client")));  // other names are free
}

TEST_F(InstanceLock, ReleasedWhenTheHoldingProcessEnds) {
  const std::string name = Name("station");
  // The child sends its answer through ready and then stays alive, holding the lock, until the
  // parent closes finish.
  int ready[2], finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // With its own copy of the write end open, the child would never see the end of the pipe and
    // would never exit.
    close(finish[1]);
    const char got = platform::AcquireSingleInstanceLock(name) ? 'y' : 'n';
    (void)!write(ready[1], &got, 1);
    char c;
    (void)!read(finish[0], &c, 1);  // returns when the parent closes its end
    _exit(got == 'y' ? 0 : 1);
  }
  // Leaves the child as the only writer, so the read below ends instead of hanging if the child
  // dies without answering.
  close(ready[1]);
  close(finish[0]);
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, 'y');
  // The refusal comes from flock, and the name is not recorded here, so this process can still
  // take it later.
  EXPECT_FALSE(platform::AcquireSingleInstanceLock(name));
  close(finish[1]);
  int status = 0;
  // Once the child has been waited for, its descriptors are closed and the lock is gone.
  waitpid(pid, &status, 0);
  close(ready[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(platform::AcquireSingleInstanceLock(name));
}

TEST_F(InstanceLock, RejectsNamesThatAreNotPlainFileNames) {
  for (const char* bad : {"", ".", "..", "../escape", "a/b"}) {
    EXPECT_FALSE(platform::AcquireSingleInstanceLock(bad)) << bad;
  }
  // The refusal of "../escape" must also leave no file beside the root folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(root_).parent_path() / "escape.lock"));
}

}  // namespace
