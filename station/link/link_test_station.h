// Test fixture of the link's tests: a server station in a temporary data
// folder with a settings record, an rtu.dat of RtuCount records, a legacy
// link key, the fake clock, a main window, a status bar that records its
// texts, and every link table back in its start state. Each test's state is
// its own; the globals are restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/system_log_record.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_ports.h"
#include "station/link/command_log.h"
#include "station/link/family_decoder_recorders.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/xml_console.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/receive_tick.h"
#include "station/link/rtu_commands.h"
#include "station/link/rtu_replies.h"
#include "tests/support/call_recorder.h"
#include "station/link/route_watcher.h"
#include "station/link/tcp_channel.h"
#include "station/link/transmit_dispatcher.h"
#include "station/link/udp_channel.h"
#include "station/core/rtu_ini.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"
#include "tests/support/rtu_simulator.h"
#include "tests/support/temp_folder.h"

namespace link_test {

// The legacy key of the tests: 32 groups, the first 16 used by the XOR.
inline std::string TestKeyText() {
  uint8_t key[32];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
  return FormatKeyText(key, 32);
}
inline uint8_t TestKeyByte(size_t i) { return static_cast<uint8_t>((i % 16) * 37 + 11); }

class LinkStation : public ::testing::Test {
 protected:
  static constexpr uint32_t kRtus = 16;

  void SetUp() override {
    platform::SetUiThread();
    LoadDefaultStrings();
    savedLogFolder_ = ErrorLogFolder();
    SetErrorLogFolder(logs_.path());
    DataFolder = data_.path();
    IsClientStation = 0;
    RtuCount = kRtus;
    GroupAddressBase = 300;
    UseUtcTime = 0;
    AesModeFlag = 0;
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    std::strcpy(base_->ownStationNumberText, "901");
    base_->securityCode = 0x1234;
    std::memcpy(base_->sendTriesText, "3", 2);
    std::strcpy(base_->retryDelayText, "5");
    ActiveSettings = base_.get();
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyKey, TestKeyText().c_str(), MainIniPath()));
    ASSERT_NO_FATAL_FAILURE(FillStation(kRtus));
    ResetLinkState();
    mainWindow_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    MainWindow = mainWindow_;
    statusBar_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == SB_SETTEXTW) {
        statusTexts_.push_back({static_cast<int>(w), reinterpret_cast<const char16_t*>(l), GetTickCount64()});
      }
      return 0;
    });
    MainStatusBar = statusBar_;
    SetCallRecording(true);
    RegisterRecordingFamilyDecoders();
    RegisterRecordingGateways();
    RegisterRtuListHooks(&RecordingRtuList());
    apiPublishers_ = RecordingApiPublishers();
    SetApiPublishers(&apiPublishers_);
  }

  void TearDown() override {
    CloseChannelPorts();
    JoinSerialTransmitThreads();
    for (uint32_t w = 0; w < static_cast<uint32_t>(LinkWindow::kCount); ++w) {
      SetLinkWindowHandle(static_cast<LinkWindow>(w), nullptr);
    }
    for (HWND h : windows_) platform::DestroyWindowHandle(h);
    platform::DestroyWindowHandle(statusBar_);
    platform::DestroyWindowHandle(mainWindow_);
    MainStatusBar = nullptr;
    MainWindow = nullptr;
    ResetLinkState();
    ResetStatusFamilyDecoders();
    ResetChannelGateways();
    ResetRtuConfigReplyHandlers();
    RegisterRtuListHooks(nullptr);
    SetApiPublishers(nullptr);
    SetCallRecording(false);
    ActiveSettings = nullptr;
    AesModeFlag = 0;
    UseUtcTime = 0;
    RtuCount = 0;
    GroupAddressBase = 300;
    DataFolder.clear();
    SetErrorLogFolder(savedLogFolder_);
  }

  static void ResetLinkState() {
    {
      platform::CriticalSectionLock lock(QueueLock);
      std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
    }
    SendPauseTicks = 0;
    GapTicks = 0;
    TransmitSettleTicks = 0;
    ResetReceiveRings();
    std::memset(ChannelHeard, 0, sizeof ChannelHeard);
    EndPollCycle();
    std::memset(&StandingPollRequest, 0, sizeof StandingPollRequest);
    QuietTestFollowUp = 0;
    ClearDuplicateFilter();
    DropPendingLinkAcks();
    ClearLastActivationImage();
    InvalidateRtuTypeCache();
    ClearRtuMapStates();
    std::memset(ZoneTable, 0, sizeof(ZoneRecord) * 99);
    ResetLinkClients();
    std::memset(PeerPingState, 0, sizeof PeerPingState);
    ReceiveChannelCursor = 0;
    SelectedRtu = 0;
    SetDemoMode(false);
    LoadOwnStationNumber();
    CurrentRtu = nullptr;
    MakeSyntheticRtu(0);
  }

  static RtuRecord FreshRecord(uint32_t n) {
    RtuRecord rec;
    std::memset(&rec, 0, sizeof rec);
    std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
    std::strcpy(rec.unitType, "KTW-5000");
    std::strcpy(rec.overallStatusText, "Normal");
    rec.runningFunction = 255;
    rec.secondFunction = 255;
    return rec;
  }

  // rtu.dat of count fresh records, and RtuCount that many.
  void FillStation(uint32_t count) {
    std::string rtus;
    for (uint32_t n = 1; n <= count; ++n) {
      const RtuRecord r = FreshRecord(n);
      rtus.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.dat"), rtus));
    RtuCount = count;
    InvalidateRtuTypeCache();
  }
  RtuRecord Record(uint32_t n) {
    RtuRecord rec;
    EXPECT_TRUE(ReadRtu(n, rec));
    return rec;
  }
  void EditRecord(uint32_t n, const std::function<void(RtuRecord&)>& edit) {
    RtuRecord rec = Record(n);
    edit(rec);
    RtuRecord* p = &rec;
    ASSERT_EQ(write_rtu(&p, n - 1), kRtuRecordSize);
  }
  void SetChannel(uint32_t c, uint8_t mode, uint8_t flags = 0) {
    base_->channels[c].mode = mode;
    base_->channels[c].flags = flags;
  }
  void SetZone(uint32_t zone, std::vector<uint32_t> members) {
    for (size_t i = 0; i < members.size(); ++i) {
      std::snprintf(ZoneTable[zone - 1].members[i], 4, "%03u", members[i]);
    }
  }
  void SetIni(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(platform::WriteIniString(section, key, value, MainIniPath()));
  }

  // A window the link posts to or sends to, recording what it gets.
  struct Received {
    UINT msg;
    WPARAM w;
    LPARAM l;
    std::string bytes;  // for the IP link's byte messages
  };
  HWND OpenWindow(LinkWindow which, std::vector<Received>* log) {
    HWND h = platform::CreateWindowHandle([log, which](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // A progress-list window's line, recorded as "Progress(<window>, <line>)";
      // a posted copy is freed here as the window would.
      if (msg == kProgressLineMessage) {
        std::u16string line;
        if (w == 1) {
          line = *platform::TakeOwned<std::u16string>(l);
        } else if (l != 0) {
          line = reinterpret_cast<const char16_t*>(l);
        }
        RecordTestCall(std::string("Progress(") + ProgressWindowName(which) + ", " + platform::U16ToUtf8(line) + ")");
        return 0;
      }
      Received r{msg, w, l, {}};
      if (msg == kIpLinkSendBytes) r.bytes.assign(reinterpret_cast<const char*>(w), static_cast<size_t>(l));
      if (log != nullptr) log->push_back(r);
      return 0;
    });
    windows_.push_back(h);
    SetLinkWindowHandle(which, h);
    return h;
  }

  uint32_t Count() { return OutgoingQueueCount(); }
  OutgoingQueueEntry& Entry(uint32_t i) { return OutgoingQueue.entries[i]; }
  // The information field of queue entry i.
  std::vector<uint8_t> Info(uint32_t i) {
    const OutgoingQueueEntry& e = OutgoingQueue.entries[i];
    return std::vector<uint8_t>(e.frame + e.infoOffset, e.frame + e.infoOffset + e.infoLength);
  }

  // The calls the recording fakes received so far (and forget them); those that start with prefix.
  std::vector<std::string> Calls(const std::string& prefix = "") {
    for (auto& c : TakeTestCalls()) calls_.push_back(c);
    std::vector<std::string> out;
    for (const auto& c : calls_) {
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    }
    return out;
  }
  void ForgetCalls() {
    TakeTestCalls();
    calls_.clear();
  }
  std::vector<std::u16string> StatusTexts(int part) {
    std::vector<std::u16string> out;
    for (const auto& s : statusTexts_) {
      if (s.part == part) out.push_back(s.text);
    }
    return out;
  }
  // The tick counts at which status-bar part 1 showed a line ending in "Sent".
  std::vector<uint64_t> SentTicks() {
    std::vector<uint64_t> out;
    for (const auto& s : statusTexts_) {
      if (s.part == 1 && s.text.size() >= 4 && s.text.compare(s.text.size() - 4, 4, u"Sent") == 0) out.push_back(s.tick);
    }
    return out;
  }
  std::vector<std::u16string> SentLines() {
    std::vector<std::u16string> out;
    for (const auto& s : statusTexts_) {
      if (s.part == 1 && s.text.size() >= 4 && s.text.compare(s.text.size() - 4, 4, u"Sent") == 0) out.push_back(s.text);
    }
    return out;
  }
  // Arms the sequencer's timer (25 ms) and the receive timer on the main window.
  void StartTimers(bool receive = false) {
    SetTimer(mainWindow_, 2, 25, OutgoingTimerProc);
    if (receive) SetTimer(mainWindow_, 1, 25, IncomingTimerProc);
  }
  void Run(uint64_t ms) { testing_support::AdvanceAndPump(clock_, ms); }
  // A simulator of RTUs over UDP (or TCP) with the station's link key and
  // security code; the route watcher is kept from changing routes.
  std::unique_ptr<testing_support::RtuSimulator> MakeSimulator(testing_support::RtuSimulator::Transport transport) {
    testing_support::SimLinkSettings link;
    link.keyText = TestKeyText();
    link.securityCode = 0x1234;
    SetIni(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter");
    return std::make_unique<testing_support::RtuSimulator>(transport, link);
  }
  std::unique_ptr<testing_support::RtuSimulator> MakeUdpSimulator() {
    return MakeSimulator(testing_support::RtuSimulator::Transport::kUdp);
  }
  // A simulated RTU, its record's channel-1 address its endpoint.
  void AddSimulatedRtu(testing_support::RtuSimulator& sim, uint32_t n,
                       const testing_support::RtuSimulator::Behavior& behavior = {}) {
    sim.AddRtu(n, behavior);
    const std::string address = sim.Address(n);
    EditRecord(n, [&](RtuRecord& r) { platform::CopyToField(r.channel1IpAddress, sizeof r.channel1IpAddress, address); });
  }
  // Channel 1 in the simulator's transport on a free loopback port that the
  // simulator answers to, and the sequencer and receive timers running
  // (InitUdpChannel(0) or InitTcpChannel(0) ends it). Over TCP the station
  // connects to each unit at its record's address and listens on that port
  // for what the units send unasked.
  void OpenChannelTo(testing_support::RtuSimulator& sim) {
    const bool tcp = sim.transport() == testing_support::RtuSimulator::Transport::kTcp;
    SetChannel(0, tcp ? kChannelTcp : kChannelUdp);
    const uint16_t port = testing_support::FreeLoopbackPort(tcp ? SOCK_STREAM : SOCK_DGRAM);
    base_->channelPort[0] = port;
    if (tcp) {
      InitTcpChannel(1);
      OpenTcpChannel(nullptr, 0);
    } else {
      InitUdpChannel(1);
      OpenUdpChannel(nullptr, 0);
    }
    sim.SetStationPort(port);
    StartTimers(true);
  }
  void OpenUdpChannelTo(testing_support::RtuSimulator& sim) { OpenChannelTo(sim); }
  // Runs the station's timers (25 ms steps) until pred holds, against a real
  // peer such as the RTU simulator. While the queue head waits for its answer
  // and nothing has arrived yet, the station's clock stands still, so a slow
  // machine never sees a reply time-out.
  bool RunUntilAnswered(const std::function<bool()>& pred) {
    return testing_support::Eventually([&] {
      const bool ringEmpty = ReceiveRings[0].writeIndex.load() == ReceiveRings[0].readIndex.load();
      const bool awaiting = Count() > 0 && Entry(0).state == QueueEntryState::kAwaitingReply;
      if (!(awaiting && ringEmpty)) Run(25);
      return pred();
    });
  }
  // Runs the station's clock on in 250 ms steps (at most steps of them)
  // until done holds; each transmission awaiting its answer first gives the
  // answer a moment of real time to arrive, once. For runs that need the
  // link's own time-outs, as when the receive path drops an answer as a
  // duplicate.
  bool RunClockUntil(const std::function<bool()>& done, int steps = 800) {
    int64_t waitedSend = -1;
    uint32_t waitedTransmissions = 0;
    for (int i = 0; i < steps && !done(); ++i) {
      if (Count() > 0 && Entry(0).state == QueueEntryState::kAwaitingReply &&
          (Entry(0).sendTime != waitedSend || Entry(0).transmissions != waitedTransmissions)) {
        waitedSend = Entry(0).sendTime;
        waitedTransmissions = Entry(0).transmissions;
        testing_support::Eventually(
            [&] { return ReceiveRings[0].writeIndex.load() != ReceiveRings[0].readIndex.load(); }, 2000);
      }
      Run(250);
    }
    return done();
  }
  // The records of alarmlog.dat, oldest first (the test writes an empty file
  // first: the log appends to an existing file).
  struct LoggedRecord {
    uint8_t event;
    std::string source;
    std::string text;
  };
  std::vector<LoggedRecord> SystemLogRecords() {
    std::string bytes;
    std::vector<LoggedRecord> out;
    if (!platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes)) return out;
    for (size_t at = 0; at + kSystemLogRecordSize <= bytes.size(); at += kSystemLogRecordSize) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      out.push_back({rec.eventCode, platform::FieldText(rec.source, sizeof rec.source),
                     platform::U16ToUtf8(platform::FieldTextU16(rec.text, 50))});
    }
    return out;
  }
  // The texts of the records that begin with prefix.
  std::vector<std::string> SystemLogTexts(const std::string& prefix) {
    std::vector<std::string> out;
    for (const LoggedRecord& r : SystemLogRecords()) {
      if (r.text.rfind(prefix, 0) == 0) out.push_back(r.text);
    }
    return out;
  }
  std::string ErrorLog() {
    std::string all, one;
    for (const std::string& name : platform::ListFiles(logs_.path(), "*.log")) {
      if (platform::ReadWholeFile(logs_.File(name), one)) all += one;
    }
    return all;
  }

  // A reply frame as an RTU sends it, between and including the markers,
  // enciphered with the test key (legacy XOR). relays: relay numbers in the
  // order the frame passed them; repeated: the last relay repeated it.
  std::string RtuFrame(uint32_t source, uint32_t destination, std::vector<uint8_t> info,
                       std::vector<uint32_t> relays = {}, bool repeated = true, uint16_t security = 0x1234) {
    std::vector<uint8_t> body;
    const auto callsign = [&](uint32_t n, bool last) {
      char digits[8];
      std::snprintf(digits, sizeof digits, "%03u", n);
      for (int i = 0; i < 3; ++i) body.push_back(0x40);
      for (int i = 0; i < 3; ++i) body.push_back(static_cast<uint8_t>(digits[i] << 1));
      body.push_back(last ? static_cast<uint8_t>(repeated ? 0x81 : 0x01) : 0x00);
    };
    callsign(destination, false);
    callsign(source, relays.empty());
    for (size_t i = 0; i < relays.size(); ++i) callsign(relays[i], i + 1 == relays.size());
    body.push_back(static_cast<uint8_t>(security >> 8));
    body.push_back(static_cast<uint8_t>(security & 0xFF));
    body.insert(body.end(), info.begin(), info.end());
    const uint16_t crc = Crc16(body.data(), static_cast<uint32_t>(body.size()));
    body.push_back(static_cast<uint8_t>(crc >> 8));
    body.push_back(static_cast<uint8_t>(crc & 0xFF));
    for (size_t i = 0; i < body.size(); ++i) body[i] ^= TestKeyByte(i);
    return "BEG" + std::string(body.begin(), body.end()) + "END";
  }
  void Receive(uint32_t channel, const std::string& bytes) {
    ASSERT_TRUE(AppendToReceiveRing(channel, reinterpret_cast<const uint8_t*>(bytes.data()),
                                    static_cast<uint32_t>(bytes.size())));
  }
  // Runs receive ticks until the cursor has served the channel once more.
  void ServeChannel(uint32_t channel) {
    for (int i = 0; i < 4; ++i) {
      ReceiveTick(MainWindow);
      if (static_cast<uint32_t>(ReceiveChannelCursor) == channel) return;
    }
  }
  // Deciphers a sent frame (markers included) and returns the bytes between them.
  static std::vector<uint8_t> Plain(const std::string& frame) {
    std::vector<uint8_t> body(frame.begin() + 3, frame.end() - 3);
    for (size_t i = 0; i < body.size(); ++i) body[i] ^= TestKeyByte(i);
    return body;
  }

  testing_support::FakeClock clock_;
  testing_support::TempFolder data_, logs_;
  std::unique_ptr<BaseRecord> base_;
  HWND mainWindow_ = nullptr;
  HWND statusBar_ = nullptr;
  std::vector<HWND> windows_;
  struct StatusText {
    int part;
    std::u16string text;
    uint64_t tick;
  };
  std::vector<StatusText> statusTexts_;
  std::vector<std::string> calls_;
  std::string savedLogFolder_;
  // The recording remote API publishers (family_decoder_recorders.h); a
  // higher folder's station fills its own slots before setting it again.
  ApiPublisherTable apiPublishers_{};
};

}  // namespace link_test
