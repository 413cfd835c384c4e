/*
 * Tests the console through the ways it is driven: its timer, bytes arriving on a channel, and
 * direct calls. Serial tests talk to an XmlConsolePeer behind a mapped COM port, while others feed
 * the parser directly or use a simulated RTU. Hooks installed by the fixture record in g_asked
 * what the console asked for, and the log and the status bar show what it reported. The two plain
 * tests at the end need no station.
 */
#include "station/link/xml_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "station/link/link_service_hooks.h"
#include "station/link/link_test_station.h"
#include "station/link/radio_audio_mode.h"
#include "tests/support/xml_console_peer.h"

namespace link_test {
namespace {

// What the link asked of the services above it.
struct Asked {
  std::vector<uint32_t> activated;  // hot keys activated
  std::vector<uint32_t> publicAddress;
  // Table indexes, not station numbers: station 905 is recorded as 5.
  std::vector<uint32_t> peersNotified;
  int linkIcons = 0;
  uint32_t activateAt = 7;  // the RTU an activated hot key sends its function to
};
Asked g_asked;

bool CopyTestHotKey(uint32_t k, LinkActivation* out) {
  out->hotKey = k;
  // Hot key 9 gets the function ':', which sends it to the public address dialog instead of the
  // activation hook. The other keys use their own number as function.
  out->function = k == 9 ? ':' : static_cast<uint8_t>(k);
  out->name = u"Key " + platform::Cp1252ToU16(std::to_string(k));
  return true;
}
uint32_t ActivateTestRecord(const LinkActivation& a) {
  g_asked.activated.push_back(a.hotKey);
  // Sends a real activation, so a test with a simulated RTU can also check that a frame arrives
  // there.
  SendActivation(a.function, g_asked.activateAt, 0, 0);
  return 2;
}
int32_t OpenTestPublicAddress(HWND, const LinkActivation& a) {
  g_asked.publicAddress.push_back(a.hotKey);
  return 1;
}
void NotifyTestPeer(uint32_t index) { g_asked.peersNotified.push_back(index); }
void UpdateTestLinkIcon() { ++g_asked.linkIcons; }

const LinkServiceHooks kTestHooks{
    .copyHotKey = &CopyTestHotKey,
    .activateRecord = &ActivateTestRecord,
    .openPublicAddressDialog = &OpenTestPublicAddress,
    .notifyPeerStatusChanged = &NotifyTestPeer,
    .updatePeerLinkIcon = &UpdateTestLinkIcon,
};

// Gives each test cleared link states, empty records in g_asked and the recording hooks. TearDown
// also drops waiting hot keys, so that no timer of one test fires in the next.
class XmlConsoleTest : public LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    g_asked = Asked{};
    ResetXmlConsolePings();
    SetLinkServiceHooks(&kTestHooks);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));  // the log appends to an existing file
  }
  void TearDown() override {
    // The hooks are taken out before the base station is torn down, so nothing is recorded from
    // then on.
    SetLinkServiceHooks(nullptr);
    ResetXmlConsolePings();
    ResetXmlConsoleParsers();
    LinkStation::TearDown();
  }

  // Channel c in the mode on a pty mapped to COM<c + 7>, opened.
  std::unique_ptr<testing_support::XmlConsolePeer> OpenConsole(uint32_t c, uint8_t mode) {
    const std::string com = "COM" + std::to_string(c + 7);
    // The peer comes first because it provides the COM name that OpenChannelPorts is about to
    // open.
    auto peer = std::make_unique<testing_support::XmlConsolePeer>(com.c_str(), mode);
    SetChannel(c, mode);
    platform::CopyToField(base_->channels[c].comPort, sizeof base_->channels[c].comPort, com);
    OpenChannelPorts(static_cast<int8_t>(c), 0);
    EXPECT_NE(ChannelPort(c), nullptr);
    return peer;
  }
  // Arms the timer with the first, shorter period. From its first complete round on, the console
  // re-arms it with 30 s.
  void StartConsole() { SetTimer(mainWindow_, kXmlConsoleTimerId, kXmlConsoleFirstMs, XmlConsoleTimerProc); }
  void Feed(uint32_t channel, const std::string& bytes) {
    // Goes straight to the parser, past port and receive tick, so the effect can be checked as
    // soon as Feed returns.
    for (unsigned char b : bytes) ParseXmlConsoleByte(b, static_cast<uint8_t>(channel));
  }
  // Returns the source of each matching record in log order, which shows both how often an event
  // was logged and for which station.
  std::vector<std::string> Events(uint8_t event) {
    std::vector<std::string> sources;
    for (const LoggedRecord& l : SystemLogRecords()) {
      if (l.event == event) sources.push_back(l.source);
    }
    return sources;
  }
  std::vector<std::string> Texts(uint8_t event = 16) {
    std::vector<std::string> texts;
    for (const LoggedRecord& l : SystemLogRecords()) {
      if (l.event == event) texts.push_back(l.text);
    }
    return texts;
  }
};

// Written out instead of using kXmlPing, so a change to the text the station sends makes these
// tests fail.
constexpr char kPing[] = "<xml><ping/></xml>";

TEST_F(XmlConsoleTest, PingsGoFirstAtFiveSecondsThenEveryThirtyNotWhileFramesWaitNorOnAHeldKeyingLock) {
  auto console = OpenConsole(1, kChannelNq4100PSerial);
  StartConsole();
  // Stops 25 ms short of the 5,000 ms, so a ping sent too early would show. The same is done below
  // with 29,975 of 30,000 ms.
  Run(4975);
  EXPECT_EQ(console->Read(), "");
  Run(25);
  EXPECT_EQ(console->Read(), kPing);
  Run(29975);
  EXPECT_EQ(console->Read(), "");
  Run(25);
  EXPECT_EQ(console->Read(), kPing);

  // Frames waiting in the queue: no ping, and the next try comes with the old period.
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(30000);
  EXPECT_EQ(console->Read().find(kPing), std::string::npos);
  {
    platform::CriticalSectionLock lock(QueueLock);
    // Empties the queue by hand, as the timer procedure returns early while anything waits in it.
    std::memset(&OutgoingQueue, 0, sizeof OutgoingQueue);
  }

  // A keying lock held by a transmission: the ping is skipped and its
  // missing answer is not counted.
  SerialControllerState = 4;
  // The pings above went unanswered and left the bit of channel 1 set. Without this the next round
  // would count a miss and lower the state to 3.
  SerialControllerPingBits = 0;
  std::promise<void> held, release;
  // The lock is held by a second thread because a critical section lets its owner in again, and
  // the try on the test's own thread would then succeed.
  std::thread transmitter([&] {
    platform::CriticalSectionLock lock(ChannelKeyingLock[1]);
    held.set_value();
    release.get_future().wait();
  });
  // Waits until the lock is really taken, before any timer runs.
  held.get_future().wait();
  Run(30000);
  // The second round matters: had the skipped ping set its bit, this round would count it and the
  // state would drop to 3.
  Run(30000);
  // The release must come before the join, since the thread holds the lock until it is told to go
  // on.
  release.set_value();
  transmitter.join();
  EXPECT_EQ(console->Read(), "");
  EXPECT_EQ(SerialControllerState, 4);
  EXPECT_EQ(SerialControllerPingBits, 0);
  // The skipped rounds re-armed the timer all the same, so the next ping comes one period later.
  Run(30000);
  EXPECT_EQ(console->Read(), kPing);
}

TEST_F(XmlConsoleTest, TheControllerGoesDownAtTheThirdUnansweredPingAndOneAnswerBringsItBack) {
  auto console = OpenConsole(1, kChannelNq4100PSerial);
  StartTimers(true);
  StartConsole();
  Run(5000);
  ASSERT_EQ(console->AnswerPings(), 1);
  Run(500);  // the receive tick reads the answer
  EXPECT_EQ(SerialControllerState, 4);
  EXPECT_EQ(MuLawRadioAudio.load(), 1);
  // The controller's events carry the own station number, here 901.
  EXPECT_EQ(Events(90), std::vector<std::string>{"901"});
  EXPECT_EQ(g_asked.linkIcons, 1);

  // Silent: the next ping goes out with the state kept; each later one
  // counts the miss of the one before.
  console->SetSilent(true);
  // The first 4 is the round that finds the last ping answered and sends a new one. The next three
  // count misses, and the last shows that a link already down stays at 1.
  const uint8_t expected[] = {4, 3, 2, 1, 1};
  for (uint8_t state : expected) {
    Run(30000);
    // The peer still counts the ping it read while silent, which proves that a link that is down
    // goes on being pinged.
    EXPECT_EQ(console->AnswerPings(), 1);
    EXPECT_EQ(SerialControllerState, state);
  }
  EXPECT_EQ(Events(89), std::vector<std::string>{"901"});  // once, at the third miss
  EXPECT_EQ(g_asked.linkIcons, 2);

  console->SetSilent(false);
  Run(30000);
  console->AnswerPings();
  Run(500);
  EXPECT_EQ(SerialControllerState, 4);
  // The second entry is the return from state 1. The first came from state 0, never heard.
  EXPECT_EQ(Events(90).size(), 2u);

  // A ping answer without "<ping1" leaves the state and clears the audio flag.
  console->Send("<ping/>");
  Run(500);
  EXPECT_EQ(MuLawRadioAudio.load(), 0);
  EXPECT_EQ(SerialControllerState, 4);
}

TEST_F(XmlConsoleTest, APeerStationIsPingedThroughTheIpLinksAndReportedDownAtTheThirdMiss) {
  SetChannel(2, kChannelNq4100Ip);
  base_->nqPeer[2] = 5;  // station 905
  std::vector<Received> link1, link2;
  OpenWindow(LinkWindow::kIpLink1, &link1);
  OpenWindow(LinkWindow::kIpLink2, &link2);
  StartConsole();
  Run(5000);
  // One ping per open link window, so the same peer is reached over both links.
  ASSERT_EQ(link1.size(), 1u);
  EXPECT_EQ(link1[0].bytes, kPing);
  EXPECT_EQ(link2.size(), 1u);
  EXPECT_EQ(IpLinkDestinationList[0], 905);
  EXPECT_EQ(PeerPingSent[5], 1);

  // It answers within 30 s every time: it stays up.
  for (int i = 0; i < 3; ++i) {
    // The digits at positions 7 to 9 of the body give 905, which is entry 5. The answer clears the
    // flag that the timer had set.
    Feed(2, "<xml><ping1_905/></xml>");
    EXPECT_EQ(PeerPingState[5], 4);
    EXPECT_EQ(PeerPingSent[5], 0);
    Run(30000);
  }
  EXPECT_EQ(g_asked.peersNotified, std::vector<uint32_t>{5});  // up once, from never heard
  EXPECT_EQ(Events(90), std::vector<std::string>{"905"});

  // It falls silent: 3, 2, then down at the third miss.
  const uint8_t expected[] = {3, 2, 1};
  for (uint8_t state : expected) {
    Run(30000);
    EXPECT_EQ(PeerPingState[5], state);
  }
  EXPECT_EQ(Events(89), std::vector<std::string>{"905"});
  EXPECT_EQ(g_asked.peersNotified, (std::vector<uint32_t>{5, 5}));

  // The table as link command 69 carries it.
  uint8_t table[kXmlStationStateBytes];
  CopyXmlConsoleStates(table);
  // Ping sent 1 and state 1, each as four bytes with the low byte first.
  const uint8_t entry[8] = {1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(table + 8 * 5, entry, 8), 0);
  // The state of station 904, the entry before, which must stay untouched.
  EXPECT_EQ(table[8 * 4 + 4], 0);
}

TEST_F(XmlConsoleTest, TheCellModemIsShownConnectedAndDisconnected) {
  auto modem = OpenConsole(0, kChannelCvnModem);
  StartTimers(true);
  StartConsole();
  Run(5000);
  // Any "<ping" in a message counts as the modem's answer; the ping1 form is not required.
  ASSERT_EQ(modem->AnswerPings(), 1);
  Run(500);
  EXPECT_EQ(CellModemState, 2);
  EXPECT_EQ(StatusTexts(6).back(), u"CVNModem-Dravelin: Connected");
  EXPECT_EQ(Events(94), std::vector<std::string>{"901"});

  modem->SetSilent(true);
  Run(30000);
  modem->AnswerPings();
  // This round found the last ping answered and only sent a new one. The round after it finds the
  // bit still set, and one miss is enough for the modem.
  EXPECT_EQ(CellModemState, 2);
  Run(30000);
  EXPECT_EQ(CellModemState, 1);
  EXPECT_EQ(StatusTexts(6).back(), u"CVNModem-Dravelin: Disconnected");
  EXPECT_EQ(Events(93), std::vector<std::string>{"901"});
}

TEST_F(XmlConsoleTest, AnRtuInCommunicationFailureIsToldToEveryControllerChannel) {
  auto first = OpenConsole(1, kChannelNq4100PSerial);
  auto second = OpenConsole(2, kChannelNq4100PSerial);
  auto modem = OpenConsole(3, kChannelCvnModem);
  // Allows a single try, so one timeout is enough to fail the RTU. The two bytes are the digit and
  // its terminator.
  std::memcpy(base_->sendTriesText, "1", 2);
  StartTimers();
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  Run(7000);  // the poll's one try times out: RTU 5 fails
  ASSERT_EQ(Record(5).commState, 1);
  const std::string cfail = "<xml><cfail/></xml>";
  EXPECT_EQ(testing_support::XmlConsolePeer::Count(first->Read(), cfail), 1);
  EXPECT_EQ(testing_support::XmlConsolePeer::Count(second->Read(), cfail), 1);
  // The modem channel is open as well, but the failure message goes to mode-2 channels alone.
  EXPECT_EQ(testing_support::XmlConsolePeer::Count(modem->Read(), cfail), 0);
}

// A hot-key request fires only a two-digit hot key 1..50, only from a
// controller channel, and only after the receive tick: 300 ms later.
TEST_F(XmlConsoleTest, HotKeyRequestsByChannelModeAndHotKeyText) {
  struct Case {
    const char* what;
    uint32_t channel;
    uint8_t mode;
    const char* hotKey;
    std::vector<uint32_t> activated;
    std::vector<uint32_t> publicAddress;
  };
  const Case cases[] = {
      {"07 on the controller", 1, kChannelNq4100PSerial, "07", {7}, {}},
      {"7: one digit", 1, kChannelNq4100PSerial, "7", {}, {}},
      {"51: outside", 1, kChannelNq4100PSerial, "51", {}, {}},
      {"0x: no number", 1, kChannelNq4100PSerial, "0x", {}, {}},
      {"09: function ':'", 1, kChannelNq4100PSerial, "09", {}, {9}},
      {"07 over UDP", 2, kChannelUdp, "07", {}, {}},
      {"07 over TCP", 2, kChannelTcp, "07", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_asked = Asked{};
    // Clears what the previous case left in the parsers and any request still waiting, so each
    // case stands alone.
    ResetXmlConsoleParsers();
    SetChannel(c.channel, c.mode);
    Feed(c.channel, "<xml>" + testing_support::XmlConsolePeer::ActivationRequest("5", "Siren", c.hotKey) + "</xml>");
    EXPECT_TRUE(g_asked.activated.empty());  // never inside the receive tick
    // 299 ms and then 1 ms more make up the 300 ms delay, which pins the moment the request is
    // carried out.
    Run(299);
    EXPECT_TRUE(g_asked.activated.empty());
    Run(1);
    EXPECT_EQ(g_asked.activated, c.activated);
    EXPECT_EQ(g_asked.publicAddress, c.publicAddress);
    SetChannel(c.channel, 0);
  }
  // The controller's requests are logged, the others only dropped.
  const std::vector<std::string> texts = Texts();
  // Five cases use the controller channel. All five are logged, even "7", "51" and "0x", because
  // the line is written before the hot key is checked.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "NQ4100+ Activation Num=5 Siren"), 5);
  // Written once although three cases send "07": the UDP and TCP ones are dropped before the hot
  // key is looked up.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "NQ4100 Key 7"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "NQ4100 Key 9"), 1);
  EXPECT_NE(ErrorLog().find("XML activation request dropped"), std::string::npos);
}

TEST_F(XmlConsoleTest, HotKeySevenFiresAtTheRtuAndAThreeHundredByteBodyArrivesWholeInPieces) {
  auto sim = MakeUdpSimulator();
  AddSimulatedRtu(*sim, 7);
  OpenUdpChannelTo(*sim);
  auto console = OpenConsole(1, kChannelNq4100PSerial);
  std::string body = testing_support::XmlConsolePeer::ActivationRequest("5", "Siren", "07");
  // Blanks in front do no harm, as the tags are searched for in the whole body.
  body.insert(0, std::string(300 - body.size(), ' '));
  ASSERT_EQ(body.size(), 300u);
  const std::string message = "<xml>" + body + "</xml>";
  // 5 + 300 + 6 = 311 bytes go out as four pieces of 64 and one of 55, so the parser has to keep
  // its state from one receive tick to the next.
  for (size_t at = 0; at < message.size(); at += 64) {
    ASSERT_TRUE(console->Write(message.substr(at, 64)));
    Run(200);  // the receive ticks take each piece
  }
  Run(300);
  EXPECT_EQ(g_asked.activated, std::vector<uint32_t>{7});
  ASSERT_TRUE(RunUntilAnswered([&] {
    // The frame goes to RTU 7 because activateAt is 7 by default, not because the hot key is 7.
    return sim->CountFrames([](const testing_support::SimFrame& f) { return f.Valid() && f.destination == 7; }) > 0;
  }));
  InitUdpChannel(0);
}

TEST_F(XmlConsoleTest, AHotKeyRequestInAUdpDatagramFiresNothing) {
  auto sim = MakeUdpSimulator();
  AddSimulatedRtu(*sim, 7);
  OpenUdpChannelTo(*sim);
  const std::string message = "<xml>" + testing_support::XmlConsolePeer::ActivationRequest("5", "Siren", "07") + "</xml>";
  ASSERT_TRUE(sim->SendRaw(7, testing_support::SimBytes(message.begin(), message.end())));
  ASSERT_TRUE(RunUntilAnswered([] { return ReceiveRings[0].writeIndex.load() > 0; }));
  // Well beyond the 300 ms delay, so a request wrongly accepted would have fired by now.
  Run(1000);  // the receive ticks hand every byte to the parser; the delay passes
  EXPECT_TRUE(g_asked.activated.empty());
  // The error text counts channels from 1, so this is channel 0.
  EXPECT_NE(ErrorLog().find("XML activation request dropped: channel 1"), std::string::npos);
  EXPECT_EQ(sim->CountFrames([](const testing_support::SimFrame& f) { return f.Valid(); }), 0u);
  InitUdpChannel(0);
}

TEST(ExtractXmlValue, FindsTheCloseTagAfterTheOpenTagAndCopiesWithinTheBuffer) {
  struct Case {
    const char* text;
    uint32_t size;
    uint32_t found;
    const char* value;
  };
  const Case cases[] = {
      {"<hotkey>07</hotkey>", 16, 1, "07"},
      {"</hotkey>x<hotkey>", 16, 0, ""},
      {"</hotkey>x<hotkey>12</hotkey>", 16, 1, "12"},
      {"<hotkey>07", 16, 0, ""},
      {"no tags", 16, 0, ""},
      {"<hotkey>0123456789</hotkey>", 5, 1, "0123"},
      {"<hotkey></hotkey>", 5, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char out[32];
    // The filler makes a write past the end visible: with size 5 the terminator goes to out[4] and
    // out[5] must still be 'z'.
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(ExtractXmlValue(c.text, "<hotkey>", "</hotkey>", out, c.size), c.found);
    EXPECT_STREQ(out, c.value);
    EXPECT_EQ(out[c.size], 'z');  // nothing written past the buffer
  }
}

TEST(XmlConsoleStates, ACopyOnAnotherThreadIsAlwaysConsistent) {
  ResetXmlConsolePings();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (uint32_t round = 0; !stop.load(); ++round) {
      for (uint32_t i = 0; i < kPeerPingEntries; ++i) {
        // Even rounds write the pair 1 and 3, odd rounds 0 and 4. A torn copy would show 1 with 4
        // or 0 with 3.
        if (round % 2 == 0) {
          SetPeerPingEntry(i, 1, 3);
        } else {
          SetPeerPingEntry(i, 0, 4);
        }
      }
    }
  });
  for (int n = 0; n < 2000; ++n) {
    uint8_t table[kXmlStationStateBytes];
    CopyXmlConsoleStates(table);
    for (uint32_t i = 0; i < kPeerPingEntries; ++i) {
      // The pair 0 and 0 is an entry the writer has not reached yet. Entries may come from
      // different rounds, since the writer takes the lock anew for each one.
      ASSERT_TRUE((table[8 * i] == 1 && table[8 * i + 4] == 3) || (table[8 * i] == 0 && table[8 * i + 4] == 4) ||
                  (table[8 * i] == 0 && table[8 * i + 4] == 0));
    }
  }
  // The writer loops until it sees this flag, so it must be set before the join.
  stop = true;
  writer.join();
  // No fixture cleans up after this test, so it clears the shared table itself.
  ResetXmlConsolePings();
}

}  // namespace
}  // namespace link_test
