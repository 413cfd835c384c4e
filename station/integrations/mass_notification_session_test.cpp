/*
 * Runs whole sessions against the fixture's scripted server and judges each by its result, the
 * commands the server received and the ticks it cost. A test scripts the replies first, fills
 * recipients_ from the front and then calls Run. The session sets ticks_ back to 0 and adds one
 * for each second the fake clock is moved on, which happens only when nothing is posted for 250
 * ms. So 0 ticks means that the exchange never had to wait for its timer.
 */
#include "station/integrations/mass_notification_session.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/dynlib.h"
#include "platform/folders.h"
#include "station/integrations/mass_notification_test_fixture.h"

namespace {

using testing_support::PlexnoteReply;
using testing_support::RequestElement;

class SessionTest : public PlexnoteTest {
 protected:
  void SetUp() override {
    PlexnoteTest::SetUp();
    recipients_ = std::make_unique<MassNotificationRecipient[]>(kMassNotificationRecipients);
    // The name lists end at the first empty name, so a zeroed array is an empty list and a test
    // fills only the entries it needs.
    std::memset(recipients_.get(), 0, kMassNotificationRecipients * sizeof(MassNotificationRecipient));
  }
  MassNotificationRequest Request(uint8_t op) const {
    // The request points into recipients_, so the array has to outlive the run; as a member it
    // does.
    return MassNotificationRequest{op, 'M', "Body text", "Drill", recipients_.get(), 24, 1, nullptr, "Yes"};
  }
  // Taken by value: whatever the session writes into the request stays in this copy, and a test
  // may reuse its own.
  int32_t Run(MassNotificationRequest request) { return RunMassNotificationSession(nullptr, &request); }

  std::unique_ptr<MassNotificationRecipient[]> recipients_;
};

TEST_F(SessionTest, ASentMessageLogsInCreatesWithTheKeysReleasesAndLogsOff) {
  ScriptServer();
  SetRecipient(recipients_[0], "bob", kRecipientUser);
  SetRecipient(recipients_[1], "ann", kRecipientUser);
  SetRecipient(recipients_[2], "g2", kRecipientGroup);
  EXPECT_EQ(Run(Request(kSessionSend)), 1);
  // The release goes out just before the session ends: the server's thread
  // may not have read it yet.
  ASSERT_TRUE(server_.WaitForRequests(5));
  const std::vector<std::string> commands = Commands();
  const std::vector<std::string> expected = {"GAU", "GAG", "CM", "RTS"};
  ASSERT_GE(commands.size(), 5u);
  // The first command is the login's and is skipped; the four after it must come in exactly this
  // order.
  EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.begin() + 5), expected);
  const auto cm = server_.WaitForRequest("RID_CREATEUSER_PLEX_NOTE");
  ASSERT_TRUE(cm);
  // The names are turned into the server's keys by position: bob and ann are first and second in
  // the scripted user list, keys 11 and 12, and g2 is second in the group list, key 8. The users
  // come before the group and each key is closed by the separator.
  EXPECT_EQ(RequestElement(*cm, "T"), "U 11" + kSep + "U 12" + kSep + "G 8" + kSep);
  EXPECT_EQ(RequestElement(*cm, "P"), "M");
  EXPECT_EQ(MassNotificationSessionWindow, nullptr);
  EXPECT_EQ(ticks_, 0);
}

TEST_F(SessionTest, AStoredTemplateIsSentByNameRightAfterTheLogin) {
  ScriptServer();
  SetRecipient(recipients_[0], "Evacuate", kRecipientStoredTemplate);
  MassNotificationRequest request = Request(kSessionSend);
  request.text = "";
  request.subject = "";
  EXPECT_NE(Run(request), 0);
  ASSERT_TRUE(server_.WaitForRequests(2));  // the template's request goes out as the session ends
  const std::vector<std::string> commands = Commands();
  ASSERT_GE(commands.size(), 2u);
  // Index 0 is the login, so the template request at 1 shows that no user or group list was
  // fetched in between.
  EXPECT_EQ(commands[1], "SAM");
  EXPECT_EQ(server_.CountRequests("RID_CREATEUSER_PLEX_NOTE"), 0u);
  EXPECT_EQ(RequestElement(*server_.WaitForRequest("RID_SEND_TEMPLATE:"), "TN"), "Evacuate");
}

TEST_F(SessionTest, ASilentServerEndsTheSessionWithMinusOneAfterSixTicks) {
  // Only the login is answered. The request that follows gets no reply, so every quiet spell costs
  // one tick until the session gives up.
  server_.Answer("RID_REGISTER", {PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>UK7</UPK><E>0</E>")});
  SetRecipient(recipients_[0], "bob", kRecipientUser);
  EXPECT_EQ(Run(Request(kSessionSend)), -1);
  EXPECT_EQ(ticks_, 6);
}

TEST_F(SessionTest, AnErrorReplyEndsTheSessionAtTheNextTick) {
  // Differs from the accepted login only in the E element, 5 instead of 0. The session does not
  // close on the reply itself but on the next timer message, hence one tick and not six.
  server_.Answer("RID_REGISTER", {PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>UK7</UPK><E>5</E>")});
  SetRecipient(recipients_[0], "bob", kRecipientUser);
  EXPECT_EQ(Run(Request(kSessionSend)), -1);
  EXPECT_EQ(ticks_, 1);
}

TEST_F(SessionTest, SilencingEndsAtOnceWithZeroWithoutALogin) {
  EXPECT_EQ(Run(Request(kSessionSilence)), 0);
  // No request at all, not even a login, may have reached the server.
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(Run(Request(kSessionNone)), 0);
  EXPECT_EQ(ticks_, 0);
}

TEST_F(SessionTest, FetchingTheListsCopiesBothIntoTheCallersBuffers) {
  ScriptServer();
  server_.Answer("RID_GET_TEMPLATES",
                 {PlexnoteReply("RID_GET_TEMPLATES", "<N>Evac" + kSep + "Fire</N><TL>1" + kSep + "2" + kSep + "</TL>")});
  server_.Answer("RID_GET_CUSTOM_RESPONSE_LIST",
                 {PlexnoteReply("RID_GET_CUSTOM_RESPONSE_LIST", "<CRN>Yes" + kSep + "No</CRN>")});
  // Filled with 'x' so that the string comparisons below pass only if the session writes the
  // terminating zero itself.
  std::vector<char> templates(kMassNotificationListBuffer, 'x'), responses(kMassNotificationListBuffer, 'x');
  MassNotificationRequest request = Request(kSessionFetchLists);
  request.templatesOut = templates.data();
  // For this operation customResponse is a buffer to fill, not the "Yes" that Request puts there.
  request.customResponse = responses.data();
  EXPECT_EQ(Run(request), 1);
  // The scripted names have a separator only between them; the copied list closes every name with
  // ";", the last one too.
  EXPECT_STREQ(templates.data(), "Evac;Fire;");
  EXPECT_STREQ(responses.data(), "Yes;No;");
}

TEST_F(SessionTest, ARefusedLoginEndsWithZero) {
  platform::CopyToField(settings_->serverAddressText, 50, "127.0.0.1");  // nothing listens there
  // A refused connection gives 0, unlike the silent server above, which gives -1.
  EXPECT_EQ(Run(Request(kSessionTestLogin)), 0);
}

// A program folder whose "Plexlink.dll" is another library (without the
// functions) and whose "Plexlink_v7.dll" is the real one.
class SwappedLibraryTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Taken before the variable is changed, because the links below must lead to the real
    // libraries.
    own_ = platform::ProgramFolder();
    // Left empty when the variable was not set, so that TearDown can tell restoring a value from
    // removing it.
    if (const char* set = std::getenv("OSSARY_PROGRAM_DIR")) savedEnv_ = set;
    folder_ = platform::JoinPath(station_.path(), "program");
    ASSERT_TRUE(platform::CreateFolder(folder_));
    ASSERT_EQ(::symlink(platform::JoinPath(own_, "libZNV_Emailer.so").c_str(),
                        platform::JoinPath(folder_, "libPlexlink.so").c_str()), 0);
    ASSERT_EQ(::symlink(platform::JoinPath(own_, "libPlexlink.so").c_str(),
                        platform::JoinPath(folder_, "libPlexlink_v7.so").c_str()), 0);
    ::setenv("OSSARY_PROGRAM_DIR", folder_.c_str(), 1);
    FreeMassNotificationLibrary(0);  // "Plexlink.dll" is loaded from here at the next session
  }
  void TearDown() override {
    FreeMassNotificationLibrary(0);  // the other library, so later sessions load the real one
    if (savedEnv_) {
      ::setenv("OSSARY_PROGRAM_DIR", savedEnv_->c_str(), 1);
    } else {
      ::unsetenv("OSSARY_PROGRAM_DIR");
    }
    SessionTest::TearDown();
  }
  std::string own_, folder_;
  std::optional<std::string> savedEnv_;
};

TEST_F(SwappedLibraryTest, ALibraryWithoutTheFunctionsEndsAtOnceWithMinusOneAndIsNamed) {
  // Transport 0 selects "Plexlink.dll", which is the link to the other library here. The missing
  // function is noticed before the login, so neither a request nor a tick is seen.
  settings_->ipServerKind = 0;
  SetRecipient(recipients_[0], "bob", kRecipientUser);
  EXPECT_EQ(Run(Request(kSessionSend)), -1);
  EXPECT_NE(ErrorLog().find("Plexlink.dll lacks ResetSocketConnection"), std::string::npos) << ErrorLog();
  EXPECT_EQ(ticks_, 0);
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(SwappedLibraryTest, EachSessionBindsTheLibraryOfTheCurrentTransportByte) {
  ScriptServer();
  SetRecipient(recipients_[0], "bob", kRecipientUser);
  EXPECT_EQ(Run(Request(kSessionSend)), 1);
  // Real library, wrong one, real one again: a module kept from the session before would make the
  // second run succeed or the third fail. The failed run creates nothing, which leaves two
  // creations for three sends.
  settings_->ipServerKind = 0;
  EXPECT_EQ(Run(Request(kSessionSend)), -1);
  EXPECT_NE(ErrorLog().find("Plexlink.dll lacks ResetSocketConnection"), std::string::npos) << ErrorLog();
  settings_->ipServerKind = 1;
  EXPECT_EQ(Run(Request(kSessionSend)), 1);
  EXPECT_EQ(server_.CountRequests("RID_CREATEUSER_PLEX_NOTE"), 2u);
}

TEST_F(SessionTest, TheLibraryFollowsTheTransportByte) {
  EXPECT_STREQ(MassNotificationLibraryName(1), "Plexlink_v7.dll");
  EXPECT_STREQ(MassNotificationLibraryName(2), "Plexlink_v7.dll");
  EXPECT_STREQ(MassNotificationLibraryName(0), "Plexlink.dll");
}

TEST_F(SessionTest, TheNameListsStopAtTheFirstNameThatDoesNotFit) {
  // 50 names of 100 characters fill 5,050; the 51st (5,050 + 100 + 2 > 5,099) ends the list.
  for (int i = 0; i < 60; ++i) SetRecipient(recipients_[i], std::string(100, static_cast<char>('a' + i % 26)).c_str(), kRecipientUser);
  SetRecipient(recipients_[60], "g1", kRecipientGroup);
  EXPECT_EQ(SessionNameList(recipients_.get(), kRecipientUser).size(), 50u * 101u);
  // The group stands behind all 60 users and is still found: entries of another kind are passed
  // over and take no space in the list.
  EXPECT_EQ(SessionNameList(recipients_.get(), kRecipientGroup), "g1;");
  EXPECT_EQ(SessionNameList(recipients_.get(), kRecipientTemplate), "");
}

TEST_F(SessionTest, FetchingRecipientsFocusesAnOpenSessionAndOtherwiseWarnsBelowZero) {
  // Static, because the focuser is a plain function pointer and its lambda therefore cannot
  // capture a local.
  static int focused;
  focused = 0;  // again at each run of the test
  SetMassNotificationSessionFocuser([](HWND) { ++focused; });
  // A made-up handle is enough: the fetch only has to see that a session is open, and this focuser
  // ignores its argument.
  MassNotificationSessionWindow = reinterpret_cast<HWND>(uintptr_t{0x4711});
  EXPECT_EQ(FetchMassNotificationRecipients(), 1);
  EXPECT_EQ(focused, 1);
  // Must be null again, or the next fetch would take the focus path instead of running a session.
  MassNotificationSessionWindow = nullptr;
  SetMassNotificationSessionFocuser(nullptr);
  // A silent server: the session ends below 0, the command warns and returns 0.
  EXPECT_EQ(FetchMassNotificationRecipients(), 0);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"No response from server");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Plexnote");
  EXPECT_NE(ErrorLog().find("Plexnote no response from server"), std::string::npos);
}

TEST_F(SessionTest, ThePasswordReachesOnlyTheServer) {
  ScriptServer();
  SetRecipient(recipients_[0], "bob", kRecipientUser);
  EXPECT_EQ(Run(Request(kSessionSend)), 1);
  // Looks for the start of the fixture's password. Finding it at the server shows that it was
  // really used, which gives the two searches below their meaning.
  EXPECT_NE(server_.ReceivedBytes().find("Pl3x"), std::string::npos);
  EXPECT_EQ(ErrorLog().find("Pl3x"), std::string::npos);
  for (const std::string& name : platform::ListFiles(station_.path(), "*")) {
    EXPECT_EQ(Contents(platform::JoinPath(station_.path(), name)).find("Pl3x"), std::string::npos) << name;
  }
}

}  // namespace
