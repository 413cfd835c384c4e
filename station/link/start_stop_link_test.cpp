/*
 * Drives the START/STOP link from the far end of a serial line: a peer writes frames, timers 1 and
 * 16 receive and run them, and the tests look at the peer's input, the outgoing queue, the system
 * log and the calls made to the service hooks. The hooks are plain functions that record into
 * g_asked, which SetUp clears before each test. Timing matters throughout, because the
 * acknowledgement and the action come a fixed number of 100 ms ticks after a frame is taken.
 */
#include "station/link/start_stop_link.h"

#include <gtest/gtest.h>

#include "station/link/link_service_hooks.h"
#include "station/link/link_test_station.h"
#include "tests/support/start_stop_peer.h"

namespace link_test {
namespace {

using testing_support::StartStopPeer;

// Global because the hooks are plain function pointers and cannot carry a test object with them.
struct Asked {
  std::vector<uint32_t> hotKeys;
  std::vector<uint32_t> publicAddress;  // destination kinds of the records opened
  int watchdogReloads = 0;
  int repeatsCleared = 0;
  HWND publicAddressWindow = nullptr;
};
Asked g_asked;

bool CopyTestHotKey(uint32_t k, LinkActivation* out) {
  out->hotKey = k;
  out->function = 5;
  return true;
}
// Returns false on any other flags or function, so a wrong constant in RunActivation keeps the
// dialog from opening and leaves publicAddress empty.
bool MakeTestActivation(uint8_t flags, uint8_t function, uint32_t kind, uint32_t, const char16_t*, LinkActivation* out) {
  out->function = function;
  out->hotKey = kind;  // the test reads the destination kind back here
  return flags == 0x41 && function == 58;
}
uint32_t ActivateTestRecord(const LinkActivation& a) {
  g_asked.hotKeys.push_back(a.hotKey);
  return 2;
}
int32_t OpenTestPublicAddress(HWND, const LinkActivation& a) {
  g_asked.publicAddress.push_back(a.hotKey);
  return 1;
}
// Reads the handle afresh on each call, so a test makes the window vanish by setting it to
// nullptr.
HWND TestPublicAddressWindow() { return g_asked.publicAddressWindow; }
void ClearTestRepeat() { ++g_asked.repeatsCleared; }
void ReloadTestWatchdog() { ++g_asked.watchdogReloads; }

const LinkServiceHooks kTestHooks{
    .copyHotKey = &CopyTestHotKey,
    .makeActivation = &MakeTestActivation,
    .activateRecord = &ActivateTestRecord,
    .openPublicAddressDialog = &OpenTestPublicAddress,
    .publicAddressWindow = &TestPublicAddressWindow,
    .clearPendingRepeat = &ClearTestRepeat,
    .reloadWatchdog = &ReloadTestWatchdog,
};

class StartStopLinkTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    g_asked = Asked{};
    // Installed before the timers start, so no tick can reach the link without the test hooks.
    SetLinkServiceHooks(&kTestHooks);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    peer_ = Open(2, "COM9");
    // At 25 ms the receive tick runs about four times for each 100 ms link tick, so a frame is
    // queued soon after its last byte arrives.
    SetTimer(mainWindow_, 1, 25, IncomingTimerProc);
    SetTimer(mainWindow_, kStartStopTimerId, 100, StartStopTimerProc);
  }
  void TearDown() override {
    SetLinkServiceHooks(nullptr);
    LinkStation::TearDown();
  }
  // The channel's mode and port name must be in the settings before OpenChannelPorts is called.
  // The caller keeps the returned peer alive for as long as it needs the line.
  std::unique_ptr<StartStopPeer> Open(uint32_t c, const char* com) {
    auto peer = std::make_unique<StartStopPeer>(com);
    SetChannel(c, kChannelAthoc);
    platform::CopyToField(base_->channels[c].comPort, sizeof base_->channels[c].comPort, com);
    OpenChannelPorts(static_cast<int8_t>(c), 0);
    EXPECT_NE(ChannelPort(c), nullptr);
    return peer;
  }
  std::vector<std::string> LogTexts() { return SystemLogTexts("AtHoc"); }
  // Sends the frame split in two writes with receive ticks between them.
  void SendSplit(const std::string& frame) {
    // Byte 13 lies inside the voice messages, so the first write ends mid-frame. The 200 ms pause
    // spans several receive ticks, and the frame is recognised only if the channel's window keeps
    // those 13 bytes.
    ASSERT_TRUE(peer_->Write(frame.substr(0, 13)));
    Run(200);
    ASSERT_TRUE(peer_->Write(frame.substr(13)));
  }
  std::unique_ptr<StartStopPeer> peer_;
};

// Acknowledgement and action are checked separately: code 230, hot key 51 and kind 9 are valid
// frames that get "STARTSTOP" but do nothing, while a bad CRC gets neither.
TEST_F(StartStopLinkTest, FramesByKindAndCode) {
  struct Case {
    const char* what;
    uint32_t groupBase;
    std::string frame;
    bool acked;
    int64_t destination;  // of the queued activation or poll, -1 none
    int wireCode;         // its information byte 1
    const char* logged;
  };
  // The expected wire code is one below the function for ordinary codes, 5 giving 4 and 200 giving
  // 199, while 253 and 255 go out unchanged. Zone 3 is added to the group base: 300 + 3 = 303, or
  // 800 + 3 = 803.
  const Case cases[] = {
      {"all RTUs, function 5", 300, StartStopPeer::Frame(0, 0, 5), true, 300, 4, "AtHoc Activation 05"},
      {"zone 3", 300, StartStopPeer::Frame(1, 3, 5), true, 303, 4, "AtHoc Activation 05"},
      {"zone 3 extended", 800, StartStopPeer::Frame(1, 3, 5), true, 803, 4, "AtHoc Activation 05"},
      {"'b' at RTU 12", 300, StartStopPeer::Frame(2, 12, 'b'), true, 12, 255, "AtHoc Activation 255"},
      {"'a' at RTU 12", 300, StartStopPeer::Frame(2, 12, 'a'), true, 12, 253, "AtHoc Activation 253"},
      {"code 200", 300, StartStopPeer::Frame(2, 12, 200), true, 12, 199, "AtHoc Activation 200"},
      {"code 230", 300, StartStopPeer::Frame(2, 12, 230), true, -1, 0, nullptr},
      {"poll RTU 5", 300, StartStopPeer::Frame(3, 5, 0), true, 5, -1, nullptr},
      {"hot key 51", 300, StartStopPeer::Frame(4, 51, 0), true, -1, 0, nullptr},
      {"unknown kind", 300, StartStopPeer::Frame(9, 5, 5), true, -1, 0, nullptr},
      {"bad CRC", 300, StartStopPeer::Frame(0, 0, 5, {}, true), false, -1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one SetUp, so the link state and the log file are emptied by hand for each
    // of them.
    ResetLinkState();
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    GroupAddressBase = c.groupBase;
    SendSplit(c.frame);
    Run(400);  // taken by the receive tick; the acknowledgement is 0.5 s away
    EXPECT_EQ(peer_->Read(10), "");
    Run(600);
    EXPECT_EQ(peer_->Read(), c.acked ? "STARTSTOP" : "");
    if (c.destination < 0) {
      EXPECT_EQ(Count(), 0u);
    } else {
      // Stops the test here if nothing was queued, since the next line reads entry 0.
      ASSERT_GE(Count(), 1u);
      EXPECT_EQ(Entry(0).destination, static_cast<uint32_t>(c.destination));
      if (c.wireCode >= 0) EXPECT_EQ(Info(0)[1], c.wireCode);
    }
    EXPECT_EQ(LogTexts(), c.logged != nullptr ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
  }
  GroupAddressBase = 300;
}

TEST_F(StartStopLinkTest, HotKeysWatchdogAndPublicAddressGoToTheServicesAbove) {
  peer_->Write(StartStopPeer::Frame(4, 7, 0));
  Run(1000);
  EXPECT_EQ(g_asked.hotKeys, std::vector<uint32_t>{7});
  peer_->Write(StartStopPeer::Frame(5, 0, 0));
  Run(1000);
  EXPECT_EQ(g_asked.watchdogReloads, 1);
  peer_->Write(StartStopPeer::Frame(1, 3, 252));
  Run(1000);
  EXPECT_EQ(g_asked.publicAddress, std::vector<uint32_t>{51200});
  // On a station that is not a client, code 252 opens the dialog and returns before the repeat is
  // cleared or anything is queued.
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(g_asked.repeatsCleared, 0);
  IsClientStation = 1;  // a client station sends code 252 on
  peer_->Write(StartStopPeer::Frame(0, 0, 252));
  Run(1000);
  IsClientStation = 0;
  EXPECT_EQ(g_asked.repeatsCleared, 1);  // the repeat cleared, then sent as a message activation
  EXPECT_EQ(g_asked.publicAddress.size(), 1u);
  EXPECT_EQ(LogTexts(), (std::vector<std::string>{"AtHoc Activation Hotkey 07", "AtHoc Activation 252"}));
}

TEST_F(StartStopLinkTest, AnOpenPublicAddressWindowIsClosedFirstAndTheFrameRunsOnceItIsGone) {
  std::vector<Received> got;
  // This window only records the messages it gets, so WM_CLOSE does not remove it and the test
  // decides when it is gone.
  g_asked.publicAddressWindow = OpenWindow(LinkWindow::kCount, &got);
  peer_->Write(StartStopPeer::Frame(2, 12, 5));
  Run(200);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_CLOSE));
  // About 2400 ms have passed, just short of the 25 ticks; the next 300 ms take the test beyond
  // them.
  Run(2200);
  EXPECT_EQ(peer_->Read(10), "");
  Run(300);
  EXPECT_EQ(peer_->Read(), "STARTSTOP");  // 2.5 s after it arrived
  Run(1000);
  EXPECT_EQ(Count(), 0u);  // the window is still open
  g_asked.publicAddressWindow = nullptr;
  // The countdown already stands at 0, so the first tick that finds no window runs the frame.
  Run(100);
  EXPECT_EQ(Count(), 1u);
  Run(1000);
  EXPECT_EQ(Count(), 1u);  // once
}

TEST_F(StartStopLinkTest, TwoDifferentFramesBothRunAndAnIdenticalRepeatOnce) {
  peer_->Write(StartStopPeer::Frame(2, 12, 5));
  Run(100);
  peer_->Write(StartStopPeer::Frame(2, 13, 5));
  Run(100);
  // Arrives while its twin still waits, so it replaces that entry: three frames are sent, but two
  // are acknowledged and two run. Sent after the twin had run, it would count as a new frame.
  peer_->Write(StartStopPeer::Frame(2, 13, 5));
  Run(2000);
  EXPECT_EQ(peer_->Read(), "STARTSTOPSTARTSTOP");
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(Entry(0).destination, 12u);
  EXPECT_EQ(Entry(1).destination, 13u);
  EXPECT_EQ(StartStopFramesWaiting(), 0u);
}

// The whole road over a simulated RTU on a UDP channel: 'b' leaves as code
// 255, and the RTU's status report comes back onto the START/STOP line.
TEST_F(StartStopLinkTest, LetterBReachesTheRtuAsCode255AndItsStatusReportIsRelayed) {
  auto sim = MakeUdpSimulator();
  AddSimulatedRtu(*sim, 12);
  OpenUdpChannelTo(*sim);
  SendSplit(StartStopPeer::Frame(2, 12, 'b'));
  // Matches on destination and code together, so other traffic to the simulated RTU does not end
  // the wait.
  const auto quietTest = [](const testing_support::SimFrame& f) {
    return f.Valid() && f.destination == 12 && f.info.size() > 1 && f.info[1] == 255;
  };
  ASSERT_TRUE(RunUntilAnswered([&] { return sim->CountFrames(quietTest) > 0; }));
  EXPECT_EQ(peer_->Read(), "STARTSTOP");
  ASSERT_TRUE(sim->SendReport(12));
  std::string relayed;
  ASSERT_TRUE(RunUntilAnswered([&] {
    // A read may return only part of the relay, so the pieces are joined. Ten bytes is the
    // shortest possible relay: 5 for "START", 1 for the number and 4 for "STOP".
    relayed += peer_->Read(10);
    return relayed.size() >= 10 && relayed.compare(relayed.size() - 4, 4, "STOP") == 0;
  }));
  EXPECT_EQ(relayed.substr(0, 6), "START\x0C");
  InitUdpChannel(0);
}

TEST_F(StartStopLinkTest, AStatusReplyIsRelayedOnEveryModeEightChannel) {
  auto second = Open(3, "COM10");
  std::vector<uint8_t> info(140);
  // The values 1 to 140 all differ and none is zero, so a shifted, shortened or zero-terminated
  // copy would show.
  for (size_t i = 0; i < info.size(); ++i) info[i] = static_cast<uint8_t>(i + 1);
  DecodedLinkFrame frame{};
  std::memcpy(frame.info, info.data(), info.size());
  for (uint8_t c : {2, 3}) WriteStartStopFrame(&frame, 140, 12, c);
  const std::string expected = "START\x0C" + std::string(info.begin(), info.end()) + "STOP";
  EXPECT_EQ(peer_->Read(), expected);
  EXPECT_EQ(second->Read(), expected);
}

}  // namespace
}  // namespace link_test
