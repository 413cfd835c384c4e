/*
 * Runs the link client against a fake server on the loopback address and checks both sides of each
 * exchange. A test scripts the replies in the order they will be used, calls LinkCommand, then
 * looks at the return value, LinkErrorFlag, LinkErrorText, the requests the fake recorded and the
 * global mirrors the reply should fill. Many commands return 0 on success as well as on failure,
 * so the flag is what tells the two apart. The mirrors, counters and window handles are globals
 * shared by the tests, which is why tests put back much of what they change.
 */
#include "station/network/link_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/main_window_controls.h"
#include "station/core/ui_strings.h"
#include "station/core/record_files.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/link/command_log.h"
#include "station/link/neighbour_services.h"
#include "station/link/xml_console.h"
#include "station/logs/status_log_report.h"
#include "station/network/peer_stations.h"
#include "station/network/remote_requests.h"
#include "station/rtuconfig/rtu_windows_test_support.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/link_server_fake.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::LinkFakeReply;
using testing_support::LinkServerFake;
using namespace std::string_literals;

// The fill letter marks where bytes came from: in the mirror tests 'o' is old content, 'n' a new
// reply and 'z' a malformed one.
std::string Bytes(size_t size, char fill) { return std::string(size, fill); }

// Copies the number in the machine's own byte order, so on a little-endian machine U32(316) is 3C
// 01 00 00.
std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Gives each test fresh folders and its own fake server, and sets the globals the client reads
// before it is installed.
class LinkClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread();  // the client runs on the UI thread
    DataFolder = data_.path();
    LogFolder = logs_.path();
    IsClientStation = 1;
    RtuCount = 10;
    std::strcpy(ClientServerName, "127.0.0.1");
    std::strcpy(ClientPassword, "abc");
    // The port must be set from the running fake, since it is known only once server_ exists.
    SetLinkClientPortForTest(server_.Port());
    LinkErrorFlag = 0;
    // ExpectFailed compares this text, so one left by an earlier test must not be able to match.
    std::memset(LinkErrorText, 0, sizeof LinkErrorText);
    ClientChangeBits = 0;
    InstallLinkClient();
  }
  void TearDown() override {
    // The recorder takes the client's place first, so that a LinkCommand made after this test does
    // not go to a server that is about to be destroyed.
    InstallLinkCommandRecorder();
    SetLinkClientPortForTest(0);
    IsClientStation = 0;
    RtuCount = 0;
    DataFolder.clear();
    LogFolder.clear();
    LinkErrorFlag = 0;
  }

  // Reads from the test's own log folder, so the text holds this test's entries alone.
  std::string TrafficLog() const {
    std::string text;
    platform::ReadWholeFile(logs_.File("varnettgate.log"), text);
    return text;
  }

  // Expects the command to have failed with the text (a prefix of LinkErrorText).
  void ExpectFailed(const std::string& text) {
    EXPECT_EQ(LinkErrorFlag.load(), 1);
    // rfind with position 0 can match only at the start, which makes this a prefix test; what
    // follows the prefix is shown on failure but not compared.
    EXPECT_EQ(std::string(LinkErrorText).rfind(text, 0), 0u) << LinkErrorText;
    // Cleared so that the next command of the same test starts without a failure and can be
    // checked by itself.
    LinkErrorFlag = 0;
  }

  // Members are destroyed in reverse order, after TearDown: the fake server goes first and the
  // folders after it.
  testing_support::TempStation station_;
  testing_support::TempFolder data_;
  testing_support::TempFolder logs_;
  LinkServerFake server_;
};

// Uses a port on which nothing listens, so the connection itself is refused; 10061 is the Winsock
// number for that. The log entry puts the command number 62 before the same text.
TEST_F(LinkClientTest, ServerOffGivesZeroTheFlagAndOneLogLine) {
  SetLinkClientPortForTest(testing_support::UnusedLoopbackPort());
  EXPECT_EQ(LinkCommand(kLinkGetDelta, nullptr), 0);
  EXPECT_EQ(LinkErrorFlag.load(), 1);
  EXPECT_STREQ(LinkErrorText, "CONNECT error #10061");
  const std::string log = TrafficLog();
  EXPECT_NE(log.find("] 62-CONNECT error #10061"), std::string::npos) << log;
  // Each log entry begins with a line break. The search starts at index 2, behind the first one,
  // so a hit would mean a second entry.
  EXPECT_EQ(log.find("\r\n", 2), std::string::npos);  // one entry
}

// The commands answered with "ack": what the client sends and the code it needs.
struct AckCase {
  int32_t command;
  // Four means that the payload is LinkArgument, and zero that the header goes alone.
  uint32_t payloadBytes;
  uint32_t replyCode;
  // Expected when the code is right but the payload is not \"ack\". It can differ from
  // LinkCommandName: command 8 is named \"Program\" but fails here with \"Sending Program\".
  const char* failText;
};

// Takes each command through four exchanges: accepted, answered with a wrong code, refused, and
// answered with the right code but without \"ack\". The wrong code and the refusal are reported
// under the command's name, the missing \"ack\" under failText.
TEST_F(LinkClientTest, AckCommandsSendTheirPayloadAndNeedTheirReplyCode) {
  const AckCase cases[] = {
      {kLinkPoll, 128, 27, "Poll"},          {kLinkActivate, 168, 28, "Activate"},
      {kLinkSend, 392, 59, "Send"},          {kLinkSendActivation, 74368, 39, "Activate Hotkey"},
      {kLinkProgram, 4, 29, "Sending Program"}, {kLinkGeneralParameters, 4, 30, "Action Ctl"},
      {kLinkClearCounters, 4, 31, "Clear Counters"}, {kLinkAckSingle, 4, 36, "Ack Single"},
      {kLinkHotKey, 4, 61, "Action Ctl"},    {kLinkAckAll, 0, 37, "Ack All"},
      {kLinkCancelPoll, 0, 40, "Cancel Poll"}, {kLinkLogIn, 512, 49, "Log In"},
      {kLinkLogOut, 512, 51, "Log Out"},
  };
  // Kept on the heap because the record is at least 74368 bytes. The non-zero function makes the
  // later comparison of the payload more than a match of zeros.
  auto activation = std::make_unique<ActivationRecord>();
  activation->function = 9;
  RemotePollRequest poll{};
  poll.destination = 316;  // a zone goes as its plain number
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.command);
    // Set again for each command, with different high and low halves, so a payload that lost or
    // swapped one of them would not match.
    LinkArgument = 0x00170003;
    // Poll and Send Activation read the caller's record. The others get null here and must still
    // send a payload of the stated size.
    void* record = c.command == kLinkPoll ? static_cast<void*>(&poll)
                   : c.command == kLinkSendActivation ? static_cast<void*>(activation.get())
                                                       : nullptr;
    server_.ScriptAck(c.replyCode);
    EXPECT_EQ(LinkCommand(c.command, record), 0);
    EXPECT_EQ(LinkErrorFlag.load(), 0) << LinkErrorText;
    // The list is held in a local because r refers to an element inside it.
    auto requests = server_.Requests();
    ASSERT_FALSE(requests.empty());
    const auto& r = requests.back();
    EXPECT_EQ(r.head.magic, kLinkMagic);
    EXPECT_EQ(r.head.command, c.command);
    EXPECT_EQ(r.head.length, c.payloadBytes);
    ASSERT_EQ(r.payload.size(), c.payloadBytes);
    // This is \"abc\" with the two halves of each byte swapped: 'a' is 0x61 and becomes 0x16. All
    // 20 bytes are compared, so the unused rest must be zero.
    const uint8_t credential[20] = {0x16, 0x26, 0x36};
    EXPECT_EQ(std::memcmp(r.head.credential, credential, 20), 0);
    if (c.payloadBytes == 4) {
      EXPECT_EQ(r.payload, U32(0x00170003));
    }
    if (c.command == kLinkPoll) {
      EXPECT_EQ(r.payload.substr(0, 4), U32(316));
    }
    if (c.command == kLinkSendActivation) {
      EXPECT_EQ(std::memcmp(r.payload.data(), activation.get(), 74368), 0);
    }

    // Another command's code, or refused (41) again after logging in once:
    // the command's name; no "ack": its failure text.
    const bool login = c.command == kLinkLogIn || c.command == kLinkLogOut;
    // The wrong code must not happen to be 41, which would start a login instead. Cancel Poll
    // needs 40, and 40 + 1 is 41, so 42 is scripted for it.
    server_.ScriptAck(c.replyCode + 1 == kLinkRefused ? c.replyCode + 2 : c.replyCode + 1);
    EXPECT_EQ(LinkCommand(c.command, record), 0);
    ExpectFailed(std::string(LinkCommandName(c.command)) + " error");
    server_.ScriptAck(kLinkRefused);
    // A refused Log In or Log Out is not followed by another login, so one reply is enough. The
    // others use three: refused, login accepted with 49, refused again.
    if (!login) {
      server_.ScriptAck(49);
      server_.ScriptAck(kLinkRefused);
    }
    const size_t before = server_.Requests().size();
    EXPECT_EQ(LinkCommand(c.command, record), 0);
    ExpectFailed(std::string(LinkCommandName(c.command)) + " error");
    // Counts the requests of this exchange only: one for the login commands, otherwise the
    // command, the login and the command again. A second login attempt would raise it.
    EXPECT_EQ(server_.Requests().size(), before + (login ? 1 : 3));
    // The code is the expected one, so only the 512 bytes that are not \"ack\" can cause this
    // failure.
    server_.ScriptRaw(c.replyCode, Bytes(512, 'x'));
    LinkCommand(c.command, record);
    ExpectFailed(c.failText);
  }
}

// Replies with a number or a fixed size.
TEST_F(LinkClientTest, GetDeltaOrsTheWordAndNeedsTwoBytes) {
  // The s suffix keeps the zero byte; a plain literal turned into a string would end before it.
  // The two bytes are the word 0x0005.
  server_.ScriptRaw(63, "\x05\x00"s);
  EXPECT_EQ(LinkCommand(kLinkGetDelta, nullptr), 1);
  // These bytes are the word 0x0110. Combined with the 0x0005 already held it gives 0x0115, so
  // bits from an earlier reply stay until someone clears them.
  server_.ScriptRaw(63, "\x10\x01"s);
  EXPECT_EQ(LinkCommand(kLinkGetDelta, nullptr), 1);
  EXPECT_EQ(ClientChangeBits, 0x0115);
  EXPECT_EQ(LinkErrorFlag.load(), 0);
  // One byte too many is refused just like one too few below, and ClientChangeBits keeps its value
  // in both cases.
  server_.ScriptRaw(63, "\x01\x00\x00"s);
  EXPECT_EQ(LinkCommand(kLinkGetDelta, nullptr), 0);
  ExpectFailed("Get Delta");
  LinkFakeReply shortReply;  // announces 2, sends 1
  shortReply.code = 63;
  shortReply.payload = "\x01";
  shortReply.announced = 2;
  server_.Script(shortReply);
  EXPECT_EQ(LinkCommand(kLinkGetDelta, nullptr), 0);
  ExpectFailed("Get Delta");
  EXPECT_EQ(ClientChangeBits, 0x0115);
  // Here the four-byte number in the reply becomes the return value itself.
  server_.ScriptRaw(82, U32(3));
  EXPECT_EQ(LinkCommand(kLinkAckServerList, nullptr), 3);
}

// A refusal is not reported at once: the client logs in, repeats the command, and the caller sees
// only the outcome of the repeat.
TEST_F(LinkClientTest, ARefusedClientLogsInOnceAndAsksAgain) {
  // The replies are used in order: 41 for the first Send, 49 for the Log In, 59 for the repeated
  // Send.
  server_.ScriptAck(kLinkRefused);
  server_.ScriptAck(49);
  server_.ScriptAck(59);
  EXPECT_EQ(LinkCommand(kLinkSend, &SharedDataRequest), 0);
  EXPECT_EQ(LinkErrorFlag.load(), 0) << LinkErrorText;
  std::vector<int32_t> commands;
  for (const auto& r : server_.Requests()) commands.push_back(r.head.command);
  EXPECT_EQ(commands, (std::vector<int32_t>{kLinkSend, kLinkLogIn, kLinkSend}));
}

// Number 12 has no name in LinkCommandName. Such a command returns 0 and leaves the failure flag
// alone, so callers cannot tell it from a success that returns 0.
TEST_F(LinkClientTest, ACommandThatIsNotServedSendsNothing) {
  EXPECT_EQ(LinkCommand(12, nullptr), 0);
  EXPECT_EQ(LinkErrorFlag.load(), 0);
  EXPECT_TRUE(server_.Requests().empty());
}

// The reply is a four-byte index followed by one RTU record. The result is 1 when a record was
// taken and 0 when nothing changed or the reply was refused; the flag separates the last two.
TEST_F(LinkClientTest, GetUpdatedRtuTakesOnlyAWholeRecord) {
  // Each open RTU configuration window reloads once for each record that came.
  rtuconfig_test::OpenRtuConfigWindows windows;
  // Marks the old record, so that a refused reply that still wrote to the mirror would be noticed.
  RtuMirror[4].unitType[0] = 'A';
  server_.ScriptRaw(25, "");
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedRtu, nullptr), 0);  // nothing changed
  EXPECT_EQ(LinkErrorFlag.load(), 0);

  std::string whole = U32(4) + Bytes(kLinkRtuBytes, 'B');
  // The index is valid and the record is one byte short, so the size check alone must stop it.
  server_.ScriptCompressed(25, whole.substr(0, whole.size() - 1));
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedRtu, nullptr), 0);
  ExpectFailed("Get Updated RTU");
  EXPECT_EQ(RtuMirror[4].unitType[0], 'A');
  // The size is right this time, but kMaxRtus is not a usable index; without the range check the
  // record would be written at RtuMirror[kMaxRtus].
  server_.ScriptCompressed(25, U32(kMaxRtus) + Bytes(kLinkRtuBytes, 'B'));
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedRtu, nullptr), 0);
  ExpectFailed("Get Updated RTU");
  EXPECT_EQ(windows.Reloads(), (std::array{0, 0, 0, 0}));  // failures keep the old mirror and reload nothing

  server_.ScriptCompressed(25, whole);
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedRtu, nullptr), 1);
  EXPECT_EQ(LinkErrorFlag.load(), 0);
  EXPECT_EQ(RtuMirror[4].unitType[0], 'B');
  EXPECT_EQ(windows.Reloads(), (std::array{1, 1, 1, 1}));
  // The mirror is a global, so the 'B' record must not stay for the tests that follow.
  std::memset(&RtuMirror[4], 0, sizeof RtuMirror[4]);
}

// The replies that fill a mirror: a wrong expanded size leaves the mirror as it was.
struct MirrorCase {
  int32_t command;
  uint32_t replyCode;
  // Both sizes count the bytes after expansion, not those sent over the link.
  uint32_t goodSize;
  // A size that must be refused: next to the fixed size, not a whole number of records, or, for
  // the voice list, past its limit.
  uint32_t badSize;
  // Not always the command's name: Get Alarm reports \"Get Alarm Data\".
  const char* failText;
  uint8_t* mirror;
  uint8_t* last;  // the last byte the good reply fills
};

// Sends three replies per command: one of the wrong size, one not compressed and one that is good.
// The first two must set the flag and leave the old first byte.
TEST_F(LinkClientTest, MirrorsAreReplacedOnlyByACompleteSizeCheckedReply) {
  // The last pointer shows that the copy reached the end of the reply: three log records of 152
  // bytes end at index 455, for example. The activation time reply is checked from the RTU times
  // up to the 512th byte of the codes.
  const MirrorCase cases[] = {
      {kLinkGetBase, 22, kLinkBaseBytes, kLinkBaseBytes - 1, "Get Base", reinterpret_cast<uint8_t*>(&BaseMirror),
       reinterpret_cast<uint8_t*>(&BaseMirror) + kLinkBaseBytes - 1},
      {kLinkGetMapping, 26, kLinkMappingBytes, kLinkMappingBytes + 1, "Get Mapping", SiteMappingMirror.data(),
       SiteMappingMirror.data() + kLinkMappingBytes - 1},
      {kLinkGetAlarm, 33, 3 * kLinkSystemLogRecordBytes, 3 * kLinkSystemLogRecordBytes + 1, "Get Alarm Data",
       reinterpret_cast<uint8_t*>(AlarmLogMirror), reinterpret_cast<uint8_t*>(AlarmLogMirror) + 3 * 152 - 1},
      {kLinkGetUsers, 38, 2 * kLinkUserRecordBytes, 2 * kLinkUserRecordBytes - 8, "Get Users", UsersMirror,
       UsersMirror + 2 * kLinkUserRecordBytes - 1},
      {kLinkGetActivationTime, 53, kLinkActivationTimeBytes, kLinkActivationTimeBytes - 1, "Get Activation Time",
       LastActivationImage + kLastActivationRtuTimes, LastActivationImage + kLastActivationCodes + 511},
      {kLinkReadAllRtus, 21, 2 * kLinkRtuBytes, 2 * kLinkRtuBytes + 4, "Reading All RTU Records",
       reinterpret_cast<uint8_t*>(&RtuMirror[0]), reinterpret_cast<uint8_t*>(&RtuMirror[0]) + 2 * kLinkRtuBytes - 1},
      {kLinkGetVoice, 45, 100, kLinkVoiceLimit + 1, "Get Voice", VoiceListMirror, VoiceListMirror + 99},
  };
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(c.command);
    c.mirror[0] = 'o';
    server_.ScriptCompressed(c.replyCode, Bytes(c.badSize, 'n'));
    EXPECT_EQ(LinkCommand(c.command, nullptr), 0);
    ExpectFailed(c.failText);
    EXPECT_EQ(c.mirror[0], 'o');
    server_.ScriptRaw(c.replyCode, Bytes(64, 'z'));  // not in the compressed form
    EXPECT_EQ(LinkCommand(c.command, nullptr), 0);
    ExpectFailed(c.failText);
    EXPECT_EQ(c.mirror[0], 'o');

    server_.ScriptCompressed(c.replyCode, Bytes(c.goodSize, 'n'));
    // The return value is 0 here too, as for the refused replies above; only the flag and the
    // changed mirror show the success.
    EXPECT_EQ(LinkCommand(c.command, nullptr), 0);
    EXPECT_EQ(LinkErrorFlag.load(), 0) << LinkErrorText;
    EXPECT_EQ(c.mirror[0], 'n');
    EXPECT_EQ(*c.last, 'n');
  }
  // Clears the records filled with letters, which would otherwise be read as settings, RTUs and
  // log entries by later tests.
  std::memset(&BaseMirror, 0, sizeof BaseMirror);
  std::memset(&RtuMirror[0], 0, 2 * sizeof RtuMirror[0]);
  std::memset(AlarmLogMirror, 0, sizeof AlarmLogMirror);
}

// A compressed reply may expand to its command's whole capacity, not past it.
TEST_F(LinkClientTest, CompressedRepliesAreTakenUpToTheirCapacityOnly) {
  struct Case {
    int32_t command;
    uint32_t replyCode;
    // For Get Updated Alarm the four-byte position comes on top of the log limit and does not
    // count against it.
    std::string whole;  // expands to the capacity
    uint32_t over;      // bytes past it, still whole records
    const char* failText;
  };
  const Case cases[] = {
      {kLinkGetAlarm, 33, Bytes(kLinkSystemLogLimit, 'n'), kLinkSystemLogRecordBytes, "Get Alarm Data"},
      {kLinkGetUpdatedAlarm, 34, U32(0) + Bytes(kLinkSystemLogLimit, 'n'), kLinkSystemLogRecordBytes,
       "Get Alarm Data"},
      {kLinkGetUsers, 38, Bytes(kLinkUsersLimit, 'n'), kLinkUserRecordBytes, "Get Users"},
      {kLinkGetVoice, 45, Bytes(kLinkVoiceLimit, 'n'), 1, "Get Voice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    server_.ScriptCompressed(c.replyCode, c.whole);
    EXPECT_EQ(LinkCommand(c.command, nullptr), 0);
    EXPECT_EQ(LinkErrorFlag.load(), 0) << LinkErrorText;
    server_.ScriptCompressed(c.replyCode, c.whole + Bytes(c.over, 'n'));
    EXPECT_EQ(LinkCommand(c.command, nullptr), 0);
    ExpectFailed(c.failText);
  }
  // The oversized reply came last and was refused, so the length of the full reply before it must
  // still stand.
  EXPECT_EQ(UsersMirrorBytes, kLinkUsersLimit);
  // A full log reaches the very last byte of the mirror, which leaves no room for a closing zero.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(AlarmLogMirror)[sizeof AlarmLogMirror - 1], 'n');
  std::memset(AlarmLogMirror, 0, sizeof AlarmLogMirror);
  std::memset(UsersMirror, 0, sizeof UsersMirror);
  UsersMirrorBytes = 0;
}

// The server's peer table becomes the client's peer states: each peer whose
// shown status changes is told to the open list, and pane 4 follows.
TEST_F(LinkClientTest, GetNqGivesThePeerStatesAndTellsTheListOfEachChange) {
  auto settings = std::make_unique<BaseRecord>();
  std::memset(settings.get(), 0, sizeof(BaseRecord));
  settings->channels[0].mode = kChannelNq4100IpRouted;
  for (uint32_t i = 0; i < 4; ++i) settings->remoteStations[i].stationNumber = 910 + i;
  ActiveSettings = settings.get();
  // All peers start as never heard, state 0, apart from the two set below.
  std::fill(std::begin(PeerPingState), std::end(PeerPingState), 0);
  PeerPingState[11] = 4;  // 911 was up
  PeerPingState[12] = 2;  // 912 was up
  std::vector<LPARAM> told;
  int pane = 0;
  // Stands in for the open peer list and keeps the peer number that each status message carries.
  const HWND list = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
    if (msg == kPeerStatusMessage) told.push_back(l);
    return 0;
  });
  // Stands in for the status bar and keeps the last icon set for pane 4.
  const HWND bar = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == SB_SETICON && w == 4) pane = static_cast<int>(l);
    return 0;
  });
  SetPeerStationListWindow(list);
  MainStatusBar = bar;

  // 910 goes down, 911 stays up in another connected state, 912 goes down,
  // 913 reports a state no peer has (taken as never heard).
  std::string table(kLinkNqBytes, '\0');
  // 0x104 has 4, a connected state, in its low byte. A client that cut the word to one byte before
  // checking its range would show 913 as connected.
  const uint32_t states[4] = {1, 3, 1, 0x104};
  // An entry is eight bytes, the ping-sent word and then the state word, so the state of peer 10
  // is at 8 * 10 + 4 = 84.
  for (uint32_t i = 0; i < 4; ++i) std::memcpy(table.data() + 8 * (10 + i) + 4, &states[i], 4);
  server_.ScriptCompressed(70, table);
  EXPECT_EQ(LinkCommand(kLinkGetNq, nullptr), 0);
  // Lets messages posted to the two windows arrive before the results are checked.
  platform::PumpMessages();
  EXPECT_EQ(PeerPingState[10], 1);
  EXPECT_EQ(PeerPingState[11], 3);
  EXPECT_EQ(PeerPingState[12], 1);
  EXPECT_EQ(PeerPingState[13], 0);
  // Peer 10 went from 0 to 1 and peer 12 from 2 to 1, so both are told. Peer 11 went from 4 to 3,
  // both connected, and peer 13 stayed at 0, so neither is.
  EXPECT_EQ(told, (std::vector<LPARAM>{10, 12}));
  EXPECT_EQ(pane, kIconPeerDisconnected);

  // Both come back: told again, and pane 4 shows the peers connected.
  told.clear();
  const uint32_t up = 4;
  std::memcpy(table.data() + 8 * 10 + 4, &up, 4);
  std::memcpy(table.data() + 8 * 12 + 4, &up, 4);
  server_.ScriptCompressed(70, table);
  EXPECT_EQ(LinkCommand(kLinkGetNq, nullptr), 0);
  platform::PumpMessages();
  EXPECT_EQ(told, (std::vector<LPARAM>{10, 12}));
  // Peer 13 still counts as never heard, and that does not hold the pane at disconnected.
  EXPECT_EQ(pane, kIconPeerConnected);

  // The globals let go of the windows before these are destroyed, so nothing is sent to a dead
  // handle.
  SetPeerStationListWindow(nullptr);
  MainStatusBar = nullptr;
  platform::DestroyWindowHandle(list);
  platform::DestroyWindowHandle(bar);
  // Points at the record owned by this test, which is freed when the test returns.
  ActiveSettings = nullptr;
  ResetXmlConsolePings();
}

// The peer table is the console's one table: a reply of the wrong size leaves
// it as it was, a whole one replaces every entry, ping-sent flag and state.
TEST_F(LinkClientTest, GetNqReplacesThePeerTableOnlyByAWholeReply) {
  ResetXmlConsolePings();
  // Gives peer 0 a ping-sent flag and state 4. The good reply has zeros there, so the final
  // comparison proves that old entries are replaced and not merged.
  SetPeerPingEntry(0, 1, 4);
  std::string table(kLinkNqBytes, '\0');
  const uint32_t sent = 1, down = 1;
  // Peer 99 has its ping-sent word at byte 792 and its state at 796, near the end of the table, so
  // a copy that stopped early would be noticed.
  std::memcpy(table.data() + 8 * 99, &sent, 4);
  std::memcpy(table.data() + 8 * 99 + 4, &down, 4);
  // Short by one whole entry, so the reply is well formed but does not cover all peers.
  server_.ScriptCompressed(70, std::string(kLinkNqBytes - 8, '\0'));
  EXPECT_EQ(LinkCommand(kLinkGetNq, nullptr), 0);
  ExpectFailed("get NQ");
  EXPECT_EQ(PeerPingState[0], 4);
  server_.ScriptCompressed(70, table);
  EXPECT_EQ(LinkCommand(kLinkGetNq, nullptr), 0);
  EXPECT_EQ(LinkErrorFlag.load(), 0) << LinkErrorText;
  uint8_t held[kLinkNqBytes];
  CopyXmlConsoleStates(held);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held), kLinkNqBytes), table);
  // Delivers what the new states may have posted before the table is reset.
  platform::PumpMessages();
  ResetXmlConsolePings();
}

// The server answers an empty rtu.dat, system log or users file with length 0.
TEST_F(LinkClientTest, AnEmptyFileOfTheServerEmptiesItsMirrorWithoutAnError) {
  const struct {
    int32_t command;
    uint32_t replyCode;
    uint8_t* mirror;
    char after;  // the mirror's first byte afterwards
  } cases[] = {
      {kLinkGetAlarm, 33, reinterpret_cast<uint8_t*>(AlarmLogMirror), '\0'},
      {kLinkGetUsers, 38, UsersMirror, '\0'},
      {kLinkReadAllRtus, 21, reinterpret_cast<uint8_t*>(&RtuMirror[0]), 'o'},  // no record: nothing copied
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    c.mirror[0] = 'o';
    server_.ScriptRaw(c.replyCode, "");
    EXPECT_EQ(LinkCommand(c.command, nullptr), 0);
    EXPECT_EQ(LinkErrorFlag.load(), 0) << LinkErrorText;
    EXPECT_EQ(c.mirror[0], static_cast<uint8_t>(c.after));
    c.mirror[0] = 0;
  }
  // The length must follow the mirror down to 0, or readers would take the old bytes for users.
  EXPECT_EQ(UsersMirrorBytes, 0u);
}

// The RTU count is taken from the text in the base record. SetUp starts it at 10, Get Base makes
// it 25 and the update makes it 30.
TEST_F(LinkClientTest, GetBaseTakesTheRtuCountAndTheUpdateNotesAGrowth) {
  auto base = std::make_unique<BaseRecord>();
  // Three bytes are the two digits and their closing zero.
  std::memcpy(base->maxRtuNumberText, "25", 3);
  const std::string bytes(reinterpret_cast<const char*>(base.get()), sizeof *base);
  server_.ScriptCompressed(22, bytes);
  EXPECT_EQ(LinkCommand(kLinkGetBase, nullptr), 0);
  EXPECT_EQ(RtuCount, 25u);

  // An open System Setup (through the shell's hooks) shows each new record.
  static int refreshes = 0;
  // A static keeps its value when the test is repeated in one process, so it is set back here. It
  // is static because the hook is a lambda without captures.
  refreshes = 0;
  static const SettingsUpdateHooks hooks{nullptr, [] { ++refreshes; }};
  SetSettingsUpdateHooks(&hooks);
  // Get Base above already raised the count, so the flag is cleared to show the growth from 25 to
  // 30 alone.
  RtuCountGrew = 0;
  // An empty reply means that the base record has not changed: the result is 0 and the hook is not
  // called.
  server_.ScriptRaw(32, "");
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedBase, nullptr), 0);
  EXPECT_EQ(refreshes, 0);
  std::memcpy(base->maxRtuNumberText, "30", 3);
  server_.ScriptCompressed(32, std::string(reinterpret_cast<const char*>(base.get()), sizeof *base));
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedBase, nullptr), 1);
  // Takes the hook away before the checks, so it does not stay installed for other tests.
  SetSettingsUpdateHooks(nullptr);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(RtuCount, 30u);
  EXPECT_EQ(RtuCountGrew.load(), 1);
  RtuCountGrew = 0;
  std::memset(&BaseMirror, 0, sizeof BaseMirror);
}

// The reply is a four-byte record position followed by records. They are copied to that place, cut
// at the end of the mirror and closed with a zero byte if one still fits.
TEST_F(LinkClientTest, GetUpdatedAlarmCopiesFromThePositionWithinTheMirror) {
  std::memset(AlarmLogMirror, 'o', sizeof AlarmLogMirror);
  auto* mirror = reinterpret_cast<uint8_t*>(AlarmLogMirror);
  const uint32_t r = kLinkSystemLogRecordBytes;
  // With 152-byte records the first case writes bytes 1520 to 1823 and sets byte 1824 to 0. In the
  // second only one of three records fits, so there is no place for the zero.
  struct {
    uint32_t position;
    uint32_t records;
    size_t firstChanged;  // bytes
    size_t terminator;    // index of the byte set to 0, or SIZE_MAX
  } cases[] = {
      {10, 2, 10 * r, 12 * r},
      {kAlarmLogMirrorRecords - 1, 3, (kAlarmLogMirrorRecords - 1) * r, SIZE_MAX},  // the rest is dropped
  };
  for (const auto& c : cases) {
    server_.ScriptCompressed(34, U32(c.position) + Bytes(c.records * r, 'n'));
    EXPECT_EQ(LinkCommand(kLinkGetUpdatedAlarm, nullptr), 0);
    EXPECT_EQ(LinkErrorFlag.load(), 0);
    // The byte just before the position must keep its old value, which catches a copy that starts
    // too early.
    EXPECT_EQ(mirror[c.firstChanged - 1], 'o');
    EXPECT_EQ(mirror[c.firstChanged], 'n');
    if (c.terminator != SIZE_MAX) {
      EXPECT_EQ(mirror[c.terminator], 0);
    }
  }
  // A position past the mirror copies nothing; a partial record fails.
  std::memset(AlarmLogMirror, 'o', sizeof AlarmLogMirror);
  // This position is the first one outside the mirror, so not even a closing zero may be written.
  server_.ScriptCompressed(34, U32(kAlarmLogMirrorRecords) + Bytes(r, 'n'));
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedAlarm, nullptr), 0);
  server_.ScriptCompressed(34, U32(0) + Bytes(r + 1, 'n'));
  EXPECT_EQ(LinkCommand(kLinkGetUpdatedAlarm, nullptr), 0);
  ExpectFailed("Get Alarm Data");
  // Stops at the first wrong byte instead of reporting each one.
  for (size_t i = 0; i < sizeof AlarmLogMirror; ++i) ASSERT_EQ(mirror[i], 'o') << i;
  std::memset(AlarmLogMirror, 0, sizeof AlarmLogMirror);
}

// The caller owns the buffer and gives its size, here four records. The client fills it and
// reports the number of whole records in HistoryRecordCount.
TEST_F(LinkClientTest, GetHistoryFillsTheReportsBuffer) {
  std::vector<uint8_t> buffer(4 * kLinkSystemLogRecordBytes);
  HistoryBuffer = buffer.data();
  HistoryBufferBytes = static_cast<uint32_t>(buffer.size());
  // An arbitrary count that no reply here produces, so the check after the empty reply shows that
  // it was left alone.
  HistoryRecordCount = 7;
  server_.ScriptRaw(35, "");  // no archive for that month
  EXPECT_EQ(LinkCommand(kLinkGetHistory, nullptr), 0);
  EXPECT_EQ(HistoryRecordCount, 7u);
  server_.ScriptCompressed(35, Bytes(3 * kLinkSystemLogRecordBytes, 'h'));
  EXPECT_EQ(LinkCommand(kLinkGetHistory, nullptr), 0);
  EXPECT_EQ(HistoryRecordCount, 3u);
  EXPECT_EQ(buffer[0], 'h');
  server_.ScriptCompressed(35, Bytes(kLinkSystemLogRecordBytes + 1, 'h'));
  LinkCommand(kLinkGetHistory, nullptr);
  EXPECT_EQ(HistoryRecordCount, 0u);  // not a whole number of records
  // Five whole records against room for four: only the size of the buffer can refuse this.
  server_.ScriptCompressed(35, Bytes(5 * kLinkSystemLogRecordBytes, 'h'));
  LinkCommand(kLinkGetHistory, nullptr);
  ExpectFailed("Get Alarm Data");  // more than the buffer holds
  // The buffer belongs to a local vector, so the pointer must not outlive the test.
  HistoryBuffer = nullptr;
  HistoryBufferBytes = 0;
  HistoryRecordCount = 0;
}

// The result is 1 only when a file was received and written. Until then the local file must stay
// as it was, for a closed connection as well as for an empty reply.
TEST_F(LinkClientTest, GetFileWritesOnlySharedFilesAndKeepsTheLocalOneOnFailure) {
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("tts.txt"), "local"));
  server_.ScriptClose();  // the server does not have it
  EXPECT_EQ(LinkCommand(kLinkGetFile, "tts.txt"), 0);
  ExpectFailed("ReadHeaderLine");
  server_.ScriptRaw(47, "");  // too large to send
  EXPECT_EQ(LinkCommand(kLinkGetFile, "tts.txt"), 0);
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("tts.txt"), text));
  EXPECT_EQ(text, "local");

  server_.ScriptCompressed(47, "from the server");
  EXPECT_EQ(LinkCommand(kLinkGetFile, "tts.txt"), 1);
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("tts.txt"), text));
  EXPECT_EQ(text, "from the server");
  // The request carries the bare name without a closing zero.
  EXPECT_EQ(server_.Requests().back().payload, "tts.txt");

  // IsSharedLinkFile does not know this name, yet Get File accepts it, and the file must be
  // readable and writable by its owner only.
  server_.ScriptCompressed(47, Bytes(32, 'k'));
  EXPECT_EQ(LinkCommand(kLinkGetFile, "master.key"), 1);
  struct stat st {};
  ASSERT_EQ(::stat(data_.File("master.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Names the client would never write: refused before anything is sent.
  const size_t sent = server_.Requests().size();
  // The names cover a step to the parent folder, a plain name that is not shared, an absolute
  // path, an empty name and a shared name behind a folder.
  for (const char* name : {"../base.dat", "rtu.dat", "/etc/passwd", "", "a/zone.dat"}) {
    EXPECT_EQ(LinkCommand(kLinkGetFile, name), 0) << name;
    ExpectFailed("Get File");
  }
  EXPECT_EQ(server_.Requests().size(), sent);
}

// The reply itself is good; the folder in the way makes the write fail. The user sees one error
// box and the caller gets the failure as well.
TEST_F(LinkClientTest, GetFileThatCannotBeWrittenShowsTheErrorAndFails) {
  testing_support::ScriptedUi ui;
  ASSERT_EQ(::mkdir(data_.File("tts.txt").c_str(), 0700), 0);  // a folder where the file should go
  server_.ScriptCompressed(47, "from the server");
  EXPECT_EQ(LinkCommand(kLinkGetFile, "tts.txt"), 0);
  ExpectFailed("Get File");
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].caption, u"Error");
}

// The payload is compressed and expands to a name field of 50 bytes followed by the contents: 50 +
// 8 for \"[sounds]\" gives 58.
TEST_F(LinkClientTest, SendFileSendsTheNameAndTheContents) {
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("sound.ini"), "[sounds]"));
  server_.ScriptRaw(57, "");
  EXPECT_EQ(LinkCommand(kLinkSendFile, "sound.ini"), 0);
  EXPECT_EQ(LinkErrorFlag.load(), 0) << LinkErrorText;
  ASSERT_EQ(server_.Requests().size(), 1u);
  const auto request = server_.Requests().back();
  EXPECT_EQ(request.head.command, kLinkSendFile);
  std::string expanded(100, '\0');
  // Shrinks the string from the 100 bytes offered to the length really expanded, so the size check
  // below means something.
  expanded.resize(platform::DecompressBuffer(request.payload.data(), expanded.data(),
                                             static_cast<uint32_t>(request.payload.size()), 100));
  ASSERT_EQ(expanded.size(), 58u);
  // c_str ends the comparison at the zero behind the name, which leaves out the padding of the
  // field.
  EXPECT_EQ(std::string(expanded.c_str()), "sound.ini");
  EXPECT_EQ(expanded.substr(50), "[sounds]");
  // A file that is not there: nothing is sent.
  EXPECT_EQ(LinkCommand(kLinkSendFile, "orvalent.ini"), 0);
  // Still the one request of the first Send File; a missing local file must not send an empty one
  // to the server.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// One buffer serves both ways: its first row goes out as the request, then the rows of the reply
// overwrite it. It therefore needs room for the largest list even if the request is one row.
TEST_F(LinkClientTest, IpClientRowsGiveTheRowCount) {
  std::vector<uint8_t> rows(kLinkIpClientRowsMax * kLinkIpClientRowBytes);
  rows[0] = 1;  // server 2
  server_.ScriptRaw(76, Bytes(300 * kLinkIpClientRowBytes, 'r'));
  EXPECT_EQ(LinkCommand(kLinkIpClientRows, rows.data()), 300);
  EXPECT_EQ(rows[300 * kLinkIpClientRowBytes - 1], 'r');
  // The byte after the 300th row is still zero, so nothing was written past the reply.
  EXPECT_EQ(rows[300 * kLinkIpClientRowBytes], 0);
  EXPECT_EQ(server_.Requests().back().payload.size(), kLinkIpClientRowBytes);
  EXPECT_EQ(server_.Requests().back().payload[0], 1);
  // A full list, as the server sends it, fits the buffer; one row more does not.
  server_.ScriptRaw(76, Bytes(kLinkIpClientRowsMax * kLinkIpClientRowBytes, 'r'));
  EXPECT_EQ(LinkCommand(kLinkIpClientRows, rows.data()), static_cast<int32_t>(kLinkIpClientRowsMax));
  EXPECT_EQ(LinkErrorFlag.load(), 0);
  server_.ScriptRaw(76, Bytes((kLinkIpClientRowsMax + 1) * kLinkIpClientRowBytes, 'r'));
  EXPECT_EQ(LinkCommand(kLinkIpClientRows, rows.data()), 0);
  ExpectFailed("VRNTIP_SERVER");
}

TEST_F(LinkClientTest, GetStatusbarShowsTheServersTextsWithTheirIcons) {
  // Must come before the texts are built, since the icons of some parts depend on a match with
  // these strings.
  LoadDefaultStrings();
  std::map<int, std::u16string> texts;
  std::map<int, int> icons;
  std::vector<WPARAM> commands;
  MainStatusBar = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // The text is copied while the message is handled, so the test does not depend on how long the
    // sender keeps its buffer.
    if (msg == SB_SETTEXTW) texts[static_cast<int>(w)] = reinterpret_cast<const char16_t*>(l);
    if (msg == SB_SETICON) icons[static_cast<int>(w)] = static_cast<int>(l);
    return 0;
  });
  MainWindow = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND) commands.push_back(w);
    return 0;
  });
  // Parts 2, 4 and 6 carry known strings and get the icon that belongs to each. Part 5 has a text
  // that matches none and ends with icon 0.
  const std::u16string parts[7] = {u"zero", u"one", u_strings[611], u"IP", u_strings[416], u"other", u_strings[1184]};
  std::string payload(kLinkStatusbarBytes, '\0');
  // Each part has 256 bytes, room for 128 UTF-16 units. The zeros already in the payload close the
  // texts, and the alarm byte follows at 7 * 256 = 1792.
  for (int p = 0; p < 7; ++p) std::memcpy(payload.data() + 256 * p, parts[p].data(), 2 * parts[p].size());
  payload[7 * 256] = 1;  // a system alarm was raised
  server_.ScriptRaw(68, payload);
  EXPECT_EQ(LinkCommand(kLinkGetStatusbar, nullptr), 0);
  // One byte short, but still with the alarm byte set. It must be refused whole, so the main
  // window gets its command once and not twice.
  server_.ScriptRaw(68, payload.substr(1));
  EXPECT_EQ(LinkCommand(kLinkGetStatusbar, nullptr), 0);
  ExpectFailed("Get Statusbar");
  platform::PumpMessages();
  EXPECT_EQ(texts.count(0) + texts.count(1), 0u);  // parts 0 and 1 stay the client's
  EXPECT_EQ(texts[4], std::u16string(u_strings[416]));
  EXPECT_EQ(icons, (std::map<int, int>{{2, kIconFaults}, {3, kIconIpServersUp}, {4, kIconPeerConnected}, {5, 0},
                                       {6, kIconModemDisconnected}}));
  EXPECT_EQ(commands, (std::vector<WPARAM>{162}));
  platform::DestroyWindowHandle(MainStatusBar);
  platform::DestroyWindowHandle(MainWindow);
  MainStatusBar = nullptr;
  MainWindow = nullptr;
}

}  // namespace
