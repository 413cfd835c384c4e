// What the end-to-end tests share: the real program started headless (its
// application-data root, the offscreen platform, the file audio backend and
// the extra variables given; standard output and error go to one file), the
// process kept and killed at the end, and the link settings of the simulated
// RTUs together with a server data folder that drives them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/rtu_record.h"
#include "tests/support/rtu_simulator.h"

extern char** environ;

namespace e2e {

inline std::string ProgramFolder() {
  const char* dir = std::getenv("OSSARY_PROGRAM_DIR");
  return dir != nullptr ? dir : ".";
}

// The process id, or 0 when it could not be started. Variables named in
// extraEnv replace the test's own.
inline pid_t SpawnStation(const std::string& appData, const std::string& outputPath,
                          const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> env;
  const std::vector<std::string> replaced = [&] {
    std::vector<std::string> names = {"OSSARY_APPDATA=", "QT_QPA_PLATFORM=", "OSSARY_AUDIO="};
    for (const std::string& e : extraEnv) names.push_back(e.substr(0, e.find('=') + 1));
    return names;
  }();
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool keep = true;
    for (const std::string& name : replaced) keep = keep && entry.rfind(name, 0) != 0;
    if (keep) env.push_back(entry);
  }
  env.push_back("OSSARY_APPDATA=" + appData);
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("OSSARY_AUDIO=file");
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = platform::JoinPath(ProgramFolder(), "ossary");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline constexpr int kWaitMs = 90'000;  // generous: sanitizer builds start slowly
inline constexpr uint16_t kSecurityCode = 0x2B67;
inline constexpr uint32_t kStation = 901;

inline std::string ReadText(const std::string& path) {
  std::string text;
  platform::ReadWholeFile(path, text);
  return text;
}

// Polls pred every 50 ms until it holds or the deadline passes.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = kWaitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The link key of the test stations and their simulated RTUs (AES).
inline std::string LinkKeyText() {
  std::string key;
  for (int i = 0; i < 32; ++i) key += (i ? "-" : "") + std::to_string((i * 53 + 7) % 256);
  return key;
}
inline testing_support::SimLinkSettings SimLink() {
  testing_support::SimLinkSettings link;
  link.keyText = LinkKeyText();
  link.aes = true;
  link.securityCode = kSecurityCode;
  link.stationNumber = kStation;
  return link;
}

// A started station: killed at the end unless it was seen to exit.
class StationProcess {
 public:
  ~StationProcess() { Kill(); }
  bool Start(const std::string& root, const std::string& output, const std::vector<std::string>& env) {
    output_ = output;
    pid_ = SpawnStation(root, output, env);
    return pid_ > 0;
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }
  // The exit status once the process ended within timeoutMs, else -1. The
  // exit is an event: the process descriptor becomes readable.
  int WaitExit(int timeoutMs = kWaitMs) {
    if (pid_ <= 0) return -1;
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (process < 0) return -1;
    pollfd p{process, POLLIN, 0};
    ::poll(&p, 1, timeoutMs);
    ::close(process);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return -1;
    pid_ = 0;
    return status;
  }
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  // SIGTERM: the station shuts down in order, exits 0 and reports no fault.
  void StopAndCheck() {
    ASSERT_GT(pid_, 0);
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    const int status = WaitExit();
    ASSERT_NE(status, -1) << "no exit after SIGTERM\n" << Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Output();
    CheckClean();
  }
  void CheckClean() const {
    EXPECT_EQ(Output().find("AddressSanitizer"), std::string::npos) << Output();
    EXPECT_EQ(Output().find("runtime error"), std::string::npos) << Output();
  }
  std::string Output() const { return ReadText(output_); }

 private:
  pid_t pid_ = 0;
  std::string output_;
};

// A server station's data folder for simulated RTUs 1..rtus: base.dat from
// base.dfl (polled continuously unless tune says otherwise), rtu.dat from
// rtu.dfl with each RTU on the channels given, rtu.ini with the TCP
// channel's addresses and varnett.ini with the AES link key.
struct ServerFolderPlan {
  uint32_t rtus = 3;
  int udpChannel = -1;  // -1: none
  int tcpChannel = -1;
  uint16_t udpPort = 0;
  uint16_t tcpPort = 0;
  testing_support::RtuSimulator* udp = nullptr;
  testing_support::RtuSimulator* tcp = nullptr;
  bool broadcast = false;
  std::function<void(BaseRecord&)> tune;
};

inline void WriteServerFolder(const std::string& data, const ServerFolderPlan& plan) {
  ASSERT_TRUE(platform::CreateFolder(data));
  auto file = [&](const char* name) { return platform::JoinPath(data, name); };
  std::string base;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(ProgramFolder(), "base.dfl"), base));
  ASSERT_EQ(base.size(), sizeof(BaseRecord));
  auto settings = std::make_unique<BaseRecord>();
  std::memcpy(settings.get(), base.data(), sizeof(BaseRecord));
  BaseRecord& b = *settings;
  platform::CopyToField(b.maxRtuNumberText, sizeof b.maxRtuNumberText, std::to_string(plan.rtus));
  platform::CopyToField(b.ownStationNumberText, sizeof b.ownStationNumberText, std::to_string(kStation));
  platform::CopyToField(b.sendTriesText, sizeof b.sendTriesText, "2");
  platform::CopyToField(b.retryDelayText, sizeof b.retryDelayText, "1");
  b.securityCode = kSecurityCode;
  b.continuousPolling = 1;
  for (const auto& [channel, mode, port] : {std::tuple{plan.udpChannel, kChannelUdp, plan.udpPort},
                                            std::tuple{plan.tcpChannel, kChannelTcp, plan.tcpPort}}) {
    if (channel < 0) continue;
    b.channels[channel].mode = mode;
    b.channels[channel].flags = plan.broadcast ? kChannelFlagBroadcast : 0;
    b.channels[channel].fsk = 0;
    b.channelPort[channel] = port;
  }
  if (plan.tune) plan.tune(b);
  ASSERT_TRUE(platform::WriteFileAtomic(file("base.dat"), std::string_view(reinterpret_cast<const char*>(&b), sizeof b)));

  std::string rtus;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(ProgramFolder(), "rtu.dfl"), rtus));
  ASSERT_GE(rtus.size(), plan.rtus * sizeof(RtuRecord));
  rtus.resize(plan.rtus * sizeof(RtuRecord));
  std::string rtuIni = "\xFF\xFE";  // UTF-16LE with its byte-order mark
  auto addUtf16 = [&](const std::string& line) {
    for (char ch : line + "\r\n") rtuIni += std::string{ch, '\0'};
  };
  for (uint32_t n = 1; n <= plan.rtus; ++n) {
    auto* rec = reinterpret_cast<RtuRecord*>(rtus.data() + (n - 1) * sizeof(RtuRecord));
    char section[16];
    std::snprintf(section, sizeof section, "[RTU %03u]", n);
    addUtf16(section);
    if (plan.udpChannel >= 0) {
      platform::CopyToField(rec->channel1IpAddress, sizeof rec->channel1IpAddress, plan.udp->Address(n));
      rec->channelStates[plan.udpChannel].flags |= 0x04;  // the RTU uses this channel
    }
    if (plan.tcpChannel >= 0) {
      rec->channelStates[plan.tcpChannel].flags |= 0x04;
      addUtf16("IPAddress" + std::to_string(plan.tcpChannel + 1) + "=" + plan.tcp->Address(n));
    }
  }
  ASSERT_TRUE(platform::WriteFileAtomic(file("rtu.dat"), rtus));
  ASSERT_TRUE(platform::WriteFileAtomic(file("rtu.ini"), rtuIni));

  const std::string ini = file("varnett.ini");
  ASSERT_TRUE(platform::WriteIniString("encryption", "mode", "aes", ini));
  ASSERT_TRUE(platform::WriteIniString("encryption", "key", LinkKeyText().c_str(), ini));
  ASSERT_TRUE(platform::WriteIniString("system", "UTC Time", "false", ini));
  ASSERT_TRUE(platform::WriteIniString("system", "Watchdog", "0", ini));
  // The route fix must never find an adapter on the test machine.
  ASSERT_TRUE(platform::WriteIniString("ip_channels", "radio_adapter", "ossary-e2e-no-such-adapter", ini));
}

// All 50 hot keys (a shorter file is taken for an older layout and
// converted), hot key 1 named, without destinations (its activation ends at
// once, without a box); empty templates.dat and system alarm files.
inline void WriteQuietHotKeys(const std::string& data) {
  std::string keys(kHotKeyFileSize, '\0');
  auto* key = reinterpret_cast<ActivationRecord*>(keys.data());
  platform::CopyU16(key->name, sizeof key->name, u"Flood warning");
  key->function = 1;
  for (uint32_t i = 0; i < kHotKeyCount; ++i) {
    key[i].hotKey = static_cast<uint8_t>(i + 1);
    key[i].recordSize = kActivationRecordSize;
  }
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(data, kHotKeyFileName), keys));
  for (const char* name : {"templates.dat", "SystemAlarm.dat", "SystemAlarmStatus.dat"})
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(data, name), ""));
}

// A server station's data folder of three RTUs on UDP channel 0 at sim
// (which answers to that channel's port), without automatic polls, and the
// hot keys of WriteQuietHotKeys with hot key 1 activating RTU 1.
inline void WriteHotKeyServerFolder(const std::string& data, testing_support::RtuSimulator& sim) {
  ServerFolderPlan plan;
  plan.tune = [](BaseRecord& b) { b.continuousPolling = 0; };
  for (uint32_t n = 1; n <= plan.rtus; ++n) sim.AddRtu(n);
  plan.udpChannel = 0;
  plan.udpPort = testing_support::FreeLoopbackPort(SOCK_DGRAM);
  plan.udp = &sim;
  sim.SetStationPort(plan.udpPort);
  ASSERT_NO_FATAL_FAILURE(WriteServerFolder(data, plan));
  ASSERT_NO_FATAL_FAILURE(WriteQuietHotKeys(data));
  const std::string path = platform::JoinPath(data, kHotKeyFileName);
  std::string keys;
  ASSERT_TRUE(platform::ReadWholeFile(path, keys));
  auto* first = reinterpret_cast<ActivationRecord*>(keys.data());
  first->flags |= kActivationHasDestinations;
  first->destinations[0] = ActivationDestination{kDestinationRtu, 1};
  ASSERT_TRUE(platform::WriteFileAtomic(path, keys));
}

}  // namespace e2e
