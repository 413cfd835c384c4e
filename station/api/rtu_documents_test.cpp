/*
 * Builds the RTU documents, events and replies against a test station of 16 RTUs, then parses the
 * resulting JSON and checks its members, the returned status and the log texts. The tests change
 * station state first, through the record files, modes, map entries or the last-activation image,
 * and build a document afterwards. Current records are in rtu.dat and the last reported ones in
 * rtu1.dat; a report compares the two and then brings rtu1.dat up to date, so the order of builds
 * within a test matters. Read flags kept per client slot decide what a delta reply calls changed.
 */
#include "station/api/rtu_documents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "station/api/api_state.h"
#include "station/api/api_documents_test_station.h"
#include "station/api/publishers.h"
#include "station/logs/status_formatter_table.h"

namespace {

// A controller formatter that writes one member of its own.
void FakeControllerFormat(HWND, int32_t mode, const RtuRecord* rec, char16_t* json, char16_t*, char16_t*) {
  // Modes other than 2 leave the JSON text untouched, so the controller object gets this member
  // once and from one call.
  if (mode != 2) return;
  // At most four bytes of the number field are read. The trailing comma and line break let further
  // members follow in the same object.
  std::u16string line = u"\"controllerstate\":\"" + platform::Utf8ToU16(platform::FieldText(rec->numberText, 4)) +
                        u"\",\r\n";
  // The buffer already holds the object's earlier members, so the new one starts at the
  // terminator. string_view::copy writes no terminator of its own, hence the explicit zero below.
  const size_t at = std::char_traits<char16_t>::length(json);
  std::u16string_view(line).copy(json + at, line.size());
  json[at + line.size()] = 0;
}

// Fixture whose 16 RTUs share one unit type, reported under "calvorncontroller". The fake
// formatter gives each of those objects a "controllerstate" holding the RTU number, which lets
// tests see which RTUs were reported and in what order.
class RtuDocumentsTest : public ApiStationTest {
 protected:
  // The base set-up must run first because the RTU files are made on top of it. Read flags are
  // cleared for all client slots, so a read marked by an earlier test can't turn a delta answer to
  // "false".
  void SetUp() override {
    ApiStationTest::SetUp();
    MakeRtus(16);
    for (uint32_t n = 1; n <= 16; ++n) SetType(n, "KTW-2000");
    RegisterStatusFormatter(StatusFormatterSlot::kController, FakeControllerFormat);
    for (uint32_t s = 0; s < kApiClientSlots; ++s) ClearGroupReadFlags(s);
  }
  // The formatter table outlives the fixture object, so the fake is taken out again before the
  // base class tears the station down.
  void TearDown() override {
    ResetStatusFormatterTable();
    ApiStationTest::TearDown();
  }
  // Builds the RTU document and checks it; the parsed value in out.
  int32_t Rtus(const char* text, int32_t mode, Parsed& out, uint32_t slot = 0) {
    // Only a 200 document is parsed; with another status, out stays as the caller passed it, so
    // its members mean something only after the status has been checked.
    Doc d;
    const int32_t status = BuildRtuJson(d.doc, text, mode, slot);
    if (status == 200) Parse(d.Text(), out);
    return status;
  }
  // Collects one text per array element, in document order and with duplicates kept. A null member
  // takes the elements themselves, as for a plain list of numbers; a missing or non-array value
  // gives an empty list.
  static std::vector<std::string> Numbers(const json_value* array, const char* member) {
    std::vector<std::string> out;
    if (array == nullptr || array->type != json_array) return out;
    for (unsigned i = 0; i < array->u.array.length; ++i) {
      const json_value* e = array->u.array.values[i];
      out.push_back(member == nullptr ? Str(e) : Str(Member(e, member)));
    }
    return out;
  }
};

TEST_F(RtuDocumentsTest, ListedVirtualNumbersReportTheirRtusByFamily) {
  // Virtual 5 is RTU 12 and virtual 7 is RTU 3 (the RTUs 5 and 7 show 105 and 107).
  std::vector<uint32_t> virtuals(512);
  for (uint32_t a = 1; a <= 512; ++a) virtuals[a - 1] = a;
  // Index a - 1 holds the virtual number of RTU a, so virtuals[11] = 5 gives virtual 5 to RTU 12.
  // RTUs 5 and 7 must give up their own numbers, or 5 and 7 would each name two RTUs.
  virtuals[11] = 5, virtuals[2] = 7, virtuals[4] = 105, virtuals[6] = 107;
  MakeMapping(virtuals);
  // Virtual 7 leads to RTU 3, which now belongs to "orvalent". That leaves RTU 12 alone under
  // "calvorncontroller", while "numberrtus" still counts both.
  SetType(3, "Orvalent-NX");
  Parsed p;
  ASSERT_EQ(Rtus("rtus=5,7", 1, p), 200);
  std::vector<std::string> keys;
  Doc d;
  // Built a second time because Rtus keeps just the parsed value, and the checks on key order and
  // exact spacing need the raw text.
  BuildRtuJson(d.doc, "rtus=5,7", 1, 0);
  ASSERT_TRUE(testing_support::StrictJson::Check(d.Text(), &keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"request", "status", "varnett", "numberrtus", "calvorncontroller",
                                            "dunmeric", "orvalent", "dmr800", "repeater", "base", "orvalent-nx400",
                                            "orvalent-nxbru", "postdate"}));
  EXPECT_EQ(Str(p["request"]), "put rtu");
  EXPECT_EQ(Str(p["numberrtus"]), "002");
  EXPECT_EQ(Numbers(p["calvorncontroller"], "controllerstate"), std::vector<std::string>{"012"});
  EXPECT_EQ(p["orvalent"]->u.array.length, 1u);
  // In a request reply a family without RTUs is still present, as an empty array.
  EXPECT_EQ(p["dunmeric"]->u.array.length, 0u);
  EXPECT_EQ(Str(p["postdate"]), "2026-03-15T12:30:45:000Z");
  EXPECT_NE(d.Text().find("\"dmr800\":[ ],\r\n"), std::string::npos);
}

TEST_F(RtuDocumentsTest, RequestTextsChooseTheRtus) {
  struct Case {
    const char* text;
    int32_t mode;
    int32_t status;
    const char* count;
  };
  // Entries that are no number or lie outside 1 to 16 are dropped: "rtus=2,3,99" leaves 2 RTUs,
  // and "rtus= 4 ,x,5" leaves 4 and 5. An empty list means all 16, whereas a wrong key is refused
  // with 400.
  const Case cases[] = {
      {nullptr, 1, 200, "016"},       {"rtus=", 1, 200, "016"},      {"rtus", 2, 200, "016"},
      {"rtus=2,3,99", 2, 200, "002"}, {"rtus=0,-4,17", 1, 200, "016"},  // nothing valid: every RTU
      {"rtu=1", 1, 400, nullptr},     {"x=1,2", 2, 400, nullptr},    {"rtus= 4 ,x,5", 2, 200, "002"},
  };
  for (const Case& c : cases) {
    Parsed p;
    EXPECT_EQ(Rtus(c.text, c.mode, p), c.status) << (c.text ? c.text : "(none)");
    if (c.count != nullptr) {
      EXPECT_EQ(Str(p["numberrtus"]), c.count) << (c.text ? c.text : "(none)");
    }
  }
  Doc d;
  EXPECT_EQ(BuildRtuJson(d.doc, "nope=1", 1, 0), 400);
  Parsed err;
  Parse(d.Text(), err);  // a whole error reply, never a begun document
  EXPECT_EQ(Str(Member(err["status"], "responsecode")), "00400");
}

TEST_F(RtuDocumentsTest, AnRtuOfNoFamilyIsSkippedAndLogged) {
  SetType(4, "XYZ-1");
  Parsed p;
  ASSERT_EQ(Rtus("rtus=3,4,5", 2, p), 200);
  // The count covers the RTUs actually written, not those asked for: three were listed, and RTU
  // 004 fell out.
  EXPECT_EQ(Str(p["numberrtus"]), "002");
  EXPECT_EQ(Numbers(p["calvorncontroller"], "controllerstate"), (std::vector<std::string>{"003", "005"}));
  EXPECT_NE(ErrorLog().find("RTU 004 of no unit family skipped"), std::string::npos);
}

TEST_F(RtuDocumentsTest, MembersOfAnRtuFollowItsModeAndMapCode) {
  EditRtu(2, [](RtuRecord& r) {
    r.mapCode = 3;
    r.commState = 1;
    r.optionBits = 1;
    platform::CopyToField(r.latitude, sizeof r.latitude, "47.100000");
  });
  // Mode "1" is reported as "outofservice" and mode "3" as "twowaynosensors"; the boolean members
  // checked below must agree with these.
  SetMode(1, u"1");
  SetMode(2, u"3");
  EditRtu(1, [](RtuRecord& r) { r.mapCode = 2; });
  Parsed p;
  ASSERT_EQ(Rtus("rtus=1,2", 2, p), 200);
  const json_value* list = p["calvorncontroller"];
  ASSERT_EQ(list->u.array.length, 2u);
  const json_value* one = list->u.array.values[0];
  EXPECT_EQ(Str(Member(one, "communicationmode")), "outofservice");
  EXPECT_TRUE(Member(one, "outofservice")->u.boolean);
  EXPECT_EQ(Str(Member(one, "iconcolor")), "black");
  const json_value* two = list->u.array.values[1];
  EXPECT_EQ(Str(Member(two, "statusready")), "true");
  EXPECT_EQ(Str(Member(two, "communicationmode")), "twowaynosensors");
  EXPECT_FALSE(Member(two, "outofservice")->u.boolean);
  EXPECT_TRUE(Member(two, "dtmftwoway")->u.boolean);
  EXPECT_EQ(Str(Member(two, "iconcolor")), "red");
  EXPECT_TRUE(Member(two, "iconcolor_changed")->u.boolean);
  EXPECT_EQ(Str(Member(two, "latitude")), "47.100000");

  // The second report compares with the first: no change.
  Parsed again;
  // The first build copied RTU 2's record to rtu1.dat. With no edit in between, both files hold
  // map code 3, so the colour no longer counts as changed.
  ASSERT_EQ(Rtus("rtus=2", 2, again), 200);
  EXPECT_FALSE(Member(again["calvorncontroller"]->u.array.values[0], "iconcolor_changed")->u.boolean);
}

TEST_F(RtuDocumentsTest, ReportedRecordsAreWrittenOnlyWhenChanged) {
  Parsed first;
  ASSERT_EQ(Rtus(nullptr, 1, first), 200);
  // The first report may still have written rtu1.dat, so the stamp is taken after it. An equal
  // stamp after the second report shows that the file was not rewritten at all, not merely
  // rewritten with equal bytes.
  const auto before = platform::FileStampOf(File("rtu1.dat"));
  Parsed p;
  ASSERT_EQ(Rtus(nullptr, 1, p), 200);  // rtu1.dat already equals rtu.dat
  EXPECT_EQ(platform::FileStampOf(File("rtu1.dat")), before);
  EditRtu(6, [](RtuRecord& r) { r.mapCode = 5; });
  Parsed q;
  ASSERT_EQ(Rtus(nullptr, 1, q), 200);
  // The second argument true reads from rtu1.dat, which shows that the edited record was carried
  // over.
  EXPECT_EQ(Read(6, true).mapCode, 5u);
}

TEST_F(RtuDocumentsTest, ListsThatMoveBetweenBlocksReportEveryRtuFromItsOwnRecords) {
  // rtu.dat and rtu1.dat in blocks of 8 records (RTUs 1-8, 9-16); each
  // RTU's map code in rtu1.dat differs from rtu.dat's unless its number is a
  // multiple of 3, and an RTU reported once in a document is unchanged after.
  struct Case {
    const char* text;
    // rtuRecords counts whole records but rtu1Bytes counts bytes, so that rtu1.dat can end in the
    // middle of a record.
    uint32_t rtuRecords, rtu1Bytes;  // what the files keep (0: all)
    std::vector<std::string> numbers;
    std::string changed;  // iconcolor_changed of each object
    const char* error;
  };
  const uint32_t half = kRtuRecordSize / 2;
  // In the first case RTU 2 gives T once and F for its two repeats, since the first report brought
  // its rtu1.dat record up to date; RTUs 9, 3 and 15 are multiples of 3 and give F at once. In the
  // cut-file cases the list ends at the first unreadable record: with 10.5 records in rtu1.dat,
  // "3,12,4" reports 3, fails at 12 and never gets to 4. The status is 200 even so, with the RTUs
  // written up to then.
  const Case cases[] = {
      {"rtus=1,9,2,10,3,16,4,2,2,15", 0, 0, {"001", "009", "002", "010", "003", "016", "004", "002", "002", "015"},
       "TFTTFTTFFF", nullptr},
      {"rtus=8,1,8,9,16,9,7", 0, 0, {"008", "001", "008", "009", "016", "009", "007"}, "TTFFTFT", nullptr},
      {"rtus=3,12,4", 0, 10 * kRtuRecordSize + half, {"003"}, "F", "read_rtu1 error"},
      {"rtus=11", 0, 10 * kRtuRecordSize + half, {}, "", "read_rtu1 error"},
      {"rtus=2,12,13,1", 12, 0, {"002", "012"}, "TF", "read_rtu error"},
  };
  for (const Case& c : cases) {
    MakeRtus(16);
    for (uint32_t n = 1; n <= 16; ++n) {
      EditRtu(n, [&](RtuRecord& r) {
        platform::CopyToField(r.unitType, sizeof r.unitType, "KTW-2000");
        r.mapCode = n % 7;
      });
      RtuRecord reported = Read(n);
      // n % 7 and (n + 1) % 7 always differ, also at the wrap: RTU 6 has 6 in rtu.dat and 0 here.
      if (n % 3 != 0) reported.mapCode = (n + 1) % 7;
      RtuRecord* p = &reported;
      // write_rtu1 takes a zero-based record index, unlike Read and EditRtu, which take the RTU
      // number.
      ASSERT_EQ(write_rtu1(&p, n - 1), kRtuRecordSize);
    }
    // The files are cut only after all 16 records have been written, because a later write could
    // lengthen them again.
    if (c.rtuRecords != 0) ASSERT_EQ(::truncate(File("rtu.dat").c_str(), c.rtuRecords * kRtuRecordSize), 0);
    if (c.rtu1Bytes != 0) ASSERT_EQ(::truncate(File("rtu1.dat").c_str(), c.rtu1Bytes), 0);
    Parsed p;
    ASSERT_EQ(Rtus(c.text, 2, p), 200) << c.text;
    EXPECT_EQ(Numbers(p["calvorncontroller"], "controllerstate"), c.numbers) << c.text;
    std::string changed;
    const json_value* list = p["calvorncontroller"];
    for (unsigned i = 0; i < list->u.array.length; ++i) {
      changed += Member(list->u.array.values[i], "iconcolor_changed")->u.boolean ? 'T' : 'F';
    }
    EXPECT_EQ(changed, c.changed) << c.text;
    if (c.error != nullptr) EXPECT_NE(ErrorLog().find(c.error), std::string::npos) << c.text;
    // Stops at 8 because rtu1.dat may have been cut to 10.5 records, and these eight can be read
    // in all the cases.
    for (uint32_t n = 1; n <= 8; ++n) {
      // Reported RTUs' records copied to rtu1.dat, the others' left.
      char three[8];
      std::snprintf(three, sizeof three, "%03u", n);
      const bool listed = std::find(c.numbers.begin(), c.numbers.end(), three) != c.numbers.end();
      // An RTU listed in the request but not reached keeps its old record: after "rtus=3,12,4",
      // RTU 4 still has 5 in rtu1.dat, not 4.
      EXPECT_EQ(Read(n, true).mapCode, listed || n % 3 == 0 ? n % 7 : (n + 1) % 7) << c.text << " RTU " << n;
    }
  }
}

TEST_F(RtuDocumentsTest, EventModeNamesItsDeviceTypeAndLogs) {
  Parsed p;
  // Mode 0 takes the same request text but yields an event, without "request" and "numberrtus" and
  // with a "devicetype" naming the family.
  ASSERT_EQ(Rtus("rtus=9", 0, p), 200);
  EXPECT_EQ(p["request"], nullptr);
  EXPECT_EQ(p["numberrtus"], nullptr);
  EXPECT_EQ(p["dunmeric"], nullptr);  // families without RTUs are left out
  EXPECT_EQ(Str(p["devicetype"]), "calvorncontroller");
  EXPECT_EQ(Str(Member(p["varnett"], "messagetype")), "rtu");
  ASSERT_FALSE(SystemLogTexts().empty());
  EXPECT_EQ(SystemLogTexts().back(), u"API Post: Send RTU status");
}

TEST_F(RtuDocumentsTest, ADocumentTooLargeForItsBufferIsAnErrorReply) {
  // Sixteen RTU objects don't fit in a buffer of this size. The half-built document has to give
  // way to a complete error reply, with code 01001 rather than the 00400 of a bad request text.
  Doc d(3000);
  EXPECT_EQ(BuildRtuJson(d.doc, nullptr, 1, 0), 400);
  Parsed p;
  Parse(d.Text(), p);
  EXPECT_EQ(Str(Member(p["status"], "responsecode")), "01001");
  EXPECT_EQ(Str(p["request"]), "get rtu");
  EXPECT_NE(ErrorLog().find("document too large"), std::string::npos);
}

TEST_F(RtuDocumentsTest, MissingRtuFileGivesTheErrorReply) {
  ASSERT_TRUE(platform::DeleteFile(File("rtu.dat")));
  Doc d;
  EXPECT_EQ(BuildRtuJson(d.doc, nullptr, 1, 0), 400);
  EXPECT_NE(d.Text().find("\"responsecode\":\"01001\""), std::string::npos);
  // Windows error 2 is "file not found".
  EXPECT_NE(ErrorLog().find("CreateFile error 0x2"), std::string::npos);
  PushEvent ev{};
  Doc r;
  EXPECT_EQ(BuildResetRtusEvent(r.doc, &ev, 0), 400);
}

TEST_F(RtuDocumentsTest, ResetRtusLeavesOutGroupsAndOneWayUnitsAndStopsAtZero) {
  SetMode(4, u"2");
  SetMode(5, u"1");
  PushEvent ev{};
  // 300 and 316 are group entries, RTUs 4 and 5 drop out through the modes set above, and the 0
  // ends the list before 7. What remains is 2 and 6.
  const uint32_t block[] = {2, 300, 4, 5, 316, 6, 0, 7};
  std::memcpy(ev.rtuBlock, block, sizeof block);
  EditRtu(6, [](RtuRecord& r) { r.mapCode = 4; });
  // Moves the clock off the whole second, so that "postdate" and the last push time can both be
  // recognised as taken at this build.
  clock_.AdvanceMillis(250);
  Doc d;
  ASSERT_EQ(BuildResetRtusEvent(d.doc, &ev, 3), 200);
  Parsed p;
  Parse(d.Text(), p);
  EXPECT_EQ(Numbers(p["rtus"], nullptr), (std::vector<std::string>{"002", "006"}));
  EXPECT_EQ(Str(p["iconcolor"]), "blue");
  EXPECT_TRUE(p["iconcolor_changed"]->u.boolean);
  EXPECT_EQ(Str(p["postdate"]), "2026-03-15T12:30:45:250Z");
  EXPECT_EQ(LastPushTime().wMilliseconds, 250);
  // Like a status report, the reset event copies the records it names to rtu1.dat and marks the
  // RTU group read for the client slot it was given.
  EXPECT_EQ(Read(6, true).mapCode, 4u);
  EXPECT_TRUE(GroupReadFlag(kApiGroupRtu, 3));
}

TEST_F(RtuDocumentsTest, DeleteRtusListsTheNumbersAboveTheCount) {
  PushEvent ev{};
  // With 16 RTUs on the station, the event lists everything from 17 up to this number.
  ev.number = 19;
  Doc d;
  BuildDeleteRtusEvent(d.doc, &ev);
  Parsed p;
  Parse(d.Text(), p);
  EXPECT_EQ(Numbers(p["rtus"], nullptr), (std::vector<std::string>{"017", "018", "019"}));
  EXPECT_EQ(Str(Member(p["varnett"], "messagetype")), "delete_rtus");
  EXPECT_EQ(SystemLogTexts().back(), u"API Post: Delete Site");
}

TEST_F(RtuDocumentsTest, LastActivationCountsPassFailAndPending) {
  std::u16string_view(u"04 Alert Wail-long").copy(settings_->functionNames[3], 255);
  // The code is zero-based: 3 selects functionNames[3] and is reported as number "004". The name
  // loses its leading "04 " and its "-long" ending.
  LastActivationImage[kLastActivationLastCode] = 3;
  // SYSTEMTIME has the day of the week before the day, so the 0 is the weekday and 15 the day of
  // the month.
  SYSTEMTIME t{2026, 3, 0, 15, 8, 5, 6, 0};
  std::memcpy(LastActivationImage + kLastActivationStoreTime, &t, sizeof t);
  for (uint32_t n : {1u, 2u, 3u, 4u}) LastActivationImage[kLastActivationNewFlags + n - 1] = 1;
  // Map entries are indexed from 0 while EditRtu counts from 1, so entry 1 is RTU 2. RTU 1's entry
  // is left alone and stays "pending".
  EditRtuMapEntry(1, [](RtuMapEntry& e) { e.colourClass = kMapGreen; });  // RTU 2 passes
  EditRtuMapEntry(2, [](RtuMapEntry& e) { e.colourClass = kMapRed; e.commFail = 1; });  // RTU 3 fails
  EditRtuMapEntry(3, [](RtuMapEntry& e) { e.colourClass = kMapGreen; });
  // RTU 4's map entry is green like RTU 2's, but the failure flag in its record outweighs the
  // colour. The totals follow: 1 pass, 2 fail and 1 pending make 4.
  EditRtu(4, [](RtuRecord& r) { r.lastActivationFlags = 4; });  // RTU 4 failed
  Doc d;
  ASSERT_EQ(BuildLastActivationReply(d.doc, 1), 200);
  Parsed p;
  Parse(d.Text(), p);
  EXPECT_EQ(Str(p["request"]), "get lastactivation");
  const json_value* rtus = Member(p["rtudetails"], "rtus");
  EXPECT_EQ(Numbers(rtus, "lastactivationstatus"), (std::vector<std::string>{"pending", "pass", "fail", "fail"}));
  const json_value* last = p["lastactivation"];
  EXPECT_EQ(Str(Member(last, "number")), "004");
  EXPECT_EQ(Str(Member(last, "name")), "Alert Wail");
  EXPECT_EQ(Str(Member(last, "timeofactivation")), "2026-03-15T08:05:06Z");
  EXPECT_EQ(Str(Member(last, "totalnumofrtu")), "004");
  EXPECT_EQ(Str(Member(last, "totalpass")), "001");
  EXPECT_EQ(Str(Member(last, "totalfail")), "002");
  EXPECT_EQ(Str(Member(last, "totalpending")), "001");

  // Code 254 has a fixed name and no number, so "number" is empty here instead of "255".
  LastActivationImage[kLastActivationLastCode] = 254;
  Doc q;
  ASSERT_EQ(BuildLastActivationReply(q.doc, 0), 200);
  Parsed r;
  Parse(q.Text(), r);
  EXPECT_EQ(r["rtudetails"], nullptr);
  EXPECT_EQ(Str(Member(r["lastactivation"], "number")), "");
  EXPECT_EQ(Str(Member(r["lastactivation"], "name")), "Quiet Test");

  // The event leaves out out-of-service and one-way RTUs.
  SetMode(3, u"1");
  Doc e;
  BuildLastActivationEvent(e.doc);
  Parsed ev;
  Parse(e.Text(), ev);
  EXPECT_EQ(Numbers(Member(ev["rtudetails"], "rtus"), "number"), (std::vector<std::string>{"001", "002", "004"}));
  EXPECT_EQ(Str(Member(ev["lastactivation"], "totalnumofrtu")), "003");
  EXPECT_EQ(SystemLogTexts().back(), u"API Post: Last Activation");
}

TEST_F(RtuDocumentsTest, StatusSummaryCountsCommunicationFailures) {
  EditRtu(2, [](RtuRecord& r) { platform::CopyToField(r.overallStatusText, sizeof r.overallStatusText, "Alarm"); });
  Doc d;
  // The summary appends a bare object to whatever the document already holds, so the test supplies
  // the enclosing array to get parseable JSON.
  d.doc.Append(u"[");
  BuildStatusSummary(d.doc, 1);
  d.doc.Append(u"]");
  Parsed p;
  Parse(d.Text(), p);
  const json_value* s = p.v->u.array.values[0];
  EXPECT_TRUE(Member(s, "online")->u.boolean);
  EXPECT_EQ(Member(s, "numberrtus")->u.integer, 16);
  EXPECT_EQ(Member(s, "numcommfail")->u.integer, 1);
}

TEST_F(RtuDocumentsTest, PingReply) {
  Doc d;
  // A built ping reply returns 0, not the 200 of the other replies.
  EXPECT_EQ(BuildPingReply(d.doc), 0);
  std::vector<std::string> keys;
  ASSERT_TRUE(testing_support::StrictJson::Check(d.Text(), &keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"request", "status", "varnett"}));
  EXPECT_NE(d.Text().find("\"source\":\"get ping\""), std::string::npos);
}

// Adds helpers for the delta reply, which tells a client slot, group by group, whether anything
// has changed since that slot last read it.
class DeltaTest : public RtuDocumentsTest {
 protected:
  // Gives one group's answer as the text "true" or "false". Asking does not mark the group read,
  // so a test can ask repeatedly without altering later answers.
  std::string Delta(uint32_t slot, const char* member) {
    Doc d;
    EXPECT_EQ(BuildDeltaReply(d.doc, slot), 200);
    Parsed p;
    Parse(d.Text(), p);
    return Str(p[member]);
  }
  // Writes a whole new file each time, so even unchanged bytes count as a change to the group.
  void Touch(const char* name, const std::string& bytes) { ASSERT_TRUE(platform::WriteFileAtomic(File(name), bytes)); }
};

TEST_F(DeltaTest, AFreshClientSeesEveryGroupChanged) {
  for (const char* name : {"base.dat", "hotkey.dat", "voice.txt", "SystemAlarmStatus.dat", "templates.dat"}) {
    Touch(name, "x");
  }
  Doc d;
  ASSERT_EQ(BuildDeltaReply(d.doc, 4), 200);
  std::vector<std::string> keys;
  ASSERT_TRUE(testing_support::StrictJson::Check(d.Text(), &keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"request", "status", "varnett", "system", "hotkeys", "systemlog", "voice",
                                            "rtu", "systemalarm", "activationtemplates"}));
  for (const char* m : {"system", "hotkeys", "systemlog", "voice", "rtu", "systemalarm", "activationtemplates"}) {
    EXPECT_EQ(Delta(4, m), "true") << m;
  }
}

TEST_F(DeltaTest, ReadsAndChangesPerClient) {
  Touch("templates.dat", "a");
  Touch("hotkey.dat", "a");
  Parsed p;
  // Building the full RTU list for slot 2 marks the RTU group read for that slot alone; slot 3 has
  // read nothing and still sees a change.
  ASSERT_EQ(Rtus(nullptr, 1, p, 2), 200);
  EXPECT_EQ(Delta(2, "rtu"), "false");
  EXPECT_EQ(Delta(3, "rtu"), "true");
  EditRtu(1, [](RtuRecord& r) { r.mapCode = 1; });
  EXPECT_EQ(Delta(2, "rtu"), "true");
  // Another client's read does not hide the change from slot 2.
  Parsed q;
  // Slot 5's read also brings rtu1.dat level with rtu.dat, so slot 2's "true" can't come from
  // comparing those two files; it has to come from slot 2's own read state.
  ASSERT_EQ(Rtus(nullptr, 1, q, 5), 200);
  EXPECT_EQ(Delta(5, "rtu"), "false");
  EXPECT_EQ(Delta(2, "rtu"), "true");

  MarkGroupRead(kApiGroupActivationTemplates, 2);
  EXPECT_EQ(Delta(2, "activationtemplates"), "false");
  // Changing the hotkey file must not disturb the templates group, which has a file of its own.
  Touch("hotkey.dat", "bb");
  EXPECT_EQ(Delta(2, "activationtemplates"), "false");
  Touch("templates.dat", "a");  // same size and content: a new file all the same
  EXPECT_EQ(Delta(2, "activationtemplates"), "true");

  // A client's flags follow it to another slot; the old slot starts afresh.
  MarkGroupRead(kApiGroupActivationTemplates, 7);
  MoveGroupReadFlags(7, 9);
  EXPECT_EQ(Delta(9, "activationtemplates"), "false");
  EXPECT_EQ(Delta(7, "activationtemplates"), "true");
  ClearGroupReadFlags(9);
  EXPECT_EQ(Delta(9, "activationtemplates"), "true");
}

TEST_F(DeltaTest, AMissingGroupFileKeepsTheFlagAndIsLogged) {
  Touch("voice.txt", "v");
  // The read has to be marked while the file exists. Once it is gone there is nothing to compare
  // with, so the answer stays "false" and the failed open goes to the error log.
  MarkGroupRead(kApiGroupVoice, 1);
  ASSERT_TRUE(platform::DeleteFile(File("voice.txt")));
  EXPECT_EQ(Delta(1, "voice"), "false");
  EXPECT_NE(ErrorLog().find("CreateFile error 0x2"), std::string::npos);
}

}  // namespace
