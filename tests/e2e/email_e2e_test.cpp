// E-mail notices of the whole program, headless: a server station whose
// e-mail settings name the tests' SMTP server (the real e-mail library over
// plain SMTP) and tick "System Message" mails the line that a REST
// "activatehotkey" request logs (event 0, forwarded), one mail per recipient
// in list order.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/core/base_record.h"
#include "tests/e2e/station_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/smtp_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::SmtpServerFixture;

constexpr const char* kUser = "ops";
constexpr const char* kBasic = "b3BzOnMzY3JldC1QYTU1";  // ops:s3cret-Pa55
constexpr const char* kPassword = "s3cret-Pa55";
constexpr uint32_t kSystemMessageBit = 1u << 16;  // "System Message" of the first e-mail mask

// The subject line of a received mail.
std::string Subject(const std::string& data) {
  const size_t at = data.find("\r\nSubject: ");
  if (at == std::string::npos) return {};
  const size_t from = at + 11;
  return data.substr(from, data.find("\r\n", from) - from);
}

// The whole reply to one request on a new connection (the station closes it).
std::string Exchange(uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = testing_support::LoopbackAddress(port);
  std::string reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      testing_support::SendAll(fd, request.data(), request.size())) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, e2e::kWaitMs) <= 0) break;
      char piece[4096];
      const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
      if (n <= 0) break;
      reply.append(piece, static_cast<size_t>(n));
    }
  }
  testing_support::CloseSocket(fd);
  return reply;
}

class EmailE2eTest : public ::testing::Test {
 protected:
  EmailE2eTest() : smtp_(SmtpServerFixture::Shared()) {}

  std::string Data(const char* name) const {
    return platform::JoinPath(platform::JoinPath(root_.path(), "Calvorn/Varnett/data"), name);
  }

  // A server station of three RTUs on no channel, named "North", mailing
  // system messages to two recipients through the SMTP server; its REST
  // server on a free port; hot key 1 named, without destinations (its
  // activation ends at once, without a box).
  void Prepare() {
    e2e::ServerFolderPlan plan;
    plan.tune = [&](BaseRecord& b) {
      b.continuousPolling = 0;
      platform::CopyToField(b.stationName, sizeof b.stationName, "North");
      platform::CopyToField(b.smtpServer, sizeof b.smtpServer, smtp_.plainAddress());
      platform::CopyToField(b.emailFrom, sizeof b.emailFrom, "station@north.example");
      std::memset(b.emailRecipients, 0, sizeof b.emailRecipients);
      platform::CopyToField(b.emailRecipients[0], sizeof b.emailRecipients[0], "duty@north.example");
      platform::CopyToField(b.emailRecipients[1], sizeof b.emailRecipients[1], "ops@county.example");
      b.emailEventMask1 = kSystemMessageBit;
      b.emailEventMask2 = 0;
    };
    e2e::WriteServerFolder(Data(""), plan);
    e2e::WriteQuietHotKeys(Data(""));
    port_ = testing_support::FreeLoopbackPort(SOCK_STREAM);
    const std::string ini = Data("varnett.ini");
    ASSERT_TRUE(platform::WriteIniString("rest", "server", "enabled", ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "port", std::to_string(port_).c_str(), ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "username", kUser, ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "password", kPassword, ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "ssl", "disabled", ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("smtp", "port", std::to_string(SmtpServerFixture::kPlainPort).c_str(),
                                         ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("smtp", "mode", "smtp", ini.c_str()));
  }

  // Started once the REST server accepts a connection.
  void Start() {
    ASSERT_TRUE(station_.Start(root_.path(), output_.File("station.log"), {"TZ=UTC"}));
    ASSERT_TRUE(e2e::WaitFor([&] {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in to = testing_support::LoopbackAddress(port_);
      const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
      testing_support::CloseSocket(fd);
      return up || !station_.Running();
    })) << station_.Output();
    ASSERT_TRUE(station_.Running()) << station_.Output();
  }

  // The mails received so far whose subject holds text.
  std::vector<SmtpServerFixture::Mail> MailsAbout(const std::string& text) {
    std::vector<SmtpServerFixture::Mail> out;
    for (const SmtpServerFixture::Mail& m : smtp_.Mails()) {
      if (Subject(m.data).find(text) != std::string::npos) out.push_back(m);
    }
    return out;
  }

  SmtpServerFixture& smtp_;
  testing_support::TempFolder root_;
  testing_support::TempFolder output_;
  e2e::StationProcess station_;
  uint16_t port_ = 0;
};

TEST_F(EmailE2eTest, TheLineARestHotKeyRequestLogsIsMailedToEachRecipient) {
  smtp_.Clear();
  Prepare();
  Start();
  const std::string body = R"({"hotkey":"1"})";
  const std::string reply =
      Exchange(port_, "POST /api/varnett/activateHotkey HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                          std::string(kBasic) + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  ASSERT_NE(reply.find("\"responsecode\":\"00000\""), std::string::npos) << reply;

  // The executor logs "<source> <hot key> #1 <name>" as a forwarded system message.
  ASSERT_TRUE(e2e::WaitFor([&] { return MailsAbout("#1").size() >= 2; })) << station_.Output();
  ASSERT_TRUE(smtp_.Sync());
  const std::vector<SmtpServerFixture::Mail> mails = MailsAbout("#1");
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"duty@north.example"});
  EXPECT_EQ(mails[1].recipients, std::vector<std::string>{"ops@county.example"});
  EXPECT_EQ(mails[0].from, "station@north.example");
  const std::string subject = Subject(mails[0].data);
  // "<station>: Unit <source> <description> ": the station's own number, not an RTU, gives its name.
  EXPECT_EQ(subject.rfind("North: Unit 901 ", 0), 0u) << subject;
  EXPECT_EQ(subject.back(), ' ');
  const std::string description = subject.substr(16, subject.size() - 17);
  EXPECT_NE(mails[0].data.find("Unit Number:  901\r\nName:  North\r\nAddress:  \r\nDescription:  " + description +
                               "\r\n"),
            std::string::npos)
      << mails[0].data;
  EXPECT_EQ(Subject(mails[1].data), subject);
  station_.StopAndCheck();
}

}  // namespace
