// The library as the station reaches it: loaded by file name, its exports
// resolved by name, against the mock server, notifications to a test window.
#include "libs/massnotify/plexlink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/dynlib.h"
#include "platform/messages.h"
#include "tests/support/mass_notification_server.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using testing_support::PlexnoteReply;
using testing_support::RequestElement;

// Looks each export up again on every use, so the fixture must have set module before the first
// Get.
struct Exports {
  HMODULE module = nullptr;
  // F has to be the export's own type from plexlink.h. The cast checks nothing, so a wrong F still
  // compiles and then calls the library with the wrong arguments.
  template <class F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
};

// The bytes C2 B1 in URL coding, which is UTF-8 for the plus-minus sign. It parts the entries of a
// list in replies and in the T element of a request. The drop file uses the bare byte B1 instead.
const std::string kSep = "%c2%b1";

// QApplication keeps a reference to argc and the argv pointer for as long as it lives, so all
// three are static. The object is made once and never deleted, as a process may hold only one and
// every test in it shares that one.
void EnsureQt() {
  static int argc = 1;
  static char name[] = "plexlink_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// Each test gets its own folder, mock server, window and event list, while the library stays
// loaded from test to test. Members are destroyed in reverse order, so folder_ goes last, after
// the server and the waiter.
class PlexlinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQt();
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());  // incoming.txt and the DBG file live here
    lib_.module = LoadLibrary("Plexlink.dll");
    ASSERT_NE(lib_.module, nullptr) << platform::LastLoadError();
    // The handler captures this, so the window must be gone before the fixture is; TearDown sees
    // to that.
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      // The range runs one past the last code named in plexlink.h, so a stray 1976 would be
      // recorded too and show up in Codes().
      if (msg >= 1965 && msg <= 1976) events_.push_back({msg, static_cast<int>(w), static_cast<int>(l)});
      return 0;
    });
  }
  // GoogleTest runs this even when an ASSERT in SetUp has failed, hence the null check. Logging
  // off comes before the window is destroyed, while notifications still have somewhere to go. The
  // module is not freed here, so the suppress flag is put back to 0 for the next test.
  void TearDown() override {
    if (lib_.module != nullptr) {
      lib_.Get<VoidFn>("LogoffServer")();
      lib_.Get<IntOfIntFn>("SetSuppressIncomingMessages")(0);
    }
    platform::DestroyWindowHandle(window_);
    // Must come before folder_ is destroyed, or the process would be left standing in a removed
    // directory.
    std::filesystem::current_path(previousDir_);
  }

  struct Event {
    UINT code;
    int w, l;
  };

  // A result of 1 tells only that the connection was made. Whether the server took the login comes
  // later, as 1965 or 1974, so callers wait for one of these.
  int Connect(const char* login = "operator", const char* password = "secret") {
    return lib_.Get<ResetSocketConnectionFn>("ResetSocketConnection")(server_.address().c_str(), login, password,
                                                                       window_);
  }
  // Notifications are posted, so nothing arrives unless messages are pumped. The count runs from
  // the start of the test, not from this call: to wait for a second 1969, pass 2, as WaitFor(1969)
  // would return at once on the first.
  bool WaitFor(UINT code, size_t count = 1) {
    return waiter_.PumpUntil([&] { return Count(code) >= count; });
  }
  size_t Count(UINT code) const {
    size_t n = 0;
    for (const Event& e : events_) n += e.code == code ? 1 : 0;
    return n;
  }
  // Codes in order of arrival, for tests where the sequence matters.
  std::vector<UINT> Codes() const {
    std::vector<UINT> out;
    for (const Event& e : events_) out.push_back(e.code);
    return out;
  }
  // Connected and logged in with session id 42 and user key UK7.
  void LogIn(const char* password = "secret") {
    // The answer has to be scripted before Connect, since the library sends the login on its own
    // as soon as it is connected.
    server_.Answer("RID_REGISTER", {PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>UK7</UPK><E>0</E>")});
    ASSERT_EQ(Connect("operator", password), 1);
    ASSERT_TRUE(WaitFor(1965));
  }
  // Entries belong together by position: bob has id 11, an empty display name and Online; ann has
  // id 12, Ann and Offline. The id lists end with a separator and the name lists do not, so the
  // library must cope with both. Groups are g1 with id 7 and g2 with id 8.
  void ScriptLists() {
    server_.Answer("RID_GET_USER_LIST",
                   {PlexnoteReply("RID_GET_USER_LIST", "<UN>bob" + kSep + "ann</UN><DN>" + kSep + "Ann</DN><UL>11" +
                                                           kSep + "12" + kSep + "</UL><STXT>Online" + kSep +
                                                           "Offline</STXT>")});
    server_.Answer("RID_GET_GROUP_LIST",
                   {PlexnoteReply("RID_GET_GROUP_LIST", "<GN>g1" + kSep + "g2</GN><GL>7" + kSep + "8" + kSep + "</GL>")});
  }

  testing_support::TempFolder folder_;
  std::filesystem::path previousDir_;
  testing_support::ScriptedUi ui_;
  testing_support::MassNotificationServer server_;
  testing_support::PostedMessageWaiter waiter_;
  Exports lib_;
  HWND window_ = nullptr;
  std::vector<Event> events_;
};

// The two hidden functions are declared in plexlink.h without PLEXLINK_EXPORT, so looking them up
// by name must fail although they are built into the library.
TEST_F(PlexlinkTest, TheLibraryLoadsUnderBothNamesAndHidesTheTwoUnlistedExports) {
  HMODULE v7 = LoadLibrary("Plexlink_v7.dll");
  ASSERT_NE(v7, nullptr);
  for (const char* name : {"ResetSocketConnection", "AddRecipients", "BuildAPlexnoteMessage", "LogoffServer"}) {
    EXPECT_NE(GetProcAddress(v7, name), nullptr) << name;
  }
  EXPECT_EQ(GetProcAddress(lib_.module, "GetSizeOfTemplateNameStr"), nullptr);
  EXPECT_EQ(GetProcAddress(lib_.module, "GetTheUserResponseList"), nullptr);
  FreeLibrary(v7);
}

TEST_F(PlexlinkTest, WithoutASessionEveryExportGivesItsNoSessionValue) {
  // Sized for the largest out-buffer in plexlink.h, because the same two buffers are handed to
  // every export below.
  char buffer[plexlink::kListBufferSize];
  char buffer2[plexlink::kListBufferSize];
  int snooze = 3;
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  // All exports are called here, in list order, before the first result is checked. Most report no
  // session as 0. Four give -1, and AddServerIPFailoverList gives 1 even so.
  const Case cases[] = {
      {"IsXMLInterfaceRegistered", lib_.Get<IntFn>("IsXMLInterfaceRegistered")(), 0},
      {"GetXMLSessionID", lib_.Get<TextOutFn>("GetXMLSessionID")(buffer), 0},
      {"GetLastXmlError", lib_.Get<IntFn>("GetLastXmlError")(), -1},
      {"GetLastXmlErrMsg", lib_.Get<TextOutFn>("GetLastXmlErrMsg")(buffer), 0},
      {"GetTheListOfUsers", lib_.Get<IntFn>("GetTheListOfUsers")(), 0},
      {"GetTheListOfGroups", lib_.Get<IntFn>("GetTheListOfGroups")(), 0},
      {"RetrieveListOfCustomResponsesAndTemplates", lib_.Get<IntFn>("RetrieveListOfCustomResponsesAndTemplates")(), 0},
      {"GetListOfCustomResponsesAndTemplates", lib_.Get<ListsOutFn>("GetListOfCustomResponsesAndTemplates")(buffer, buffer2), 0},
      {"GetNumberCustomResponses", lib_.Get<IntFn>("GetNumberCustomResponses")(), 0},
      {"GetCustomResponseByIndex", lib_.Get<ByIndexFn>("GetCustomResponseByIndex")(0, buffer), 0},
      {"CreateAPlexnoteMessage", lib_.Get<CreateMessageFn>("CreateAPlexnoteMessage")("a", "", "b", "s", "", 'H', 1, 0, 0, 0), 0},
      {"SendAPlexnoteMessage", lib_.Get<IntFn>("SendAPlexnoteMessage")(), 0},
      {"SendAPlexnoteMessageTemplate", lib_.Get<SendTemplateFn>("SendAPlexnoteMessageTemplate")("t"), 0},
      {"BuildAPlexnoteMessage", lib_.Get<IntOfIntFn>("BuildAPlexnoteMessage")(0), -1},
      {"SaveAPlexnoteMessage", lib_.Get<SaveMessageFn>("SaveAPlexnoteMessage")(buffer, buffer, buffer, buffer, buffer, buffer, buffer, buffer, &snooze), -1},
      {"AddRecipients", lib_.Get<AddRecipientsFn>("AddRecipients")(buffer, buffer2, 10), -1},
      {"AddBrandNewUser", lib_.Get<AddUserFn>("AddBrandNewUser")("u", "d", "p"), 0},
      {"AddServerIPFailoverList", lib_.Get<IntFn>("AddServerIPFailoverList")(), 1},
      {"GetNumberResponses", lib_.Get<IntFn>("GetNumberResponses")(), 0},
      {"GetNextMessageResponse", lib_.Get<NextResponseFn>("GetNextMessageResponse")(buffer, buffer, buffer, buffer, 1), 0},
      {"RequestNextUserResponse", lib_.Get<IntFn>("RequestNextUserResponse")(), 0},
      {"SetSuppressIncomingMessages", lib_.Get<IntOfIntFn>("SetSuppressIncomingMessages")(0), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
  // None of the calls above may have sent anything.
  EXPECT_EQ(server_.Requests().size(), 0u);
}

TEST_F(PlexlinkTest, TheLoginTravelsAsTheProtocolFixesIt) {
  // The password holds two characters that must be coded: & becomes %26 and % becomes %25. UP is
  // the same password in upper case, so pa&ss% gives PA%26SS%25.
  ASSERT_EQ(Connect("op", "pa&ss%"), 1);
  // No answer is scripted for this login, so the test waits for the request itself and not for a
  // notification.
  ASSERT_TRUE(server_.WaitForRequests(1));
  // IPA carries the client's own address, which can differ between machines, so the expected text
  // takes it from the server's side.
  const std::string ipa = server_.ClientAddress();
  EXPECT_EQ(server_.Requests()[0],
            "<XML><DATA><LOGIN><HPASS>0</HPASS><IPA>" + ipa +
                "</IPA><L>op</L><P>pa%26ss%25</P><UP>PA%26SS%25</UP><VER>2</VER></LOGIN><SCMD><AL>1</AL>"
                "<CLIENTMSG>1</CLIENTMSG><CMD>REG</CMD><CMDTYPE>USR</CMDTYPE><DVN>plexlink</DVN><ENCODE>url</ENCODE>"
                "<MODULE>ADM</MODULE><RID>RID_REGISTER</RID><ED>6%f25%2f2011+2%3a26+PM</ED></SCMD></DATA></XML>");
  EXPECT_EQ(server_.ReceivedBytes(), server_.Requests()[0]);  // one document, no terminator
  // Nothing the library writes holds the password.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    // Read as binary, so the search sees the bytes exactly as they were written.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str().find("pa&ss"), std::string::npos) << entry.path();
  }
}

// A session id counts even when the same reply carries an error: the host hears 1965 first, then
// 1974 with -2 in both parameters. The error number itself, 5 here, is to be had only from
// GetLastXmlError.
TEST_F(PlexlinkTest, ALoginReplyWithSidAndErrorPostsRegisteredThenError) {
  server_.Answer("RID_REGISTER", {PlexnoteReply("RID_REGISTER", "<SID>42</SID><UPK>U1</UPK><E>5</E>")});
  ASSERT_EQ(Connect(), 1);
  ASSERT_TRUE(WaitFor(1974));
  EXPECT_EQ(Codes(), (std::vector<UINT>{1965, 1974}));
  EXPECT_EQ(events_[1].w, -2);
  EXPECT_EQ(events_[1].l, -2);
  EXPECT_EQ(lib_.Get<IntFn>("GetLastXmlError")(), 5);
  char sid[plexlink::kNameBufferSize] = {};
  EXPECT_EQ(lib_.Get<TextOutFn>("GetXMLSessionID")(sid), 1);
  EXPECT_STREQ(sid, "42");
  EXPECT_EQ(lib_.Get<IntFn>("IsXMLInterfaceRegistered")(), 1);
}

// An empty SID means the login was not taken: 1974 still arrives for the error, but 1965 does not.
TEST_F(PlexlinkTest, ALoginReplyWithoutSidPostsNothingAndLogoffThenDoesNothing) {
  server_.Answer("RID_REGISTER", {PlexnoteReply("RID_REGISTER", "<SID></SID><E>3</E>")});
  ASSERT_EQ(Connect(), 1);
  ASSERT_TRUE(WaitFor(1974));
  EXPECT_EQ(Count(1965), 0u);
  EXPECT_EQ(lib_.Get<IntFn>("IsXMLInterfaceRegistered")(), 0);
  EXPECT_EQ(lib_.Get<IntFn>("GetTheListOfUsers")(), 0);  // not logged in: nothing sent
  lib_.Get<VoidFn>("LogoffServer")();                      // not logged in: the session stays
  // Without a session this would give -1. Getting the login's error 3 shows that LogoffServer left
  // the session in place.
  EXPECT_EQ(lib_.Get<IntFn>("GetLastXmlError")(), 3);
}

// The first call needs nothing to be listening on the protocol's port on this machine. The second
// uses .invalid, a domain reserved so that it never resolves. In both cases the value -1 below
// shows that no session was kept.
TEST_F(PlexlinkTest, AConnectToNoServerFailsAndLeavesNoSession) {
  EXPECT_EQ(lib_.Get<ResetSocketConnectionFn>("ResetSocketConnection")("127.0.0.1", "a", "b", window_), 0);
  EXPECT_EQ(lib_.Get<ResetSocketConnectionFn>("ResetSocketConnection")("no.such.host.invalid", "a", "b", window_), 0);
  EXPECT_EQ(lib_.Get<IntFn>("GetLastXmlError")(), -1);
}

TEST_F(PlexlinkTest, TheUserListIsCachedAndPosted) {
  // Logging in fetches no lists, so each must be asked for and its notification awaited before the
  // dialog can show it.
  LogIn();
  ScriptLists();
  ASSERT_EQ(lib_.Get<IntFn>("GetTheListOfUsers")(), 1);
  ASSERT_TRUE(WaitFor(1966));
  ASSERT_EQ(lib_.Get<IntFn>("GetTheListOfGroups")(), 1);
  ASSERT_TRUE(WaitFor(1967));
  // The cache is what the selection dialog lists.
  QTimer::singleShot(0, [] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    // The dialog's controls are found by object name: 1026 lists what can be chosen, 1027 what has
    // been chosen, 1019 accepts and 1022 cancels.
    auto* available = w->findChild<QListWidget*>("1026");
    ASSERT_NE(available, nullptr);
    ASSERT_EQ(available->count(), 2);
    EXPECT_EQ(available->item(0)->text(), "ann");  // sorted
    // The role holds the icon index. ann is Offline and has 1, bob is Online and has 0, so the
    // status has followed the name through the sorting.
    EXPECT_EQ(available->item(0)->data(Qt::UserRole).toInt(), 1);
    EXPECT_EQ(available->item(1)->text(), "bob");
    EXPECT_EQ(available->item(1)->data(Qt::UserRole).toInt(), 0);
    // AddRecipients returns only once the dialog closes, so this click, queued before the call, is
    // what lets the test go on.
    w->findChild<QPushButton*>("1022")->click();
  });
  char users[64] = "";
  char groups[64] = "";
  EXPECT_EQ(lib_.Get<AddRecipientsFn>("AddRecipients")(users, groups, 64), 0);
}

// With no lists cached, creating a message first fetches users, then groups, and only then sends
// the message. The host hears a single 1968 at the end.
TEST_F(PlexlinkTest, MessageCreationRunsTheChainAndReleasesTheKey) {
  LogIn();
  ScriptLists();
  server_.Answer("RID_CREATEUSER_PLEX_NOTE", {PlexnoteReply("RID_CREATEUSER_PLEX_NOTE", "<MPK>M77</MPK>")});
  // Every argument here tests a special case: names the server does not know, an empty body, a
  // priority of 'X' and a lifetime of 0.
  ASSERT_EQ(lib_.Get<CreateMessageFn>("CreateAPlexnoteMessage")("bob;ann;nobody", "g2;gx", "", "Drill", "Yes", 'X', 0,
                                                               1, 0, 5),
            1);
  ASSERT_TRUE(WaitFor(1968));
  EXPECT_EQ(Count(1966), 0u);  // the pending message takes the lists' notifications
  EXPECT_EQ(Count(1967), 0u);
  const auto cm = server_.WaitForRequest("RID_CREATEUSER_PLEX_NOTE");
  ASSERT_TRUE(cm);
  // Names become ids in the order given, users before groups, each with its kind in front and a
  // separator behind. nobody and gx are in no list and are left out.
  EXPECT_EQ(RequestElement(*cm, "T"), "U 11" + kSep + "U 12" + kSep + "G 8" + kSep);
  // The unknown priority 'X' is sent as M, the lifetime 0 as 24 and the empty body as one coded
  // space.
  EXPECT_EQ(RequestElement(*cm, "P"), "M");
  EXPECT_EQ(RequestElement(*cm, "MLT"), "24");
  EXPECT_EQ(RequestElement(*cm, "B"), "%20");
  EXPECT_EQ(RequestElement(*cm, "SID"), "42");
  // Requests in the order of the chain.
  std::vector<std::string> rids;
  // The dereference relies on every request carrying a RID element.
  for (const std::string& r : server_.Requests()) rids.push_back(*RequestElement(r, "RID"));
  EXPECT_EQ(rids, (std::vector<std::string>{"RID_REGISTER", "RID_GET_USER_LIST", "RID_GET_GROUP_LIST",
                                            "RID_CREATEUSER_PLEX_NOTE"}));
  ASSERT_EQ(lib_.Get<IntFn>("SendAPlexnoteMessage")(), 1);
  const auto rts = server_.WaitForRequest("RID_SEND_PLEX_NOTE");
  ASSERT_TRUE(rts);
  // The key from the creation reply is kept in the session, so the send needs no argument to find
  // its message.
  EXPECT_EQ(RequestElement(*rts, "MPK"), "M77");
}

// In the template form, values that would fall back to a default in a plain message are left out.
// Priority 'X', lifetime 0 and noSnooze 3 yield no P, MLT or DNAUS at all, where a plain message
// would carry P as M and MLT as 24.
TEST_F(PlexlinkTest, ATemplateMessageSendsTheOverridesForm) {
  LogIn();
  ScriptLists();
  server_.Answer("RID_SEND_TEMPLATE:", {PlexnoteReply("RID_SEND_TEMPLATE:", "<MPK>T1</MPK>")});
  ASSERT_EQ(lib_.Get<CreateMessageTemplateFn>("CreateAPlexnoteMessage_template")("bob", "", "", "", "", 'X', 0, 3, 0,
                                                                                 0, "Evac;Fire"),
            1);
  ASSERT_TRUE(WaitFor(1968));
  const auto sam = server_.WaitForRequest("RID_SEND_TEMPLATE:");
  ASSERT_TRUE(sam);
  // Of several template names only the last is sent: Evac;Fire gives Fire.
  EXPECT_EQ(RequestElement(*sam, "TN"), "Fire");
  EXPECT_EQ(RequestElement(*sam, "P"), std::nullopt);
  EXPECT_EQ(RequestElement(*sam, "MLT"), std::nullopt);
  EXPECT_EQ(RequestElement(*sam, "DNAUS"), std::nullopt);
}

// TCP keeps no message boundaries, so the library must find the end of each reply itself. The test
// covers both cases: two replies in one read, and one reply spread over two.
TEST_F(PlexlinkTest, RepliesJoinedInOneWriteAndCutAcrossWritesAreEachHandledOnce) {
  LogIn();
  // An empty script keeps the mock silent, so the replies can be written by hand below.
  server_.Answer("RID_GET_TEMPLATES", {});
  ASSERT_EQ(lib_.Get<IntFn>("RetrieveListOfCustomResponsesAndTemplates")(), 1);
  ASSERT_TRUE(server_.WaitForRequest("RID_GET_TEMPLATES"));
  const std::string templates = PlexnoteReply("RID_GET_TEMPLATES", "<N>Evac" + kSep + "Fire</N><TL>1" + kSep + "2" + kSep + "</TL>");
  const std::string responses = PlexnoteReply("RID_GET_CUSTOM_RESPONSE_LIST", "<CRN>Yes" + kSep + "No" + kSep + "Call+me</CRN>");
  // Two replies in one write, then the second one again cut in two.
  ASSERT_TRUE(server_.SendRaw(templates + "\r\n" + responses));
  ASSERT_TRUE(WaitFor(1969));
  // Forty bytes end inside the document, so no second 1969 may come until the rest has arrived.
  ASSERT_TRUE(server_.SendRaw(responses.substr(0, 40)));
  ASSERT_TRUE(server_.WaitForRequest("RID_GET_CUSTOM_RESPONSE_LIST"));
  ASSERT_TRUE(server_.SendRaw(responses.substr(40)));
  ASSERT_TRUE(WaitFor(1969, 2));
  // The same three responses have been received twice. A count of 3 and not 6 shows that a new
  // list replaces the old one.
  EXPECT_EQ(lib_.Get<IntFn>("GetNumberCustomResponses")(), 3);
  char text[plexlink::kNameBufferSize];
  // The index starts at 0, so 2 is the last entry. Its plus sign has been decoded to a space. The
  // indexes -1 and 3 lie just outside the range and give 0.
  EXPECT_EQ(lib_.Get<ByIndexFn>("GetCustomResponseByIndex")(2, text), 1);
  EXPECT_STREQ(text, "Call me");
  EXPECT_EQ(lib_.Get<ByIndexFn>("GetCustomResponseByIndex")(-1, text), 0);
  EXPECT_EQ(lib_.Get<ByIndexFn>("GetCustomResponseByIndex")(3, text), 0);
  static char responsesOut[plexlink::kListBufferSize];
  static char templatesOut[plexlink::kListBufferSize];
  EXPECT_EQ(lib_.Get<ListsOutFn>("GetListOfCustomResponsesAndTemplates")(responsesOut, templatesOut), 1);
  // Every name is followed by a semicolon, the last one too.
  EXPECT_STREQ(responsesOut, "Yes;No;Call me;");
  EXPECT_STREQ(templatesOut, "Evac;Fire;");
  EXPECT_EQ(Count(1969), 2u);
}

// Once the server has closed the connection, the old session id no longer counts as registered and
// a request fails at once with 0.
TEST_F(PlexlinkTest, TheServersCloseIsPostedAndRequestsThenFail) {
  LogIn();
  server_.DropConnection();
  ASSERT_TRUE(WaitFor(1971));
  EXPECT_EQ(lib_.Get<IntFn>("GetTheListOfUsers")(), 0);
  EXPECT_EQ(lib_.Get<IntFn>("IsXMLInterfaceRegistered")(), 0);
}

TEST_F(PlexlinkTest, ASecondConnectReplacesTheSessionWithEmptyCaches) {
  LogIn();
  server_.Answer("RID_GET_TEMPLATES", {PlexnoteReply("RID_GET_TEMPLATES", "<N>A</N><TL>1" + kSep + "</TL>")});
  server_.Answer("RID_GET_CUSTOM_RESPONSE_LIST", {PlexnoteReply("RID_GET_CUSTOM_RESPONSE_LIST", "<CRN>Yes</CRN>")});
  lib_.Get<IntFn>("RetrieveListOfCustomResponsesAndTemplates")();
  ASSERT_TRUE(WaitFor(1969));
  ASSERT_EQ(lib_.Get<IntFn>("GetNumberCustomResponses")(), 1);
  ASSERT_EQ(Connect(), 1);
  ASSERT_TRUE(server_.WaitForConnections(2));
  // The new session has not asked for its lists yet, so anything but 0 would be left over from the
  // first one.
  EXPECT_EQ(lib_.Get<IntFn>("GetNumberCustomResponses")(), 0);
  // The count is 2 because the 1965 of the first login is still among the events.
  ASSERT_TRUE(WaitFor(1965, 2));
  EXPECT_EQ(server_.CountRequests("RID_REGISTER"), 2u);
}

// Text from the host or the server must not be able to add elements to a request. The coding
// depends on the element: CRN and L use XML entities, while TN is percent-coded with the slash
// left as it is.
TEST_F(PlexlinkTest, InjectedMarkupReachesTheServerAsText) {
  LogIn();
  ScriptLists();
  const char* hostile = "</SCMD><X>";
  server_.Answer("RID_CREATEUSER_PLEX_NOTE", {PlexnoteReply("RID_CREATEUSER_PLEX_NOTE", "<MPK>&lt;/SCMD&gt;</MPK>")});
  lib_.Get<CreateMessageFn>("CreateAPlexnoteMessage")("bob", "", "b", "s", hostile, 'H', 1, 0, 0, 0);
  ASSERT_TRUE(WaitFor(1968));
  lib_.Get<SendTemplateFn>("SendAPlexnoteMessageTemplate")(hostile);
  lib_.Get<IntFn>("SendAPlexnoteMessage")();
  ASSERT_TRUE(server_.WaitForRequest("RID_SEND_PLEX_NOTE"));
  ASSERT_TRUE(server_.WaitForRequest("RID_SEND_TEMPLATE:"));
  const std::string escaped = "&lt;/SCMD&gt;&lt;X&gt;";
  EXPECT_EQ(RequestElement(*server_.WaitForRequest("RID_CREATEUSER_PLEX_NOTE"), "CRN"), escaped);
  EXPECT_EQ(RequestElement(*server_.WaitForRequest("RID_SEND_TEMPLATE:"), "TN"), "%3C/SCMD%3E%3CX%3E");
  // The key is kept as it stood in the reply, with its entities undecoded, and is escaped again
  // when sent, so &lt; becomes &amp;lt; on the wire.
  EXPECT_EQ(RequestElement(*server_.WaitForRequest("RID_SEND_PLEX_NOTE"), "MPK"), "&amp;lt;/SCMD&amp;gt;");
  ASSERT_EQ(Connect(hostile, "p"), 1);
  // The 1 asks for the second login, counting from 0; the first came from LogIn.
  ASSERT_TRUE(server_.WaitForRequest("RID_REGISTER", 1));
  EXPECT_EQ(RequestElement(*server_.WaitForRequest("RID_REGISTER", 1), "L"), escaped);
  for (const std::string& r : server_.Requests()) EXPECT_EQ(r.find("<X>"), std::string::npos) << r;
}

TEST_F(PlexlinkTest, AddRecipientsPreselectsAndReturnsTheChoice) {
  LogIn();
  server_.Answer("RID_GET_USER_LIST",
                 {PlexnoteReply("RID_GET_USER_LIST", "<UN>a" + kSep + "b</UN><UL>1" + kSep + "2" + kSep + "</UL>")});
  lib_.Get<IntFn>("GetTheListOfUsers")();
  ASSERT_TRUE(WaitFor(1966));
  QTimer::singleShot(0, [] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), "Object  Selection");
    // The two users and two groups given in the buffers are all preselected, although the group
    // list was never fetched.
    EXPECT_EQ(w->findChild<QListWidget*>("1027")->count(), 4);
    w->findChild<QPushButton*>("1019")->click();
  });
  // The buffers work both ways: they bring the present choice in and take the new one out, with a
  // semicolon after each name.
  char users[64] = "a;b";
  char groups[64] = "g1;g2";
  EXPECT_EQ(lib_.Get<AddRecipientsFn>("AddRecipients")(users, groups, 64), 1);
  EXPECT_STREQ(users, "a;b;");
  EXPECT_STREQ(groups, "g1;g2;");
  // A result of exactly the capacity has no room for its terminator.
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->findChild<QPushButton*>("1019")->click(); });
  std::strcpy(users, "a;b");
  std::strcpy(groups, "");
  // The result a;b; has 4 characters and needs 5 with its terminator, so a capacity of 4 gives -1
  // and an emptied buffer, not a cut list.
  EXPECT_EQ(lib_.Get<AddRecipientsFn>("AddRecipients")(users, groups, 4), -1);
  EXPECT_STREQ(users, "");
}

TEST_F(PlexlinkTest, TheDropFileShowsEachMessageAndAckSendsTheResponse) {
  // The answers are queued first because the questions appear while the test is pumping. Yes goes
  // to K1 and No to K2.
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDYES));
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDNO));
  LogIn();  // the acknowledgement needs the session id
  {
    // The inner block closes the stream, so the whole text is on disk before the rename. Each
    // record is a key, a comma and the text, ended by the byte B1 and CR LF CR, none of which is
    // shown to the user.
    std::ofstream out("incoming.new", std::ios::binary);
    out << "K1,Alarm at site 4\xB1\r\n\r" << "K2,Second\xB1\r\n\r";
  }
  std::filesystem::rename("incoming.new", "incoming.txt");  // whole, as a writer would leave it
  ASSERT_TRUE(waiter_.PumpUntil([&] { return ui_.Questions().size() >= 2; }));
  const auto questions = ui_.Questions();
  EXPECT_EQ(questions[0].caption, u"INCOMING MESSAGE");
  EXPECT_EQ(questions[0].text, u"K1,Alarm at site 4");
  EXPECT_EQ(questions[0].flags & MB_TYPEMASK, MB_YESNO);
  EXPECT_EQ(questions[1].text, u"K2,Second");
  const auto rsp = server_.WaitForRequest("RSP");
  ASSERT_TRUE(rsp);
  // M is the part of the record before the comma, and UPK is the user key from the login reply.
  // Only Yes sends a response, hence the count of 1 below.
  EXPECT_EQ(RequestElement(*rsp, "M"), "K1");
  EXPECT_EQ(RequestElement(*rsp, "UPK"), "UK7");
  EXPECT_EQ(RequestElement(*rsp, "RSP"), "Acknowledged");
  EXPECT_EQ(server_.CountRequests("RSP"), 1u);
}

TEST_F(PlexlinkTest, TheCallbackFormNotifiesTheCallbackInsteadOfAWindow) {
  // A lambda that captures something cannot become a plain function pointer, so the list is
  // static. It is cleared because it outlives the test and would keep its codes if the test ran
  // again.
  static std::vector<int> codes;
  codes.clear();
  // This reply has no E element, which counts as no error: 1965 comes alone.
  server_.Answer("RID_REGISTER", {PlexnoteReply("RID_REGISTER", "<SID>9</SID>")});
  ASSERT_EQ(lib_.Get<ResetSocketConnectionCBFn>("ResetSocketConnectionCB")(
                server_.address().c_str(), "a", "b", [](int code, int, int) { codes.push_back(code); }),
            1);
  ASSERT_TRUE(waiter_.PumpUntil([&] { return !codes.empty(); }));
  EXPECT_EQ(codes, std::vector<int>{1965});
  // The fixture's window exists here too, but must receive nothing.
  EXPECT_TRUE(events_.empty());
}

TEST_F(PlexlinkTest, WriteDebugLogIsNeverCalledByTheOperations) {
  LogIn("hunter2");
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    EXPECT_EQ(entry.path().extension(), ".txt") << entry.path();  // incoming.txt only, no DBG file
  }
}

}  // namespace
