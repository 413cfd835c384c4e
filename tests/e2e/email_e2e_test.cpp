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
#include "tests/e2e/notice_station.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/smtp_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::SmtpServerFixture;

// The subject line of a received mail.
std::string Subject(const std::string& data) {
  const size_t at = data.find("\r\nSubject: ");
  if (at == std::string::npos) return {};
  const size_t from = at + 11;
  return data.substr(from, data.find("\r\n", from) - from);
}

class EmailE2eTest : public e2e::NoticeStationTest {
 protected:
  EmailE2eTest() : smtp_(SmtpServerFixture::Shared()) {}

  // Mailing system messages to two recipients through the SMTP server.
  void Prepare() {
    NoticeStationTest::Prepare([&](BaseRecord& b) {
      platform::CopyToField(b.smtpServer, sizeof b.smtpServer, smtp_.plainAddress());
      platform::CopyToField(b.emailFrom, sizeof b.emailFrom, "station@north.example");
      std::memset(b.emailRecipients, 0, sizeof b.emailRecipients);
      platform::CopyToField(b.emailRecipients[0], sizeof b.emailRecipients[0], "duty@north.example");
      platform::CopyToField(b.emailRecipients[1], sizeof b.emailRecipients[1], "ops@county.example");
      b.emailEventMask1 = e2e::kSystemMessageBit;
      b.emailEventMask2 = 0;
    });
    const std::string ini = Data("varnett.ini");
    ASSERT_TRUE(platform::WriteIniString("smtp", "port", std::to_string(SmtpServerFixture::kPlainPort).c_str(),
                                         ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("smtp", "mode", "smtp", ini.c_str()));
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
};

TEST_F(EmailE2eTest, TheLineARestHotKeyRequestLogsIsMailedToEachRecipient) {
  smtp_.Clear();
  Prepare();
  Start();
  const std::string reply = ActivateHotKeyOverRest();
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
