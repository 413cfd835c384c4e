// The MAPI connection against a fake provider: logons, the shared fallback,
// recipient classes and attachment titles.
#include "libs/email/core/mapi_connection.h"

#include <gtest/gtest.h>

#include "tests/support/fake_mail_provider.h"

namespace {

using testing_support::FakeMailProvider;

// No fake provider is set up here. The mail has a recipient, so an empty recipient list cannot be
// the reason for the refusal.
TEST(MapiConnectionTest, WithoutAProviderNothingIsCalled) {
  MapiConnection connection;
  EXPECT_FALSE(connection.IsMapiAvailable());
  EXPECT_FALSE(connection.Logon("profile", nullptr, 0));
  MapiMail mail;
  mail.To = {"a@x.org"};
  EXPECT_FALSE(connection.SendMail(mail));
}

// The single trace shows that the failed logon afterwards adds no message of its own.
TEST(MapiConnectionTest, AProviderMissingAFunctionIsUnloaded) {
  FakeMailProvider provider(false);
  MapiConnection connection;
  EXPECT_FALSE(connection.IsMapiAvailable());
  EXPECT_FALSE(connection.Logon("", nullptr, 0));
  EXPECT_TRUE(provider.logons.empty());
  ASSERT_EQ(provider.traces.size(), 1u);
  EXPECT_EQ(provider.traces[0], "Failed to get one of the functions pointer in MAPI32.DLL\n");
}

// results holds what the fake answers to successive logon calls: {3} refuses the new session and
// lets the shared one through, {3, 3} refuses both. The cancelled case expects one call, which
// proves that an abort skips the fallback.
TEST(MapiConnectionTest, Logons) {
  struct Case {
    const char* name;
    const char* profile;
    uintptr_t parent;
    std::deque<uint32_t> results;
    bool loggedOn;
    size_t calls;
  } cases[] = {
      {"profile", "Station", 0, {}, true, 1},
      {"shared fallback", "Unknown", 0, {3}, true, 2},
      {"both refused", "Unknown", 0, {3, 3}, false, 2},
      {"cancelled", "Station", 0, {platform::kMailUserAbort}, false, 1},
      {"empty profile", "", 0, {}, true, 1},
      {"empty profile, parent window", "", 0x77, {}, true, 1},
  };
  // The profile logon must pass this text, while the "ignored" argument below must not arrive.
  MapiLogonPassword = "profile-secret";
  for (const Case& c : cases) {
    // A fresh provider for each case starts the recorded calls at zero. It is declared before the
    // connection, so it is there for the constructor and still there when the destructor logs off.
    FakeMailProvider provider;
    provider.logonResults = c.results;
    MapiConnection connection;
    ASSERT_TRUE(connection.IsMapiAvailable());
    EXPECT_EQ(connection.Logon(c.profile, "ignored", c.parent), c.loggedOn) << c.name;
    EXPECT_EQ(connection.IsLoggedOn(), c.loggedOn) << c.name;
    ASSERT_EQ(provider.logons.size(), c.calls) << c.name;
    const FakeMailProvider::Logon& first = provider.logons[0];
    const bool withProfile = c.profile[0] != 0;
    EXPECT_EQ(first.hasProfile, withProfile) << c.name;
    EXPECT_EQ(first.hasPassword, withProfile) << c.name;
    if (withProfile) EXPECT_EQ(first.password, "profile-secret") << c.name;
    // Of the cases, only the empty profile with parent 0x77 expects the logon window flag and the
    // parent handle.
    const uint32_t ui = !withProfile && c.parent != 0 ? platform::kMailLogonUi : 0;
    EXPECT_EQ(first.flags, platform::kMailNewSession | ui) << c.name;
    EXPECT_EQ(first.uiParam, ui != 0 ? c.parent : 0) << c.name;
    // The shared attempt must go out bare: no profile, no password, no flags.
    if (c.calls == 2) {
      EXPECT_FALSE(provider.logons[1].hasProfile);
      EXPECT_FALSE(provider.logons[1].hasPassword);
      EXPECT_EQ(provider.logons[1].flags, 0u);
      EXPECT_EQ(provider.traces[0], "Failed to logon to MAPI using a new session, trying to acquire a shared one\n");
    }
    if (!c.loggedOn && c.calls == 2) {
      EXPECT_EQ(connection.GetLastMapiError(), 3u);
      EXPECT_EQ(provider.traces[1], "Failed to logon to MAPI using a shared session, Error:3\n");
    }
  }
  // The password is a global, so it is emptied for the tests that follow.
  MapiLogonPassword.clear();
}

TEST(MapiConnectionTest, SendMailClassesTitlesAndOneName) {
  // The inner block ends the connection's life before the checks, so the logoff made by its
  // destructor can be counted.
  FakeMailProvider provider;
  {
    MapiConnection connection;
    ASSERT_TRUE(connection.Logon("", nullptr, 0));
    MapiMail mail;
    // Two addresses in one string must reach the provider as one name, hence three recipients in
    // all and not four.
    mail.To = {"a@x.org;b@y.org"};
    mail.Cc = {"c@z.org"};
    mail.Bcc = {"d@w.org"};
    mail.Subject = "S";
    mail.Body = "B";
    mail.Attachments = {"/tmp/one.txt", "/tmp/two.txt"};
    mail.AttachmentTitles = {"One", "Two"};
    EXPECT_TRUE(connection.SendMail(mail));
    // One title for two files is refused inside SendMail, so this attempt never shows up in
    // provider.sent.
    mail.AttachmentTitles = {"One"};
    EXPECT_FALSE(connection.SendMail(mail));
    mail.AttachmentTitles.clear();
    provider.sendResult = 14;
    EXPECT_FALSE(connection.SendMail(mail));
    EXPECT_EQ(connection.GetLastMapiError(), 14u);
    EXPECT_EQ(provider.traces.back(), "Failed to send mail message, Error:14\n");
  }
  EXPECT_EQ(provider.logoffs, 1);
  // Three attempts, two recorded: the first and the last. The last one failed with 14 but did
  // reach the provider.
  ASSERT_EQ(provider.sent.size(), 2u);
  const FakeMailProvider::Sent& s = provider.sent[0];
  EXPECT_EQ(s.subject, "S");
  EXPECT_EQ(s.body, "B");
  EXPECT_EQ(s.flags, 2u);
  ASSERT_EQ(s.recipients.size(), 3u);
  EXPECT_EQ(s.recipients[0].recipClass, platform::kMailTo);
  EXPECT_EQ(s.recipients[0].name, "a@x.org;b@y.org");
  EXPECT_FALSE(s.recipients[0].hasAddress);
  EXPECT_EQ(s.recipients[1].recipClass, platform::kMailCc);
  EXPECT_EQ(s.recipients[2].recipClass, platform::kMailBcc);
  ASSERT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files[1].position, 0xFFFFFFFFu);
  EXPECT_EQ(s.files[1].path, "/tmp/two.txt");
  EXPECT_EQ(s.files[1].fileName, "Two");
  // Without titles the full path serves as the file name.
  EXPECT_EQ(provider.sent[1].files[0].fileName, "/tmp/one.txt");
}

}  // namespace
