// The simulator's seeded faults on poll answers and its counts: the long runs
// compare the station's communication failures with these counts.
#include "tests/support/rtu_simulator.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace testing_support {
namespace {

// Both the simulator and the frames in these tests are built from this, so each call must return
// equal settings for the frames to decode. The key text is sixteen numbers joined by dashes, i * 7
// + 1 for i from 0 to 15: "1-8-15" and so on up to 106.
SimLinkSettings Link() {
  SimLinkSettings link;
  for (int i = 0; i < 16; ++i) link.keyText += (i ? "-" : "") + std::to_string(i * 7 + 1);
  link.securityCode = 0x1234;
  return link;
}

struct Case {
  const char* name;
  uint32_t drop;
  uint32_t corrupt;
  uint32_t tries;
};

class RtuSimulatorLossTest : public ::testing::TestWithParam<Case> {};

// Keeps its own tally of the failures owed, worked out from how the public counts move after each
// poll, and compares it with the simulator's expectedFailures at the end.
TEST_P(RtuSimulatorLossTest, CountsEveryPollAndEachRunOfUnansweredTries) {
  const Case c = GetParam();
  RtuSimulator sim(RtuSimulator::Transport::kUdp, Link());
  sim.SetKeepFrames(false);
  sim.SetLossyReplies({c.drop, c.corrupt, 7, c.tries});
  const uint16_t port = sim.AddRtu(1);
  uint16_t own = 0;
  int fd = BindLoopback(SOCK_DGRAM, 0, 0, 0, &own);
  ASSERT_GE(fd, 0);
  const sockaddr_in to = LoopbackAddress(port);
  const SimBytes poll = BuildSimFrame(Link(), 1, 901, {12});

  constexpr int kPolls = 60;
  uint64_t expectedFailures = 0;
  uint64_t unansweredBefore = 0;
  uint32_t run = 0;
  for (int i = 1; i <= kPolls; ++i) {
    ASSERT_GT(::sendto(fd, poll.data(), poll.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    // Sending the next poll only after this one is counted and either answered or dropped ties
    // each change in the counts to a single poll.
    ASSERT_TRUE(Eventually([&] {
      const auto u = sim.Counts()[1];
      return u.polls == static_cast<uint64_t>(i) && u.replies + u.dropped == static_cast<uint64_t>(i);
    }));
    // This poll got no good answer when the drops or the corruptions grew.
    const auto u = sim.Counts()[1];
    // Both counts only accumulate, so the sum grows exactly when this poll was dropped or its
    // answer corrupted, and stays equal to the last one after a good answer.
    const uint64_t unanswered = u.dropped + u.corrupt;
    if (unanswered == unansweredBefore) {
      run = 0;
    } else if (++run >= c.tries) {
      // A run that reaches the allowed tries is one failure, and counting restarts. With 2 tries,
      // the sequence miss, miss, miss, good, miss, miss gives 2 failures: the third miss starts a
      // new run, which the good answer clears.
      ++expectedFailures;
      run = 0;
    }
    unansweredBefore = unanswered;
  }
  const auto u = sim.Counts()[1];
  EXPECT_EQ(u.polls, static_cast<uint64_t>(kPolls));
  EXPECT_EQ(u.expectedFailures, expectedFailures);
  // A corrupted answer is still sent and counts as a reply; only dropped ones are missing from the
  // total.
  EXPECT_EQ(u.replies, kPolls - u.dropped);
  if (c.drop == 0 && c.corrupt == 0) EXPECT_EQ(u.replies, static_cast<uint64_t>(kPolls));
  // When no poll gets a good answer the runs follow each other without a break: 60 polls at 2
  // tries make 30 failures.
  if (c.drop + c.corrupt == 100) EXPECT_EQ(u.expectedFailures, kPolls / c.tries);
  if (c.drop > 0 && c.drop < 100) EXPECT_GT(u.dropped, 0u);
  if (c.corrupt > 0) EXPECT_GT(u.corrupt, 0u);
  CloseSocket(fd);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Shares, RtuSimulatorLossTest,
                         ::testing::Values(Case{"none", 0, 0, 2}, Case{"drop_half", 50, 0, 2},
                                           Case{"corrupt_half", 0, 50, 3}, Case{"mixed", 20, 20, 2},
                                           Case{"all", 60, 40, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The station retries the poll at the head of its queue and sends nothing
// else until it is answered or failed; an activation purges the poll
// awaiting its reply. Every poll here goes unanswered; "1" and "2" are polls
// to units 1 and 2, "A" an activation to unit 1.
struct RunCase {
  const char* name;
  const char* frames;
  uint64_t failures1;
  uint64_t failures2;
};

class RtuSimulatorRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RtuSimulatorRunTest, OwesAFailureOnlyForTriesOfOneEntryThatRanOut) {
  const RunCase c = GetParam();
  RtuSimulator sim(RtuSimulator::Transport::kUdp, Link());
  sim.SetKeepFrames(false);
  // Every answer is dropped and an entry has two tries, so the expected failures depend only on
  // the order of the frames.
  sim.SetLossyReplies({100, 0, 7, 2});
  const uint16_t ports[2] = {sim.AddRtu(1), sim.AddRtu(2)};
  uint16_t own = 0;
  int fd = BindLoopback(SOCK_DGRAM, 0, 0, 0, &own);
  ASSERT_GE(fd, 0);
  uint64_t seen = 0;
  for (const char* f = c.frames; *f != 0; ++f) {
    // An activation also takes this path to unit 1, as every character but '2' does.
    const uint32_t unit = *f == '2' ? 2 : 1;
    const SimBytes frame = *f == 'A' ? BuildSimFrame(Link(), 1, 901, {16, 1, 0, 0, 0, 0, 0, 0})
                                     : BuildSimFrame(Link(), unit, 901, {12});
    const sockaddr_in to = LoopbackAddress(ports[unit - 1]);
    ASSERT_GT(::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ++seen;
    ASSERT_TRUE(Eventually([&] {
      auto counts = sim.Counts();
      // The units listen on separate ports, so frames sent back to back could be taken in another
      // order. Waiting until each one is counted keeps the order of the string, which is what the
      // cases are about.
      return counts[1].polls + counts[1].activations + counts[2].polls == seen;
    }));
  }
  auto counts = sim.Counts();
  EXPECT_EQ(counts[1].expectedFailures, c.failures1);
  EXPECT_EQ(counts[2].expectedFailures, c.failures2);
  CloseSocket(fd);
}

// "11" owes a failure with nothing after it, but "11A" owes none, because the activation purges
// the entry before it has timed out. In "112A" the poll to unit 2 shows that the station had
// already given the entry up, so the later activation takes nothing back. In "1A1" and "121" the
// two tries to unit 1 are not consecutive tries of one entry and are not added together.
INSTANTIATE_TEST_SUITE_P(
    Runs, RtuSimulatorRunTest,
    ::testing::Values(RunCase{"both_tries", "11", 1, 0}, RunCase{"two_entries", "1111", 2, 0},
                      RunCase{"then_next_poll", "112", 1, 0}, RunCase{"each_unit", "1122", 1, 1},
                      RunCase{"purged_before_time_out", "11A", 0, 0},
                      RunCase{"purged_between_tries", "1A1", 0, 0}, RunCase{"new_entry_after_purge", "1A11", 1, 0},
                      RunCase{"activation_after_next_poll", "112A", 1, 0},
                      RunCase{"another_unit_between", "121", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtuSimulatorLoss, ACorruptedAnswerFailsItsCrcAndCarriesTheMarkedStatus) {
  RtuSimulator sim(RtuSimulator::Transport::kUdp, Link());
  sim.SetLossyReplies({0, 100, 1, 2});
  const uint16_t port = sim.AddRtu(5);
  uint16_t own = 0;
  int fd = BindLoopback(SOCK_DGRAM, 0, 0, 0, &own);
  ASSERT_GE(fd, 0);
  const sockaddr_in to = LoopbackAddress(port);
  const SimBytes poll = BuildSimFrame(Link(), 5, 901, {12});
  ASSERT_GT(::sendto(fd, poll.data(), poll.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  uint8_t buffer[2048];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  ASSERT_GT(got, 6);
  SimFrameScanner scanner;
  const auto frames = scanner.Feed(buffer, static_cast<size_t>(got));
  ASSERT_EQ(frames.size(), 1u);
  const SimFrame frame = DecodeSimFrame(Link(), frames[0].first);
  // The damage lies inside the enciphered content: the frame still deciphers, and only its CRC
  // gives it away.
  EXPECT_TRUE(frame.cipherOk);
  EXPECT_FALSE(frame.crcOk);
  // Guards the indexing below, which reads info bytes 19 to 22.
  ASSERT_GE(frame.info.size(), 23u);
  for (int i = 19; i < 23; ++i) EXPECT_EQ(frame.info[i], RtuSimulator::kCorruptFirmware) << i;
  EXPECT_EQ(sim.Counts()[5].corrupt, 1u);
  CloseSocket(fd);
}

TEST(RtuSimulatorCounts, FramesRefusedAndAcknowledgementsAreCounted) {
  RtuSimulator sim(RtuSimulator::Transport::kUdp, Link());
  const uint16_t port = sim.AddRtu(3);
  uint16_t own = 0;
  int fd = BindLoopback(SOCK_DGRAM, 0, 0, 0, &own);
  ASSERT_GE(fd, 0);
  const sockaddr_in to = LoopbackAddress(port);
  SimFrameFaults badCrc;
  badCrc.badCrc = true;
  SimFrameFaults badSecurity;
  badSecurity.badSecurity = true;
  // A poll, a poll with a bad CRC, one with a wrong security code, the
  // station's acknowledgement to the unit and one to another unit.
  const SimBytes frames[] = {BuildSimFrame(Link(), 3, 901, {12}), BuildSimFrame(Link(), 3, 901, {12}, badCrc),
                             BuildSimFrame(Link(), 3, 901, {12}, badSecurity), BuildSimFrame(Link(), 3, 901, {}),
                             BuildSimFrame(Link(), 4, 901, {})};
  for (const SimBytes& f : frames) {
    ASSERT_GT(::sendto(fd, f.data(), f.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  }
  // The reply is waited for as well as the five received frames, so that the checks below do not
  // run before the poll has been answered.
  ASSERT_TRUE(Eventually([&] { return sim.Totals().received == 5 && sim.Counts()[3].replies == 1; }));
  // The bad CRC and the wrong security code are the two refused. The acknowledgement to unit 4 is
  // received but is neither refused nor added to unit 3's acks.
  EXPECT_EQ(sim.Totals().refused, 2u);
  const auto u = sim.Counts()[3];
  EXPECT_EQ(u.polls, 1u);
  EXPECT_EQ(u.acks, 1u);
  EXPECT_EQ(u.replies, 1u);
  CloseSocket(fd);
}


TEST(RtuSimulatorProgramming, TheUnitsDecoders) {
  // When ok is false, raw holds what was decoded before the fault. In the first table 0xFE starts
  // a run of a count and a value: 0xFD (253) and 0x2F (47) zeros make the 300, and a doubled 0xFE
  // stands for one literal 0xFE.
  struct Case {
    SimBytes packed;
    SimBytes raw;
    bool ok;
  } runs[] = {
      {{0xFE, 0xFD, 0x00, 0xFE, 0x2F, 0x00}, SimBytes(300, 0), true},
      {{0xFE, 0xFE, 7, 0xFE, 4, 9}, {0xFE, 7, 9, 9, 9, 9}, true},
      {{1, 0xFE, 3, 5}, {1}, false},  // a run of 3 is no run
      {{1, 0xFE, 9}, {1}, false},     // cut off
  };
  for (const Case& c : runs) {
    bool ok = true;
    EXPECT_EQ(SimExpandRuns(c.packed, &ok), c.raw);
    EXPECT_EQ(ok, c.ok);
  }
  SimBytes xs = {'a', 'b'};
  xs.insert(xs.end(), 300, 'x');
  // Here 'x' and 0 are followed by a count, while other bytes such as 'a' and 5 stand for
  // themselves: 255 + 45 gives the 300 'x'. A 0 without a count and a count of 0 are both errors.
  Case fills[] = {{{'a', 'b', 'x', 255, 'x', 45}, xs, true}, {{0, 1}, {0}, true}, {{5, 0}, {5}, false},
                  {{0, 0}, {}, false}};
  for (const Case& c : fills) {
    bool ok = true;
    EXPECT_EQ(SimExpandFillRuns(c.packed, &ok), c.raw);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(RtuSimulatorProgramming, PiecesArePlacedRetransmissionsReplacedAndGapsRecorded) {
  RtuSimulator sim(RtuSimulator::Transport::kUdp, Link());
  RtuSimulator::Behavior silent;
  // Unit 2 answers its first piece and nothing from the second on.
  silent.silentFromPiece = 2;
  const uint16_t port = sim.AddRtu(1);
  const uint16_t port2 = sim.AddRtu(2, silent);
  uint16_t own = 0;
  int fd = BindLoopback(SOCK_DGRAM, 0, 0, 0, &own);
  ASSERT_GE(fd, 0);
  // GoogleTest's ASSERT macros need a function returning void, and a failure here leaves only this
  // lambda, not the test.
  const auto send = [&](uint16_t to, uint32_t unit, SimBytes info) {
    const SimBytes frame = BuildSimFrame(Link(), unit, 901, info);
    const sockaddr_in address = LoopbackAddress(to);
    ASSERT_GT(::sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
  };
  send(port, 1, {1, 0xA5, 0, 0, 1, 2, 0xFE, 4, 3});  // 1 2 3 3 3 3 at 0
  send(port, 1, {1, 0xA5, 0, 0, 1, 2, 0xFE, 4, 3});  // again: replaces it
  send(port, 1, {1, 0xA5, 6, 0, 7});                 // 7 at 6
  send(port, 1, {1, 0xA5, 9, 0, 8});                 // a gap before 9
  send(port, 1, {1, 0xA5, 10, 0, 0xFE, 2, 1});       // a bad run
  send(port, 1, {1, 0xA5, 0xFE, 0xFF});              // the end marker
  send(port2, 2, {1, 0xA5, 0, 0, 5});
  send(port2, 2, {1, 0xA5, 1, 0, 6});  // silent from here
  // Six frames went to unit 1 and two to unit 2.
  ASSERT_TRUE(sim.WaitForFrames(8));
  ASSERT_TRUE(sim.WaitForSent(1, 6));
  const auto p = sim.Programming(1);
  EXPECT_EQ(p.received, 6u);
  // The retransmission counts among the received frames, but takes the place of the first piece at
  // 0 rather than adding one.
  EXPECT_EQ(p.pieces.size(), 4u);
  EXPECT_TRUE(p.endMarker);
  EXPECT_FALSE(p.singleMessage);
  // Positions count unpacked bytes: the first piece is 5 bytes packed but fills 0 to 5, so the
  // next belongs at 6. The gap at 7 and 8 reads as zeros, and the bad piece at 10 adds nothing.
  EXPECT_EQ(p.image, (SimBytes{1, 2, 3, 3, 3, 3, 7, 0, 0, 8}));
  EXPECT_EQ(p.errors, (std::vector<std::string>{"a gap before piece 9", "a bad run in piece 10"}));
  ASSERT_TRUE(sim.WaitForSent(2, 1));
  const auto q = sim.Programming(2);
  // The piece that meets silence is not placed or counted as received either.
  EXPECT_EQ(q.image, SimBytes{5});
  EXPECT_EQ(q.received, 1u);
  EXPECT_EQ(sim.Sent(2), 1u);
  // The single message of a unit that is no IP unit.
  send(port, 1, {1, 'Z', 4, 0, 3});
  ASSERT_TRUE(sim.WaitForSent(1, 7));
  const auto single = sim.Programming(1);
  EXPECT_TRUE(single.singleMessage);
  // This form is unpacked with the fill runs, not the 0xFE runs: 4 stands for itself, and 0 with
  // count 3 gives three zeros. It replaces the image built from the pieces above.
  EXPECT_EQ(single.image, (SimBytes{4, 0, 0, 0}));
  CloseSocket(fd);
}

}  // namespace
}  // namespace testing_support
