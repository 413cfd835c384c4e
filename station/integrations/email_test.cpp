/*
 * Checks event e-mail from the logged record to the mail a server receives. A sending test
 * typically fills the fixture's record, writes it to base.dat, sets [smtp] and calls Send, which
 * hands the record to the e-mail module and waits for its workers. What came of it is then read in
 * two places: the mails and logins at the shared SMTP server, and the system messages in the log
 * for failures. Where a test expects no mail there, or an exact number, it calls Sync before it
 * looks. The composed texts, MAPI mode and the rereading of base.dat have tests of their own.
 */
#include "station/integrations/email.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mail.h"
#include "station/core/rtu_ini.h"
#include "station/core/smtp_request.h"
#include "station/integrations/email_test_fixture.h"
#include "station/logs/system_alarm_actions.h"
#include "station/logs/system_log.h"
#include "tests/support/fake_mail_provider.h"

namespace {

using testing_support::SmtpServerFixture;

// Lets records of event code 0 through, the system messages among them.
constexpr uint32_t kSystemMessage = 1u << 16;  // first mask
constexpr uint32_t kPower = 1u << 0;

// The header value of name in a received mail ("" when absent).
std::string Header(const std::string& data, const std::string& name) {
  // The line break before the name makes it match only at the start of a line, so From is not
  // found inside X-From; text gets one in front for the sake of the first header.
  const std::string key = "\r\n" + name + ": ";
  const std::string text = "\r\n" + data;
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const size_t end = text.find("\r\n", at + key.size());
  return text.substr(at + key.size(), end - at - key.size());
}
std::string Body(const SmtpServerFixture::Mail& mail) {
  return mail.parts.empty() ? std::string() : mail.parts[0].payload;
}

class ComposeTest : public EmailTest {};

TEST_F(ComposeTest, NameAndAddressByTheActualRtuElseTheStationName) {
  char16_t name[] = u"Harbour Gate", address[] = u"1 Quay Road", other[] = u"Mill";
  AccessRtuIni(1, 5, u"Name", name, sizeof name);
  AccessRtuIni(1, 5, u"Address", address, sizeof address);
  AccessRtuIni(1, 12, u"Name", other, sizeof other);
  // Actual site 12 is shown as 105.
  std::string mapping;
  // Three digits per actual site, 1536 in all: site 12 starts at offset 33. 105 stands there and
  // again at site 105, and the case below expects the texts of site 12 for it.
  for (uint32_t n = 1; n <= 512; ++n) {
    char shown[8];
    std::snprintf(shown, sizeof shown, "%03u", n == 12 ? 105u : n);
    mapping += shown;
  }
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("mapping.dat"), mapping));

  struct Case {
    const char* source;
    const char* name;
    const char* address;
  } cases[] = {
      {"005", "Harbour Gate", "1 Quay Road"},
      {"105", "Mill", "RTU 012 Address"},  // a missing key reads as its default
      {"ALL", "North", ""},
      {"Z3", "North", ""},
      {"DZ", "North", ""},
      {"905", "North", ""},
      {"000", "North", ""},
  };
  // ALL, Z3, DZ, 905 and 000 lead to no RTU from 1 to 511, so the station's name stands in and the
  // address is empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const EventEmailTexts t = ComposeEventEmail(Record(2, c.source, u"Power fail"), "North");
    EXPECT_EQ(t.subject, std::string("North: Unit ") + c.source + " Power fail ");
    EXPECT_EQ(t.body, std::string("Unit Number:  ") + c.source + "\r\nName:  " + c.name + "\r\nAddress:  " +
                          c.address + "\r\nDescription:  Power fail\r\nDate:  03/15/26\r\nTime:  12:34:56\r\n");
  }
}

class EmailSendTest : public EmailTest {
 protected:
  // Waits for the workers before returning, so the system messages of a failed mail are in the log
  // when the test reads them.
  void Send(const SystemLogRecord& rec) {
    SendEventEmail(&rec);
    JoinEmailWorkers();
  }
};

TEST_F(EmailSendTest, APassingEventIsOneMailPerRecipientInListOrderUpToTheFirstInvalidOne) {
  record().emailEventMask1 = kPower;
  SetRecipients({"b@x.org", "a@x.org", "no-full-stop@x", "c@x.org"});
  WriteBase();
  SmtpIni("authentication", "1");  // without a user name: no login
  Send(Record(2, "ALL", u"Power fail"));
  ASSERT_TRUE(server_.WaitForMails(2));
  ASSERT_TRUE(server_.Sync());
  const auto mails = server_.Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"b@x.org"});
  EXPECT_EQ(mails[1].recipients, std::vector<std::string>{"a@x.org"});
  EXPECT_EQ(mails[0].from, "station@north.example");
  EXPECT_EQ(Header(mails[0].data, "Subject"), "North: Unit ALL Power fail ");
  // The whole body, its last line break included, as the mail's text.
  EXPECT_NE(mails[0].data.find("\r\n\r\nUnit Number:  ALL\r\nName:  North\r\nAddress:  \r\nDescription:  Power fail\r\n"
                               "Date:  03/15/26\r\nTime:  12:34:56\r\n"),
            std::string::npos)
      << mails[0].data;
  EXPECT_TRUE(server_.Logins().empty());
  EXPECT_TRUE(SystemMessages().empty());
}

TEST_F(EmailSendTest, TheFilterDecidesWhatIsMailed) {
  SetRecipients({"ops@x.org"});
  struct Case {
    uint32_t maskA, maskB;
    uint8_t code, subCode, outOfSync;
    bool mailed;
  } cases[] = {
      {kPower, 0, 1, 0, 0, true},        {kPower, 0, 3, 0, 0, false},
      {0, 0, 1, 0, 0, false},            {1u << 5, 0, 16, 0, 1, true},  // Out of Sync lets a late activation through
      {1u << 5, 0, 16, 0, 0, false},     {1u << 31, 0, 82, 7, 0, true},
      {1u << 31, 0, 82, 8, 0, false},    {0, 1u << 8, 82, 16, 0, true},
      {0, ~0u, 82, 17, 0, false},        {~0u, ~0u, 97, 0, 0, false},
  };
  size_t expected = 0;
  // The server is not cleared between cases, so the count runs on: 1, 1, 1, 2, 2, 3, 3, 4, 4, 4.
  // Code 82 is judged by its sub-code: 7 passes with bit 31 of the first mask, 8 does not, and 16
  // passes with bit 8 of the second.
  for (const Case& c : cases) {
    record().emailEventMask1 = c.maskA;
    record().emailEventMask2 = c.maskB;
    // Sending reads the masks from base.dat, so changing record() alone would have no effect.
    WriteBase();
    Send(Record(c.code, "ALL", u"Event", c.subCode, c.outOfSync));
    expected += c.mailed ? 1 : 0;
    ASSERT_TRUE(server_.Sync());
    EXPECT_EQ(server_.Mails().size(), expected) << int(c.code) << "/" << int(c.subCode);
  }
}

TEST_F(EmailSendTest, LoginAndBothSecuritiesWithThePasswordInNoLog) {
  const char* old = std::getenv("SSL_CERT_FILE");
  // Copied because the setenv below may invalidate the pointer getenv gave; old is afterwards used
  // only to tell unset from empty.
  const std::string previous = old != nullptr ? old : "";
  // TLS checks the server's certificate against this file; without it the fixture's own CA would
  // be unknown.
  setenv("SSL_CERT_FILE", server_.CaFile().c_str(), 1);
  record().emailEventMask1 = kSystemMessage;
  SetRecipients({"ops@x.org"});
  platform::CopyToField(record().smtpUser, 50, SmtpServerFixture::kUser);
  ASSERT_TRUE(StoreSettingsSecret(record(), SettingsSecret::kSmtpPassword, SmtpServerFixture::kPassword));
  WriteBase();
  struct Case {
    uint16_t port;
    const char* security;
  } cases[] = {{SmtpServerFixture::kStartTlsPort, "1"}, {SmtpServerFixture::kTlsPort, "2"}};
  for (const Case& c : cases) {
    SmtpIni("port", std::to_string(c.port));
    SmtpIni("security", c.security);
    Send(Record(0, "905", u"Operator note"));
  }
  // Security 1 against the plain port: no plain fall-back, the failure is reported.
  SmtpIni("port", "25");
  SmtpIni("security", "1");
  Send(Record(0, "905", u"Operator note"));
  ASSERT_TRUE(server_.WaitForMails(2));
  ASSERT_TRUE(server_.Sync());
  // Two mails and two logins come from the two cases above; a third mail would mean that the last
  // one went out in plain.
  EXPECT_EQ(server_.Mails().size(), 2u);
  ASSERT_EQ(server_.Logins().size(), 2u);
  EXPECT_TRUE(server_.Logins()[0].accepted);
  EXPECT_EQ(server_.Logins()[1].password, SmtpServerFixture::kPassword);
  EXPECT_EQ(SystemMessages(), std::vector<std::string>{"SMTP STARTTLS not offered"});
  EXPECT_EQ(EveryLogFile().find(SmtpServerFixture::kPassword), std::string::npos);
  if (old != nullptr) {
    setenv("SSL_CERT_FILE", previous.c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

TEST_F(EmailSendTest, FailuresAreOneSystemMessagePerRecipientAndNeverMailed) {
  record().emailEventMask1 = kSystemMessage;  // a system message would be mailed if it were forwarded
  // Refused recipients, then a server that refuses every mail with 554.
  struct Case {
    uint16_t port;
    std::vector<std::string> recipients;
  };
  const Case cases[] = {{SmtpServerFixture::kPlainPort, {"refused-1@x.org", "refused-2@x.org"}},
                        {SmtpServerFixture::kRefusingPort, {"ops@x.org", "duty@x.org"}}};
  // Runs on across the cases: 2 messages after the first, 4 after the second, so the loop below
  // looks at the new ones.
  size_t reported = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    SetRecipients(c.recipients);
    WriteBase();
    SmtpIni("port", std::to_string(c.port));
    Send(Record(0, "905", u"Operator note"));
    ASSERT_TRUE(server_.Sync());
    EXPECT_TRUE(server_.Mails().empty());
    const std::vector<std::string> messages = SystemMessages();
    ASSERT_EQ(messages.size(), reported + 2);
    for (; reported < messages.size(); ++reported) {
      EXPECT_EQ(messages[reported].rfind("SMTP ", 0), 0u) << messages[reported];
      EXPECT_LE(messages[reported].size(), 49u);
    }
  }
  EXPECT_NE(ErrorLog().find("[email, "), std::string::npos);

  // A port that is not a port is a reported failure, never another port.
  SetRecipients({"ops@x.org"});
  WriteBase();
  // 65561 is 65536 + 25: cut to 16 bits it would be the usual port 25, and the mistake could pass
  // unnoticed.
  SmtpIni("port", "65561");
  Send(Record(0, "905", u"Operator note"));
  ASSERT_TRUE(server_.Sync());
  EXPECT_TRUE(server_.Mails().empty());
  EXPECT_EQ(SystemMessages().back(), "SMTP Invalid port");

  // A server name of 3 characters or fewer sends nothing and reports nothing.
  SmtpIni("port", "25");
  platform::CopyToField(record().smtpServer, 256, "abc");
  WriteBase();
  Send(Record(0, "905", u"Operator note"));
  // Still 2 + 2 + 1: two from each case and one for the invalid port.
  EXPECT_EQ(SystemMessages().size(), 5u);
}

TEST_F(EmailSendTest, AlarmNoticesGoThroughTheSameWorkers) {
  SetRecipients({"ops@x.org", "duty@x.org"});
  *settings_ = record();  // the alarm notices read the settings in use
  auto def = std::make_unique<SystemAlarmDefinition>();
  std::memset(def.get(), 0, sizeof *def);
  platform::CopyU16(def->name, sizeof def->name, u"Flood");
  // The same bit that ExchangeAlarmFlags sets; the event masks are zero here, so they have no say
  // in alarm notices.
  def->emailFlags = 1;
  auto status = std::make_unique<SystemAlarmStatus>();
  std::memset(status.get(), 0, sizeof *status);
  // The index counts from 0: 6 becomes SystemAlarm07 in the body.
  SendSystemAlarmEmail(*def, *status, 6, 0);
  JoinEmailWorkers();
  ASSERT_TRUE(server_.WaitForMails(2));
  const auto mails = server_.Mails();
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"ops@x.org"});
  EXPECT_EQ(mails[1].recipients, std::vector<std::string>{"duty@x.org"});
  EXPECT_EQ(Header(mails[0].data, "Subject"), "Flood");
  EXPECT_NE(Body(mails[0]).find("SystemAlarm07"), std::string::npos);
}

TEST_F(EmailSendTest, TheSystemLogForwardsThroughTheNoticeTable) {
  record().emailEventMask1 = kSystemMessage;
  SetRecipients({"ops@x.org"});
  WriteBase();
  // The first argument decides the forwarding: 1 is mailed, 0 is not. These records do not pass
  // through Send, so the test joins the workers itself.
  WriteSystemLog(1, 0, u"Hot key 3 activated");
  WriteSystemLog(0, 0, u"Not forwarded");
  JoinEmailWorkers();
  ASSERT_TRUE(server_.WaitForMails(1));
  ASSERT_TRUE(server_.Sync());
  ASSERT_EQ(server_.Mails().size(), 1u);
  EXPECT_EQ(Header(server_.Mails()[0].data, "Subject"), "North: Unit 905 Hot key 3 activated ");
  EXPECT_NE(Body(server_.Mails()[0]).find("Date:  03/15/26\r\nTime:  12:00:00"), std::string::npos)
      << Body(server_.Mails()[0]);
}

TEST_F(EmailSendTest, ControlCharactersOfTheSubjectBecomeBlanks) {
  // The name goes into the body and not the subject; its line break must not add a recipient,
  // which the last check confirms.
  char16_t name[] = u"Gate\r\nBcc: all@x.org";
  AccessRtuIni(1, 5, u"Name", name, sizeof name);
  record().emailEventMask1 = kPower;
  SetRecipients({"ops@x.org"});
  WriteBase();
  Send(Record(2, "005", u"Power\tfail"));
  ASSERT_TRUE(server_.WaitForMails(1));
  EXPECT_EQ(Header(server_.Mails()[0].data, "Subject"), "North: Unit 005 Power fail ");
  EXPECT_EQ(server_.Mails()[0].recipients, std::vector<std::string>{"ops@x.org"});
}

TEST_F(EmailSendTest, MapiModeSendsOneMailToAllOrReportsThatItCannot) {
  record().emailEventMask1 = kPower;
  SetRecipients({"a@x.org", "b@x.org"});
  WriteBase();
  SmtpIni("mode", "MAPI");
  Send(Record(2, "ALL", u"Power fail"));
  // With no provider there is one message for the whole mail, where SMTP mode reports one per
  // recipient.
  EXPECT_EQ(SystemMessages(), std::vector<std::string>{"MAPI not available, mail not sent"});
  {
    testing_support::FakeMailProvider provider;
    Send(Record(2, "ALL", u"Power fail"));
    ASSERT_EQ(provider.sent.size(), 1u);
    EXPECT_EQ(provider.sent[0].subject, "North: Unit ALL Power fail ");
    ASSERT_EQ(provider.sent[0].recipients.size(), 2u);
    EXPECT_EQ(provider.sent[0].recipients[1].name, "b@x.org");
    EXPECT_FALSE(provider.sent[0].recipients[1].hasAddress);
    provider.sendResult = 3;
    Send(Record(2, "ALL", u"Power fail"));
  }
  EXPECT_EQ(SystemMessages().back(), "MAPI error sending email 3");
  ASSERT_TRUE(server_.Sync());
  EXPECT_TRUE(server_.Mails().empty());
}

TEST_F(EmailSendTest, WithoutTheLibraryEveryMailIsAReportedFailure) {
  EmailInit(0);
  testing_support::TempFolder empty;
  const char* old = std::getenv("OSSARY_PROGRAM_DIR");
  const std::string previous = old != nullptr ? old : "";
  setenv("OSSARY_PROGRAM_DIR", empty.path().c_str(), 1);
  // The library is looked for at the start: the variable is back to its old value before Send, and
  // the failure still follows.
  EmailInit(1);
  if (old != nullptr) {
    setenv("OSSARY_PROGRAM_DIR", previous.c_str(), 1);
  } else {
    unsetenv("OSSARY_PROGRAM_DIR");
  }
  record().emailEventMask1 = kPower;
  SetRecipients({"a@x.org", "b@x.org"});
  WriteBase();
  Send(Record(2, "ALL", u"Power fail"));
  EXPECT_EQ(SystemMessages(), (std::vector<std::string>{"SMTP library not loaded", "SMTP library not loaded"}));
}

TEST_F(EmailSendTest, AfterTheStopNoMailIsSent) {
  record().emailEventMask1 = kPower;
  SetRecipients({"a@x.org"});
  WriteBase();
  EmailInit(0);
  Send(Record(2, "ALL", u"Power fail"));
  ASSERT_TRUE(server_.Sync());
  EXPECT_TRUE(server_.Mails().empty());
  EXPECT_NE(ErrorLog().find("mail not sent"), std::string::npos);
  // Started again so that the EmailInit(0) of TearDown meets a running module.
  EmailInit(1);
}

TEST_F(EmailTest, NotifySettingsAreReadAgainOnlyWhenBaseDatChanged) {
  record().emailEventMask1 = 7;
  WriteBase();
  const uint64_t before = NotifySettingsReads();
  uint32_t seen = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(WithNotifySettings([&](const BaseRecord& b) { seen = b.emailEventMask1; }));
  }
  EXPECT_EQ(seen, 7u);
  // Five calls cost one read. The second WriteBase gives a file of the same size, so the change
  // from 7 to 9 must be noticed by something other than the length.
  EXPECT_EQ(NotifySettingsReads(), before + 1);
  record().emailEventMask1 = 9;
  WriteBase();
  ASSERT_TRUE(WithNotifySettings([&](const BaseRecord& b) { seen = b.emailEventMask1; }));
  EXPECT_EQ(seen, 9u);
  EXPECT_EQ(NotifySettingsReads(), before + 2);
  // A short base.dat keeps the settings last read.
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("base.dat"), std::string(100, '\0')));
  // 100 bytes are less than a record, so the file is not taken up; the callback still runs, with
  // mask 9.
  ASSERT_TRUE(WithNotifySettings([&](const BaseRecord& b) { seen = b.emailEventMask1; }));
  EXPECT_EQ(seen, 9u);
}

}  // namespace
