/*
 * Checks the wire format literally: requests are built from small value sets and compared with the
 * exact text, and reply texts are fed through framing, parsing and list splitting into the caches.
 * The helpers at the top give a session, a sample message and the part of a request between the
 * SCMD tags. Since whole strings are compared, a change in the order, coding or presence of an
 * element in a tested layout shows up as a failure.
 */
#include "libs/massnotify/core/wire_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace massnotify {
namespace {

// Login and password are empty because only the register request reads them; the others take the
// session and address.
const LoginValues kLogin{"S1", "127.0.0.5", "", ""};

// Expects both tags to be present, which BuildRequest ensures. The 6 is the length of "<SCMD>".
std::string Scmd(const std::string& request) {
  const size_t open = request.find("<SCMD>");
  const size_t close = request.find("</SCMD>");
  return request.substr(open + 6, close - open - 6);
}

// Sample that the cases adjust. The value builders do not read users and groups; recipients are
// handed to them as a separate, finished string.
MessageArguments Message() {
  MessageArguments m;
  m.users = "bob;ann;;nobody";
  m.groups = "g1";
  m.body = "Fire drill";
  m.subject = "Drill";
  m.response = "Yes";
  m.priority = 'H';
  m.lifetime = 2;
  m.noSnooze = 1;
  return m;
}

// The login is only XML-escaped (op&amp;1), while the password is URL-coded. Its & and % become
// %26 and %25, in P and in the upper-cased UP. No request values are needed, as the register
// layout is all fixed texts.
TEST(WireProtocolTest, TheLoginRequestIsFramedAndCodesThePassword) {
  LoginValues login{"", "10.0.0.9", "op&1", "a&b%c"};
  EXPECT_EQ(BuildRequest(Request::kRegister, login, {}),
            "<XML><DATA><LOGIN><HPASS>0</HPASS><IPA>10.0.0.9</IPA><L>op&amp;1</L><P>a%26b%25c</P>"
            "<UP>A%26B%25C</UP><VER>2</VER></LOGIN><SCMD><AL>1</AL><CLIENTMSG>1</CLIENTMSG><CMD>REG</CMD>"
            "<CMDTYPE>USR</CMDTYPE><DVN>plexlink</DVN><ENCODE>url</ENCODE><MODULE>ADM</MODULE>"
            "<RID>RID_REGISTER</RID><ED>6%f25%2f2011+2%3a26+PM</ED></SCMD></DATA></XML>");
}

struct LayoutCase {
  Request request;
  const char* scmd;
};

// One value set serves all cases, since a layout reads only its own slots. "K<1>" shows the
// escaping of uncoded slots, and the blank and the & show the URL coding of coded ones.
TEST(WireProtocolTest, TheFixedLayoutsFollowTheTable) {
  RequestValues v;
  v[Slot::kMessageKey] = "K<1>";
  v[Slot::kUserKey] = "U9";
  v[Slot::kTemplate] = "Fire drill";
  v[Slot::kUserName] = "new user";
  v[Slot::kDisplayName] = "New User";
  v[Slot::kPassword] = "pw&";
  v[Slot::kUpperPassword] = "PW&";
  const LayoutCase cases[] = {
      {Request::kRelease, "<CMD>RTS</CMD><CMDTYPE>PXN</CMDTYPE><MODULE>PXN</MODULE><MPK>K&lt;1&gt;</MPK>"
                          "<RID>RID_SEND_PLEX_NOTE</RID>"},
      {Request::kAcknowledge, "<CMD>RSP</CMD><CMDTYPE>PXN</CMDTYPE><MODULE>PXN</MODULE><M>K&lt;1&gt;</M>"
                              "<RSP>Acknowledged</RSP><UPK>U9</UPK>"},
      {Request::kGetTemplates, "<CMDTYPE>GT</CMDTYPE><MODULE>PXN</MODULE><UPK></UPK><RID>RID_GET_TEMPLATES</RID>"},
      {Request::kGetCustomResponses, "<CMDTYPE>PXN</CMDTYPE><CMD>GCRL</CMD><MODULE>PXN</MODULE><UPK></UPK>"
                                     "<RID>RID_GET_CUSTOM_RESPONSE_LIST</RID>"},
      {Request::kGetGroups, "<CINS>1</CINS><CLIENTMSG>1</CLIENTMSG><CMD>GAG</CMD><CMDTYPE>GRP</CMDTYPE>"
                            "<CNT>1</CNT><FB></FB><MODULE>ADM</MODULE><RID>RID_GET_GROUP_LIST</RID>"},
      {Request::kGetUsers, "<CLIENTMSG>1</CLIENTMSG><CMD>GAU</CMD><CMDTYPE>USR</CMDTYPE><CNT>1</CNT><DN>1</DN>"
                           "<FB></FB><LPK></LPK><ONR></ONR><MODULE>ADM</MODULE><RID>RID_GET_USER_LIST</RID>"},
      {Request::kSendTemplateByName, "<CMD>SAM</CMD><CMDTYPE>PXN</CMDTYPE><MODULE>PXN</MODULE>"
                                     "<TN>Fire%20drill</TN><RID>RID_SEND_TEMPLATE:</RID>"},
      {Request::kAddUser, "<CLIENTMSG>1</CLIENTMSG><CMDN>1</CMDN><CMDP>1</CMDP><CMDS>1</CMDS>"
                          "<CMDTYPE>USR</CMDTYPE><CMD>AU</CMD><DN>New%20User</DN><DNAUTL>0</DNAUTL><DP></DP>"
                          "<MODULE>ADM</MODULE><HPASS>0</HPASS><LC>en</LC><PW>pw%26</PW><PWC>pw%26</PWC>"
                          "<SD></SD><UAL></UAL><UPW>PW%26</UPW><UN>new%20user</UN><RID>RID_ADD_NEW_USER</RID>"},
  };
  for (const LayoutCase& c : cases) {
    const std::string request = BuildRequest(c.request, kLogin, v);
    // 55 characters cover the whole LOGIN content and the start of its end tag: 18 for the opening
    // tags, 13 for SID, 20 for IPA and 4 for "</LO".
    EXPECT_EQ(request.substr(0, 55), "<XML><DATA><LOGIN><SID>S1</SID><IPA>127.0.0.5</IPA></LO");
    EXPECT_EQ(Scmd(request), c.scmd);
    EXPECT_EQ(request.substr(request.size() - 20), "</SCMD></DATA></XML>");
  }
}

// One set of arguments with two expected texts, so the differing rules of the create and template
// requests stand side by side.
struct MessageCase {
  const char* name;
  char priority;
  int lifetime;
  int noSnooze;
  // When false, body, subject, response and recipients are all emptied.
  bool withTexts;
  const char* cm;
  const char* sam;
};

// The second case also has noSnooze 7: the create request treats any non-zero value as 1, while
// the template request leaves DNAUS out because 7 is neither 0 nor 1.
TEST(WireProtocolTest, CreateAndTemplateOverridesApplyTheirRules) {
  const MessageCase cases[] = {
      {"all given", 'H', 2, 1, true,
       "<MODULE>PXN</MODULE><CMDTYPE>PXN</CMDTYPE><CMD>CM</CMD><U></U><T>T1</T><B>Fire%20drill</B>"
       "<S>Drill</S><P>H</P><SI>1</SI><MLT>2</MLT><I>H</I><CRN>Yes</CRN><DNAUS>1</DNAUS><DSU>0</DSU>"
       "<RID>RID_CREATEUSER_PLEX_NOTE</RID>",
       "<MODULE>PXN</MODULE><CMDTYPE>PXN</CMDTYPE><CMD>SAM</CMD><TN>Evac</TN><T>T1</T><B>Fire%20drill</B>"
       "<S>Drill</S><P>H</P><SI>1</SI><MLT>2</MLT><I>H</I><CRN>Yes</CRN><DNAUS>1</DNAUS><DSU>0</DSU>"
       "<RID>RID_SEND_TEMPLATE:</RID>"},
      // Priority X: M in CM, no P in SAM; lifetime 0: 24 in CM, no MLT and I in SAM.
      {"defaults", 'X', 0, 7, false,
       "<MODULE>PXN</MODULE><CMDTYPE>PXN</CMDTYPE><CMD>CM</CMD><U></U><T></T><B>%20</B><S>%20</S>"
       "<P>M</P><SI>1</SI><MLT>24</MLT><I>H</I><CRN></CRN><DNAUS>1</DNAUS><DSU>0</DSU>"
       "<RID>RID_CREATEUSER_PLEX_NOTE</RID>",
       "<MODULE>PXN</MODULE><CMDTYPE>PXN</CMDTYPE><CMD>SAM</CMD><TN>Evac</TN><SI>1</SI><DSU>0</DSU>"
       "<RID>RID_SEND_TEMPLATE:</RID>"},
  };
  for (const MessageCase& c : cases) {
    MessageArguments m = Message();
    m.priority = c.priority;
    m.lifetime = c.lifetime;
    m.noSnooze = c.noSnooze;
    // The empty pieces are skipped and the last name left, Evac, is the one expected in TN.
    m.templates = "First;;Evac;";
    if (!c.withTexts) m.body = m.subject = m.response = "";
    const std::string recipients = c.withTexts ? "T1" : "";
    EXPECT_EQ(Scmd(BuildRequest(Request::kCreateMessage, kLogin, CreateMessageValues(m, recipients))), c.cm)
        << c.name;
    EXPECT_EQ(Scmd(BuildRequest(Request::kSendTemplateOverrides, kLogin, SendTemplateOverrideValues(m, recipients))),
              c.sam)
        << c.name;
  }
}

// The value would end SCMD and open a new element if it were written as it stands. It is placed in
// fields that are escaped but not URL-coded: CRN, TN and L.
TEST(WireProtocolTest, EveryTextFieldIsEscapedSoNoValueOpensOrClosesElements) {
  const char* hostile = "</SCMD><X>";
  MessageArguments m = Message();
  m.response = hostile;
  m.templates = hostile;
  const std::string cm = BuildRequest(Request::kCreateMessage, kLogin, CreateMessageValues(m, ""));
  EXPECT_NE(cm.find("<CRN>&lt;/SCMD&gt;&lt;X&gt;</CRN>"), std::string::npos);
  const std::string sam = BuildRequest(Request::kSendTemplateOverrides, kLogin, SendTemplateOverrideValues(m, ""));
  EXPECT_NE(sam.find("<TN>&lt;/SCMD&gt;&lt;X&gt;</TN>"), std::string::npos);
  LoginValues login{"", "1.2.3.4", hostile, ""};
  const std::string reg = BuildRequest(Request::kRegister, login, {});
  EXPECT_NE(reg.find("<L>&lt;/SCMD&gt;&lt;X&gt;</L>"), std::string::npos);
  for (const std::string& r : {cm, sam, reg}) {
    EXPECT_EQ(r.find("<X>"), std::string::npos);
    CXmlDocument doc;
    doc.Parse(r);
    // DATA must hold LOGIN and SCMD and nothing else; an X that got through as markup would raise
    // the count.
    EXPECT_EQ(doc.Root().FindChild("DATA")->ChildCount(), 2u);
  }
}

// The order of the cache matters: bob stands twice and the first key, 101, must win over 999.
// "Ann" differs from "ann" in case and must not match, and the unknown names nobody and gx add
// nothing.
TEST(WireProtocolTest, TheRecipientListTakesTheFirstExactMatch) {
  RecordList<UserEntry> users;
  RecordList<GroupEntry> groups;
  // The first pair fixes the element type for the bare braces after it.
  for (auto [name, key] : {std::pair{"bob", "101"}, {"ann", "102"}, {"bob", "999"}, {"Ann", "5"}}) {
    UserEntry u{};
    SetField(u.name, name);
    SetField(u.key, key);
    users.Append(u);
  }
  GroupEntry g{};
  SetField(g.name, "g1");
  SetField(g.key, "7");
  groups.Append(g);
  EXPECT_EQ(RecipientList("bob;ann;;nobody", "g1;gx", users, groups), "U 101%c2%b1U 102%c2%b1G 7%c2%b1");
  EXPECT_EQ(RecipientList("", "", users, groups), "");
}

// The first text holds one whole document and the start of a second whose end tag is cut in the
// middle. "junk" goes with the first document and the line break with the second.
TEST(ReceiveTextTest, CutsDocumentsAcrossReadsAndDropsTextBetween) {
  ReceiveText r;
  r.Append("junk<XML><A>1</A></XML>\r\n<XML><B>2</B></X");
  EXPECT_EQ(r.Next(), "<XML><A>1</A></XML>");
  // The incomplete document must stay in the buffer, or the "ML>" appended next could not finish
  // it.
  EXPECT_EQ(r.Next(), std::nullopt);
  r.Append("ML>");
  EXPECT_EQ(r.Next(), "<XML><B>2</B></XML>");
  EXPECT_EQ(r.Text(), "");
  // Filler without a document; one more character is needed before Cap empties the text.
  r.Append(std::string(kMaxReceiveText, 'x'));
  r.Cap();
  EXPECT_EQ(r.Text().size(), kMaxReceiveText);  // at the cap: kept
  r.Append("y");
  r.Cap();
  EXPECT_EQ(r.Text(), "");
}

// Blanks around the RID and SID texts must be trimmed, and field names must match in case, so
// "sid" is absent.
TEST(ReplyTest, ReadsTheChainAndTrimmedFields) {
  Reply reply;
  ASSERT_TRUE(ReadReply("<XML><DATA><SCMD><RSP><RID> RID_REGISTER </RID><SID> 42 </SID><E>5x</E></RSP></SCMD>"
                        "</DATA></XML>",
                        reply));
  EXPECT_EQ(reply.rid, "RID_REGISTER");
  EXPECT_EQ(reply.Field("SID"), "42");
  EXPECT_EQ(LeadingNumber(*reply.Field("E")), 5);
  EXPECT_EQ(reply.Field("sid"), std::nullopt);
  // Each text breaks the chain at another place: no RID, no DATA, and a root that is not XML. The
  // same Reply is reused, so every read starts from the state left by the one before.
  for (const char* broken : {"<XML><DATA><SCMD><RSP></RSP></SCMD></DATA></XML>",
                             "<XML><SCMD><RSP><RID>RID_REGISTER</RID></RSP></SCMD></XML>",
                             "<X><DATA><SCMD><RSP><RID>RID_REGISTER</RID></RSP></SCMD></DATA></X>"}) {
    EXPECT_FALSE(ReadReply(broken, reply)) << broken;
  }
  EXPECT_EQ(LeadingNumber("abc"), 0);
  // Eleven nines exceed INT_MAX at the tenth digit and stay clamped from there on.
  EXPECT_EQ(LeadingNumber("99999999999"), 2147483647);
}

// Contrasts the three splitters: names lose their empty pieces, display names get a blank in their
// place, and keys lose the text behind the last separator. The + in "Call+me" decodes to a blank.
TEST(ListFieldsTest, NamesDisplayNamesAndKeys) {
  EXPECT_EQ(NameList("Yes%c2%b1No%c2%b1Call+me"), (std::vector<std::string>{"Yes", "No", "Call me"}));
  EXPECT_EQ(NameList("%c2%b1%c2%b1a%c2%b1"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(DisplayNameList("%c2%b1Ann"), (std::vector<std::string>{" ", "Ann"}));
  EXPECT_EQ(DisplayNameList("A%c2%b1%c2%b1C"), (std::vector<std::string>{"A", " ", "C"}));
  // Pairs do not overlap: three separators in a row give one blank only.
  EXPECT_EQ(DisplayNameList("A%c2%b1%c2%b1%c2%b1D"), (std::vector<std::string>{"A", " ", "D"}));
  EXPECT_EQ(KeyList("11%c2%b112%c2%b1tail"), (std::vector<std::string>{"11", "12"}));
}

// Supplies the RID without which ReadReply fails, so that callers write only the list fields. The
// Reply stays at one heap address, with rsp pointing into its document.
std::unique_ptr<Reply> Parsed(const std::string& fields) {
  auto r = std::make_unique<Reply>();
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not compile
  // in a function that returns one.
  EXPECT_TRUE(ReadReply("<XML><DATA><SCMD><RSP><RID>X</RID>" + fields + "</RSP></SCMD></DATA></XML>", *r));
  return r;
}

TEST(CacheRebuildTest, UsersFromTheListFields) {
  RecordList<UserEntry> users;
  UserEntry old{};
  // A leftover record that the rebuild must clear; otherwise the count would be 4.
  users.Append(old);
  // The reply is a temporary that lives until the end of this statement, long enough for the
  // rebuild to copy its fields. The separator leading DN stands for bob's missing display name,
  // which keeps "Ann" beside ann.
  RebuildUsers(users, *Parsed("<UN>bob%c2%b1ann%c2%b1cy</UN><DN>%c2%b1Ann</DN><UL>11%c2%b112%c2%b1</UL>"
                             "<STXT>Online%c2%b1Offline</STXT>"));
  // ASSERT stops the test here on a wrong count, so the walk below cannot index past expected.
  ASSERT_EQ(users.Count(), 3);
  struct Expected {
    const char* name;
    const char* display;
    const char* key;
    const char* status;
  };
  // The third user has no companions left: its fields stay empty.
  const Expected expected[] = {{"bob", " ", "11", "Online"}, {"ann", "Ann", "12", "Offline"}, {"cy", "", "", ""}};
  int i = 0;
  users.ForEach([&](const UserEntry& u) {
    EXPECT_EQ(FieldString(u.name), expected[i].name);
    EXPECT_EQ(FieldString(u.displayName), expected[i].display);
    EXPECT_EQ(FieldString(u.key), expected[i].key);
    EXPECT_EQ(FieldString(u.status), expected[i].status);
    ++i;
  });
}

TEST(CacheRebuildTest, GroupsAndTemplatesAndAMissingList) {
  RecordList<GroupEntry> groups;
  RebuildGroups(groups, *Parsed("<GN>g1%c2%b1g2</GN><GL>7%c2%b18%c2%b1</GL>"));
  ASSERT_EQ(groups.Count(), 2);
  // The cursor counts from 0, so 1 is g2, whose key is 8.
  groups.SetCursor(1);
  EXPECT_EQ(FieldString(groups.Current()->key), "8");
  RecordList<TemplateEntry> templates;
  // The name is longer than its field: of 1100 characters 1024 are kept, and the key is still
  // matched.
  RebuildTemplates(templates, *Parsed("<N>" + std::string(1100, 'n') + "</N><TL>t1%c2%b1</TL>"));
  ASSERT_EQ(templates.Count(), 1);
  EXPECT_EQ(FieldString(templates.Current()->name).size(), 1024u);
  // Without GN and GL the two earlier groups must go and no new ones come.
  RebuildGroups(groups, *Parsed(""));
  EXPECT_EQ(groups.Count(), 0);
}

}  // namespace
}  // namespace massnotify
