// The mail as formatted: recipient lists, header fields, the multipart body.
#include "libs/email/core/mime_message.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace {

// Gives each test a registry with a text and a file agent, and UTC as the process zone, so that
// the expected dates do not depend on the machine.
class MimeMessageTest : public ::testing::Test {
 protected:
  MimeMessageTest() {
    setenv("TZ", "UTC", 1);
    tzset();
    registry_.RegisterAgent(std::make_unique<CTextPlain>(kTextPlain, 120));
    registry_.RegisterAgent(std::make_unique<CAppOctetStream>(kApplicationOctetStream));
    CMIMEMessage::SetTypeManager(&registry_);
  }
  // The registry is a member of the fixture, so the shared pointer is cleared before the registry
  // goes away.
  ~MimeMessageTest() override { CMIMEMessage::SetTypeManager(nullptr); }

  testing_support::FakeClock clock_;  // 2026-03-15 12:00:00 UTC, a Sunday
  CMIMEMessage::CMIMETypeManager registry_;
};

TEST_F(MimeMessageTest, RecipientLists) {
  struct Case {
    const char* list;
    bool whole;
    std::vector<std::pair<std::string, std::string>> recipients;  // address, display name
    const char* toField;
  } cases[] = {
      {"a@x.org;b@y.org", true, {{"a@x.org", ""}, {"b@y.org", ""}}, "To: <a@x.org>,<b@y.org>"},
      {"Ann Lee <ann@x.org>", true, {{"ann@x.org", "Ann Lee "}}, "To: Ann Lee <ann@x.org>"},
      {"a@x.org; b@y.org", true, {{"a@x.org", ""}, {" b@y.org", ""}}, "To: <a@x.org>,< b@y.org>"},
      {"a@x.org;", true, {{"a@x.org", ""}, {"", ""}}, "To: <a@x.org>,<>"},
      {"a@x.org;Bad <b@y.org;c@z.org", false, {{"a@x.org", ""}}, "To: <a@x.org>"},
      {"x> <y", false, {}, "To: "},
      {"", true, {{"", ""}}, "To: <>"},
      {"Operations Centre North <operations.north@example.org>;;x<y>z<w>", true,
       {{"operations.north@example.org", "Operations Centre North "}, {"", ""}, {"y", "x"}},
       "To: Operations Centre North <operations.north@example.org>,<>,x<y>"},
  };
  for (const Case& c : cases) {
    CMIMEMessage m;
    EXPECT_EQ(m.AddRecipientList(c.list), c.whole) << c.list;
    // An ASSERT, since the loop below indexes by the expected count.
    ASSERT_EQ(m.GetRecipientCount(), static_cast<int>(c.recipients.size())) << c.list;
    for (size_t i = 0; i < c.recipients.size(); ++i) {
      std::string address;
      std::string name;
      ASSERT_TRUE(m.GetRecipient(static_cast<int>(i), address, name));
      EXPECT_EQ(address, c.recipients[i].first) << c.list;
      EXPECT_EQ(name, c.recipients[i].second) << c.list;
    }
    std::string a;
    std::string n;
    EXPECT_FALSE(m.GetRecipient(-1, a, n));
    EXPECT_FALSE(m.GetRecipient(m.GetRecipientCount(), a, n));
    m.BuildMail();
    // The line breaks on both sides make the search match the whole To line, not a piece of it.
    EXPECT_NE(m.Header.find(std::string("\r\n") + c.toField + "\r\n"), std::string::npos) << m.Header;
  }
}

TEST_F(MimeMessageTest, OneWordBodyAsSent) {
  CMIMEMessage m;
  m.From = "station@x.org";
  m.AddRecipientList("ops@x.org");
  m.Subject = "Alarm";
  m.Body = "Hello";
  m.BuildMail();
  EXPECT_EQ(m.Header,
            "From: station@x.org\r\n"
            "To: <ops@x.org>\r\n"
            "Date: Sun, 15 Mar 26 12:00:00 UTC\r\n"
            "Subject: Alarm\r\n"
            "X-Mailer: QJ Mail\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=QJ_MAIL_PaRt_BoUnDaRy_05151998\r\n"
            "\r\n");
  // Just one line break stands between "Hello" and the closing boundary, since
  // AppendClosingBoundary adds one only where the text does not already end in one.
  EXPECT_EQ(m.Body,
            "This is a multi-part message in MIME format.\r\n\r\n"
            "--QJ_MAIL_PaRt_BoUnDaRy_05151998\r\n"
            "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7Bit\r\n\r\n"
            "Hello\r\n"
            "--QJ_MAIL_PaRt_BoUnDaRy_05151998--\r\n");
  // Noon UTC on the fake clock's day: 20527 days of 86400 seconds plus 43200.
  EXPECT_EQ(m.Timestamp, 1773576000);
}

TEST_F(MimeMessageTest, AttachmentAddedFirstComesAfterTheText) {
  testing_support::TempFolder folder;
  const std::string path = folder.File("a.bin");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("xyz", f);
  std::fclose(f);
  CMIMEMessage m;
  m.AddRecipientList("ops@x.org");
  // AddPart trims the blanks around the path; the file's content in the result shows that the
  // trimmed path was opened.
  m.AddPart(("  " + path + " ").c_str(), kApplicationOctetStream, "", kEncodingBase64, true);
  // Not empty, so FinishBody still makes a text part of it, and trimming leaves that part without
  // content.
  m.Body = "   ";
  m.BuildMail();
  const size_t text = m.Body.find("Content-Type: text/plain\r\nContent-Transfer-Encoding: 7Bit\r\n\r\n--");
  // "eHl6" is the base64 of the file's three bytes "xyz".
  const size_t file = m.Body.find("filename=a.bin\r\n\r\neHl6\r\n\r\n--QJ_MAIL_PaRt_BoUnDaRy_05151998--\r\n");
  EXPECT_NE(text, std::string::npos) << m.Body;
  EXPECT_NE(file, std::string::npos) << m.Body;
  EXPECT_LT(text, file);
}

TEST_F(MimeMessageTest, DateUsesEnglishNamesAndTheLocalOffset) {
  // The sign in a POSIX TZ value counts westward, so XYZ-2 lies two hours east of UTC, matching
  // the 7200 seconds given to the clock.
  setenv("TZ", "XYZ-2", 1);
  tzset();
  clock_.SetLocalOffset(7200);
  EXPECT_EQ(FormatMailDate(1773576000), "Sun, 15 Mar 26 14:00:00 XYZ");
  // The process zone is still XYZ, two hours east, while the clock now says five hours west; the
  // expected date then shows the offset as a number instead of the zone's name.
  clock_.SetLocalOffset(-5 * 3600);
  EXPECT_EQ(FormatMailDate(1773576000), "Sun, 15 Mar 26 07:00:00 -0500");
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST_F(MimeMessageTest, HeaderReadBackAndDotsRestored) {
  CMailMessage m;
  m.Header = "X: y\r\nFrom: a@x.org\r\nTo: <b@y.org>\r\nDate: whatever\r\nSubject: Hi\r\nCc: c@z.org\r\n\r\n";
  EXPECT_TRUE(m.ParseHeaderFields());
  EXPECT_EQ(m.From, "a@x.org");
  EXPECT_EQ(m.Subject, "Hi");
  // The Cc address counts as a recipient next to the one from To.
  EXPECT_EQ(m.GetRecipientCount(), 2);
  CMailMessage missing;
  missing.Header = "\r\nFrom: a@x.org\r\nTo: b@y.org\r\n";
  EXPECT_FALSE(missing.ParseHeaderFields());

  // The reverse of CSMTP::EscapeLoneDots: the lines here that begin with a period lose one, so
  // "..." becomes "..", while "line" stays as it is.
  m.Body = "..\r\nline\r\n..x\r\n...\r\n";
  m.RestoreLoneDots();
  EXPECT_EQ(m.Body, ".\r\nline\r\n.x\r\n..\r\n");
}

}  // namespace
