#include "station/network/link_server.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/link_clients.h"
#include "station/core/main_window_controls.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/users.h"
#include "station/logs/system_log.h"
#include "station/ssl/blocking_socket.h"
#include "station/network/client_access.h"
#include "station/network/link_protocol.h"
#include "station/rtuconfig/rtu_windows_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace {

// One message as the main window's handler saw it. For a LinkServerOrder lParam is stored as 0,
// because the handler has taken over the object it pointed to.
struct Posted {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// A raw client: sends a head (and payload) by hand and reads what comes back.
struct RawReply {
  bool closed = true;  // no reply head at all
  LinkReplyHeader head{};
  std::string payload;
};

// Each test gets its own folder, window and server, and starts with reset client slots and an
// alarm count of 0, so a test may rely on the local client landing in slot 0.
class LinkServerTest : public ::testing::Test {
 protected:
  // The folders, slots, access check and window are in place before StartLinkServer, because the
  // session thread may use them as soon as it runs.
  void SetUp() override {
    savedData_ = DataFolder;
    savedLog_ = LogFolder;
    DataFolder = folder_.path();
    LogFolder = folder_.path();
    ResetLinkClients();
    AlarmLogCount = 0;
    // Decides by the first credential byte alone: the encoded form of "abc" starts with 0x16 and
    // is admitted, that of "wrong" does not and gets 0, a refusal. Tests that need the real list
    // file pass an empty function instead.
    SetClientAccessForTest([](const char*, const uint8_t* credential) {
      return credential[0] == 0x16 ? kClientAdmittedByPassword : 0;
    });
    savedMain_ = MainWindow;
    MainWindow = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kLinkServerOrderMessage) {
        // The message owns its order, so the handler must take it over. Clearing l keeps a pointer
        // to an object that is gone out of posted_.
        platform::TakeOwned<LinkServerOrder>(l);
        l = 0;
      }
      if (msg == kRemoteActionMessage && l == 2) {
        // wParam is the address of the received record. Its first 16 bytes are copied now, while
        // the handler runs, because the address need not be valid when a test looks at posted_
        // later.
        sentBase_.assign(reinterpret_cast<const char*>(w), 16);
        if (onSendBase_) onSendBase_();
      }
      posted_.push_back({msg, w, l});
      return 0;
    });
    // Port 0 lets the system pick a free port, so the tests do not collide with a running station
    // or each other. Request asks LinkServerBoundPort for the number on each call.
    SetLinkServerPortForTest(0);
    StartLinkServer(MainWindow);
    ASSERT_TRUE(LinkServerRunning());
  }
  void TearDown() override {
    // The server stops first so that nothing new is posted. The pump then delivers what is still
    // queued, which lets the handler take over owned orders before the window is destroyed, and
    // the saved globals go back last.
    StopLinkServer();
    platform::PumpMessages();
    platform::DestroyWindowHandle(MainWindow);
    MainWindow = savedMain_;
    SetClientAccessForTest({});
    ResetLinkClients();
    DataFolder = savedData_;
    LogFolder = savedLog_;
  }

  // "abc" is the password the test's access list takes.
  RawReply Request(int32_t command, const std::string& payload = {}, const char* password = "abc",
                   uint32_t magic = kLinkMagic, int64_t announced = -1) {
    // Makes one complete exchange on a new connection: head, optional payload, reply head, reply
    // payload. The parameters after payload let a test send a wrong password, a wrong magic or a
    // length that does not match what is sent.
    CHttpSocket s;
    RawReply reply;
    try {
    s.Create();
    s.Connect(CSocketAddress(INADDR_LOOPBACK, LinkServerBoundPort()));
    LinkRequestHeader head{};
    head.magic = magic;
    head.command = command;
    // A negative announced means "use the real size". Otherwise the head carries the given number,
    // so a test can announce 1000 bytes and send none.
    head.length = announced >= 0 ? static_cast<uint32_t>(announced) : static_cast<uint32_t>(payload.size());
    EncodeLinkCredential(password, head.credential);
    s.Write(&head, sizeof head, 5);
    if (!payload.empty()) s.Write(payload.data(), static_cast<int32_t>(payload.size()), 5);
    uint8_t bytes[12];
    // A reply head is 12 bytes. When the server closes without an answer, fewer arrive or the read
    // throws; either way closed stays true.
    const int32_t got = s.ReadBytes(bytes, 12, 5);
    if (got == 12) {
      reply.closed = false;
      std::memcpy(&reply.head, bytes, 12);
      reply.payload.resize(reply.head.length);
      if (reply.head.length != 0) s.ReadBytes(reply.payload.data(), static_cast<int32_t>(reply.head.length), 5);
    }
    } catch (const CBlockingSocketException&) {
      // a reset by the server's close: no reply
    }
    // Closing may throw as well after a reset. The exception is swallowed so that a reply already
    // read still reaches the test.
    try {
      s.Close();
    } catch (const CBlockingSocketException&) {
    }
    return reply;
  }
  // The same request as if it came from peer (host byte order), served on
  // this thread over a socket pair.
  static RawReply RequestFrom(uint32_t peer, int32_t command, const std::string& payload = {}) {
    // fds[0] becomes the server's end and is owned by the CHttpSocket below; fds[1] is the
    // client's end and is closed by hand.
    int fds[2];
    RawReply reply;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return reply;
    LinkRequestHeader head{};
    head.magic = kLinkMagic;
    head.command = command;
    head.length = static_cast<uint32_t>(payload.size());
    EncodeLinkCredential("abc", head.credential);
    // The whole request is sent before ServeLinkConnection runs on this same thread, so it has to
    // fit the socket's buffer. The write side is then shut, so a server that wants more bytes sees
    // the end of the stream instead of waiting.
    std::string request(reinterpret_cast<const char*>(&head), sizeof head);
    request += payload;
    ::send(fds[1], request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fds[1], SHUT_WR);
    std::string bytes;
    // Drains the reply while this thread serves. Without it a reply larger than the socket's
    // buffer would block the server's write with nobody reading.
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::recv(fds[1], buffer, sizeof buffer, 0)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    });
    CHttpSocket socket;
    socket.Attach(fds[0]);
    ServeLinkConnection(socket, peer);
    // The close has to come before the join: the reader's loop ends when recv reports the end of
    // the stream, which happens once the server's end is closed.
    try {
      socket.Close();
    } catch (const CBlockingSocketException&) {
    }
    reader.join();
    ::close(fds[1]);
    if (bytes.size() >= sizeof reply.head) {
      reply.closed = false;
      std::memcpy(&reply.head, bytes.data(), sizeof reply.head);
      reply.payload = bytes.substr(sizeof reply.head);
    }
    return reply;
  }
  // capacity must cover the expanded data. The result is cut to the count DecompressBuffer
  // returns, so tests can compare its size as well as its bytes.
  static std::string Expand(const std::string& packed, uint32_t capacity) {
    std::string out(capacity, '\0');
    const uint32_t n = platform::DecompressBuffer(packed.data(), out.data(), static_cast<uint32_t>(packed.size()),
                                                  capacity);
    out.resize(n);
    return out;
  }
  // Leaves 4096 bytes beyond the input, since data without repeats can come out larger than it
  // went in.
  static std::string Compress(const std::string& data) {
    std::string out(data.size() + 4096, '\0');
    out.resize(platform::CompressBuffer(data.data(), out.data(), static_cast<uint32_t>(data.size()),
                                        static_cast<uint32_t>(out.size())));
    return out;
  }
  // The four bytes of the number as they lie in memory, the payload of commands that take a single
  // value.
  static std::string Argument(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
  std::string Log() const {
    std::string text;
    platform::ReadWholeFile(folder_.File("varnettgate.log"), text);
    return text;
  }
  void WriteFile(const std::string& name, const std::string& data) {
    ASSERT_TRUE(platform::WriteFileAtomic(folder_.File(name), data));
  }
  // Pumps the posted messages and gives the remote actions (lParam) posted.
  std::vector<Posted> TakePosted() {
    platform::PumpMessages();
    std::vector<Posted> out;
    // The swap leaves posted_ empty, so the next call gives just the messages that arrived after
    // this one.
    out.swap(posted_);
    return out;
  }
  // Appends one account with a single right, so repeated calls build up the users file. The record
  // is scrambled last, after its plain fields are filled in, because the file holds scrambled
  // records.
  void AddUser(const std::u16string& name, uint32_t right, bool lockedOut = false) {
    UserRecord user{};
    SetUserName(user, name);
    user.rights[right] = 1;
    user.rights[kUserLockedOut] = lockedOut ? 1 : 0;
    ScrambleUserRecord(&user, sizeof user);
    platform::AppendOrCreate(UserFilePath(UserFile::kUsers), &user, sizeof user);
  }
  // The name as UTF-16 at the start of a field of fixed length, with zeros after it. The name must
  // fit the field, as its length is not checked here.
  static std::string UserName512(const std::u16string& name) {
    std::string out(kLinkUserNameBytes, '\0');
    std::memcpy(out.data(), name.data(), name.size() * 2);
    return out;
  }

  testing_support::TempFolder folder_;
  std::string savedData_, savedLog_;
  HWND savedMain_ = nullptr;
  std::vector<Posted> posted_;
  std::string sentBase_;
  std::function<void()> onSendBase_;  // what the UI thread's action 2 does besides
};

TEST_F(LinkServerTest, CommandsTheServerDoesNotServeAreClosedWithoutAReply) {
  // The list goes beyond one byte: -1, and 0x100 + 12 = 268, whose low byte is 12 again. Neither
  // the full value nor its low byte may select a command.
  for (const int32_t command : {12, 21, 43, 45, 64, 80, 82, 127, -1, 0x100 + 12}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(Request(command).closed);
  }
}

TEST_F(LinkServerTest, AWrongMagicIsDroppedAndLogged) {
  EXPECT_TRUE(Request(7, {}, "abc", 0x12345678).closed);
  EXPECT_NE(Log().find("] 7-ReadHeaderLine error"), std::string::npos) << Log();
}

TEST_F(LinkServerTest, TheAccessListRefusesWith41BeforeAnySlotOrPayload) {
  // A refusal by the access list is a real answer, a head with code 41 and length 0, unlike an
  // unserved command, which gets a bare close.
  const RawReply r = Request(kLinkGetDelta, {}, "wrong");
  ASSERT_FALSE(r.closed);
  EXPECT_EQ(r.head.code, 41u);
  EXPECT_EQ(r.head.length, 0u);
  EXPECT_EQ(LinkClientSlots[0].address, 0u);  // no slot was taken
  EXPECT_NE(Log().find("not on the access list"), std::string::npos);
}

TEST_F(LinkServerTest, EmptyAndMissingAnswersHaveLengthZero) {
  struct Case {
    int32_t command;
    std::string payload;
    uint32_t code;
  };
  // The month sits in the low 16 bits and the year in the high ones: 3 + 26 * 65536 = 1703939.
  const uint32_t marchOf26 = 3u | (26u << 16);
  // Nothing has been queued or written, so each command has nothing to send and still answers with
  // its own code. By the packing above, the argument 13 is month 13 of year 0; it gets the same
  // empty answer as a month without a file.
  const Case cases[] = {
      {kLinkGetUpdatedRtu, {}, 25},     {kLinkGetHistory, Argument(marchOf26), 35},
      {kLinkGetHistory, Argument(13), 35}, {kLinkGetUpdatedAlarm, {}, 34},
      {kLinkPollAll, {}, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RawReply r = Request(c.command, c.payload);
    ASSERT_FALSE(r.closed);
    EXPECT_EQ(r.head.code, c.code);
    EXPECT_EQ(r.head.length, 0u);
  }
}

TEST(AcceptBackoffTest, AFailingListenerWaitsLongerEachTimeAndIsLoggedOncePerRun) {
  AcceptBackoff backoff;
  struct Step {
    bool accepted;  // else a failure
    uint32_t waitMs;
    bool logged;
  };
  // The wait doubles from 100 to 3200 over six failures; the seventh would be 6400 and is held at
  // 5000. The accepted row resets both the wait and the logging, so the failure after it is again
  // 100 ms and logged.
  const Step steps[] = {
      {false, 100, true},   {false, 200, false},  {false, 400, false}, {false, 800, false},
      {false, 1600, false}, {false, 3200, false}, {false, 5000, false}, {false, 5000, false},
      {true, 0, false},     {false, 100, true},   {false, 200, false},
  };
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(i++);
    if (step.accepted) {
      backoff.Succeeded();
      continue;
    }
    // Starts at false for each step, because the step expects true just for the first failure of a
    // run.
    bool log = false;
    EXPECT_EQ(backoff.Failed(&log), step.waitMs);
    EXPECT_EQ(log, step.logged);
  }
}

TEST_F(LinkServerTest, GetUpdatedRtuKeepsARecordItCannotReadQueuedForTheNextAsk) {
  WriteFile("rtu.dat", std::string(2 * kLinkRtuBytes, 'R'));  // RTUs 1 and 2 only
  // This request gives the client its slot, so the changes queued next have a client to wait for.
  ASSERT_EQ(Request(kLinkGetDelta).head.code, 63u);            // the client's slot
  QueueChangedRtu(2);
  // The latest change goes to the front, so RTU 5 is offered before RTU 2. The file ends after two
  // records, which makes 5 unreadable.
  QueueChangedRtu(5);  // front: beyond the file
  // The unreadable front entry ends the request without a reply. It is neither dropped nor skipped
  // in favour of RTU 2, as the order of the later answers shows.
  EXPECT_TRUE(Request(kLinkGetUpdatedRtu).closed);
  EXPECT_TRUE(Request(kLinkGetUpdatedRtu).closed);  // still queued, still unreadable
  // With five records in the file the waiting entry can be read, and the queue empties in the
  // order 5, 2.
  WriteFile("rtu.dat", std::string(5 * kLinkRtuBytes, 'R'));
  for (uint32_t expected : {5u, 2u}) {
    SCOPED_TRACE(expected);
    const RawReply r = Request(kLinkGetUpdatedRtu);
    ASSERT_FALSE(r.closed);
    ASSERT_EQ(r.head.code, 25u);
    const std::string record = Expand(r.payload, kLinkRtuWithIndexBytes);
    ASSERT_EQ(record.size(), kLinkRtuWithIndexBytes);
    uint32_t index = 0;
    std::memcpy(&index, record.data(), 4);
    // The queue counts RTUs from 1 while the record's leading index counts from 0, so RTU 5
    // arrives as 4.
    EXPECT_EQ(index, expected - 1);
  }
  EXPECT_EQ(Request(kLinkGetUpdatedRtu).head.length, 0u);
}

TEST_F(LinkServerTest, GetFileServesSharedPlainNamesOnly) {
  WriteFile("zone.dat", "zones");
  WriteFile("secret.txt", "no");
  struct Case {
    std::string name;
    bool served;
  };
  // "ZONE.DAT" must give the contents of zone.dat, so the name is matched without regard to case.
  // secret.txt exists and is still refused: lying in the folder does not make a file shared. The
  // names with a separator or a drive are refused although their last part is a shared name.
  const Case cases[] = {
      {"zone.dat", true},         {"ZONE.DAT", true},       {"secret.txt", false},
      {"../zone.dat", false},     {"a/zone.dat", false},    {"c:zone.dat", false},
      {std::string(50, 'a'), false}, {"master.key", false},  {"missing.cvnc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RawReply r = Request(kLinkGetFile, c.name);
    EXPECT_EQ(!r.closed, c.served);
    if (c.served) {
      EXPECT_EQ(r.head.code, 47u);
      EXPECT_EQ(Expand(r.payload, 1000), "zones");
    }
  }
}

TEST_F(LinkServerTest, GetUpdatedAlarmAfterGetAlarmResendsEverythingThenOnlyNewRecords) {
  std::string log(3 * kLinkSystemLogRecordBytes, 'r');
  WriteFile("alarmlog.dat", log);
  // The count has to agree with the file, which holds three records; the test sets both by hand.
  AlarmLogCount = 3;
  const RawReply all = Request(kLinkGetAlarm);
  ASSERT_FALSE(all.closed);
  EXPECT_EQ(all.head.code, 33u);
  EXPECT_EQ(Expand(all.payload, 10000).size(), log.size());

  // Get Alarm does not mark the records as seen by the client, so the first Get Updated Alarm
  // still sends all three.
  const RawReply first = Request(kLinkGetUpdatedAlarm);
  ASSERT_FALSE(first.closed);
  const std::string body = Expand(first.payload, 10000);
  ASSERT_EQ(body.size(), 4 + log.size());
  // The body starts with the index of its first record, 0 here, and the records follow it.
  EXPECT_EQ(body.substr(0, 4), Argument(0));

  EXPECT_EQ(Request(kLinkGetUpdatedAlarm).head.length, 0u);  // nothing new

  log += std::string(kLinkSystemLogRecordBytes, 'n');
  WriteFile("alarmlog.dat", log);
  // The client has had three records and the count is now 4, so one record goes out, with 3 as its
  // starting index.
  AlarmLogCount = 4;
  const std::string next = Expand(Request(kLinkGetUpdatedAlarm).payload, 10000);
  ASSERT_EQ(next.size(), 4 + kLinkSystemLogRecordBytes);
  EXPECT_EQ(next.substr(0, 4), Argument(3));
  EXPECT_EQ(next[4], 'n');
}

TEST_F(LinkServerTest, RequestsThatBecomeActionsAreStoredWithTheClientAsSourceAndPosted) {
  RemoteDataRequest data{};
  data.destination = 17;
  data.length = 3;
  const RawReply r = Request(kLinkSend, std::string(reinterpret_cast<const char*>(&data), sizeof data));
  ASSERT_FALSE(r.closed);
  EXPECT_EQ(r.head.code, 59u);
  EXPECT_EQ(r.head.length, kLinkAckLength);
  // The length is given so that the zero byte after "ack" is part of the comparison.
  EXPECT_EQ(r.payload.substr(0, 4), std::string("ack\0", 4));
  {
    // The session thread writes the shared request under this lock, so the test holds it while
    // reading.
    platform::CriticalSectionLock hold(RemoteRequestLock);
    EXPECT_EQ(SharedDataRequest.destination, 17u);
    EXPECT_EQ(SharedDataRequest.sourceKind, 0u);
    EXPECT_STREQ(SharedDataRequest.sourceName, "127.0.0.1");
  }
  // 41 is the command's argument here, not the refusal code, and comes back as wParam of the
  // second posted message.
  EXPECT_EQ(Request(kLinkProgram, Argument(41)).head.code, 29u);
  EXPECT_EQ(Request(kLinkSend, "short").closed, true);  // the wrong length is not read
  const auto posted = TakePosted();
  // Two messages for three requests, as the short one posts nothing. lParam is the action number,
  // 58 or 8. The first has 0 in wParam because its data waits in SharedDataRequest.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].msg, kRemoteActionMessage);
  EXPECT_EQ(posted[0].lParam, 58);
  EXPECT_EQ(posted[0].wParam, 0u);
  EXPECT_EQ(posted[1].lParam, 8);
  EXPECT_EQ(posted[1].wParam, 41u);
}

TEST_F(LinkServerTest, RightsFollowTheSlotsLoggedInAccount) {
  AddUser(u"operator", kUserManualActivation);
  // This account does have the Configuration right, so the refusal further down can come from the
  // lock alone.
  AddUser(u"locked", kUserConfiguration, true);
  // Nobody logged in yet: a configuration command is refused with 41.
  EXPECT_EQ(Request(kLinkClearCounters, Argument(5)).head.code, 41u);
  EXPECT_NE(Log().find("10-Refused"), std::string::npos);
  // Reads need the list only.
  EXPECT_EQ(Request(kLinkGetDelta).head.code, 63u);

  EXPECT_EQ(Request(kLinkLogIn, UserName512(u"operator")).head.code, 49u);
  EXPECT_EQ(Request(kLinkClearCounters, Argument(5)).head.code, 41u);  // no Configuration right
  RemoteActivationRequest activation{};
  EXPECT_EQ(Request(kLinkActivate, std::string(reinterpret_cast<const char*>(&activation), sizeof activation))
                .head.code,
            28u);

  // The login itself is answered with 49 even for a locked account. The lock takes effect when a
  // command asks for a right.
  EXPECT_EQ(Request(kLinkLogIn, UserName512(u"locked")).head.code, 49u);
  EXPECT_EQ(Request(kLinkClearCounters, Argument(5)).head.code, 41u);  // locked out
  EXPECT_EQ(Request(kLinkLogOut, UserName512(u"locked")).head.code, 51u);
  const auto posted = TakePosted();
  size_t actions = 0;
  // Counts just the remote actions, since the logins and logouts may post messages of other kinds.
  for (const Posted& p : posted) actions += p.msg == kRemoteActionMessage ? 1 : 0;
  EXPECT_EQ(actions, 1u);  // only the activation
}

TEST_F(LinkServerTest, SendFileWritesSharedFilesSetsTheirBitAndRefusesOthers) {
  // Builds the command's payload: a name field of fixed length padded with zeros, then the
  // contents, compressed together as one stream. The name must fit the field.
  auto packet = [](const std::string& name, const std::string& contents) {
    std::string data(kLinkSendFileNameBytes, '\0');
    std::memcpy(data.data(), name.data(), name.size());
    return Compress(data + contents);
  };
  // The client uses slot 0. Clearing the word of slot 3 first shows that the bit found there
  // afterwards was set by this request and reaches slots other than the sender's.
  ClientChangeWord[3] = 0;
  RawReply r = Request(kLinkSendFile, packet("alarms.dat", "new alarms"));
  ASSERT_FALSE(r.closed);
  EXPECT_EQ(r.head.code, 57u);
  std::string written;
  ASSERT_TRUE(platform::ReadWholeFile(folder_.File("alarms.dat"), written));
  EXPECT_EQ(written, "new alarms");
  EXPECT_EQ(ClientChangeWord[3].load() & kChangedAlarms, kChangedAlarms);  // every slot

  for (const char* name : {"../evil.dat", "notshared.bin", "master.key"}) {
    SCOPED_TRACE(name);
    r = Request(kLinkSendFile, packet(name, "x"));
    // A name that is not shared still gets the normal code 57, so the reply does not tell whether
    // the file was written. The checks have to look in the folder.
    EXPECT_EQ(r.head.code, 57u);
    EXPECT_FALSE(platform::FileExists(folder_.File("evil.dat")));
    EXPECT_FALSE(platform::FileExists(folder_.File("notshared.bin")));
    EXPECT_FALSE(platform::FileExists(folder_.File("master.key")));
  }
  // A compressed length beyond the command's limit is not read at all.
  EXPECT_TRUE(Request(kLinkSendFile, {}, "abc", kLinkMagic, int64_t{kLinkFileLimit} + 1).closed);

  // Payloads of one piece, of about the first 64,000 bytes read and of
  // several times that arrive whole; a cut one writes nothing.
  std::string noise(300000, '\0');
  // A fixed seed gives the same bytes in each run. The shift keeps the top byte of the state,
  // because the low byte of such a generator repeats every 256 steps and would compress well.
  uint32_t state = 1;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  for (const size_t size : {size_t{999}, size_t{56000}, size_t{57000}, size_t{64000}, noise.size()}) {
    SCOPED_TRACE(size);
    const std::string contents = noise.substr(0, size);
    std::string data(kLinkSendFileNameBytes, '\0');
    std::memcpy(data.data(), "zone.dat", 8);
    data += contents;
    // The spare room grows with the data, unlike the fixed 4096 bytes in Compress: for 300,000
    // bytes of contents it is more than 37,500 bytes.
    std::string payload(data.size() + data.size() / 8 + 16, '\0');  // room for bytes without repeats
    payload.resize(platform::CompressBuffer(data.data(), payload.data(), static_cast<uint32_t>(data.size()),
                                            static_cast<uint32_t>(payload.size())));
    // Makes sure the payload did not shrink, so that the amount sent is at least the size the case
    // names.
    ASSERT_GT(payload.size(), size);
    r = Request(kLinkSendFile, payload);
    ASSERT_FALSE(r.closed);
    EXPECT_EQ(r.head.code, 57u);
    ASSERT_TRUE(platform::ReadWholeFile(folder_.File("zone.dat"), written));
    EXPECT_TRUE(written == contents);
    // The file is removed so that the cut payload sent next would show itself by creating it
    // again.
    ASSERT_TRUE(platform::DeleteFile(folder_.File("zone.dat")));
    // The head announces the shortened length too, so the read succeeds and it is the expansion
    // that finds the last byte missing.
    EXPECT_TRUE(Request(kLinkSendFile, payload.substr(0, payload.size() - 1)).closed);
    EXPECT_FALSE(platform::FileExists(folder_.File("zone.dat")));
  }
}

TEST_F(LinkServerTest, AReceivedVarnettIniKeepsTheServersProtectedValuesAndDropsTheOldMaster) {
  WriteFile("varnett.ini", "[rest]\r\npassword=v2:server-form\r\n");
  // Three values with three outcomes: password keeps the server's own text, port is taken from the
  // client, and master is dropped.
  const std::string received = "[rest]\r\npassword=plain-from-client\r\nport=9\r\n[System]\r\nmaster=oldkey\r\n";
  std::string data(kLinkSendFileNameBytes, '\0');
  std::memcpy(data.data(), "varnett.ini", 11);
  ASSERT_EQ(Request(kLinkSendFile, Compress(data + received)).head.code, 57u);
  char value[256];
  const std::string ini = folder_.File("varnett.ini");
  platform::GetIniString("rest", "password", "", value, sizeof value, ini);
  EXPECT_STREQ(value, "v2:server-form");
  platform::GetIniString("rest", "port", "", value, sizeof value, ini);
  EXPECT_STREQ(value, "9");
  platform::GetIniString("System", "master", "", value, sizeof value, ini);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedVarnettIni, kChangedVarnettIni);
}

TEST_F(LinkServerTest, MasterKeyGoesOnlyRightAfterGetBase) {
  WriteFile("master.key", std::string(32, 'k'));
  std::string base(kLinkBaseBytes, '\0');
  WriteFile("base.dat", base);
  EXPECT_TRUE(Request(kLinkGetFile, "master.key").closed);  // no Get Base before it
  ASSERT_EQ(Request(kLinkGetBase).head.code, 22u);
  const RawReply key = Request(kLinkGetFile, "master.key");
  ASSERT_FALSE(key.closed);
  EXPECT_EQ(Expand(key.payload, 100), std::string(32, 'k'));
  // The first transfer used up the grant, so another Get Base is needed before the key can be
  // fetched again.
  EXPECT_TRUE(Request(kLinkGetFile, "master.key").closed);  // once
  // A client that only a "None" entry admits gets no key, whatever it sends.
  SetClientAccessForTest([](const char*, const uint8_t*) { return kClientAdmittedWithoutPassword; });
  // Get Base itself is still answered for such a client; just the grant for the key is withheld.
  ASSERT_EQ(Request(kLinkGetBase).head.code, 22u);
  EXPECT_TRUE(Request(kLinkGetFile, "master.key").closed);
}

TEST_F(LinkServerTest, AnotherStationsRequestNeitherTakesNorUsesTheMasterKeyGrant) {
  WriteFile("master.key", std::string(32, 'k'));
  WriteFile("base.dat", std::string(kLinkBaseBytes, '\0'));
  constexpr uint32_t kOther = 0x0A000002;  // 10.0.0.2
  ASSERT_EQ(Request(kLinkGetBase).head.code, 22u);
  // This request falls between the Get Base and the key request of the first client. The grant has
  // to survive it, so it is tied to the station and not to whichever request came last.
  EXPECT_EQ(RequestFrom(kOther, kLinkGetDelta).head.code, 63u);       // another station's refresh
  EXPECT_TRUE(RequestFrom(kOther, kLinkGetFile, "master.key").closed);  // not its grant
  const RawReply key = Request(kLinkGetFile, "master.key");
  ASSERT_FALSE(key.closed);
  EXPECT_EQ(Expand(key.payload, 100), std::string(32, 'k'));
}

// u2008, the settings record and varnett.ini change who may do what: only
// an account that is a Global Administrator in the u2008 the server holds
// writes them, and a users file that is not whole records is never taken.
TEST_F(LinkServerTest, OnlyAGlobalAdministratorWritesTheUsersTheSettingsAndTheMainIni) {
  AddUser(u"viewer", kUserViewLogs);
  AddUser(u"configurer", kUserConfiguration);
  AddUser(u"admin", kUserGlobalAdministrator);
  WriteFile("varnett.ini", "[System]\r\nname=server\r\n");
  std::string users;
  // Taken after the accounts are added; the later checks compare the file with these scrambled
  // bytes.
  ASSERT_TRUE(platform::ReadWholeFile(UserFilePath(UserFile::kUsers), users));
  const std::string ini = "[System]\r\nname=client\r\n";
  auto packet = [](const std::string& name, const std::string& contents) {
    std::string data(kLinkSendFileNameBytes, '\0');
    std::memcpy(data.data(), name.data(), name.size());
    return Compress(data + contents);
  };
  // A users file that would make the sender an administrator.
  UserRecord own{};
  SetUserName(own, u"viewer");
  own.rights[kUserGlobalAdministrator] = 1;
  ScrambleUserRecord(&own, sizeof own);
  const std::string ownUsers(reinterpret_cast<const char*>(&own), sizeof own);
  auto unchanged = [&] {
    std::string now, main;
    EXPECT_TRUE(platform::ReadWholeFile(UserFilePath(UserFile::kUsers), now));
    // Compares inside EXPECT_TRUE so that a failure prints the short message and not the binary
    // contents.
    EXPECT_TRUE(now == users) << "u2008 changed";
    EXPECT_TRUE(platform::ReadWholeFile(folder_.File("varnett.ini"), main));
    EXPECT_EQ(main, "[System]\r\nname=server\r\n");
  };
  // The empty name stands for nobody logged in, and no login is sent for it. The users file has
  // accounts, so that state carries no rights either.
  for (const char16_t* account : {u"", u"viewer", u"configurer"}) {
    SCOPED_TRACE(platform::U16ToCp1252(account));
    if (*account != u'\0') ASSERT_EQ(Request(kLinkLogIn, UserName512(account)).head.code, 49u);
    EXPECT_EQ(Request(kLinkSendFile, packet("u2008", ownUsers)).head.code, 41u);
    EXPECT_EQ(Request(kLinkSendFile, packet("varnett.ini", ini)).head.code, 41u);
    // Refused before its payload is read (none is sent).
    EXPECT_EQ(Request(kLinkSendBase, {}, "abc", kLinkMagic, 1000).head.code, 41u);
    unchanged();
  }
  EXPECT_TRUE(sentBase_.empty());

  ASSERT_EQ(Request(kLinkLogIn, UserName512(u"admin")).head.code, 49u);
  // An empty file, 500 bytes, one record with four bytes over, and one record short of its last
  // byte. The sender is an administrator by now, so these are turned down for their size, with a
  // close and not with 41.
  for (const std::string& damaged :
       {std::string(), std::string(500, 'u'), ownUsers + "tail", ownUsers.substr(0, kUserRecordSize - 1)}) {
    SCOPED_TRACE(damaged.size());
    EXPECT_TRUE(Request(kLinkSendFile, packet("u2008", damaged)).closed);
    unchanged();
  }
  // The three accounts plus one more make four whole records, which an administrator may send.
  EXPECT_EQ(Request(kLinkSendFile, packet("u2008", users + ownUsers)).head.code, 57u);
  std::string now;
  ASSERT_TRUE(platform::ReadWholeFile(UserFilePath(UserFile::kUsers), now));
  EXPECT_TRUE(now == users + ownUsers) << "u2008 not taken";
}

// Only a missing or empty u2008 means the station has no accounts.
TEST_F(LinkServerTest, AUsersFileThatCannotBeReadWholeGrantsNoRight) {
  const struct {
    const char* what;
    // Nobody is logged in during these requests. Code 31 means the command was served because the
    // station has no accounts, 41 that it was refused.
    int kind;  // 0 missing, 1 empty, 2 shorter than a record, 3 not readable (a folder)
    uint32_t code;
  } kCases[] = {{"missing", 0, 31}, {"empty", 1, 31}, {"short", 2, 41}, {"unreadable", 3, 41}};
  const std::string path = UserFilePath(UserFile::kUsers);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts with nothing at the path: DeleteFile removes a file that the case before
    // left, rmdir a folder.
    platform::DeleteFile(path);
    ::rmdir(path.c_str());
    if (c.kind == 1) WriteFile("u2008", "");
    if (c.kind == 2) WriteFile("u2008", std::string(500, 'u'));
    // A folder in the file's place cannot be read as a file even by root, which permission bits
    // alone would not ensure.
    if (c.kind == 3) ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(Request(kLinkClearCounters, Argument(5)).head.code, c.code);
  }
  ::rmdir(path.c_str());
}

TEST_F(LinkServerTest, AWrongPasswordFromAListedAddressIsLoggedApartFromAnUnlistedAddress) {
  SetClientAccessForTest({});  // the list file itself
  WriteFile(kClientAccessFile, "[ip1]\nip=127.0.0.1\npassword1=abc\n");
  RawReply r = Request(kLinkGetDelta, {}, "wrong");
  ASSERT_FALSE(r.closed);
  // The client sees the same reply in both halves of this test, code 41 and length 0. The log
  // alone tells a wrong password from an unlisted address.
  EXPECT_EQ(r.head.code, 41u);
  EXPECT_EQ(r.head.length, 0u);
  EXPECT_NE(Log().find("62-Refused: 127.0.0.1 gave a wrong password"), std::string::npos) << Log();
  // Has to be checked before the second half, which adds this very text to the same log.
  EXPECT_EQ(Log().find("not on the access list"), std::string::npos) << Log();

  // The password is right this time, but the list names another address, so the address is what
  // the log gives as the reason.
  WriteFile(kClientAccessFile, "[ip1]\nip=10.0.0.9\npassword1=abc\n");
  r = Request(kLinkGetDelta, {}, "abc");
  ASSERT_FALSE(r.closed);
  EXPECT_EQ(r.head.code, 41u);
  EXPECT_EQ(r.head.length, 0u);
  EXPECT_NE(Log().find("62-Refused: 127.0.0.1 is not on the access list"), std::string::npos) << Log();
}

// A "Send Base" that clears "Enable Server" ends the session thread once the
// request is served; checking the box again starts the server anew.
TEST_F(LinkServerTest, AServerThatLeftWithEnableServerClearedStartsAgain) {
  auto settings = std::make_unique<BaseRecord>();
  settings->enableServer = 1;
  BaseRecord* const saved = ActiveSettings;
  // The session thread reads the settings through this pointer, so it is switched under the lock,
  // as is the flag in setEnable.
  auto use = [](BaseRecord* record) {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    ActiveSettings = record;
  };
  use(settings.get());
  auto setEnable = [&](uint32_t on) {
    platform::CriticalSectionLock hold(ActiveSettingsLock);
    settings->enableServer = on;
  };
  // The UI thread applies the record it was sent, which clears the box, while
  // the session thread waits for it.
  onSendBase_ = [&] { setEnable(0); };
  // Read while the server still runs, for the check below that nothing listens there any more.
  const uint16_t oldPort = LinkServerBoundPort();
  // The reply arrives before the record has been applied. The session thread then waits for the
  // main window to run the action.
  EXPECT_EQ(Request(kLinkSendBase, Compress(std::string(kLinkBaseBytes, '\0'))).head.code, 23u);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The pump is what lets the session thread go on: its action runs on this thread, clears the
  // flag, and the thread then leaves. Sleeping here without pumping would just run into the
  // 10-second limit.
  while (LinkServerRunning() && std::chrono::steady_clock::now() < giveUp) {
    platform::PumpMessages();
    std::this_thread::yield();
  }
  EXPECT_FALSE(LinkServerRunning());
  EXPECT_EQ(sentBase_, std::string(16, '\0'));
  // The callback refers to locals of this test, so it must not stay in the fixture.
  onSendBase_ = nullptr;
  {
    // The listener went with the thread: nobody is left to take a connection.
    CBlockingSocket s;
    s.Create();
    EXPECT_THROW(s.Connect(CSocketAddress(INADDR_LOOPBACK, oldPort)), CBlockingSocketException);
    s.Close();
  }
  setEnable(1);
  // Binds a free port again, possibly a different one; Request picks up the new number by itself.
  StartLinkServer(MainWindow);
  EXPECT_TRUE(LinkServerRunning());
  const RawReply r = Request(kLinkGetDelta);
  ASSERT_FALSE(r.closed);
  EXPECT_EQ(r.head.code, 63u);
  // The server must end before the settings record does: the session thread may read it, and it is
  // freed when the test returns. The stop in TearDown then finds no thread and does nothing.
  StopLinkServer();
  use(saved);
}

TEST_F(LinkServerTest, SendFileOfTheRtuConfigurationAndToneFilesNeedsTheConfigurationRight) {
  AddUser(u"operator", kUserManualActivation);
  ASSERT_EQ(Request(kLinkLogIn, UserName512(u"operator")).head.code, 49u);
  auto packet = [](const std::string& name) {
    std::string data(kLinkSendFileNameBytes, '\0');
    std::memcpy(data.data(), name.data(), name.size());
    return Compress(data + "contents");
  };
  // TONES.CVNC shows that the rule ignores case. alarms.dat is the counterpart that this account
  // may send without the Configuration right.
  const struct {
    const char* name;
    uint32_t code;
  } kCases[] = {{"siren.cvnc", 41}, {"TONES.CVNC", 41}, {"rtu_config.ini", 41}, {"rtu.ini", 41}, {"alarms.dat", 57}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Request(kLinkSendFile, packet(c.name)).head.code, c.code);
    // The file must exist exactly when the answer was 57, so a refused file leaves nothing behind.
    EXPECT_EQ(platform::FileExists(folder_.File(c.name)), c.code == 57u);
  }
}

TEST_F(LinkServerTest, AClientThatReadsTooSlowlyIsCutOffAtTheConnectionsDeadline) {
  // Takes the place of the real clock, so the 300-second deadline can pass without the test
  // waiting for it.
  testing_support::FakeClock clock;
  // A shared file that does not compress: its reply is far larger than a socket's buffer.
  std::string noise(2 * 1024 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  WriteFile("tts.txt", noise);
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  LinkRequestHeader head{};
  head.magic = kLinkMagic;
  head.command = kLinkGetFile;
  // The length of "tts.txt".
  head.length = 7;
  EncodeLinkCredential("abc", head.credential);
  ::send(fds[1], &head, sizeof head, MSG_NOSIGNAL);
  ::send(fds[1], "tts.txt", 7, MSG_NOSIGNAL);
  size_t received = 0;
  LinkReplyHeader reply{};
  std::thread reader([&] {
    char buffer[4096];
    // Reads the head alone. The payload is left in the socket, so the server's write fills the
    // buffer and cannot finish.
    ssize_t n = ::recv(fds[1], &reply, sizeof reply, MSG_WAITALL);
    if (n != static_cast<ssize_t>(sizeof reply)) return;
    // Moves the clock 301 seconds on, then reads again. That frees the blocked write, and the
    // server finds the deadline passed before the payload is complete.
    clock.AdvanceSeconds(kLinkConnectionDeadlineMs / 1000 + 1);  // the client then stalls past the deadline
    while ((n = ::recv(fds[1], buffer, sizeof buffer, 0)) > 0) received += static_cast<size_t>(n);
  });
  CHttpSocket socket;
  socket.Attach(fds[0]);
  ServeLinkConnection(socket, INADDR_LOOPBACK);
  // Ends the reader's last recv, so it has to come before the join.
  socket.Close();
  reader.join();
  ::close(fds[1]);
  EXPECT_EQ(reply.code, 47u);
  EXPECT_GT(reply.length, 2u * 1024 * 1024);
  // The head had announced the full length before the cut, so the client can tell that the payload
  // is incomplete.
  EXPECT_LT(received, reply.length);
  EXPECT_NE(Log().find("46-Write error: connection deadline"), std::string::npos);
}

TEST_F(LinkServerTest, TheTrafficLogIsEmptiedAboveItsLimit) {
  const std::string path = folder_.File("varnettgate.log");
  {
    std::ofstream f(path, std::ios::binary);
    f.put('x');
  }
  // Stretches the one-byte file to a single byte above the limit without writing that much data.
  ASSERT_EQ(truncate(path.c_str(), kLinkTrafficLogLimit + 1), 0);  // sparse
  // The wrong magic makes the server log a line, and it is this write that empties the file first.
  Request(12, {}, "abc", 0);
  // Less than 200 bytes means that the old contents are gone and little more than the new line is
  // left.
  EXPECT_LT(platform::FileSize(path), 200);
  EXPECT_NE(Log().find("ReadHeaderLine"), std::string::npos);
}

TEST_F(LinkServerTest, SendBaseAndSendRtuAckThenHandTheirRecordsOn) {
  std::string base(kLinkBaseBytes, '\0');
  // The text is exactly 16 bytes long, as much as the window's handler keeps in sentBase_.
  std::memcpy(base.data(), "base-from-client", 16);
  const RawReply b = Request(kLinkSendBase, Compress(base));
  ASSERT_FALSE(b.closed);
  EXPECT_EQ(b.head.code, 23u);
  // The session thread now waits for this (the UI) thread to run action 2.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sentBase_.empty() && std::chrono::steady_clock::now() < giveUp) {
    platform::PumpMessages();
    std::this_thread::yield();
  }
  EXPECT_EQ(sentBase_, "base-from-client");
  // Wrong expanded sizes (one byte over the record, two bytes over, which
  // passes the expansion's room), a cut stream and bytes not compressed: no reply.
  const std::string refusedBases[] = {Compress(std::string(1000, 'x')), Compress(base + "x"), Compress(base + "xy"),
                                      Compress(base).substr(0, 100), std::string(1000, 'x')};
  for (const std::string& payload : refusedBases) EXPECT_TRUE(Request(kLinkSendBase, payload).closed);

  WriteFile("rtu.dat", std::string(2 * kLinkRtuBytes, '\0'));
  std::string rtu(kLinkRtuWithIndexBytes, 'r');
  // Indexes count from 0, so 1 is the second record of the file and RTU 2 in the change queue.
  const uint32_t index = 1;
  std::memcpy(rtu.data(), &index, 4);
  const RawReply r = Request(kLinkSendRtu, Compress(rtu));
  ASSERT_FALSE(r.closed);
  EXPECT_EQ(r.head.code, 24u);
  std::string file;
  ASSERT_TRUE(platform::ReadWholeFile(folder_.File("rtu.dat"), file));
  // The second record must equal the payload without its four index bytes.
  EXPECT_EQ(file.substr(kLinkRtuBytes), rtu.substr(4));
  EXPECT_EQ(RtuChangeQueue[0][0], 2u);  // queued for the client stations as RTU 2
  // One byte too many, one byte too few, and a stream that is cut off.
  for (const std::string& payload : {Compress(rtu + "x"), Compress(rtu.substr(1)), Compress(rtu).substr(0, 10)})
    EXPECT_TRUE(Request(kLinkSendRtu, payload).closed);
  // Valid indexes run from 0 to kMaxRtus - 1, so this is the first one refused.
  const uint32_t beyond = kMaxRtus;
  std::memcpy(rtu.data(), &beyond, 4);
  EXPECT_TRUE(Request(kLinkSendRtu, Compress(rtu)).closed);
  const auto posted = TakePosted();
  size_t orders = 0;
  for (const Posted& p : posted) orders += p.msg == kLinkServerOrderMessage ? 1 : 0;
  // Of the five RTU payloads sent, just the accepted one led to an order.
  EXPECT_EQ(orders, 1u);  // the RTU windows' refresh and the log line
}

TEST_F(LinkServerTest, AnRtuSentByAClientReloadsEveryOpenRtuConfigurationWindow) {
  rtuconfig_test::OpenRtuConfigWindows windows;
  auto order = std::make_unique<LinkServerOrder>();
  order->kind = LinkServerOrderKind::kRtuUpdated;
  order->text = u"Client RTU Update 127.0.0.1";
  // Called directly, without the server in between. The order is handed over, and reloadSettings
  // can stay empty because no varnett.ini was received.
  RunLinkServerOrder(std::move(order));
  // One reload for each of the four windows: a window left out would show 0, one reloaded twice 2.
  EXPECT_EQ(windows.Reloads(), (std::array{1, 1, 1, 1}));
}

TEST_F(LinkServerTest, FixedLengthRequestsAreServedAtTheirLengthOnly) {
  const std::pair<int32_t, uint32_t> cases[] = {{kLinkSendActivation, kLinkActivationRecordBytes},
                                                {kLinkIpClientRows, kLinkIpClientRowBytes}};
  for (const auto& [command, length] : cases) {
    SCOPED_TRACE(command);
    // One byte less and one byte more than the fixed length both end in a close without a reply;
    // the exact length is answered.
    EXPECT_TRUE(Request(command, std::string(length - 1, '\0')).closed);
    EXPECT_TRUE(Request(command, std::string(length + 1, '\0')).closed);
    EXPECT_FALSE(Request(command, std::string(length, '\0')).closed);
  }
  TakePosted();
}

TEST_F(LinkServerTest, GetStatusbarSendsThePartsAndTakesTheAlarmFlag) {
  SetStatusBarText(2, u"Server Online");
  SystemAlarmRaisedForClients = true;
  // The first reply carries the flag and clears it, so the second reports 0 although nothing else
  // changed.
  for (const uint32_t expected : {1u, 0u}) {
    const RawReply r = Request(kLinkGetStatusbar);
    ASSERT_FALSE(r.closed);
    ASSERT_EQ(r.head.code, 68u);
    ASSERT_EQ(r.payload.size(), kLinkStatusbarBytes);
    // Each part takes 256 bytes of UTF-16 text, so part 2 starts at byte 512 and the flags follow
    // seven parts at byte 1792.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(r.payload.data() + 2 * 256)), u"Server Online");
    uint32_t flags;
    std::memcpy(&flags, r.payload.data() + 7 * 256, 4);
    EXPECT_EQ(flags, expected);
  }
  // The status bar text is shared by the whole process, so it is cleared for the tests that
  // follow.
  SetStatusBarText(2, u"");
}

TEST(LinkServerLifeTest, StoppingEndsTheThreadAndStartingAgainListensAnew) {
  SetLinkServerPortForTest(0);
  for (int round = 0; round < 2; ++round) {
    // No window is needed, since this test sends no request that could post to one.
    StartLinkServer(nullptr);
    ASSERT_TRUE(LinkServerRunning());
    // Has to be read before the stop, as the check below connects to the port that was in use.
    const uint16_t port = LinkServerBoundPort();
    ASSERT_NE(port, 0);
    StopLinkServer();
    EXPECT_FALSE(LinkServerRunning());
    CBlockingSocket s;
    s.Create();
    // A refused connection shows that the listener itself is closed and not just the thread ended.
    // The second round proves that a stopped server can be started again.
    EXPECT_THROW(s.Connect(CSocketAddress(INADDR_LOOPBACK, port)), CBlockingSocketException);
    s.Close();
  }
}

}  // namespace
