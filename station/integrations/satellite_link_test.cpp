/*
 * Runs the satellite client against a shared HTTP test peer and checks what goes out and what the
 * replies change. A test writes the [skywave] settings, starts the client or calls a timer
 * procedure itself, waits in Settle, and then compares the peer's recorded requests with the
 * expected bytes. It also reads the client's globals, the status bar texts, the system log, the
 * trace file and the receive ring. The parsing, URL and start time tests call the client's
 * functions directly, with no worker between. The client's globals and the peer outlive a test, so
 * the fixture resets them.
 */
#include "station/integrations/satellite_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/main_window_controls.h"
#include "station/core/stored_secrets.h"
#include "station/integrations/gateway_test_station.h"
#include "tests/support/https_test_peer.h"
#include "tests/support/rtu_simulator.h"

namespace gateway_test {
namespace {

using Peer = testing_support::HttpsTestPeer;

// A reply every request kind reads well: no error, the gateway clock, the
// next start and no messages.
const char* const kGoodBody =
    "{\"ErrorID\":0,\"UTC\":\"2026-03-15 12:00:00\",\"NextStartUTC\":\"2026-03-15 11:59:00\",\"Messages\":[]}";

// A station whose channel 3 is the satellite channel, with the client's settings aimed at the test
// peer. Every request that has no queued reply of its own gets kGoodBody.
class SatelliteTest : public GatewayStation {
 protected:
  void SetUp() override {
    GatewayStation::SetUp();
    ProtectStoredSecrets();
    SetChannel(3, kChannelSkyWaveIdp);
    // One peer serves all the tests, so replies and requests an earlier test left are cleared
    // before the default reply is set.
    Peer& peer = Peer::Shared();
    peer.Trust();
    peer.Clear();
    peer.SetDefault(Peer::Respond("200 OK", kGoodBody));
    // The URL ends in a slash on purpose: the expected request lines hold a single slash before
    // "JSON", so the client has to trim it.
    SetIni("skywave", "url", (peer.BaseUrl(Peer::Listener::kTrusted) + "/GLGW/2/RestMessages.svc/").c_str());
    // The access ID holds a space and the password an ampersand, so each request line also proves
    // the escaping.
    SetIni("skywave", "accessID", "ID 1");
    SetPassword("pw&1");
    SetIni("skywave", "loggingMode", "2");
    // Both texts are globals of the client. Zeroed, they make the gateway clock unknown until an
    // information reply brings it, and the first poll must then start from that clock.
    std::memset(SatelliteGatewayTime, 0, sizeof SatelliteGatewayTime);
    std::memset(SatelliteNextStart, 0, sizeof SatelliteNextStart);
    SatelliteMessageFlag.store(0);
  }
  // The client stops first, which joins the worker; what it posted is then handled while the
  // station still stands. Only after that are the peer and the station cleared.
  void TearDown() override {
    StartSatelliteLink(0);
    platform::PumpMessages();
    Peer::Shared().Clear();
    GatewayStation::TearDown();
  }
  // The setting holds the protected form, so the text is enciphered in place before it is written.
  // A failed ASSERT here leaves this helper only, not the calling test.
  void SetPassword(const char* plain) {
    char buffer[256] = {};
    std::strcpy(buffer, plain);
    ASSERT_GT(EncipherSecret(buffer), 0);
    SetIni("skywave", "password", buffer);
  }
  // Waits until the worker has nothing left, then lets the UI thread take
  // what it posted.
  void Settle() {
    ASSERT_TRUE(testing_support::Eventually([] { return SatelliteRequestsPending() == 0; }));
    platform::PumpMessages();
  }
  std::vector<Peer::Request> Requests() {
    Peer::Shared().Sync();
    return Peer::Shared().Requests();
  }
  // The link state events in log order: 92 is logged when the link comes up, 91 when it goes down.
  // Other records are passed over.
  std::vector<uint8_t> EventsLogged() {
    std::vector<uint8_t> out;
    for (const LoggedRecord& r : SystemLogRecords()) {
      if (r.event == 91 || r.event == 92) out.push_back(r.event);
    }
    return out;
  }
  // The file name carries the day of the fixture's clock as month, day and two-digit year.
  std::string IdpTrace() { return Trace("idp_031526.log"); }
  // Looks at the unread bytes without consuming them. The bytes are taken as one run, which holds
  // as long as the ring has not wrapped.
  std::string RingText(uint32_t channel) {
    const ReceiveRing& r = ReceiveRings[channel];
    return std::string(reinterpret_cast<const char*>(r.bytes) + r.readIndex.load(),
                       r.writeIndex.load() - r.readIndex.load());
  }
  // Called first by the tests that read link events back from the system log.
  void SetUpLogFile() { ASSERT_TRUE(platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"))); }
};

TEST_F(SatelliteTest, InformationRequestCarriesTheExactLineAndHead) {
  StartSatelliteLink(1);
  Settle();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // A space must leave as %20 and an ampersand as %26; a bare ampersand would end the password and
  // begin another parameter.
  EXPECT_EQ(requests[0].line,
            "GET /GLGW/2/RestMessages.svc/JSON/igws_Information/?access_id=ID%201&password=pw%261 HTTP/1.1\r\n");
  const std::string userAgent = "User-Agent: " + platform::U16ToCp1252(MainWindowNormalTitle());
  const std::string host = "Host: 127.0.0.1:" + std::to_string(Peer::Shared().Port(Peer::Listener::kTrusted));
  // Whole vectors are compared, so an added, missing or reordered header line fails the test too.
  EXPECT_EQ(requests[0].head,
            (std::vector<std::string>{userAgent, host, "Date: Sun, 15 Mar 2026 12:00:00 GMT",
                                      "Content-Type: application/json", "Accept: */*",
                                      "Accept-Language: en-US,en;q=0.8", "Content-Length: 0", "Expect: 100-continue",
                                      "Connection: keep-alive"}));
  // The reply's "UTC" has a space between date and time. It is kept with "+", the form the poll
  // later puts into start_utc.
  EXPECT_STREQ(SatelliteGatewayTime, "2026-03-15+12:00:00");
  EXPECT_EQ(SatelliteLinkState.load(), 1u);
}

TEST_F(SatelliteTest, PollsFollowTheIntervalOfAtLeastTenSeconds) {
  struct Case {
    const char* interval;
    uint32_t seconds;
  };
  // "5" lies below the minimum, and "abc" and the empty text give no number, so all three become
  // 10 seconds; "10" and "25" stand as they are.
  const Case cases[] = {{"5", 10}, {"abc", 10}, {"", 10}, {"10", 10}, {"25", 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    // Drops the previous case's requests, so that the counts below start from nothing.
    Peer::Shared().Clear();
    Peer::Shared().SetDefault(Peer::Respond("200 OK", kGoodBody));
    SetIni("skywave", "interval", c.interval);
    // Without this the 11:59:00 left by the previous case, one minute behind the gateway clock,
    // would be accepted and sent as start_utc in place of 12:00:00.
    std::memset(SatelliteNextStart, 0, sizeof SatelliteNextStart);
    StartSatelliteLink(1);
    Settle();
    // Stops one millisecond short of the first poll, at 24,999 ms for an interval of 25; the
    // Run(1) below reaches 25,000. The longest case ends well before the 60 s information timer
    // could add a request.
    Run(c.seconds * 1000 - 1);
    Settle();
    EXPECT_EQ(Requests().size(), 1u);  // the information request alone
    Run(1);
    Settle();
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].line,
              "GET /GLGW/2/RestMessages.svc/JSON/get_return_messages/?access_id=ID%201&password=pw%261"
              "&start_utc=2026-03-15+12:00:00&include_raw_payload=true HTTP/1.1\r\n");
    // The reply's NextStartUTC replaces the start time just used, so the next poll goes on from
    // there.
    EXPECT_STREQ(SatelliteNextStart, "2026-03-15+11:59:00");
    StartSatelliteLink(0);
  }
}

TEST_F(SatelliteTest, APollWithoutTheGatewayClockIsSkipped) {
  // This reply reports no error but has no "UTC", so the gateway clock stays empty. The poll due
  // after 10 s has nothing to check its start time against and is left out.
  Peer::Shared().Queue(Peer::Respond("200 OK", "{\"ErrorID\":0}"));
  StartSatelliteLink(1);
  Settle();
  Run(10000);
  Settle();
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_EQ(SatelliteNextStart[0], '\0');
}

// Pins the window around the gateway clock. A start exactly 2 h ahead or 47 h behind is kept;
// 15:00:01 against 12:00:00 is 10,801 s ahead, more than the 7,200 allowed, and is replaced by the
// clock. A start that does not parse, such as one with a space for the "+", is replaced as well
// and the poll still goes. A clock that does not parse gives false and leaves the start untouched.
TEST_F(SatelliteTest, StartTimesAreCheckedAgainstTheGatewayClock) {
  struct Case {
    const char* next;
    const char* gateway;
    bool result;
    const char* after;
  };
  const Case cases[] = {
      {"2026-03-15+15:00:01", "2026-03-15+12:00:00", true, "2026-03-15+12:00:00"},  // 3 h ahead
      {"2026-03-15+14:00:00", "2026-03-15+12:00:00", true, "2026-03-15+14:00:00"},  // 2 h ahead
      {"2026-03-13+13:00:00", "2026-03-15+12:00:00", true, "2026-03-13+13:00:00"},  // 47 h behind
      {"2026-03-13+11:00:00", "2026-03-15+12:00:00", true, "2026-03-15+12:00:00"},  // 49 h behind
      {"", "2026-03-15+12:00:00", true, "2026-03-15+12:00:00"},
      {"2026-03-15 12:00:00", "2026-03-15+12:00:00", true, "2026-03-15+12:00:00"},
      {"2026-03-15+12:00:00", "", false, "2026-03-15+12:00:00"},
      {"2026-03-15+12:00:00", "2026-03-15+12:00", false, "2026-03-15+12:00:00"},
  };
  for (const Case& c : cases) {
    char next[30] = {};
    std::strcpy(next, c.next);
    EXPECT_EQ(CheckSatelliteStartTime(next, c.gateway), c.result) << c.next << " / " << c.gateway;
    EXPECT_STREQ(next, c.after) << c.next << " / " << c.gateway;
  }
  char spaced[40] = "2026-03-15 12:00:00 x";
  PlusForSpaces(spaced);
  EXPECT_STREQ(spaced, "2026-03-15+12:00:00+x");
  int64_t seconds = 0;
  ASSERT_TRUE(ParseSatelliteTime("2026-03-15+12:00:00", &seconds));
  // Worked out by hand: 20,527 days since 1970 times 86,400, plus 43,200 for noon.
  EXPECT_EQ(seconds, 1773576000);
}

TEST_F(SatelliteTest, LinkStateFollowsStatusAndErrorAndIsToldOncePerChange) {
  SetUpLogFile();
  struct Case {
    const char* what;
    Peer::Reply reply;
    uint32_t state;
  };
  const std::string good = std::string(kGoodBody);
  const std::string goodLength = std::to_string(good.size());
  // The order matters, as each case starts from the state the one before left. Only the code in
  // the status line counts, not a "200" in its text, and 202 is no success either. An interim 100
  // is read past. 1,048,577 is one byte above the largest body accepted, so that reply is refused
  // by its length alone.
  const Case cases[] = {
      {"ok", Peer::Respond("200 OK", good), 1},
      {"ok again", Peer::Respond("200 OK", good), 1},
      {"500 with 200 in its text", Peer::Respond("500 Error 200", good), 2},
      {"202", Peer::Respond("202 Accepted", good), 2},
      {"100 Continue before the 200",
       {Peer::Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: " + goodLength + "\r\n\r\n" + good)},
       1},
      {"an error id", Peer::Respond("200 OK", "{\"ErrorID\":3,\"UTC\":\"2026-03-15 12:00:00\"}"), 2},
      {"no body", Peer::Respond("200 OK"), 2},
      {"not JSON", Peer::Respond("200 OK", "<html>"), 2},
      {"body above 1 MB", {Peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\n\r\n{}")}, 2},
      {"closed at once", {Peer::Close()}, 2},
      {"ok at last", Peer::Respond("200 OK", good), 1},
  };
  StartSatelliteLink(1);
  Settle();  // the first information request: up
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A queued reply goes out before the default one. The timer procedure is called directly to
    // save the 60 s wait, and Settle must follow each call because a tick is skipped while a
    // request is pending.
    Peer::Shared().Queue(c.reply);
    SatelliteInfoTimerProc(MainWindow, 0, kSatelliteInfoTimer, 0);
    Settle();
    EXPECT_EQ(SatelliteLinkState.load(), c.state);
  }
  // Twelve requests, the first one and eleven cases, give only five changes: up at the start, down
  // at the 500, up after the interim 100, down at the error ID and up at the end. Repeats of a
  // state add neither a text nor an event.
  EXPECT_EQ(StatusTexts(5), (std::vector<std::u16string>{u"Skywave: Connected", u"Skywave: Disconnected",
                                                         u"Skywave: Connected", u"Skywave: Disconnected",
                                                         u"Skywave: Connected"}));
  EXPECT_EQ(EventsLogged(), (std::vector<uint8_t>{92, 91, 92, 91, 92}));
  EXPECT_EQ(SendMessage(MainStatusBar, SB_GETICON, 5, 0), 0);  // the recording bar keeps no icons
}

TEST_F(SatelliteTest, TimerTicksAreSkippedWhileARequestRunsOrWaits) {
  // Holds the reply back until Release("slow"), so the worker is surely inside the information
  // request when the two ticks arrive.
  Peer::Shared().Queue({Peer::Hold("slow"), Peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")});
  StartSatelliteLink(1);
  ASSERT_TRUE(Peer::Shared().WaitForRequests(1));
  SatelliteInfoTimerProc(MainWindow, 0, kSatelliteInfoTimer, 0);
  PollSatelliteTimerProc(MainWindow, 0, kSatellitePollTimer, 0);
  const uint8_t payload[] = {5, 0, 0x85, 3, 13};
  SubmitSatelliteMessage("T-5", payload, sizeof payload);  // submits wait their turn
  // The running information request and the waiting submit; neither tick has added one.
  EXPECT_EQ(SatelliteRequestsPending(), 2u);
  Peer::Shared().Release("slow");
  Settle();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].line, "POST /GLGW/2/RestMessages.svc/JSON/submit_messages/ HTTP/1.1\r\n");
}

TEST_F(SatelliteTest, SubmitsGoInOrderWithTheBodyLineByLine) {
  SetUpLogFile();
  // Replies are handed out in request order: this one to the information request, the next two to
  // the first and second submit.
  Peer::Shared().Queue(Peer::Respond("200 OK", kGoodBody));
  Peer::Shared().Queue(Peer::Respond("200 OK", "{\"ErrorID\":0,\"Submissions\":[{\"ErrorID\":0}]}"));
  // The outer ErrorID is 0 and only the submission's own is 5. The expected "Error=5" shows that
  // the inner one is looked at.
  Peer::Shared().Queue(Peer::Respond("200 OK", "{\"ErrorID\":0,\"Submissions\":[{\"ErrorID\":5}]}"));
  // The quote here and the backslash in the first destination must come out escaped, or the body
  // would not be valid JSON.
  SetIni("skywave", "accessID", "a\"b");
  StartSatelliteLink(1);
  const uint8_t first[] = {7, 0, 0x85, 3, 13, 1};
  const uint8_t second[] = {44, 1, 0x85, 3, 255};
  SubmitSatelliteMessage("T-\\7", first, sizeof first);
  SubmitSatelliteMessage("G-ALL", second, sizeof second);
  Settle();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The message bytes follow 128 and 0, the SIN and MIN, unchanged and in decimal: 0x85 shows as
  // 133.
  EXPECT_EQ(requests[1].body,
            "{\r\n\"access_id\":\"a\\\"b\",\r\n\"password\":\"pw&1\",\r\n\"messages\":[{\r\n"
            "\"DestinationID\":\"T-\\\\7\",\r\n\"UserMessageID\":0,\r\n\"RawPayload\":[128,0,7,0,133,3,13,1]\r\n}]\r\n}");
  EXPECT_NE(requests[2].body.find("\"DestinationID\":\"G-ALL\""), std::string::npos);
  EXPECT_NE(requests[2].body.find("[128,0,44,1,133,3,255]"), std::string::npos);
  EXPECT_NE(std::find(requests[1].head.begin(), requests[1].head.end(),
                      "Content-Length: " + std::to_string(requests[1].body.size())),
            requests[1].head.end());
  EXPECT_EQ(SystemLogTexts("SkyWave IDP"), (std::vector<std::string>{"SkyWave IDP Sent", "SkyWave IDP Error=5"}));
  EXPECT_EQ(EventsLogged(), (std::vector<uint8_t>{92}));  // submits leave the link state alone
}

// Feeds one poll reply with seven messages straight to the parser. Five are dropped: one with SIN
// 129, one without a SIN, two for stations that give no frame, and one of four bytes, too short to
// hold a flag byte. The two left become frames in the order they came.
TEST_F(SatelliteTest, PollRepliesBecomeFramesInTheSatelliteChannelsRing) {
  SatelliteRequest poll;
  poll.kind = kSatellitePoll;
  // No client is started here, so the settings are copied by hand; the frame builder finds the
  // satellite channel through that copy.
  RefreshSatelliteSettings();
  const std::string reply =
      "{\"NextStartUTC\":\"\",\"Messages\":["
      "{\"SIN\":129,\"RawPayload\":[129,0,5,0,1,13]},"
      "{\"RawPayload\":[128,0,5,0,1,13]},"
      "{\"SIN\":128,\"RawPayload\":[128,0,44,1,1,13]},"
      "{\"SIN\":128,\"RawPayload\":[128,0,17,0,1,13]},"
      "{\"SIN\":128,\"RawPayload\":[128,0,5,0]},"
      "{\"SIN\":128,\"RawPayload\":[128,0,5,0,9]},"
      "{\"SIN\":128,\"RawPayload\":[128,0,16,0,7,13,\"x\",258]}]}";
  // A known start time, to show that neither an empty NextStartUTC nor a reply without one
  // overwrites it.
  std::strcpy(SatelliteNextStart, "2026-03-15+11:00:00");
  EXPECT_EQ(ParseSatelliteReply(reply.data(), reply.size(), poll), 0);
  EXPECT_STREQ(SatelliteNextStart, "2026-03-15+11:00:00");
  // The flag is the fifth payload byte. The sixth message sets 9 and the seventh, framed last,
  // sets 7.
  EXPECT_EQ(SatelliteMessageFlag.load(), 7);
  // Builds the seven address bytes the frame is expected to hold: three bytes 0x60, which is '0'
  // shifted left by one, then the three digits shifted the same way ('5', 0x35, becomes 0x6A),
  // then the closing byte. It reads exactly three digits.
  const auto callsign = [](const char* digits, char last) {
    std::string out(3, '\x60');
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>(digits[i] << 1));
    out.push_back(last);
    return out;
  };
  // The CRC covers the two addresses, the two bytes behind them and the information, but not "BEG"
  // or "END", and goes high byte first. With no information a frame has 3 + 16 + 2 + 3 = 24 bytes.
  const auto frame = [&](const char* rtu, const std::string& info) {
    std::string body = callsign("901", '\0') + callsign(rtu, '\x01') + "\x12\x34" + info;
    const uint16_t crc = Crc16(reinterpret_cast<const uint8_t*>(body.data()), static_cast<uint32_t>(body.size()));
    return "BEG" + body + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF) + "END";
  };
  // Information starts behind the flag byte, so the five-byte payload gives none. In the last
  // message "x" is no number and becomes 0, and 258 keeps its low byte, 2. The explicit length 3
  // keeps the zero byte from ending the string.
  EXPECT_EQ(RingText(3), frame("005", "") + frame("016", std::string("\x0D\x00\x02", 3)));
  const std::string none = "{\"Messages\":[]}";
  EXPECT_EQ(ParseSatelliteReply(none.data(), none.size(), poll), 0);
  EXPECT_STREQ(SatelliteNextStart, "2026-03-15+11:00:00");
  SetChannel(3, kChannelSerial);
  // The new channel mode takes effect only once the settings are copied again.
  RefreshSatelliteSettings();
  const uint8_t payload[] = {128, 0, 5, 0, 1, 13};
  EXPECT_EQ(QueueSatelliteFrame(payload, sizeof payload), 0u);  // no satellite channel
}

TEST_F(SatelliteTest, TraceFollowsTheLoggingModeAndMasksThePassword) {
  SetIni("skywave", "loggingMode", "2");
  StartSatelliteLink(1);
  const uint8_t payload[] = {5, 0, 0x85, 3, 13};
  SubmitSatelliteMessage("T-5", payload, sizeof payload);
  Settle();
  std::string trace = IdpTrace();
  EXPECT_NE(trace.find("[12:00:00 TX] GET /GLGW/2/RestMessages.svc/JSON/igws_Information/?access_id=ID%201&password=*****"
                       " HTTP/1.1\r\n"),
            std::string::npos);
  // The password is masked in both places it travels: the query of the information request above
  // and the JSON body of the submit.
  EXPECT_NE(trace.find("\"password\":\"*****\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("[12:00:00 RX] HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_NE(trace.find(" HTTP/1.1\r\nUser-Agent: "), std::string::npos);
  EXPECT_EQ(trace.find("pw"), std::string::npos);
  StartSatelliteLink(0);

  // Deleted after the client has stopped, so the worker cannot write to it again; mode 1 then has
  // to show that a good exchange leaves no trace at all.
  ASSERT_TRUE(platform::DeleteFile(traces_.File("idp_031526.log")));
  SetIni("skywave", "loggingMode", "1");
  StartSatelliteLink(1);
  Settle();
  EXPECT_EQ(IdpTrace(), "");
  // A URL with a port but no host. It is set before the tick, since a tick is where changed
  // settings are picked up.
  SetIni("skywave", "url", "https://:443/GLGW/2/RestMessages.svc");
  SatelliteInfoTimerProc(MainWindow, 0, kSatelliteInfoTimer, 0);
  Settle();
  EXPECT_EQ(IdpTrace(), "[12:00:00 ERROR] Invalid client URL\r\n");
  EXPECT_NE(ErrorLog().find("[rest_idp, "), std::string::npos);
  EXPECT_EQ(SatelliteLinkState.load(), 1u);  // no request: the state stays
}

TEST_F(SatelliteTest, GatewayUrlsAreSplitIntoSchemeHostPortAndPath) {
  // The peer's listener without TLS, so these cases also cover the "http" scheme.
  const uint16_t plain = Peer::Shared().Port(Peer::Listener::kPlain);
  struct Case {
    std::string url;
    int32_t status;
    const char* line;  // of the request the peer saw, or nullptr
  };
  // Doubled and trailing slashes collapse, so "//GLGW//" is asked for as "/GLGW/JSON/...". Ports 0
  // and 65536 lie just outside the valid range, and a URL without a host or an empty one cannot be
  // used either; these give -1 before anything reaches the peer.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(plain) + "/GLGW/2/RestMessages.svc", 200,
       "GET /GLGW/2/RestMessages.svc/JSON/igws_Information/?q HTTP/1.1\r\n"},
      {"http://127.0.0.1:" + std::to_string(plain) + "//GLGW//", 200, "GET /GLGW/JSON/igws_Information/?q HTTP/1.1\r\n"},
      // A gateway served at the root: no empty path segment ("//").
      {"http://127.0.0.1:" + std::to_string(plain), 200, "GET /JSON/igws_Information/?q HTTP/1.1\r\n"},
      {"http://127.0.0.1:" + std::to_string(plain) + "/", 200, "GET /JSON/igws_Information/?q HTTP/1.1\r\n"},
      {"http://127.0.0.1:0/GLGW", -1, nullptr},
      {"http://127.0.0.1:65536/GLGW", -1, nullptr},
      {"http:///GLGW", -1, nullptr},
      {"", -1, nullptr},
  };
  SatelliteRequest info;
  info.kind = kSatelliteInformation;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Peer::Shared().Clear();
    Peer::Shared().SetDefault(Peer::Respond("200 OK", kGoodBody));
    SetIni("skywave", "url", c.url.c_str());
    // Called on the test's own thread, so the result is the HTTP status itself and needs no
    // Settle.
    EXPECT_EQ(SendSatelliteHttpRequest(nullptr, info, "?q"), c.status) << IdpTrace();
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), c.line != nullptr ? 1u : 0u);
    if (c.line != nullptr) EXPECT_EQ(requests[0].line, c.line);
  }
}

// A poll on the satellite channel leaves as a submit; the gateway hands back
// the RTU's status reply as a message, and the RTU's record takes it.
TEST_F(SatelliteTest, AnRtuReachedOverTheGatewayAnswersItsPoll) {
  // This identifier has to come back as the DestinationID of the submit.
  EditRecord(5, [](RtuRecord& r) { std::strcpy(r.satelliteTerminalId, "T-0005"); });
  StartSatelliteLink(1);
  Settle();
  // PollRtu only queues the poll; OutgoingTick transmits it, and on a satellite channel that means
  // handing it to the client's worker.
  ASSERT_EQ(PollRtu(5, nullptr, 0), 1);
  OutgoingTick();
  Settle();
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string body = requests[1].body;
  const size_t payloadAt = body.find("\"RawPayload\":[128,0,5,0,133,3,");
  ASSERT_NE(payloadAt, std::string::npos) << body;
  EXPECT_NE(body.find("\"DestinationID\":\"T-0005\""), std::string::npos);

  const std::string messages =
      "{\"ErrorID\":0,\"NextStartUTC\":\"2026-03-15 12:00:10\",\"Messages\":[{\"SIN\":128,\"MIN\":0,"
      "\"RawPayload\":[128,0,5,0,0,13,1,2,3,4]}]}";
  Peer::Shared().Queue(Peer::Respond("200 OK", messages));
  // Moves the clock between poll and answer, so the last communication time checked below belongs
  // to the reply and not to the sending.
  clock_.AdvanceSeconds(2);
  PollSatelliteTimerProc(MainWindow, 0, kSatellitePollTimer, 0);
  Settle();
  EXPECT_STREQ(SatelliteNextStart, "2026-03-15+12:00:10");
  // Until here the reply is only a frame in channel 3's ring; serving the channel takes it out and
  // decodes it.
  ServeChannel(3);
  EXPECT_EQ(Calls("DecodeSirenStatusReply"), std::vector<std::string>{"DecodeSirenStatusReply(5, kind 13)"});
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(RtuLastCommTime(Record(5)).wSecond, now.wSecond);
  EXPECT_EQ(Count(), 0u);  // the poll is answered
}

}  // namespace
}  // namespace gateway_test
