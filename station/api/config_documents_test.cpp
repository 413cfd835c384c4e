/*
 * Runs the configuration builders and request handlers against a temporary station folder and
 * checks the JSON, the return codes and the files they leave behind. The fixture points the global
 * folders, settings and tables at test data. A test then fills those globals or writes data files,
 * takes an empty document from Doc, calls one builder or handler and reads the result back through
 * Parse. Doc and Parse reuse the fixture's buffer, text and JSON tree, so one document is examined
 * at a time. TearDown puts the fixture's globals back; what a single test changes beyond those it
 * resets itself.
 */
#include "station/api/config_documents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/api/api_state.h"
#include "station/api/request_json.h"
#include "station/core/base_record.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/zone_record.h"
#include "station/api/update_information.h"
#include "platform/messages.h"
#include "station/core/main_window_controls.h"
#include "station/network/ip_link.h"
#include "station/core/rtu_ini.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_folder.h"

namespace {

// A server station in a temporary folder with a settings record in memory.
class ConfigDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder = station_.path();
    StationFolder = station_.path();
    IsClientStation = 0;
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    // The earlier pointer is kept so that TearDown can put it back before base_ is freed;
    // otherwise ActiveSettings would dangle between tests.
    previous_ = ActiveSettings;
    ActiveSettings = base_.get();
    // The content does not matter, only that the file exists: BuildSystemJson answers 400 once
    // base.dat is gone, even with the settings record in memory.
    platform::WriteFileAtomic(File("base.dat"), "x");
    // The hot key and zone tables are globals shared by the tests, so a name left in them would
    // turn up as an extra element in another test's list.
    for (ActivationRecord& rec : HotKeyTable) std::memset(&rec, 0, sizeof rec);
    std::memset(ZoneTable, 0, sizeof(ZoneRecord) * kZoneCount);
    buffer_.assign(200'000, u'\0');
  }
  void TearDown() override {
    ActiveSettings = previous_;
    for (ActivationRecord& rec : HotKeyTable) std::memset(&rec, 0, sizeof rec);
    std::memset(ZoneTable, 0, sizeof(ZoneRecord) * kZoneCount);
    DataFolder.clear();
    StationFolder.clear();
    RtuCount = 0;
  }
  std::string File(const char* name) const { return platform::JoinPath(station_.path(), name); }
  // Documents share buffer_, so a new one wipes the text of the one before. The capacity is passed
  // in bytes, two per UTF-16 unit, and units must not exceed the 200,000 allocated in SetUp. A
  // small value makes appends run out of room.
  ApiDocument Doc(size_t units = 200'000) {
    std::fill(buffer_.begin(), buffer_.end(), u'\0');
    return ApiDocument(buffer_.data(), units * 2);
  }
  // The document as UTF-8, checked strictly and then read with json-parser.
  const json_value* Parse(const ApiDocument& doc) {
    // The text stays in a member because the tree is parsed from it and one test searches it for
    // the order of members.
    text_ = platform::U16ToUtf8(doc.view());
    EXPECT_TRUE(testing_support::StrictJson::Check(text_)) << text_;
    // Replacing json_ frees the previous tree, so pointers from an earlier Parse must not be used
    // after this.
    json_ = std::make_unique<RequestJson>(text_.data(), text_.size());
    EXPECT_TRUE(json_->ok()) << text_;
    return json_->RootObject();
  }
  static std::string Str(const json_value* object, const char* name) {
    auto v = StringMember(object, name);
    return v ? std::string(*v) : std::string("<none>");
  }
  // rtu.dat of count all-zero records, and RtuCount that many.
  void WriteBlankRtus(uint32_t count) {
    auto blank = std::make_unique<RtuRecord>();
    std::memset(blank.get(), 0, sizeof(RtuRecord));
    std::string bytes;
    for (uint32_t n = 0; n < count; ++n) bytes.append(reinterpret_cast<const char*>(blank.get()), sizeof(RtuRecord));
    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu.dat"), bytes));
    RtuCount = count;
  }
  // Writes the byte order mark FF FE and then each unit low byte first, so 'A' (0x0041) becomes 41
  // 00.
  void WriteUtf16File(const char* name, std::u16string_view text) {
    std::string bytes("\xFF\xFE", 2);
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    ASSERT_TRUE(platform::WriteFileAtomic(File(name), bytes));
  }

  testing_support::TempStation station_;
  std::unique_ptr<BaseRecord> base_;
  BaseRecord* previous_ = nullptr;
  std::vector<char16_t> buffer_;
  std::string text_;
  std::unique_ptr<RequestJson> json_;
};

// Records are zero-based and endRecord is exclusive: first 11 and end 12 mean the single hot key
// numbered 12. Fields not set here are zero.
PushEvent Event(uint32_t type, uint32_t action, uint32_t first, uint32_t end) {
  auto e = std::make_unique<PushEvent>();
  std::memset(e.get(), 0, sizeof(PushEvent));
  e->type = type;
  e->action = action;
  e->firstRecord = first;
  e->endRecord = end;
  return *e;
}

// Table index 0, 2 and 11 come out as "01", "03" and "12": numbers are one-based with two digits,
// and unnamed keys are left out.
TEST_F(ConfigDocumentsTest, HotKeysRequestListsNamedKeysWithTheirColours) {
  // An empty file is enough, since the names come from HotKeyTable. Without the file the builder
  // gives the error reply.
  platform::WriteFileAtomic(File("hotkey.dat"), "");
  SetActivationName(HotKeyTable[0], u"Tsunami");
  SetActivationName(HotKeyTable[2], u"All \"Clear\"");
  SetActivationName(HotKeyTable[11], u"Test");
  // The digit after ButtonColor is the one-based key number. Key 3 has no entry and key 12 an
  // unknown colour, and both must end up with the same default pair.
  WriteUtf16File("ActivationMenu.ini", u"[Screen1]\r\nButtonColor1=_YELLOW\r\nButtonColor12=_NOSUCH\r\n");
  // Action 6 asks for the whole list as the answer to a get request: the document carries a
  // request member and its elements carry no action. The range given here does not narrow the
  // list.
  const PushEvent request = Event(0, 6, 0xFFFFFFFF, 0);
  ApiDocument doc = Doc();
  ASSERT_EQ(BuildTemplatesJson(doc, 2, &request, 0), 200);
  const json_value* root = Parse(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Str(root, "request"), "get hotkeys");
  EXPECT_EQ(Str(ObjectMember(root, "varnett"), "messagetype"), "hotkey_configuration");
  EXPECT_NE(Str(root, "postdate"), "<none>");
  const json_value* keys = ArrayMember(root, "hotkeys");
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->u.array.length, 3u);
  const struct {
    const char* number;
    const char* name;
    const char* back;
    const char* text;
  } expected[] = {{"01", "Tsunami", "#FFFF00", "#010101"},
                  {"03", "All \"Clear\"", "#008080", "#FFFF00"},  // no colour key: _DKCYAN
                  {"12", "Test", "#008080", "#FFFF00"}};          // unknown name: the default colour
  for (unsigned i = 0; i < 3; ++i) {
    const json_value* e = keys->u.array.values[i];
    EXPECT_EQ(Str(e, "number"), expected[i].number);
    EXPECT_EQ(Str(e, "name"), expected[i].name);
    EXPECT_EQ(Str(e, "backgroundcolor"), expected[i].back);
    EXPECT_EQ(Str(e, "textcolor"), expected[i].text);
    // Only change events say what happened to a record.
    EXPECT_EQ(Str(e, "action"), "<none>");
  }
}

// Change events list just the records in their range, each with an action, and have neither a
// request nor a status member.
TEST_F(ConfigDocumentsTest, ChangeEventsNameTheirRecordsAndAction) {
  platform::WriteFileAtomic(File("hotkey.dat"), "");
  SetActivationName(HotKeyTable[11], u"Flood");
  ActivationRecord rec{};
  SetActivationName(rec, u"Evacuate");
  // Evacuate takes index 0 of the template file and Shelter index 1, so the range 1 to 2 must
  // yield "02 Shelter".
  ASSERT_TRUE(AppendTemplate(rec));
  SetActivationName(rec, u"Shelter");
  ASSERT_TRUE(AppendTemplate(rec));

  // Actions 1, 2 and 3 read add, modify and delete for the records from first up to but not
  // including end. Action 4 gives one element numbered "all" with an empty name. With two
  // templates stored, the range 1 to 9 yields only number 02, but a delete of index 5 still yields
  // 06, because a deleted record need not exist any more.
  struct Case {
    const char* label;
    int32_t kind;
    uint32_t action, first, end;
    std::vector<std::vector<std::string>> elements;  // number, name, action
  } cases[] = {
      {"hot key 12 modified", 0, 2, 11, 12, {{"12", "Flood", "modify"}}},
      {"template delete all", 1, 4, 0, 0, {{"all", "", "delete"}}},
      {"template 2 added", 1, 1, 1, 2, {{"02", "Shelter", "add"}}},
      {"template deleted: the event's name", 1, 3, 0, 1, {{"01", "Gone", "delete"}}},
      {"a deleted last template keeps its number", 1, 3, 5, 6, {{"06", "Gone", "delete"}}},
      {"indexes past templates.dat skipped", 1, 2, 1, 9, {{"02", "Shelter", "modify"}}},
      {"hot key indexes past 50 skipped", 0, 2, 60, 70, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PushEvent e = Event(c.kind == 1 ? kPushTemplateConfig : kPushHotkeyConfig, c.action, c.first, c.end);
    // Ten bytes are the four letters and the terminator. The name is set in each case, so the
    // expected "Flood" and "Shelter" also prove that additions and modifications take the stored
    // name and only deletions the event's.
    std::memcpy(e.name, u"Gone", 10);
    ApiDocument doc = Doc();
    ASSERT_EQ(BuildTemplatesJson(doc, 0, &e, c.kind), 200);
    const json_value* root = Parse(doc);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Str(root, "request"), "<none>");
    EXPECT_EQ(FindMember(root, "status"), nullptr);
    const json_value* list = ArrayMember(root, c.kind == 1 ? "activationtemplates" : "hotkeys");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->u.array.length, c.elements.size());
    for (unsigned i = 0; i < c.elements.size(); ++i) {
      const json_value* el = list->u.array.values[i];
      EXPECT_EQ(Str(el, "number"), c.elements[i][0]);
      EXPECT_EQ(Str(el, "name"), c.elements[i][1]);
      EXPECT_EQ(Str(el, "action"), c.elements[i][2]);
    }
  }
}

// The folder holds neither templates nor hot keys, so both kinds must refuse with 400 and still
// leave a complete error document with response code 01001.
TEST_F(ConfigDocumentsTest, MissingDataFileGivesTheErrorReply) {
  const PushEvent request = Event(0, 6, 0xFFFFFFFF, 0);
  for (int32_t kind : {1, 0}) {
    ApiDocument doc = Doc();
    EXPECT_EQ(BuildTemplatesJson(doc, 0, &request, kind), 400);
    const json_value* root = Parse(doc);
    ASSERT_NE(root, nullptr);
    // For hot keys the error reply says "get hotkey", whereas the successful reply says "get
    // hotkeys".
    EXPECT_EQ(Str(root, "request"), kind == 1 ? "get activationtemplates" : "get hotkey");
    EXPECT_EQ(Str(ObjectMember(root, "status"), "responsecode"), "01001");
  }
  // ActiveSettings still points at a valid record here, so the refusal comes from the missing file
  // alone.
  std::remove(File("base.dat").c_str());
  ApiDocument doc = Doc();
  EXPECT_EQ(BuildSystemJson(doc, 1, 0), 400);
  EXPECT_EQ(Str(Parse(doc), "request"), "get system");
}

TEST_F(ConfigDocumentsTest, AlertAssistListsChangesAgainstTheStoredSubjects) {
  // Returns "subject/action" for each element. A missing array and an empty one both give an empty
  // result.
  auto build = [&](uint32_t action, int32_t write) {
    const PushEvent e = Event(kPushAlertAssistConfig, action, 0, 0);
    ApiDocument doc = Doc();
    EXPECT_EQ(BuildAlertAssistJson(doc, 0, &e, write), 200);
    std::vector<std::string> out;
    const json_value* root = Parse(doc);
    const json_value* list = ArrayMember(root, "alertassist");
    for (unsigned i = 0; list != nullptr && i < list->u.array.length; ++i) {
      out.push_back(Str(list->u.array.values[i], "subject") + "/" + Str(list->u.array.values[i], "action"));
    }
    return out;
  };
  // The first subject is cut at its second '=', giving Flood; the third repeats it and is dropped;
  // the key Other is not a subject. That leaves Flood and Fire.
  WriteUtf16File("alertassist.ini",
                 u"[Screen]\r\nButtonPlexnoteSubject1=Flood=x\r\nButtonPlexnoteSubject2=Fire\r\n"
                 u"ButtonPlexnoteSubject3=Flood\r\nOther=Ignored\r\n");
  // With no subjects stored yet, both count as added. With write set to 1 the builder also stores
  // the new list, one 512-byte record per subject, for the next comparison.
  EXPECT_EQ(build(2, 1), (std::vector<std::string>{"Flood/add", "Fire/add"}));
  std::string stored;
  ASSERT_TRUE(platform::ReadWholeFile(File("subject.dat"), stored));
  EXPECT_EQ(stored.size(), 2u * 512);
  EXPECT_EQ(build(2, 1), std::vector<std::string>{});  // nothing changed

  WriteUtf16File("alertassist.ini", u"[Screen]\r\nButtonPlexnoteSubject1=Flood\r\nButtonPlexnoteSubject2=Storm\r\n");
  // The stored list is Flood and Fire, the new one Flood and Storm. Flood is unchanged and not
  // mentioned, and deletions come before additions.
  EXPECT_EQ(build(2, 1), (std::vector<std::string>{"Fire/delete", "Storm/add"}));
  // A get request lists the current subjects without comparing them, hence no action.
  EXPECT_EQ(build(6, 0), (std::vector<std::string>{"Flood/<none>", "Storm/<none>"}));
  // json_ still holds the document parsed by the last build call.
  EXPECT_EQ(Str(json_->RootObject(), "request"), "get alertassist");
  EXPECT_EQ(Str(ObjectMember(json_->RootObject(), "varnett"), "messagetype"), "alertassist");

  std::remove(File("alertassist.ini").c_str());
  const PushEvent e = Event(kPushAlertAssistConfig, 6, 0, 0);
  ApiDocument doc = Doc();
  EXPECT_EQ(BuildAlertAssistJson(doc, 0, &e, 0), 400);
  EXPECT_EQ(Str(Parse(doc), "request"), "get alertassist");
}

// The subject comes from the event's UTF-16 name and the body from its 8-bit text. The quotes and
// line breaks must survive JSON escaping and come back unchanged.
TEST_F(ConfigDocumentsTest, AlertAssistEventCarriesSubjectBodyAndEventId) {
  PushEvent e = Event(kPushAlertAssistEvent, 5, 0, 0);
  std::memcpy(e.name, u"Flood", 12);
  std::strcpy(e.text, "River \"high\"\r\nleave now");
  std::strcpy(e.eventId, "ev-7");
  ApiDocument doc = Doc();
  BuildAlertAssistEvent(doc, &e);
  const json_value* root = Parse(doc);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Str(ObjectMember(root, "alertassist"), "subject"), "Flood");
  EXPECT_EQ(Str(ObjectMember(root, "alertassist"), "body"), "River \"high\"\r\nleave now");
  EXPECT_EQ(Str(root, "eventID"), "ev-7");
}

void SetName(BaseRecord& base, uint32_t slot, std::u16string_view text) {
  // Clearing the slot first gives the copied text its terminator, so the text must be shorter than
  // the slot. The slot is zero-based, while the text itself starts with the one-based number.
  std::memset(base.functionNames[slot], 0, sizeof base.functionNames[slot]);
  std::copy(text.begin(), text.end(), base.functionNames[slot]);
}

// Builds the document twice, first as a request with no names set and then as an event with names,
// zones and links filled in.
TEST_F(ConfigDocumentsTest, SystemDocumentListsCodeNamesSpecialsZonesAndLinks) {
  auto codeNames = [&](int32_t form) {
    ApiDocument doc = Doc();
    EXPECT_EQ(BuildSystemJson(doc, form, 3), 200);
    std::vector<std::string> out;
    const json_value* root = Parse(doc);
    const json_value* list = ArrayMember(root, "codenames");
    for (unsigned i = 0; list != nullptr && i < list->u.array.length; ++i) {
      const json_value* e = list->u.array.values[i];
      out.push_back(Str(e, "number") + " " + Str(e, "name") + " " + Str(e, "duration"));
    }
    return out;
  };
  // These fixed entries appear even when no code name is set, and they follow the configured names
  // when there are some.
  const std::vector<std::string> specials = {"51 Master Reset 0", "52 Quiet Test 15", "53 Cancel 0",
                                             "56 Poll Request 0", "59 LED Display Time Sync 15"};
  EXPECT_EQ(codeNames(1), specials);  // no code name set
  EXPECT_EQ(Str(json_->RootObject(), "request"), "get system");
  EXPECT_EQ(Str(json_->RootObject(), "postdate"), "<none>");

  // The name runs from the blank to the first dash, giving Alert. Its duration comes from
  // functionTiming at the one-based number, so slot 0 uses entry 1.
  SetName(*base_, 0, u"01 Alert-Long");
  base_->functionTiming[1].durationSeconds = 180;
  SetName(*base_, 4, u"05 -dash only");  // an empty code name
  // Here the text supplies the duration: Wail is the name and 120, between the two dashes, the
  // duration. In the next slot "Lo" is passed on as it stands, although it is not a number.
  SetName(*base_, 50, u"61 Wail-120-5");
  SetName(*base_, 51, u"62 Hi-Lo");
  SetName(*base_, 52, u"63");  // no blank: no code name
  // Slots 50 on carry their duration after the name's first dash.
  std::vector<std::string> expected = {"01 Alert 180", "61 Wail 120", "62 Hi Lo"};
  expected.insert(expected.end(), specials.begin(), specials.end());
  // Ten bytes are the five letters alone; the terminator comes from the zeroed table, as it does
  // for Harbour below.
  std::memcpy(ZoneTable[0].name, u"North", 10);
  // Group 1 reads "A". The zone at index 41 keeps group 0, which reads "B".
  ZoneTable[0].group = 1;
  std::memcpy(ZoneTable[41].name, u"Harbour", 14);
  std::strcpy(base_->serverAddressText, "10.1.1.1");
  base_->ipServerKind = 0;
  // State 2 reads online and state 3 offline. The second link has an empty address but must still
  // be listed.
  SetIpLinkServerAddress(0, "10.0.0.5");
  SetIpLinkServerAddress(1, "");
  IpLinkState[0] = 2;
  IpLinkState[1] = 3;
  EXPECT_EQ(codeNames(0), expected);
  const json_value* root = json_->RootObject();
  EXPECT_EQ(Str(root, "request"), "<none>");
  EXPECT_NE(Str(root, "postdate"), "<none>");
  EXPECT_EQ(Str(root, "plexnote"), "10.1.1.1");
  const json_value* zones = ArrayMember(root, "zonenames");
  ASSERT_EQ(zones->u.array.length, 2u);
  EXPECT_EQ(Str(zones->u.array.values[0], "number"), "1");
  EXPECT_EQ(Str(zones->u.array.values[0], "group"), "A");
  EXPECT_EQ(Str(zones->u.array.values[1], "number"), "42");
  EXPECT_EQ(Str(zones->u.array.values[1], "group"), "B");
  const json_value* ip = ObjectMember(root, "vrnt_ip");
  EXPECT_EQ(Str(ip, "transport"), "VarnettIP");
  const json_value* servers = ArrayMember(ip, "server");
  ASSERT_EQ(servers->u.array.length, 2u);
  EXPECT_EQ(Str(servers->u.array.values[0], "ip_address"), "10.0.0.5");
  EXPECT_EQ(Str(servers->u.array.values[0], "status"), "online");
  EXPECT_EQ(Str(servers->u.array.values[1], "status"), "offline");
  // The order of the members: code names, zones, plexnote, links.
  EXPECT_LT(text_.find("\"codenames\""), text_.find("\"zonenames\""));
  EXPECT_LT(text_.find("\"zonenames\""), text_.find("\"plexnote\""));
  EXPECT_LT(text_.find("\"plexnote\""), text_.find("\"vrnt_ip\""));
  // The link states and addresses are globals that TearDown does not touch, so they are reset
  // here.
  IpLinkState[0] = IpLinkState[1] = 0;
  SetIpLinkServerAddress(0, "");
}

// Slots 0 and 2 both have names but only slot 2 is flagged, so the event lists just number 03,
// without the fixed entries of the system document. Its 60 seconds come from timing entry 3.
TEST_F(ConfigDocumentsTest, CodeNamesEventListsTheFlaggedNames) {
  SetName(*base_, 0, u"01 Alert-Long");
  SetName(*base_, 2, u"03 Fire");
  base_->functionTiming[3].durationSeconds = 60;
  PushEvent e = Event(kPushCodeNames, 0, 0, 0);
  e.codeNameFlags[2] = 1;
  ApiDocument doc = Doc();
  BuildCodeNamesEvent(doc, &e);
  const json_value* root = Parse(doc);
  const json_value* list = ArrayMember(root, "codenames");
  ASSERT_EQ(list->u.array.length, 1u);
  EXPECT_EQ(Str(list->u.array.values[0], "number"), "03");
  EXPECT_EQ(Str(list->u.array.values[0], "name"), "Fire");
  EXPECT_EQ(Str(list->u.array.values[0], "duration"), "60");
  EXPECT_EQ(Str(ObjectMember(root, "varnett"), "messagetype"), "codenames");
}

TEST_F(ConfigDocumentsTest, ARefusedAppendFailsTheDocumentInsteadOfCuttingIt) {
  // A 23-character name in each zone makes the document outgrow the 3,000 units below. The builder
  // must then discard what it has written and leave the short error reply, not a zone list cut off
  // halfway.
  for (uint32_t z = 0; z < kZoneCount; ++z) std::memcpy(ZoneTable[z].name, u"A zone with a long name", 46);
  ApiDocument doc = Doc(3000);
  EXPECT_EQ(BuildSystemJson(doc, 1, 0), 400);
  const json_value* root = Parse(doc);
  EXPECT_EQ(Str(root, "request"), "get system");
  EXPECT_EQ(Str(ObjectMember(root, "status"), "responsecode"), "01001");
  EXPECT_EQ(FindMember(root, "zonenames"), nullptr);
}

TEST_F(ConfigDocumentsTest, AppVersionStoresTheUpdateRecord) {
  // The update check that follows a stored record shows or hides the update
  // button: a request to the toolbar.
  platform::SetUiThread();
  std::vector<LPARAM> buttonRequests;
  const HWND toolbar = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // Only requests for button 36160 are kept. An lParam of 1 hides the button and 0 shows it.
    if (msg == TB_HIDEBUTTON && w == 36160) buttonRequests.push_back(l);
    return 0;
  });
  MainToolbar = toolbar;
  // TRUE and true set updateAvailable, while another word such as "yes" leaves it 0. An address
  // that is not http or https, or that contains a blank, is stored empty. Flavour 1 takes its
  // address from "varnettIP url" and ignores "varnett url". A request that is not JSON is still
  // acknowledged with 0, but no record is written.
  struct Case {
    const char* label;
    const char* request;
    int32_t flavour;
    bool stored;
    uint32_t available;
    const char* version;
    const char* url;
    const char* clientUrl;
  } cases[] = {
      {"capital TRUE", R"({"eventID":"e1","appVersion":{"update available":"TRUE","version":"2.1",)"
                       R"("varnett url":"https://updates.example/v.zip","client url":"http://x.example/c"}})",
       0, true, 1, "2.1", "https://updates.example/v.zip", "http://x.example/c"},
      {"another word", R"({"appVersion":{"update available":"yes","version":"2.2"}})", 0, true, 0, "2.2", "", ""},
      {"not http(s) addresses", R"({"appVersion":{"update available":"true","varnett url":"file:///etc/passwd",)"
                                R"("client url":"https:// bad"}})",
       0, true, 1, "", "", ""},
      {"IP-server software", R"({"appVersion":{"varnettIP url":"https://ip.example/s","varnett url":"https://no"}})",
       1, true, 0, "", "https://ip.example/s", ""},
      {"no appVersion: an empty record", R"({"eventID":"e5"})", 0, true, 0, "", "", ""},
      {"not JSON", "appVersion", 0, false, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Both files go, so that a record found afterwards was written by this case.
    std::remove(File("update.dat").c_str());
    std::remove(File("update_vrntip.dat").c_str());
    buttonRequests.clear();
    ApiDocument doc = Doc();
    EXPECT_EQ(HandleAppVersionRequest(&doc, c.request, "rest", c.flavour), 0);
    // The toolbar request must be delivered before buttonRequests is compared.
    platform::PumpMessages();
    const json_value* root = Parse(doc);
    EXPECT_EQ(Str(root, "request"), "post AppVersion");
    EXPECT_EQ(Str(ObjectMember(root, "status"), "source"), "Varnett: POST AppVersion");
    std::string bytes;
    const bool stored = platform::ReadWholeFile(File(c.flavour == 1 ? "update_vrntip.dat" : "update.dat"), bytes);
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(buttonRequests, c.stored ? std::vector<LPARAM>{1} : std::vector<LPARAM>{});  // no link: hidden
    if (!stored) continue;
    // The file is exactly one raw UpdateInformation record, which is why it can be read through a
    // cast.
    ASSERT_EQ(bytes.size(), sizeof(UpdateInformation));
    const auto* rec = reinterpret_cast<const UpdateInformation*>(bytes.data());
    EXPECT_EQ(rec->updateAvailable, c.available);
    EXPECT_STREQ(rec->version, c.version);
    EXPECT_STREQ(rec->downloadUrl, c.url);
    EXPECT_STREQ(rec->clientDownloadUrl, c.clientUrl);
  }
  // The last case was not JSON, so there was no event id to echo and the member is present but
  // empty.
  EXPECT_EQ(Str(ObjectMember(json_->RootObject(), "status"), "eventID"), "");
  ApiDocument doc = Doc();
  HandleAppVersionRequest(&doc, R"({"eventID":"e1","appVersion":{}})", "", 0);
  EXPECT_EQ(Str(ObjectMember(Parse(doc), "status"), "eventID"), "e1");
  EXPECT_EQ(HandleAppVersionRequest(nullptr, "", "", 0), 0);
  // The global is cleared first so that it does not keep the handle of a destroyed window.
  MainToolbar = nullptr;
  platform::DestroyWindowHandle(toolbar);
}

TEST_F(ConfigDocumentsTest, ConfigRtuChangesRecordsAndListsInvalidNumbers) {
  // An ASSERT inside a helper only leaves the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(WriteBlankRtus(3));
  auto record = [&](uint32_t number) {
    auto rec = std::make_unique<RtuRecord>();
    RtuRecord* p = rec.get();
    EXPECT_EQ(read_rtu(&p, number - 1), sizeof(RtuRecord));
    return rec;
  };
  auto iniName = [&](uint32_t number, const char16_t* key) {
    char16_t value[256] = {};
    ReadRtuIni(number, key, value, sizeof value, u"");
    return platform::U16ToUtf8(value);
  };
  // Code 14020 reports an RTU number without a record, and 14030 a coordinate out of range or not
  // a number. Three RTUs exist, so 4, 9 and 600 are listed as invalid, a repeated number once,
  // while 0 gives the code but is not listed. The limits 90 and -180 themselves are valid.
  struct Case {
    const char* label;
    const char* request;
    int32_t code;
    std::vector<std::string> invalid;
  } cases[] = {
      {"RTU 0: 14020, not listed", R"({"rtu":[{"number":"0","name":"x"}]})", 14020, {}},
      {"RTU 600: listed", R"({"rtu":[{"number":"600"}]})", 14020, {"600"}},
      {"RTU 0 hides no number after it", R"({"rtu":[{"number":"0"},{"number":"4"},{"number":"4"}]})", 14020, {"4"}},
      {"limits accepted", R"({"rtu":[{"number":"1","latitude":"90","longitude":"-180"}]})", 0, {}},
      {"latitude 90.5: the longitude still stored",
       R"({"rtu":[{"number":"2","latitude":"90.5","longitude":"12.25"}]})", 14030, {"2"}},
      {"14030 never replaces another code",
       R"({"rtu":[{"number":"9"},{"number":"2","latitude":"north"}]})", 14020, {"9", "2"}},
      {"name only; control characters dropped", R"({"rtu":[{"number":"3","name":"Pier\u0007 \r\nEast"}]})", 0, {}},
      {"no rtu array", R"({"eventID":"q"})", 0, {}},
      {"not JSON", "rtu", 0, {}},
  };
  // Declared outside the loop because the handler appends after the count it finds in the last
  // entry, so the numbers add up over the cases.
  uint32_t changed[513] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ApiDocument doc = Doc();
    EXPECT_EQ(HandleConfigRtuRequest(doc, c.request, "rest", changed), c.code);
    const json_value* status = ObjectMember(Parse(doc), "status");
    EXPECT_EQ(Str(json_->RootObject(), "request"), "put config_rtu");
    EXPECT_EQ(Str(status, "source"), "Varnett: PUT config_rtu");
    const json_value* list = ArrayMember(ObjectMember(status, "invaliddata"), "rtu");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> invalid;
    for (unsigned i = 0; i < list->u.array.length; ++i) invalid.push_back(std::string(*StringValue(list->u.array.values[i])));
    EXPECT_EQ(invalid, c.invalid);
  }
  // Coordinates are stored as text with six decimals.
  EXPECT_STREQ(record(1)->latitude, "90.000000");
  EXPECT_STREQ(record(1)->longitude, "-180.000000");
  // Neither 90.5 nor "north" was stored, yet the longitude sent with 90.5 was.
  EXPECT_STREQ(record(2)->latitude, "");
  EXPECT_STREQ(record(2)->longitude, "12.250000");
  // The bell, carriage return and line feed are dropped and the blank between them stays. The name
  // is read back from the RTU ini file.
  EXPECT_EQ(iniName(3, u"Name"), "Pier East");
  EXPECT_EQ(changed[512], 4u);  // 1, 2, 2, 3: each element that reached its record
  EXPECT_EQ(changed[0], 1u);
  EXPECT_EQ(changed[3], 3u);
}

TEST_F(ConfigDocumentsTest, ConfigRtuTakesOnlyANumberOfDigitsAndListsAnyOtherText) {
  ASSERT_NO_FATAL_FAILURE(WriteBlankRtus(3));
  auto iniName = [&](uint32_t number) {
    char16_t value[256] = {};
    ReadRtuIni(number, u"Name", value, sizeof value, u"");
    return platform::U16ToUtf8(value);
  };
  // Digits alone are accepted, so "002" means RTU 2. Signs, blanks and other characters are
  // refused even where a number can be read: " 2x" is listed as 2. Where the value reads as 0, as
  // in "-0", "x2" and the empty text, nothing is listed.
  struct Case {
    const char* number;
    int32_t code;
    std::vector<std::string> invalid;  // listed as the text's decimal value reads
    bool changes;                       // RTU 2 gets the name
  } cases[] = {
      {"2", 0, {}, true},           {"002", 0, {}, true},          {"-3", 14020, {"-3"}, false},
      {" 2x", 14020, {"2"}, false}, {" 2", 14020, {"2"}, false},   {"2 ", 14020, {"2"}, false},
      {"+2", 14020, {"2"}, false},  {"2.0", 14020, {"2"}, false},  {"-0", 14020, {}, false},
      {"x2", 14020, {}, false},     {"", 14020, {}, false},        {"4", 14020, {"4"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.number + "\"");
    // Resetting the file to a bare byte order mark keeps a name stored by one case from satisfying
    // the next.
    ASSERT_TRUE(platform::WriteFileAtomic(File("rtu.ini"), std::string("\xFF\xFE", 2)));
    uint32_t changed[513] = {};
    ApiDocument doc = Doc();
    const std::string request = std::string(R"({"rtu":[{"number":")") + c.number + R"(","name":"Pier"}]})";
    EXPECT_EQ(HandleConfigRtuRequest(doc, request.c_str(), "rest", changed), c.code);
    const json_value* list = ArrayMember(ObjectMember(ObjectMember(Parse(doc), "status"), "invaliddata"), "rtu");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> invalid;
    for (unsigned i = 0; i < list->u.array.length; ++i) invalid.push_back(std::string(*StringValue(list->u.array.values[i])));
    EXPECT_EQ(invalid, c.invalid);
    EXPECT_EQ(iniName(2), c.changes ? "Pier" : "");
    EXPECT_EQ(changed[512], c.changes ? 1u : 0u);
  }
}

TEST_F(ConfigDocumentsTest, MessageTemplatesAcknowledgesWithTheEventId) {
  ApiDocument doc = Doc();
  EXPECT_EQ(HandleMessageTemplatesRequest(doc, R"({"eventID":"m-1","templates":[1,2]})"), 0);
  const json_value* root = Parse(doc);
  EXPECT_EQ(Str(root, "request"), "put messagetemplates");
  EXPECT_EQ(Str(ObjectMember(root, "status"), "eventID"), "m-1");
  EXPECT_EQ(Str(ObjectMember(root, "status"), "source"), "Varnett: PUT messagetemplates");
  // Besides echoing the event id in the reply, the handler leaves it in the pending id, which
  // lives outside the document.
  EXPECT_EQ(PendingEventId(), "m-1");
}

}  // namespace
