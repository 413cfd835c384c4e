// The IP links without a server: the message format, the dispatch of
// received messages, the server list, the status pane, the supervision and
// the reload, on a fake clock with no library loaded.
#include "station/network/ip_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/hotkey_forwarding.h"
#include "station/controllers/register_decoders.h"
#include "station/core/channel_settings.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/receive_rings.h"
#include "station/link/rtu_commands.h"
#include "station/link/status_family_table.h"
#include "station/network/station_database.h"
#include "tests/support/link_command_recorder.h"
#include "station/network/ip_link_test_station.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/rtu_simulator.h"

namespace {

using namespace ip_link_test;

// ---- the message format ------------------------------------------------------------

TEST(IpLinkMessage, WriterTakesTheDestinationsUpToTheFirstFreeOrAllCallEntry) {
  // Entry 300 now plays the all-call part in the second and fourth cases. It ends the destination
  // list just as a 0 entry does, so the 14 behind it is never written.
  GroupAddressBase = 300;
  const uint8_t payload[5] = {1, 2, 3, 4, 5};
  struct Case {
    std::vector<uint16_t> list;
    Bytes expected;
  };
  // The layout is a 32-bit little-endian pair count, then for each pair a key length, the key, a
  // value length and the value. This tail is the pairs "~C" = 'D' and "P" = the five payload
  // bytes. The heads below supply the count and, where there are destinations, an "I" pair of
  // 16-bit numbers.
  const Bytes tail = {2, 0, 0, 0, '~', 'C', 1, 0, 0, 0, 'D', 1, 0, 0, 0, 'P', 5, 0, 0, 0, 1, 2, 3, 4, 5};
  auto with = [&](Bytes head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // A list that ends at its first entry gives no "I" pair at all rather than an empty one, so the
  // pair count drops from 3 to 2.
  const Case cases[] = {
      {{12, 13, 0}, with({3, 0, 0, 0, 1, 0, 0, 0, 'I', 4, 0, 0, 0, 12, 0, 13, 0})},
      {{12, 300, 14}, with({3, 0, 0, 0, 1, 0, 0, 0, 'I', 2, 0, 0, 0, 12, 0})},
      {{0, 12}, with({2, 0, 0, 0})},
      {{300, 12}, with({2, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> list = c.list;
    // The writer is told the list has 8 entries, so the vector must really hold 8. The added zeros
    // also end the lists that have no terminator of their own.
    list.resize(8, 0);
    const uint32_t size = IpLinkMessageSize(list.data(), 8, 5);
    Bytes out(size);
    EXPECT_EQ(WriteIpLinkMessage(out.data(), 'D', list.data(), 8, payload, 5), size);
    EXPECT_EQ(out, c.expected) << c.list[0];
  }
  // The head takes 4 + 4 + 1 + 4 + 4 = 17 bytes and the tail 11 + 14 = 25, which makes 42.
  EXPECT_EQ(cases[0].expected.size(), 42u);
}

TEST(IpLinkMessage, ReaderMatchesWholeKeysAndRefusesMessagesThatOverrun) {
  // "SL" stands before "S" on purpose: a reader that compared just the first letter would return
  // "a:1" for the key "S".
  const Bytes good = IpLinkMessageBytes({{"SL", TextBytes("a:1")}, {"S", TextBytes("b:2")}});
  struct Case {
    Bytes message;
    std::string key;
    bool found;
    std::string value;
  };
  Bytes longCount = good;
  // The count claims a third pair where the bytes end after two. "S" is present and intact, yet
  // the lookup must fail: one overrun refuses the message as a whole.
  longCount[0] = 3;
  Bytes longValue = good;
  // Offset 10 lies behind the count (4), the first key length (4) and "SL" (2). A length of 200
  // there reaches far past the end of the message.
  longValue[4 + 4 + 2] = 200;  // the first value's length
  Bytes hugeCount = good;
  // Byte 3 is the top byte of the count, which becomes 0xFF000002. Arithmetic on such a count must
  // not wrap round and let the message through.
  hugeCount[3] = 0xFF;
  const Case cases[] = {
      {good, "S", true, "b:2"},   {good, "SL", true, "a:1"},   {good, "~C", false, ""},
      {longCount, "S", false, ""}, {longValue, "SL", false, ""}, {hugeCount, "S", false, ""},
      {Bytes{1, 0}, "S", false, ""},
  };
  for (const Case& c : cases) {
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(FindMessageValue(c.message.data(), static_cast<uint32_t>(c.message.size()), c.key, &value, &length),
              c.found)
        << c.key;
    // After a refused lookup the value pointer may still be null, so it is read only when the key
    // was found.
    if (c.found) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value), length), c.value);
    }
  }
}

TEST(IpLinkMessage, MuLawExpansionAndTheKindTable) {
  // The samples are unsigned 8-bit with silence at 128. Code 0x00 is the most negative mu-law
  // value, -32124; divided by 256 and cut towards zero it is -125, and 128 - 125 = 3. Code 0x80 is
  // its positive twin, 128 + 125 = 253. The codes 0x7F and 0xFF are the two zeros, so both give
  // 128.
  EXPECT_EQ(MuLawExpansion[0x00], 3);
  EXPECT_EQ(MuLawExpansion[0x7F], 128);
  EXPECT_EQ(MuLawExpansion[0x80], 253);
  EXPECT_EQ(MuLawExpansion[0xFF], 128);
  struct Case {
    uint8_t kind;
    const char* library;
    int port;
  };
  // Kind 7 gets the library and port of kind 1. Of these four kinds just kind 2 uses another port,
  // and it shares its library with kind 0.
  for (const Case& c : {Case{0, "VarnettIP.dll", 16887}, Case{1, "FRClientAPI.dll", 16887},
                        Case{2, "VarnettIP.dll", 16889}, Case{7, "FRClientAPI.dll", 16887}}) {
    EXPECT_STREQ(IpClientLibraryName(c.kind), c.library);
    EXPECT_EQ(IpServerPort(c.kind), c.port);
  }
}

TEST(ServerList, ParseTable) {
  struct Case {
    const char* text;
    uint32_t result;
    std::vector<std::string> hosts;  // entries 0..
  };
  const std::string longHost(300, 'h');
  // A leading ';' leaves entry 0 with an empty host that still counts, hence 3 in the second row.
  // The doubled ';' in the last row makes no empty entry, so "y" is entry 1. A host without a port
  // is stored but the result stays 0.
  const Case cases[] = {
      {"a.example:16887;b.example:16887;", 2, {"a.example", "b.example"}},
      {";b.example:1;c.example:2", 3, {"", "b.example", "c.example"}},
      {"a.example", 0, {"a.example"}},
      {"", 0, {""}},
      {"x:1::;;y:2", 2, {"x", "y"}},
  };
  for (const Case& c : cases) {
    // The entries are shared by all calls, so they are checked before the next parse overwrites
    // them. The empty text follows "a.example" and expects an empty host, which shows that entry 0
    // does not keep the previous name.
    EXPECT_EQ(ParseServerList(c.text), c.result) << c.text;
    for (size_t i = 0; i < c.hosts.size(); ++i) EXPECT_EQ(std::string(ServerListEntry[i].host), c.hosts[i]) << c.text;
  }
  // An over-long host is cut to 255 characters and an over-long port to 5 digits. The entry still
  // counts, so the result is 1.
  const std::string cut = longHost + ":1234567";
  EXPECT_EQ(ParseServerList(cut.c_str()), 1u);
  EXPECT_EQ(std::strlen(ServerListEntry[0].host), 255u);
  EXPECT_STREQ(ServerListEntry[0].port, "12345");
}

// ---- received messages -----------------------------------------------------------------

TEST_F(IpLinkTest, DataGoesToTheIpChannelAndAHotkeyTagWithoutItsNulIsData) {
  // The messages arrive on link 0 but the bytes are expected in ring 1: the channel's type picks
  // the ring, not the number of the link.
  SetChannel(1, kChannelIpLink);
  Dispatch(0, Message("D", TextBytes("frame")));
  // This text is as long as the seven-byte tag but has '!' where the tag has its NUL, so it must
  // pass as ordinary data.
  Dispatch(0, Message("D", TextBytes("Hotkey!")));
  // None of the next three messages may add to the ring: an empty payload, an empty "~C" value,
  // and a message with no "~C" at all.
  Dispatch(0, Message("D", Bytes{}));
  Dispatch(0, IpLinkMessageBytes({{"~C", Bytes{}}, {"P", TextBytes("x")}}));
  Dispatch(0, IpLinkMessageBytes({{"P", TextBytes("y")}}));
  EXPECT_EQ(Received(1), "frameHotkey!");
}

TEST_F(IpLinkTest, ReceivedHotkeyRunsOnlyWhenItExpandsWholeFromAKnownStation) {
  SetChannel(1, kChannelIpLink);
  base_->remoteStations[0].stationNumber = 902;  // a station this one knows
  SaveSettings();
  ActivationRecord rec = Record(1, kDestinationAllCall, 0, u"Peer");
  std::vector<uint8_t> packed(90000);
  const uint32_t n = platform::CompressBuffer(&rec, packed.data(), sizeof rec, static_cast<uint32_t>(packed.size()));
  ASSERT_GT(n, 0u);
  // Builds the tag, the first `length` bytes of the compressed record, and an optional trailer of
  // the sender tag and the station number, low byte first. Station 902 is 0x0386 and goes out as
  // 0x86, 0x03. Sender 0 leaves the trailer off.
  auto payload = [&](uint32_t sender, uint32_t length) {
    Bytes p(kHotkeyTag, kHotkeyTag + 7);
    p.insert(p.end(), packed.begin(), packed.begin() + length);
    if (sender != 0) {
      p.insert(p.end(), kHotkeySenderTag, kHotkeySenderTag + 4);
      p.push_back(static_cast<uint8_t>(sender & 0xFF));
      p.push_back(static_cast<uint8_t>(sender >> 8));
    }
    return p;
  };
  struct Case {
    const char* what;
    Bytes payload;
    bool runs;
  };
  // The first two cases name a known sender, so it is the missing or halved record that stops
  // them. The next two carry the whole record, so it is the sender that does.
  const Case cases[] = {
      {"tag only", payload(902, 0), false},
      {"cut short", payload(902, n / 2), false},
      {"unknown sender", payload(950, n), false},
      {"no sender", payload(0, n), false},
      {"peer", payload(902, n), true},
  };
  for (const Case& c : cases) {
    ForgetCalls();
    Dispatch(0, Message("D", c.payload));
    EXPECT_EQ(!Calls("PublishActivation").empty(), c.runs) << c.what;
  }
  EXPECT_EQ(Received(1), "");  // a hot key is never taken for RTU bytes
}

TEST_F(IpLinkTest, AudioFillsTheRingOnlyOnLinkOneAndNeverCountsPastItsSize) {
  // Audio on link index 0 must leave the ring untouched; the same kind of message on index 1 fills
  // it.
  Dispatch(0, Message("A", Le({0x00, 0x80})));
  EXPECT_EQ(IpAudioRing.count, 0u);
  Dispatch(1, Message("A", Le({0x00, 0x80, 0xFF})));
  EXPECT_EQ(IpAudioRing.count, 3u);
  EXPECT_EQ(IpAudioRing.samples[0], 3);
  EXPECT_EQ(IpAudioRing.samples[1], 253);
  EXPECT_EQ(IpAudioRing.writeIndex, 3u);
  // The ring is set one byte short of full, with the write index on the last slot. The first new
  // byte fills that slot and wraps the index to 0. The second overwrites slot 0 and leaves the
  // index at 1, while the count stays at the ring's size. The read index of 2 cannot reach 1 by
  // stepping forward once, so the expected 1 shows it being moved up to the write index.
  IpAudioRing.writeIndex = kIpAudioRingBytes - 1;
  IpAudioRing.count = kIpAudioRingBytes - 1;
  IpAudioRing.readIndex = 2;
  Dispatch(1, Message("A", Le({0x00, 0x00})));
  EXPECT_EQ(IpAudioRing.count, kIpAudioRingBytes);
  EXPECT_EQ(IpAudioRing.writeIndex, 1u);
  EXPECT_EQ(IpAudioRing.readIndex, 1u);  // the oldest unread byte went
}

TEST_F(IpLinkTest, FilesAndClientListsAreDroppedWhileTheFirmwareUpdateIsOpen) {
  SetChannel(0, kChannelIpLink);
  // The window does no work. Its handle merely has to be non-null for the update to count as open.
  const HWND firmware = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  // The open round must come first. The ring is not emptied between rounds, so a "file" stored by
  // the closed round would still be there when the open round expects nothing.
  for (const bool open : {true, false}) {
    SetLinkWindowHandle(LinkWindow::kFirmwareUpdate, open ? firmware : nullptr);
    ForgetCalls();
    Dispatch(1, Message("F", TextBytes("file")));
    Dispatch(1, Message("L", TextBytes(R"([{"unitId":7,"ip":167772161}])")));
    EXPECT_EQ(Received(0), open ? "" : "file");
    IpClientRow rows[2] = {};
    // The first row is also an input: its serverIndex selects the server to read. The index counts
    // from 0, so 1 means server 2, whose list came over link 1.
    rows[0].serverIndex = 1;
    EXPECT_EQ(ReadIpClientRows(rows, 2), open ? 0 : 1);  // server 2's list applied only while closed
  }
  // The last round has already set the window handle back to null, so no stale handle is left
  // behind here.
  platform::DestroyWindowHandle(firmware);
}

TEST_F(IpLinkTest, RegistrationAnswerTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> extra;
    bool online;
  };
  // A registration is accepted when "E" is absent or is exactly four zero bytes. Five zeros or an
  // empty value are refused, so neither "all bytes are zero" nor "no error byte set" would do as
  // the test.
  const Case cases[] = {
      {"no E", {}, true},
      {"E 00 00 00 00", {{"E", Le({0, 0, 0, 0})}}, true},
      {"E 01", {{"E", Le({1})}}, false},
      {"E of five zeros", {{"E", Le({0, 0, 0, 0, 0})}}, false},
      {"empty E", {{"E", Bytes{}}}, false},
  };
  // Server 1 alone, configured by its address and listing itself: an
  // accepted registration agrees.
  char config[256] = "10.1.1.1";
  char none[256] = {};
  AccessIpServerRow(nullptr, kIpServerRowSetConfig, 0, config, nullptr, nullptr, nullptr, sizeof config);
  AccessIpServerRow(nullptr, kIpServerRowSetServerLists, 0, config, none, nullptr, nullptr, sizeof config);
  for (const Case& c : cases) {
    // The link is put back to offline for each case and the pending log lines are discarded, so
    // the lines read below belong to this answer alone.
    SetIpLinkServerAddress(0, "10.1.1.1");
    SetIpLinkRecordState(IpLinks[0], kIpLinkOffline);
    UpdateIpLinkStatus(&IpLinks[0]);
    NewLogLines();
    // The 9 is a marker. An accepted answer clears the countdown to 0, while a refused one leaves
    // it running.
    IpLinks[0].registrationCountdown = 9;
    auto pairs = c.extra;
    pairs.insert(pairs.begin(), {"~C", TextBytes("~RSP")});
    Dispatch(0, IpLinkMessageBytes(pairs));
    EXPECT_EQ(IpLinks[0].state, static_cast<uint32_t>(c.online ? kIpLinkOnline : kIpLinkOffline)) << c.what;
    EXPECT_EQ(IpLinks[0].registrationCountdown, c.online ? 0 : 9) << c.what;
    EXPECT_EQ(Pane(), c.online ? u"Server1 Online" : u"Server1 Offline") << c.what;
    const auto lines = NewLogLines();
    EXPECT_EQ(lines, c.online ? std::vector<std::u16string>{u"VarnettIP Server1 Online"}
                              : std::vector<std::u16string>{})
        << c.what;
  }
  // The last case was refused and left the link offline, so the fault icon is the one that
  // remains.
  EXPECT_EQ(icon_, kIconIpServersFault);
}

TEST_F(IpLinkTest, ServerListUpdatesTheConfiguredServersAndTheFile) {
  SetIpLinkServerAddress(0, "10.0.0.1");
  char text[256] = "old.example";
  AccessIpServerRow(nullptr, kIpServerRowSetConfig, 1, text, nullptr, nullptr, nullptr, sizeof text);
  std::strcpy(text, "first.example");
  AccessIpServerRow(nullptr, kIpServerRowSetConfig, 0, text, nullptr, nullptr, nullptr, sizeof text);
  // Entry 0 has no host: server 1 keeps its address; entry 1 becomes server 2's.
  Dispatch(0, IpLinkMessageBytes({{"~C", TextBytes("SL")}, {"S", TextBytes(";second.example:16887")}}));
  char read[256] = {};
  AccessIpServerRow(nullptr, kIpServerRowRead, 0, read, nullptr, nullptr, nullptr, sizeof read);
  EXPECT_STREQ(read, "first.example");
  AccessIpServerRow(nullptr, kIpServerRowRead, 1, read, nullptr, nullptr, nullptr, sizeof read);
  EXPECT_STREQ(read, "second.example");
  std::string file;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("serverlist.dat"), file));
  // The file holds the list text exactly as received, including the leading ';' of the empty first
  // entry.
  EXPECT_EQ(file, ";second.example:16887");
  EXPECT_EQ(IpLinks[0].state, static_cast<uint32_t>(kIpLinkOnline));
  // A list that names no second server deletes its row.
  Dispatch(0, IpLinkMessageBytes({{"~C", TextBytes("SL")}, {"S", TextBytes("first.example:16887")}}));
  // A result of 0 means that there is no such row any more.
  EXPECT_EQ(AccessIpServerRow(nullptr, kIpServerRowRead, 1, read, nullptr, nullptr, nullptr, sizeof read), 0);
  // "S" must be a key of its own: "SL" alone carries no list.
  Dispatch(0, IpLinkMessageBytes({{"~C", TextBytes("SL")}, {"SL", TextBytes("x:1")}}));
  // The refused message must not touch the file either, so it still holds the list of the message
  // before.
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("serverlist.dat"), file));
  EXPECT_EQ(file, "first.example:16887");
}

TEST_F(IpLinkTest, StatusPaneJoinsBothLinesAndReportsChanges) {
  SetIpLinkServerAddress(0, "10.0.0.1");
  SetIpLinkServerAddress(1, "10.0.0.2");
  SetIpLinkRecordState(IpLinks[0], kIpLinkOnline);
  SetIpLinkRecordState(IpLinks[1], kIpLinkOffline);
  // Clearing the change word first makes sure that the bit tested below was set by this update.
  ClientChangeWord[0].store(0);
  UpdateIpLinkStatus(nullptr);
  EXPECT_EQ(Pane(), u"Server1 Online - Server2 Offline");
  EXPECT_EQ(icon_, kIconIpServersFault);
  EXPECT_NE(ClientChangeWord[0].load() & kChangedIpServerState, 0);
  SetIpLinkRecordState(IpLinks[1], kIpLinkOnline);
  UpdateIpLinkStatus(&IpLinks[1]);
  // The "up" icon needs both servers online. A mismatch counts as a fault even though the link
  // itself is connected, as the next step shows.
  EXPECT_EQ(icon_, kIconIpServersUp);
  SetIpLinkRecordState(IpLinks[1], kIpLinkMismatch);
  UpdateIpLinkStatus(&IpLinks[1]);
  EXPECT_EQ(Pane(), u"Server1 Online - Server2 Mismatch");
  EXPECT_EQ(icon_, kIconIpServersFault);
  // These are all the lines since the start of the test. The refresh with a null link logged
  // nothing, although server 1 was already online by then; changes are logged by the calls that
  // name a link.
  EXPECT_EQ(NewLogLines(), (std::vector<std::u16string>{u"VarnettIP Server2 Online",
                                                         u"VarnettIP Server2 Online Serverlist mismatch"}));
  base_->ipServerKind = 1;  // one server: line 2 is never shown
  UpdateIpLinkStatus(nullptr);
  EXPECT_EQ(Pane(), u"Server1 Online");
  // With one server shown and its address gone, nothing remains to report, so both the text and
  // the icon are cleared.
  SetIpLinkServerAddress(0, "");
  UpdateIpLinkStatus(nullptr);
  EXPECT_EQ(Pane(), u"");
  EXPECT_EQ(icon_, 0);
}

// ---- supervision and reload -------------------------------------------------------------

// The addresses of the attempts over the ticks; the missing library closes
// each link window at once (the posted close is pumped after each tick).
std::vector<std::pair<int, std::string>> Attempts(uint32_t link, int ticks) {
  std::vector<std::pair<int, std::string>> seen;
  for (int t = 1; t <= ticks; ++t) {
    SuperviseIpLinks();
    // The window must be looked at before the messages are pumped, since the pump delivers the
    // close and sets it back to null. Ticks count from 1.
    if (IpLinks[link].window != nullptr) seen.emplace_back(t, IpLinks[link].serverAddress);
    platform::PumpMessages();
  }
  return seen;
}

TEST_F(IpLinkTest, SupervisorAlternatesConfiguredAndLastKnownEvery16Ticks) {
  PrepareIpLinks();
  UpdateIpLinkStatus(nullptr);  // as the main window does at start-up
  NewLogLines();
  g_configured[0] = "a.example";
  g_lastKnown[0] = "b.example";
  using A = std::vector<std::pair<int, std::string>>;
  // The first attempt comes on tick 3 and the others 16 ticks apart: 3, 19, 35, 51. Both addresses
  // are known, so they take turns, beginning with the configured one.
  EXPECT_EQ(Attempts(0, 60), (A{{3, "a.example"}, {19, "b.example"}, {35, "a.example"}, {51, "b.example"}}));
  EXPECT_EQ(IpLinks[0].state, static_cast<uint32_t>(kIpLinkOffline));
  EXPECT_EQ(NewLogLines(), std::vector<std::u16string>{});  // Offline from the start: no change to report

  g_configured[0] = "";
  // The countdown runs on from the first 60 ticks. The next attempt was due on tick 67, which is
  // tick 7 of this run, and then 23. With no configured address, both turns use the last-known
  // one.
  EXPECT_EQ(Attempts(0, 32), (A{{7, "b.example"}, {23, "b.example"}}));

  // The mass-notification server: never the last-known address, link 1 left alone.
  base_->ipServerKind = 1;
  g_configured[0] = "a.example";
  g_configured[1] = "c.example";
  // Tick 7 again: the attempt after 23 was due on 39, and 39 - 32 = 7. Both attempts use the
  // configured address although a last-known one is set.
  EXPECT_EQ(Attempts(0, 32), (A{{7, "a.example"}, {23, "a.example"}}));
  EXPECT_EQ(IpLinks[1].serverAddress, std::string());
}

TEST_F(IpLinkTest, ServerWithoutAddressesIsDroppedOnce) {
  const std::string clients = R"([{"unitId":5,"ip":167772161}])";
  UpdateIpClientList(clients.data(), static_cast<uint32_t>(clients.size()), 1);
  IpClientRow rows[2] = {};
  rows[0].serverIndex = 1;
  ASSERT_EQ(ReadIpClientRows(rows, 2), 1);
  // Only the link record has an address. The fake rows were cleared in SetUp, so the supervisor
  // finds neither a configured nor a last-known address for server 2.
  SetIpLinkServerAddress(1, "gone.example");
  UpdateIpLinkStatus(nullptr);
  EXPECT_EQ(Pane(), u"Server2 Offline");
  // The call is made for its ticks and its pumping, not for the list it returns. Twenty ticks
  // cover more than one 16-tick attempt cycle.
  Attempts(1, 20);
  EXPECT_EQ(ReadIpClientRows(rows, 2), 0);  // server 2's client table was emptied
  EXPECT_EQ(Pane(), u"");
}

TEST_F(IpLinkTest, ReloadOfLinkTwoKeepsTheLibraryAndLinkOne) {
  IpClientLibrary = LoadLibrary("VarnettIP.dll");
  ASSERT_NE(IpClientLibrary, nullptr);
  const HMODULE before = IpClientLibrary;
  g_configured[1] = "b.example";
  const std::string own = R"([{"unitId":901,"ip":167772161}])";  // this station, online at server 2
  UpdateIpClientList(own.data(), static_cast<uint32_t>(own.size()), 1);
  // The 9 marks link 1's countdown: a reload of link 2 must leave it as it is, while the reload of
  // both links at the end replaces it with 2.
  IpLinks[0].reconnectCountdown = 9;
  IpLinks[1].lastKnownToggle = 1;
  platform::WriteFileAtomic(data_.File("serverlist.dat"), "x:1");
  // The first argument counts links from 1, so 2 is IpLinks[1], and 0 stands for both. The second
  // asks for the library to be loaded anew; 0 keeps the handle that is loaded.
  EXPECT_EQ(ReloadIpClientLibrary(2, 0), 0);
  EXPECT_EQ(IpClientLibrary, before);
  EXPECT_EQ(IpLinks[0].reconnectCountdown, 9u);
  EXPECT_EQ(IpLinks[1].reconnectCountdown, 2u);
  EXPECT_EQ(IpLinks[1].lastKnownToggle, 0u);
  EXPECT_STREQ(IpLinks[1].serverAddress, "b.example");
  EXPECT_FALSE(platform::FileExists(data_.File("serverlist.dat")));
  IpClientRow rows[2] = {};
  rows[0].serverIndex = 1;
  ASSERT_EQ(ReadIpClientRows(rows, 2), 1);
  EXPECT_EQ(rows[0].online, 0u);  // the station marked itself offline at server 2
  ReloadIpClientLibrary(0, 1);  // a new library, both links
  EXPECT_NE(IpClientLibrary, nullptr);
  EXPECT_EQ(IpLinks[0].reconnectCountdown, 2u);
}

TEST_F(IpLinkTest, ClientStationForwardsTheReloadAsCommand79) {
  IsClientStation = 1;
  InstallLinkCommandRecorder();
  std::vector<uint8_t> record;
  // The request holds just a pointer to the record, so the bytes are copied while the call is
  // still running. They are two 32-bit little-endian numbers, the link (2) and the new-library
  // flag (1). The 7 returned here must come back as the result of the reload.
  SetLinkCommandResponder([&record](const LinkCommandRequest& r) {
    const auto* p = static_cast<const uint8_t*>(r.record);
    record.assign(p, p + 8);
    return 7;
  });
  EXPECT_EQ(ReloadIpClientLibrary(2, 1), 7);
  // The responder holds a reference to the local record, so it is removed before that goes out of
  // scope.
  SetLinkCommandResponder({});
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, 79);
  EXPECT_EQ(record, (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(CreateIpLinkWindow(nullptr, 0), 0);  // no link window on a client station
}

TEST_F(IpLinkTest, SendsWithoutAClientOnlyCountTheTraffic) {
  IpClientLibrary = nullptr;
  GroupAddressBase = 300;
  ASSERT_EQ(CreateIpLinkWindow(nullptr, 2), 1);
  const HWND window = IpLinks[2].window;
  // The zeros behind the first entry end the destination list, so the file goes to station 905
  // alone.
  std::memset(IpFileDestinations, 0, sizeof IpFileDestinations);
  IpFileDestinations[0] = 905;
  const uint8_t payload[3] = {1, 2, 3};
  EXPECT_EQ(SendMessage(window, kIpLinkSendFile, reinterpret_cast<WPARAM>(payload), 3), 1);
  EXPECT_EQ(SendMessage(window, kIpLinkSendServerList, reinterpret_cast<WPARAM>(payload), 3), 1);
  // Both counts follow from the message format with a 3-byte payload. The pair count takes 4
  // bytes, the "~C" pair 11 and the "P" pair 12, which makes 27 for the server list. The file
  // message adds an "I" pair with one destination, 4 + 1 + 4 + 2 = 11, and comes to 38.
  const auto& lines = IpLinkTrafficLines(2);
  EXPECT_EQ(std::vector<std::u16string>(lines.begin(), lines.end()),
            (std::vector<std::u16string>{u"'F' Sent: 38 Bytes", u"'S' Sent: 27 Bytes"}));
  EXPECT_EQ(SendMessage(window, WM_COMMAND, kIpLinkShowCommand, 0), 1);
  EXPECT_TRUE(IpLinkWindowsShown());
  EXPECT_EQ(SendMessage(window, WM_COMMAND, kIpLinkShowCommand, 0), 1);
  EXPECT_FALSE(IpLinkWindowsShown());  // Alt+F1 twice: hidden again
  platform::PumpMessages();             // the missing library's close
  EXPECT_EQ(IpLinks[2].window, nullptr);
  // The traffic lines go away with the window.
  EXPECT_EQ(IpLinkTrafficLines(2).size(), 0u);
}

}  // namespace

// ---- against the message server, with the real client libraries ---------------------------

namespace {

using testing_support::BuildSimFrame;
using testing_support::BuildStatusReply;
using testing_support::DecodeSimFrame;
using testing_support::IpLinkMessageDestinations;
using testing_support::IpLinkMessageValue;
using testing_support::SimFrame;
using testing_support::SimLinkSettings;
using testing_support::SimStatus;

// A poll of RTU 12, whose channel is the IP link, leaves on the sequencer's
// next tick as one 'D' message; the server answers with the unit's status
// reply, which completes the poll and updates the unit's record. The station's
// clock stands still while the server works, so the poll never times out.
TEST_F(IpLinkServerTest, APollBehindTheLinkLeavesAsADataMessageAndTheUnitsReplyUpdatesItsRecord) {
  SetChannel(0, kChannelIpLink);
  SetUnitType(12, "KTW 3917");
  // The state starts at 1 so that the 0 expected at the end can only come from the reply.
  EditRecord(12, [](RtuRecord& r) { r.commState = 1; });
  RegisterControllerFamilies();
  Register();
  ASSERT_EQ(PollRtu(12, nullptr, 0), 1);
  StartTimers(true);  // the sequencer and the receive tick, 25 ms each on the fake clock
  Run(25);
  // The server has also received the registration by now, so the frames are told apart by their
  // "~C" value.
  const auto isData = [](const Bytes& f) { return IpLinkMessageValue(f, "~C") == TextBytes("D"); };
  ASSERT_TRUE(server_->WaitForFrames(1, isData));
  EXPECT_EQ(server_->CountFrames(isData), 1u);
  Bytes sent;
  for (const Bytes& f : server_->Frames()) {
    if (isData(f)) sent = f;
  }
  // The unit, then every other control station that is not a configured peer.
  EXPECT_EQ(IpLinkMessageDestinations(sent),
            (std::vector<uint16_t>{12, 900, 902, 903, 904, 905, 906, 907, 908, 909}));
  const SimLinkSettings link = Link();
  const std::optional<Bytes> poll = IpLinkMessageValue(sent, "P");
  ASSERT_TRUE(poll.has_value());
  // Three bytes are cut from each end of the payload before it is decoded. A payload of six bytes
  // or fewer would leave nothing between the two iterators.
  ASSERT_GT(poll->size(), 6u);
  const SimFrame frame = DecodeSimFrame(link, Bytes(poll->begin() + 3, poll->end() - 3));
  EXPECT_TRUE(frame.Valid());
  EXPECT_EQ(frame.destination, 12u);
  EXPECT_EQ(frame.source, 901u);
  EXPECT_EQ(frame.kind(), 12);
  EXPECT_EQ(Entry(0).state, QueueEntryState::kAwaitingReply);

  SimStatus status;
  status.firmware[1] = 4;
  status.firmware[2] = 2;
  // The addresses are those of the poll the other way round: from unit 12 to station 901.
  const Bytes reply = BuildSimFrame(link, 901, 12, BuildStatusReply(13, status, UnixTimeNow()));
  Answer(IpLinkMessageBytes({{"~C", TextBytes("D")}, {"P", reply}}));
  // The whole reply has to be in the ring before the clock moves on. The 100 ms that follow are
  // four ticks of 25 ms, in which the receive tick takes the reply out.
  ASSERT_TRUE(PumpUntil([&] { return ReceiveRings[0].writeIndex.load() == reply.size(); }));
  Run(100);
  EXPECT_EQ(Count(), 0u);  // the reply completed the poll
  // The qualified name picks the RTU record; the plain Record of the activation fixture builds a
  // hot key record.
  const RtuRecord rec = LinkStation::Record(12);
  EXPECT_EQ(rec.commState, 0);
  EXPECT_EQ(rec.reportBytes[0], status.typeCode);
  // Bytes 1 and 2 are the ones set above; the 6 and the 0 are left from the simulator's defaults.
  EXPECT_EQ(std::vector<uint8_t>(rec.firmwareVersion, rec.firmwareVersion + 4), (std::vector<uint8_t>{6, 4, 2, 0}));
  const SYSTEMTIME now = platform::SystemTimeFromUnix(UnixTimeNow());
  EXPECT_EQ(rec.lastReportStamp.hour, now.wHour);
  EXPECT_EQ(rec.lastReportStamp.day, now.wDay);
}

// A hot key forwarded to the peer, echoed back by the server with the sender
// number it carries: it runs from the peer only, never from this station itself
// or from a station this one does not know.
TEST_F(IpLinkServerTest, AnEchoedHotkeyRunsOnlyFromAKnownStation) {
  SetChannel(0, kChannelIpLink);
  base_->voiceRepeater = 3;  // the forward-to peer: station 902
  SaveSettings();
  Register();
  SendHotkeyToPeer(Record(1, kDestinationAllCall, 0, u"Peer"));
  const auto isHotkey = [](const Bytes& f) {
    // The size is checked before the compare, which would otherwise read past a short payload.
    const std::optional<Bytes> p = IpLinkMessageValue(f, "P");
    return p && p->size() > 7 && std::equal(kHotkeyTag, kHotkeyTag + 7, p->begin());
  };
  ASSERT_TRUE(server_->WaitForFrames(1, isHotkey));
  Bytes sent;
  for (const Bytes& f : server_->Frames()) {
    if (isHotkey(f)) sent = f;
  }
  EXPECT_EQ(IpLinkMessageDestinations(sent), std::vector<uint16_t>{902});
  Bytes payload = *IpLinkMessageValue(sent, "P");
  // The smallest payload that can be taken apart here is the 7-byte tag plus the 6-byte trailer:
  // four bytes of sender tag and two of station number.
  ASSERT_GE(payload.size(), 7u + 6u);
  const size_t trailer = payload.size() - 6;
  ASSERT_TRUE(std::equal(kHotkeySenderTag, kHotkeySenderTag + 4, payload.begin() + static_cast<std::ptrdiff_t>(trailer)));
  EXPECT_EQ(payload[trailer + 4] | (payload[trailer + 5] << 8), 901);

  struct Case {
    const char* what;
    uint16_t sender;
    bool runs;
  };
  const Case cases[] = {
      {"as sent, from this station", 901, false},
      {"from the peer", 902, true},
      {"from an unknown station", 950, false},
  };
  for (const Case& c : cases) {
    // Only the two number bytes at the end are rewritten, so the cases share the same compressed
    // record and differ in nothing but the sender. 901 is 0x0385, stored as 0x85, 0x03.
    payload[trailer + 4] = static_cast<uint8_t>(c.sender & 0xFF);
    payload[trailer + 5] = static_cast<uint8_t>(c.sender >> 8);
    ForgetCalls();
    // A dropped hot key publishes nothing that could be waited for, so a new traffic line serves
    // as the sign that the message has arrived.
    const size_t lines = IpLinkTrafficLines(0).size();
    Answer(IpLinkMessageBytes({{"~C", TextBytes("D")}, {"P", payload}}));
    ASSERT_TRUE(PumpUntil([&] { return IpLinkTrafficLines(0).size() > lines; })) << c.what;
    EXPECT_EQ(!Calls("PublishActivation").empty(), c.runs) << c.what;
    // The log keeps the lines of earlier cases. The station number in the text keeps a drop of 901
    // from being taken for one of 902.
    const std::string dropped = "Hotkey from unknown station " + std::to_string(c.sender) + " dropped";
    EXPECT_EQ(ErrorLog().find(dropped) != std::string::npos, !c.runs) << c.what;
  }
}

TEST_F(IpLinkServerTest, UnansweredRegistrationClosesAfter15TicksAndRetriesAt16) {
  Register();
  // Register leaves the countdown at 15. Fourteen ticks bring it down to 1 with the window still
  // open, and the fifteenth closes it.
  for (int t = 0; t < 14; ++t) SuperviseIpLinks();
  EXPECT_NE(IpLinks[0].window, nullptr);
  SuperviseIpLinks();
  EXPECT_EQ(IpLinks[0].window, nullptr);
  EXPECT_EQ(IpLinks[0].state, static_cast<uint32_t>(kIpLinkOffline));
  ASSERT_TRUE(server_->WaitForDisconnect());
  // Opened at the third tick, closed at the 18th: the next attempt comes 16 ticks after the first.
  SuperviseIpLinks();
  EXPECT_NE(IpLinks[0].window, nullptr);
}

TEST_F(IpLinkServerTest, FallBackServerListAndReload) {
  Register();
  Answer(IpLinkMessageBytes({{"~C", TextBytes("SL")}, {"S", TextBytes("a.example:16887;b.example:16887")}}));
  ASSERT_TRUE(PumpUntil([&] { return platform::FileExists(data_.File("serverlist.dat")); }));
  // Server 2 is now configured but has reported no list of its own yet.
  EXPECT_EQ(IpLinks[0].state, static_cast<uint32_t>(kIpLinkMismatch));
  // The 4 and the 1 are marks: the fall-back message must set both the rotation and the toggle
  // back to 0, so that the next attempt starts from the configured address.
  ServerRotationIndex = 4;
  IpLinks[0].lastKnownToggle = 1;
  Answer(IpLinkMessageBytes({{"~C", TextBytes("FB")}}));
  ASSERT_TRUE(PumpUntil([] { return IpLinks[0].window == nullptr; }));
  EXPECT_EQ(IpLinks[0].reconnectCountdown, 5u);
  EXPECT_EQ(IpLinks[0].lastKnownToggle, 0u);
  EXPECT_EQ(ServerRotationIndex, 0);

  // The countdown stands at 5, so the window is open again after the sixth tick at the latest.
  for (int t = 0; t < 6; ++t) SuperviseIpLinks();
  ASSERT_NE(IpLinks[0].window, nullptr);
  ASSERT_TRUE(server_->WaitForConnections(2));
  // A reload of link 0 alone closes it and reopens it in 5 ticks.
  const HMODULE library = IpClientLibrary;
  EXPECT_EQ(ReloadIpClientLibrary(1, 0), 0);
  EXPECT_EQ(IpLinks[0].window, nullptr);
  EXPECT_EQ(IpLinks[0].reconnectCountdown, 5u);
  EXPECT_EQ(IpClientLibrary, library);
  EXPECT_FALSE(platform::FileExists(data_.File("serverlist.dat")));
  // The server must have seen the old connection end before the ticks below open the next one.
  ASSERT_TRUE(server_->WaitForDisconnect());
  // A new library closes every link first; both reopen 2 ticks later.
  for (int t = 0; t < 6; ++t) SuperviseIpLinks();
  ASSERT_NE(IpLinks[0].window, nullptr);
  EXPECT_EQ(ReloadIpClientLibrary(0, 1), 0);
  EXPECT_EQ(IpLinks[0].window, nullptr);
  EXPECT_EQ(IpLinks[0].reconnectCountdown, 2u);
  EXPECT_EQ(IpLinks[1].reconnectCountdown, 2u);
  EXPECT_NE(IpClientLibrary, nullptr);
}

}  // namespace
