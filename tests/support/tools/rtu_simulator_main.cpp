// rtu_simulator: plays field units against a running station, by hand.
//
//   rtu_simulator --transport udp|tcp|pty --rtus 1-8,12 --key 001-002-... [--aes]
//                 [--security N] [--station N] [--group-base N] [--station-port P]
//                 [--type CODE] [--long] [--silent LIST] [--late-ms MS]
//                 [--corrupt-crc LIST] [--corrupt-security LIST]
//                 [--lossy DROP,CORRUPT] [--seed N] [--tries N] [--summary FILE] [--no-input]
//
// It prints each unit's address (or the pseudo-terminal's path), then reads
// commands from standard input ("report N", "release", "quit") until the
// input ends, SIGINT or SIGTERM (with --no-input: until SIGINT or SIGTERM).
// --lossy drops DROP and corrupts CORRUPT percent of the answers to polls
// (seeded by --seed; --tries is the station's tries per poll, for the failures
// it must report). At exit, and whenever SIGUSR1 arrives, it writes its totals
// and per-unit counts as JSON to --summary (whole: written beside it, then renamed).
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/rtu_simulator.h"

namespace {

using testing_support::RtuSimulator;

// The whole text must be one unsigned decimal number that fits 32 bits: "12" passes, while an
// empty text, "-1", " 5", "12x" and 4294967296 fail. After "12x" the value already holds 12, so
// callers go by the result alone.
bool ParseNumber(const std::string& text, uint32_t& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// "1-8,12" -> {1..8, 12}.
bool ParseList(const std::string& text, std::set<uint32_t>& out) {
  // Each comma-separated item is added to what the set already holds, so giving the same list
  // option twice joins the lists and a repeated number counts once. An empty item, as in "1,,2",
  // fails in ParseNumber.
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    // Split at the first dash only: "1-2-3" leaves "2-3" as the upper end, which is no whole
    // number and is refused.
    const size_t dash = item.find('-');
    uint32_t first = 0;
    uint32_t last = 0;
    if (dash == std::string::npos) {
      if (!ParseNumber(item, first)) return false;
      last = first;
    } else if (!ParseNumber(item.substr(0, dash), first) || !ParseNumber(item.substr(dash + 1), last)) {
      return false;
    }
    // Unit numbers run from 1 to 999, and a reversed range such as "8-1" is refused rather than
    // read as empty.
    if (first < 1 || last > 999 || first > last) return false;
    for (uint32_t n = first; n <= last; ++n) out.insert(n);
  }
  return !out.empty();
}

// "a,b" -> two percentages whose sum is at most 100.
bool ParsePair(const std::string& text, uint32_t& a, uint32_t& b) {
  // Split at the first comma, so a third figure stays in the second part and makes it fail to
  // parse.
  const size_t comma = text.find(',');
  return comma != std::string::npos && ParseNumber(text.substr(0, comma), a) && ParseNumber(text.substr(comma + 1), b) &&
         a + b <= 100;
}

// Adds up the per-unit counts while writing one JSON row for each unit, then puts the totals ahead
// of the rows. Main calls it for every SIGUSR1 when a path was given, and once more at the end.
void WriteSummary(const std::string& path, RtuSimulator& simulator) {
  const auto counts = simulator.Counts();
  const auto frames = simulator.Totals();
  // Read after the counts were copied, so a failure recorded in them does not lie in the future.
  const auto now = std::chrono::steady_clock::now();
  RtuSimulator::UnitCounts total;
  std::ostringstream units;
  for (const auto& [number, c] : counts) {
    total.polls += c.polls;
    total.activations += c.activations;
    total.replies += c.replies;
    total.corrupt += c.corrupt;
    total.dropped += c.dropped;
    total.expectedFailures += c.expectedFailures;
    total.acks += c.acks;
    // Seconds since the unit's last expected failure, or -1 when it had none, because the time
    // stored then marks no event.
    const double age = c.expectedFailures == 0
                           ? -1.0
                           : std::chrono::duration<double>(now - c.lastExpectedFailure).count();
    // The write position is still 0 before the first row, so the separating comma goes only
    // between rows and the JSON stays valid.
    units << (units.tellp() > 0 ? ",\n" : "") << "    \"" << number << "\": {\"polls\": " << c.polls
          << ", \"replies\": " << c.replies << ", \"activations\": " << c.activations << ", \"corrupt\": " << c.corrupt
          << ", \"dropped\": " << c.dropped << ", \"acks\": " << c.acks
          << ", \"expected_failures\": " << c.expectedFailures
          << ", \"last_failure_age_s\": " << age << "}";
  }
  // A reader polling the file meanwhile sees the previous summary or this one, whole.
  const std::string part = path + ".part";
  // The part file lies in the same folder as the summary, which keeps the rename within one file
  // system, where it replaces the old file in one step.
  std::ofstream out(part, std::ios::trunc);
  out << "{\n  \"frames_received\": " << frames.received << ",\n  \"frames_refused\": " << frames.refused
      << ",\n  \"acks_received\": " << total.acks << ",\n  \"polls_received\": " << total.polls
      << ",\n  \"replies_sent\": " << total.replies
      << ",\n  \"activations_received\": " << total.activations << ",\n  \"corrupt_replies_sent\": " << total.corrupt
      << ",\n  \"replies_dropped\": " << total.dropped << ",\n  \"expected_failures\": " << total.expectedFailures
      << ",\n  \"units\": {\n" << units.str() << "\n  }\n}\n";
  // Closing flushes the buffered text, so a failed write, such as on a full disk, shows in the
  // stream's state before the rename. The previous summary then stays in place, and the run goes
  // on after the message.
  out.close();
  if (!out || std::rename(part.c_str(), path.c_str()) != 0) std::perror("rtu_simulator: summary");
}

int Usage(const char* why) {
  std::fprintf(stderr, "rtu_simulator: %s\n", why);
  std::fprintf(stderr,
               "usage: rtu_simulator --transport udp|tcp|pty --rtus LIST --key KEYTEXT [--aes] [--security N]\n"
               "       [--station N] [--group-base N] [--station-port P] [--type CODE] [--long]\n"
               "       [--silent LIST] [--late-ms MS] [--corrupt-crc LIST] [--corrupt-security LIST]\n"
               "       [--lossy DROP,CORRUPT] [--seed N] [--tries N] [--summary FILE] [--no-input]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  testing_support::SimLinkSettings link;
  RtuSimulator::Transport transport = RtuSimulator::Transport::kUdp;
  std::set<uint32_t> rtus, silent, badCrc, badSecurity;
  uint32_t stationPort = 0;
  uint32_t typeCode = 3;
  uint32_t lateMs = 0;
  bool longForm = false;
  bool readInput = true;
  RtuSimulator::LossyReplies lossy;
  std::string summaryPath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    const std::string value = hasValue ? argv[i + 1] : "";
    uint32_t n = 0;
    // Options without a value are handled first, since the code below takes the next argument as
    // the option's value and steps over it.
    if (arg == "--aes") {
      link.aes = true;
      continue;
    }
    if (arg == "--long") {
      longForm = true;
      continue;
    }
    if (arg == "--no-input") {
      readInput = false;
      continue;
    }
    if (!hasValue) return Usage(("missing value for " + arg).c_str());
    ++i;
    if (arg == "--transport") {
      if (value == "udp") transport = RtuSimulator::Transport::kUdp;
      else if (value == "tcp") transport = RtuSimulator::Transport::kTcp;
      else if (value == "pty") transport = RtuSimulator::Transport::kPty;
      else return Usage("unknown transport");
    } else if (arg == "--rtus") {
      if (!ParseList(value, rtus)) return Usage("bad --rtus list");
    } else if (arg == "--key") {
      link.keyText = value;
    } else if (arg == "--security" && ParseNumber(value, n) && n <= 0xFFFF) {
      link.securityCode = static_cast<uint16_t>(n);
    } else if (arg == "--station" && ParseNumber(value, n)) {
      link.stationNumber = n;
    } else if (arg == "--group-base" && ParseNumber(value, n)) {
      link.groupAddressBase = n;
    } else if (arg == "--station-port" && ParseNumber(value, n) && n <= 0xFFFF) {
      stationPort = n;
    } else if (arg == "--type" && ParseNumber(value, n) && n <= 255) {
      typeCode = n;
    } else if (arg == "--late-ms" && ParseNumber(value, n)) {
      lateMs = n;
    } else if (arg == "--lossy") {
      if (!ParsePair(value, lossy.dropPercent, lossy.corruptPercent)) return Usage("bad --lossy DROP,CORRUPT");
    } else if (arg == "--seed" && ParseNumber(value, n)) {
      lossy.seed = n;
    } else if (arg == "--tries" && ParseNumber(value, n) && n >= 1) {
      lossy.tries = n;
    } else if (arg == "--summary") {
      summaryPath = value;
    } else if (arg == "--silent") {
      if (!ParseList(value, silent)) return Usage("bad --silent list");
    } else if (arg == "--corrupt-crc") {
      if (!ParseList(value, badCrc)) return Usage("bad --corrupt-crc list");
    } else if (arg == "--corrupt-security") {
      if (!ParseList(value, badSecurity)) return Usage("bad --corrupt-security list");
    } else {
      return Usage(("bad argument " + arg).c_str());
    }
  }
  if (rtus.empty()) return Usage("no --rtus");
  // Checked only after all options are read, because --aes may follow --key and raises the bytes
  // needed from 16 to 32.
  const size_t keyGroups = link.aes ? 32 : 16;
  if (testing_support::SimKeyBytes(link.keyText, keyGroups).size() < keyGroups) return Usage("bad --key text");

  // Signals are taken by sigwait below, not by a handler.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  // A thread inherits the signal mask of the one that starts it, so this must come before any
  // thread is started. In a thread that left them unblocked, these signals would take their
  // default action and end the process without a final summary.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  RtuSimulator simulator(transport, link);
  simulator.SetStationPort(static_cast<uint16_t>(stationPort));
  // Frames are counted, not kept: a run of hours keeps its memory flat.
  simulator.SetKeepFrames(false);
  simulator.SetLossyReplies(lossy);
  for (uint32_t rtu : rtus) {
    RtuSimulator::Behavior behavior;
    behavior.status.typeCode = static_cast<uint8_t>(typeCode);
    behavior.status.longForm = longForm;
    // The lists only select among the units of --rtus: a number that is in --silent but not in
    // --rtus has no effect.
    behavior.silent = silent.count(rtu) != 0;
    behavior.corruptCrc = badCrc.count(rtu) != 0 ? -1 : 0;
    behavior.corruptSecurity = badSecurity.count(rtu) != 0 ? -1 : 0;
    behavior.replyDelayMs = lateMs;
    const uint16_t port = simulator.AddRtu(rtu, behavior);
    // make_station reads these lines back as three words separated by blanks, so their form must
    // stay as it is.
    if (transport != RtuSimulator::Transport::kPty) std::printf("RTU %03u 127.0.0.1:%u\n", rtu, port);
  }
  if (transport == RtuSimulator::Transport::kPty) std::printf("PTY %s\n", simulator.PtyPath().c_str());
  // Output to a file or pipe is buffered in blocks, so without this a script waiting for the
  // addresses would not see them while the simulator runs.
  std::fflush(stdout);

  std::thread commands([&] {
    // Returns without raising SIGTERM, so a run started with its input closed is not ended by it.
    if (!readInput) return;
    std::string line;
    while (std::getline(std::cin, line)) {
      std::stringstream words(line);
      std::string word;
      std::string number;
      words >> word >> number;
      uint32_t n = 0;
      if (word == "quit") break;
      if (word == "release") {
        simulator.ReleaseHeldReplies();
      } else if (word == "report" && ParseNumber(number, n)) {
        // Both formats take the same single number, so either outcome fits the one argument.
        std::printf(simulator.SendReport(n) ? "report %03u sent\n" : "report %03u not sent\n", n);
      } else if (!word.empty()) {
        std::printf("commands: report N | release | quit\n");
      }
      std::fflush(stdout);
    }
    // "quit" and the end of input finish the run the same way as an outside SIGTERM: the signal is
    // blocked, so it waits for the sigwait in main.
    kill(getpid(), SIGTERM);
  });
  int signal = 0;
  // SIGUSR1: the summary so far, and on.
  while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
    if (!summaryPath.empty()) WriteSummary(summaryPath, simulator);
  }
  uint64_t polls = 0;
  for (const auto& [number, c] : simulator.Counts()) polls += c.polls;
  std::printf("polls received: %llu\n", static_cast<unsigned long long>(polls));
  std::fflush(stdout);
  if (!summaryPath.empty()) WriteSummary(summaryPath, simulator);
  // The thread may still be blocked reading standard input, where a join could wait forever, and
  // destroying a thread object that is neither joined nor detached would abort the program.
  commands.detach();
  return 0;
}
