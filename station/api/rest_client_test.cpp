#include "station/api/rest_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/volume_serial.h"
#include "station/api/api_documents_test_station.h"
#include "station/api/rest_module.h"
#include "station/core/main_window_controls.h"
#include "tests/support/call_recorder.h"
#include "station/core/stored_secrets.h"
#include "tests/support/https_test_peer.h"

namespace {

using testing_support::HttpsTestPeer;
using Listener = HttpsTestPeer::Listener;

TEST(RestClientUrlTest, SchemeHostPortAndPath) {
  struct Case {
    const char* uri;
    bool valid, tls;
    const char* host;
    const char* port;
    const char* path;
  };
  const Case cases[] = {
      {"https://host/api", true, true, "host", "443", "api"},
      {"http://host:8080/base", true, false, "host", "8080", "base"},
      {"http://host:0/base", true, false, "host", "80", "base"},
      {"http://host:70000/base", true, false, "host", "80", "base"},
      {"https://host:65535/a/b\r\nX: y", true, true, "host", "65535", "a/b"},
      {"http://host", true, false, "host", "80", ""},
      {"ftp://host/x", false, false, "", "", ""},
      {"host/x", false, false, "", "", ""},
      {"http:///x", false, false, "", "80", "x"},
      {"", false, false, "", "", ""},
  };
  for (const Case& c : cases) {
    const RestClientUrl url = ParseRestClientUrl(c.uri);
    EXPECT_EQ(url.valid, c.valid) << c.uri;
    if (!c.valid) continue;
    EXPECT_EQ(url.tls, c.tls) << c.uri;
    EXPECT_EQ(url.host, c.host) << c.uri;
    EXPECT_EQ(url.port, c.port) << c.uri;
    EXPECT_EQ(url.path, c.path) << c.uri;
  }
}

TEST(RestClientRequestTest, RequestLineByType) {
  const std::pair<uint32_t, const char*> cases[] = {
      {5, "POST /api/token HTTP/1.1\r\n"},         {6, "POST /p/accounts/verifycode HTTP/1.1\r\n"},
      {2, "PUT /p/varnettapi HTTP/1.1\r\n"},       {7, "PUT /p/varnettapi HTTP/1.1\r\n"},
      {8, "PUT /p/varnettapi HTTP/1.1\r\n"},       {11, "PUT /p/varnettapi HTTP/1.1\r\n"},
      {12, "PUT /p/varnettapi HTTP/1.1\r\n"},      {0, "POST /p/varnettapi HTTP/1.1\r\n"},
      {16, "POST /p/varnettapi HTTP/1.1\r\n"},     {19, "POST /p/varnettapi HTTP/1.1\r\n"},
  };
  for (const auto& [type, line] : cases) EXPECT_EQ(RestRequestLine(type, "p"), line) << type;
}

TEST(RestClientRequestTest, HeadsInTheirOrder) {
  const RestRequestHeadValues v{"Ossary 1.0-010", "h:1", "Sun, 15 Mar 2026 12:30:45 GMT", "Authorization: Bearer t\r\n"};
  EXPECT_EQ(BuildRestRequestHead(5, v, 12),
            "User-Agent: Ossary 1.0-010\r\nHost: h:1\r\nDate: Sun, 15 Mar 2026 12:30:45 GMT\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nAccept: */*\r\n"
            "Accept-Language: en-US,en;q=0.8\r\nContent-Length: 12\r\n\r\n");
  EXPECT_EQ(BuildRestRequestHead(2, v, 3),
            "User-Agent: Ossary 1.0-010\r\nHost: h:1\r\nDate: Sun, 15 Mar 2026 12:30:45 GMT\r\n"
            "Authorization: Bearer t\r\nContent-Type: application/json\r\nAccept: */*\r\n"
            "Accept-Language: en-US,en;q=0.8\r\nContent-Length: 3\r\nConnection: keep-alive\r\n\r\n");
}

TEST(RestClientReplyTest, StatusLineAndContentLength) {
  struct Case {
    std::vector<std::string> lines;
    int32_t status;
    std::string text;
    int64_t length;
    bool refused;
  };
  const Case cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 17\r\n", "\r\n"}, 200, "HTTP/1.1 200 OK", 17, false},
      {{"HTTP/1.1 401 Unauthorized\r\n", "\r\n"}, 0, "HTTP/1.1 401 Unauthorized", 0, false},
      {{"HTTP/1.1 200 Token 202\r\n", "\r\n"}, 202, "HTTP/1.1 200 Token 202", 0, false},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 2097152\r\n", "\r\n"}, 200, "HTTP/1.1 200 OK", 0, true},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: -5\r\n", "\r\n"}, 200, "HTTP/1.1 200 OK", 0, true},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 12ab\r\n", "\r\n"}, 200, "HTTP/1.1 200 OK", 0, true},
      {{"HTTP/1.1 200 OK\r\n", "content-length: 9\r\n", "\r\n"}, 200, "HTTP/1.1 200 OK", 0, false},
  };
  for (const Case& c : cases) {
    RestReplyHead head;
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(TakeRestReplyLine(head, c.lines[i]), i + 1 < c.lines.size());
    EXPECT_EQ(head.status, c.status) << c.lines[0];
    EXPECT_EQ(head.statusText, c.text);
    EXPECT_EQ(head.contentLength, c.length) << c.lines[1];
    EXPECT_EQ(head.lengthRefused, c.refused) << c.lines[1];
    EXPECT_TRUE(head.ended);
  }
  RestReplyHead head;
  int32_t taken = 0;
  while (TakeRestReplyLine(head, "X-Filler: 1\r\n")) ++taken;
  EXPECT_EQ(taken + 1, kRestReplyHeadLines);  // 51 lines, then the head is over
}

TEST(RestClientEventTableTest, TypesThatSendNothing) {
  std::vector<char16_t> buffer(1 << 16, u'\0');
  for (const uint32_t type : {5u, 6u, 15u, 17u, 18u, 20u, 21u, 99u}) {
    PushEvent event{};
    event.type = type;
    ApiDocument doc(buffer.data(), buffer.size() * 2);
    EXPECT_FALSE(BuildRestEventDocument(event, doc)) << type;
    EXPECT_EQ(doc.length(), 0u) << type;
  }
  PushEvent event{};
  event.type = kPushTemplateConfig;
  event.number = 6;
  ApiDocument doc(buffer.data(), buffer.size() * 2);
  EXPECT_TRUE(BuildRestEventDocument(event, doc));
  EXPECT_EQ(event.firstRecord, 5u);
  EXPECT_EQ(event.endRecord, 6u);
}

// The REST client against the peer.
class RestClientTest : public ApiStationTest {
 protected:
  void SetUp() override {
    ApiStationTest::SetUp();
    peer().Trust();
    peer().Clear();
    Set("client", "enabled");
    Set("loggingMode", "2");
    Set("uri_client", peer().BaseUrl(Listener::kTrusted) + "/api");
    Set("username_client", "ops@example.org");
    Set("password_client", "P&ss w0rd=1");  // a value that is not enciphered is taken as it is
    Set("ossaryid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    InitRestModule(1);
  }
  void TearDown() override {
    InitRestModule(0);
    peer().Clear();
    ApiStationTest::TearDown();
  }
  static HttpsTestPeer& peer() { return HttpsTestPeer::Shared(); }
  static void Set(const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteIniString("rest", key, value.c_str(), MainIniPath().c_str()));
  }
  static std::string Token() {
    platform::CriticalSectionLock lock(RestLock);
    return RestAccessToken;
  }
  static HttpsTestPeer::Reply TokenReply(const std::string& status, const std::string& token) {
    return HttpsTestPeer::Respond(status, "{\"access_token\":\"" + token + "\",\"token_type\":\"bearer\"}",
                                  "Content-Type: application/json\r\n");
  }
  static void Push(uint32_t type, uint32_t number = 0) {
    PushEvent event{};
    event.type = type;
    event.number = number;
    NotifyRestClient(&event);
  }
  std::string RestLogText() const {
    std::string all;
    for (const std::string& name : platform::ListFiles(logs_, "restAPI_*")) {
      std::string bytes;
      platform::ReadWholeFile(platform::JoinPath(logs_, name), bytes);
      all += bytes;
    }
    return all;
  }
  bool SystemLogHas(const std::u16string& start) const {
    for (const std::u16string& text : SystemLogTexts())
      if (text.rfind(start, 0) == 0) return true;
    return false;
  }
  static std::string HeadValue(const HttpsTestPeer::Request& r, const std::string& name) {
    for (const std::string& line : r.head)
      if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
    return "<none>";
  }
};

TEST_F(RestClientTest, NoRequestWhenDisabledOrOnAClientStation) {
  TakeTestCalls();
  Set("client", "disabled");
  Push(kPushRtuStatus, 1);
  Set("client", "enabled");
  IsClientStation = 1;
  Push(kPushRtuStatus, 1);
  IsClientStation = 0;
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  ASSERT_TRUE(peer().Sync());
  EXPECT_TRUE(peer().Requests().empty());
  for (const std::string& call : TakeTestCalls())  // the real client took them, not the recording transport
    EXPECT_EQ(call.find("NotifyRestClient"), std::string::npos) << call;
}

TEST_F(RestClientTest, TokenRequestThenRtuStatusAsPutWithTheBearerToken) {
  const std::string token = "eyJhbGciOi.payload.signature";
  peer().Queue(TokenReply("200 OK", token));
  Push(kPushRtuStatus, 3);
  ASSERT_TRUE(peer().WaitForRequests(2));
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 2u);

  const HttpsTestPeer::Request& form = requests[0];
  EXPECT_EQ(form.line, "POST /api/token HTTP/1.1\r\n");
  const std::string device = RestDeviceId();
  EXPECT_EQ(form.body, "username=ops%40example.org&password=P%26ss+w0rd%3D1&grant_type=password&deviceID=" + device);
  const uint32_t serial = platform::VolumeSerialNumber(ProgramFolder);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%.4x-%.4x", serial >> 16, serial & 0xFFFF);
  EXPECT_EQ(device, std::string("1b4e28ba-2fa1-11d2-883f-0016d3cca427") + suffix);

  const HttpsTestPeer::Request& put = requests[1];
  EXPECT_EQ(put.line, "PUT /api/varnettapi HTTP/1.1\r\n");
  std::vector<std::string> names;
  for (const std::string& line : put.head) names.push_back(line.substr(0, line.find(':')));
  EXPECT_EQ(names, (std::vector<std::string>{"User-Agent", "Host", "Date", "Authorization", "Content-Type", "Accept",
                                             "Accept-Language", "Content-Length", "Connection"}));
  EXPECT_EQ(HeadValue(put, "Authorization"), "Bearer " + token);
  EXPECT_EQ(HeadValue(put, "Host"), "127.0.0.1:" + std::to_string(peer().Port(Listener::kTrusted)));
  EXPECT_EQ(HeadValue(put, "User-Agent"), platform::U16ToCp1252(MainWindowNormalTitle()));
  EXPECT_EQ(HeadValue(put, "Date"), "Sun, 15 Mar 2026 12:30:45 GMT");
  EXPECT_EQ(HeadValue(put, "Content-Length"), std::to_string(put.body.size()));
  Parsed doc;
  Parse(put.body, doc);
  EXPECT_EQ(Token(), token);
  EXPECT_TRUE(SystemLogHas(u"Rest Resp: HTTP/1.1 200 OK"));
}

TEST_F(RestClientTest, BasicModeSendsTheBasicLineAndNoTokenRequest) {
  Set("client_mode", "ba");
  Push(kPushSystemConfig);
  ASSERT_TRUE(peer().WaitForRequests(1));
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "PUT /api/varnettapi HTTP/1.1\r\n");
  EXPECT_EQ(HeadValue(requests[0], "authorization"), "Basic b3BzQGV4YW1wbGUub3JnOlAmc3MgdzByZD0x");
}

TEST_F(RestClientTest, ShortTokenStoresNothingAndTheTokenIsRenewedAfter600Seconds) {
  peer().Queue(TokenReply("200 OK", "0123456789"));  // 10 characters: not a token
  EXPECT_EQ(RequestAccessToken(), 200);
  EXPECT_EQ(Token(), "");

  peer().Queue(TokenReply("200 OK", "first-token-value"));
  Push(kPushSystemConfig);
  ASSERT_TRUE(peer().WaitForRequests(3));
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  EXPECT_EQ(Token(), "first-token-value");

  clock_.AdvanceSeconds(600);  // not more than 600 s: kept
  Push(kPushSystemConfig);
  ASSERT_TRUE(peer().WaitForRequests(4));
  ASSERT_TRUE(WaitRestClientIdle(10'000));

  clock_.AdvanceSeconds(1);
  peer().Queue(TokenReply("202 Accepted", "second-token-value"));
  Push(kPushSystemConfig);
  ASSERT_TRUE(peer().WaitForRequests(6));
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  const auto requests = peer().Requests();
  std::vector<std::string> lines;
  for (const auto& r : requests) lines.push_back(r.line.substr(0, r.line.find(' ', 5)));
  EXPECT_EQ(lines, (std::vector<std::string>{"POST /api/token", "POST /api/token", "PUT /api/varnettapi",
                                             "PUT /api/varnettapi", "POST /api/token", "PUT /api/varnettapi"}));
  EXPECT_EQ(HeadValue(requests[3], "Authorization"), "Bearer first-token-value");
  EXPECT_EQ(HeadValue(requests[5], "Authorization"), "Bearer second-token-value");
}

TEST_F(RestClientTest, StatusOfTheReply) {
  const std::pair<HttpsTestPeer::Reply, int32_t> cases[] = {
      {HttpsTestPeer::Respond("401 Unauthorized"), 0},
      {HttpsTestPeer::Respond("200 Code 202 sent"), 202},
      {HttpsTestPeer::Respond("202 Accepted"), 202},
      {{HttpsTestPeer::Send("HTTP/1.1 200 OK\r\nContent-Le"), HttpsTestPeer::Close()}, 200},  // closed in the head
  };
  for (const auto& [reply, status] : cases) {
    peer().Queue(reply);
    EXPECT_EQ(SendRestClientRequest(u"{}", kPushSystemConfig), status);
  }
  EXPECT_TRUE(SystemLogHas(u"Rest Resp: HTTP/1.1 401 Unauthorized"));
  EXPECT_TRUE(SystemLogHas(u"Rest API Client Receive error"));  // the TLS session ended in the head
}

TEST_F(RestClientTest, ABodyAboveOneMegabyteIsNotReadNorParsed) {
  HttpsTestPeer::Reply reply = {HttpsTestPeer::Send("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n{\"access_token\":\"never-stored-token\"}")};
  peer().Queue(reply);
  EXPECT_EQ(RequestAccessToken(), 200);
  EXPECT_EQ(Token(), "");
  EXPECT_NE(RestLogText().find("Content-Length is not a number of 0 to 1 MB"), std::string::npos);
}

TEST_F(RestClientTest, AReplyThatTricklesPastSixtySecondsIsCutOff) {
  peer().Queue({HttpsTestPeer::Send("HTTP/1.1 200 OK\r\n"), HttpsTestPeer::Hold("slow"),
                HttpsTestPeer::Send("X-Later: 1\r\n\r\n")});
  std::thread sender([] { EXPECT_EQ(SendRestClientRequest(u"{}", kPushSystemConfig), 200); });
  ASSERT_TRUE(peer().WaitForRequests(1));
  clock_.AdvanceSeconds(61);
  peer().Release("slow");
  sender.join();
  EXPECT_NE(RestLogText().find("Reply time-out error"), std::string::npos);
  EXPECT_FALSE(SystemLogHas(u"Rest Resp"));
}

TEST_F(RestClientTest, ACertificateThatFailsItsCheckSendsNothing) {
  for (const Listener listener : {Listener::kUntrusted, Listener::kExpired, Listener::kWrongName}) {
    Set("uri_client", peer().BaseUrl(listener) + "/api");
    EXPECT_EQ(SendRestClientRequest(u"{}", kPushSystemConfig), 0);
  }
  ASSERT_TRUE(peer().Sync());
  EXPECT_TRUE(peer().Requests().empty());
  EXPECT_TRUE(SystemLogHas(u"Rest API Client SSL ClientInit"));
  const std::string log = RestLogText();
  size_t failures = 0;
  for (size_t at = log.find("SSL ClientHandshake failed"); at != std::string::npos;
       at = log.find("SSL ClientHandshake failed", at + 1))
    ++failures;
  EXPECT_EQ(failures, 3u) << log;
}

TEST_F(RestClientTest, TheEleventhEventWaitsForASenderAndIsDroppedAfterSixtySeconds) {
  Set("client_mode", "ba");
  peer().SetDefault({HttpsTestPeer::Hold("busy"), HttpsTestPeer::Send("HTTP/1.1 200 OK\r\n\r\n")});
  for (uint32_t n = 1; n <= 11; ++n) Push(kPushCodeNames, n);
  ASSERT_TRUE(peer().WaitForRequests(10));
  ASSERT_TRUE(peer().Sync());
  EXPECT_EQ(peer().Requests().size(), 10u);

  // One frees: the eleventh goes out.
  peer().SetDefault(HttpsTestPeer::Respond("200 OK"));
  peer().Release("busy");
  ASSERT_TRUE(peer().WaitForRequests(11));
  ASSERT_TRUE(WaitRestClientIdle(10'000));

  // Again, but the senders stay busy past 60 s: the eleventh is dropped.
  peer().Clear();
  peer().SetDefault({HttpsTestPeer::Hold("busy2"), HttpsTestPeer::Send("HTTP/1.1 200 OK\r\n\r\n")});
  for (uint32_t n = 1; n <= 11; ++n) Push(kPushCodeNames, n);
  ASSERT_TRUE(peer().WaitForRequests(10));
  clock_.AdvanceSeconds(61);
  peer().Release("busy2");
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  ASSERT_TRUE(peer().Sync());
  EXPECT_EQ(peer().Requests().size(), 10u);
  EXPECT_NE(RestLogText().find("restClientThread wait timeout"), std::string::npos);
}

TEST_F(RestClientTest, TheLogHoldsNoCredentials) {
  const std::string token = "secret-token-abcdef";
  peer().Queue(TokenReply("200 OK", token));
  Push(kPushSystemConfig);
  ASSERT_TRUE(peer().WaitForRequests(2));
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  Set("client_mode", "ba");
  Push(kPushSystemConfig);
  ASSERT_TRUE(peer().WaitForRequests(3));
  ASSERT_TRUE(WaitRestClientIdle(10'000));
  const std::string log = RestLogText();
  EXPECT_NE(log.find("POST /api/token"), std::string::npos);
  for (const std::string& secret : {std::string("P%26ss+w0rd%3D1"), std::string("P&ss w0rd=1"), token,
                                    std::string("b3BzQGV4YW1wbGUub3JnOlAmc3MgdzByZD0x")})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(RestClientTest, RegistrationPostsTheEscapedCodeAndDevice) {
  Set("securitycode", "12\"456");
  Set("uri_client", peer().BaseUrl(Listener::kPlain) + "/base");
  EXPECT_EQ(RegisterRestDevice(), 200);
  ASSERT_TRUE(peer().WaitForRequests(1));
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "POST /base/accounts/verifycode HTTP/1.1\r\n");
  EXPECT_EQ(requests[0].body, "{\r\n\"securitycode\":\"12\\\"456\",\r\n\"deviceID\":\"" + RestDeviceId() + "\"\r\n}");
  EXPECT_TRUE(SystemLogHas(u"API Post: Validate"));
}

TEST_F(RestClientTest, AnInvalidUrlIsRefused) {
  Set("uri_client", "127.0.0.1/api");
  EXPECT_EQ(SendRestClientRequest(u"{}", kPushSystemConfig), -1);
  EXPECT_NE(RestLogText().find("Invalid client URL"), std::string::npos);
}

}  // namespace
