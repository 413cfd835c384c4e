/*
 * Builds each status document from files and globals that the test has set up, parses the
 * resulting JSON and looks members up by path. The fixture writes alarm definitions, alarm states
 * and log records as raw structs, the layout the builders read back, and resets the alarm count
 * and link states afterwards. Most of the cases pin down choices that are easy to break: which
 * members an event's action brings, which records are left out, and whether missing data ends in
 * 200 or 400.
 */
#include "station/api/status_documents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/api/api_test_station.h"
#include "station/core/system_log_record.h"
#include "station/logs/system_alarm_records.h"
#include "station/network/ip_link.h"

namespace api_test {
namespace {

class StatusDocuments : public ApiStation {
 protected:
  // These globals outlast a test, so a count or address left behind would change what the next one
  // sees.
  void TearDown() override {
    SystemAlarmCount = 0;
    SetIpLinkServerAddress(0, "");
    SetIpLinkServerAddress(1, "");
    IpLinkState[0] = kIpLinkOffline;
    IpLinkState[1] = kIpLinkOffline;
    ApiStation::TearDown();
  }
  // Alarms 1..count named "Alarm n" with identifier "id-n"; RTUs 7 and 9 of the
  // second belong to it and are in alarm, with their own faults.
  void WriteAlarms(uint32_t count) {
    std::string defs, states;
    for (uint32_t n = 1; n <= count; ++n) {
      // The records start zeroed, which also supplies the terminators for the name and id copied
      // in without one.
      SystemAlarmDefinition def{};
      def.priority = n;
      std::snprintf(def.eventId, sizeof def.eventId, "id-%u", n);
      // The number is made as a single character, so the helper suits counts up to 9.
      const std::u16string name = u"Alarm " + std::u16string(1, char16_t(u'0' + n));
      std::memcpy(def.name, name.data(), name.size() * 2);
      SystemAlarmStatus status{};
      if (n == 2) {
        for (uint32_t rtu : {7u, 9u}) def.rtuSelection[rtu - 1][0] = 1;
        def.rtuSelection[10][0] = 1;  // watched, not in alarm
        // Entry 6 is RTU 7 and entry 8 is RTU 9. Their faults differ, so the document must join
        // both to name two.
        status.rtuEntries[6] = {kFaultPower, 0, kEntryInFault, {}};
        status.rtuEntries[8] = {kFaultBattery, 0, kEntryInFault, {}};
        status.stateFlags = kStateActive;
      }
      defs.append(reinterpret_cast<const char*>(&def), sizeof def);
      states.append(reinterpret_cast<const char*>(&status), sizeof status);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(), defs));
    ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmStatusPath(), states));
    // Set along with the files because the list runs up to this count, not up to the end of the
    // file.
    SystemAlarmCount = static_cast<uint8_t>(count);
  }
  // Event codes run from 0 to 89 and states through 0, 1 and 2 by record index. The element checks
  // rely on this: record 3 has code 3 and state 0. Codes 85 to 89 lie beyond the table of type
  // names.
  void WriteLog(uint32_t count) {
    std::string bytes;
    for (uint32_t i = 0; i < count; ++i) {
      SystemLogRecord rec{};
      std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", i);
      std::strcpy(rec.date, "03/16/26");
      std::strcpy(rec.time, "10:00:00");
      std::strcpy(rec.source, "007");
      rec.eventCode = static_cast<uint8_t>(i % 90);
      rec.state = static_cast<uint8_t>(i % 3);
      rec.text[0] = u'T';
      bytes.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), bytes));
  }
};

// Without an event the reply is an array, and its elements have no action member.
TEST_F(StatusDocuments, TheAlarmListNamesEveryDefinedAlarm) {
  WriteAlarms(3);
  EXPECT_EQ(BuildSystemAlarmJson(Doc(), 2, 0, nullptr), 200);
  const json_value* doc = Parsed();
  EXPECT_EQ(At(doc, "request"), "get systemalarm");
  EXPECT_EQ(At(doc, "varnett/messagetype"), "systemalarm");
  EXPECT_EQ(At(doc, "systemalarm"), "[3]");
  for (int i = 0; i < 3; ++i) {
    const std::string e = "systemalarm/" + std::to_string(i);
    EXPECT_EQ(At(doc, e + "/number"), "00" + std::to_string(i + 1));
    EXPECT_EQ(At(doc, e + "/name"), "Alarm " + std::to_string(i + 1));
    EXPECT_EQ(At(doc, e + "/id"), "id-" + std::to_string(i + 1));
    EXPECT_EQ(At(doc, e + "/action"), "<absent>");
  }
}

TEST_F(StatusDocuments, AlarmEventsFollowTheirAction) {
  WriteAlarms(3);
  SetRtuName(7, u"North");
  SetRtuName(9, u"South");
  PushEvent event{};
  event.type = kPushSystemAlarmConfig;
  event.number = 4;  // beyond the file: a delete reads no definition
  event.action = 3;
  // Eight bytes are the four characters of the name; the terminator comes from the zeroed event.
  std::memcpy(event.name, u"Gone", 8);
  std::strcpy(event.eventId, "gone-id");
  EXPECT_EQ(BuildSystemAlarmJson(Doc(), 0, 1, &event), 200);
  const json_value* doc = Parsed();
  EXPECT_EQ(At(doc, "request"), "<absent>");
  // The event's number counts from 0, so 4 is shown as "005".
  EXPECT_EQ(At(doc, "systemalarm/number"), "005");
  EXPECT_EQ(At(doc, "systemalarm/name"), "Gone");
  EXPECT_EQ(At(doc, "systemalarm/id"), "gone-id");
  EXPECT_EQ(At(doc, "systemalarm/action"), "delete");

  // The number is still 4, but a delete of all writes "all" in its place and ignores the name left
  // in the event.
  event.action = 4;
  EXPECT_EQ(BuildSystemAlarmJson(Doc(), 0, 1, &event), 200);
  doc = Parsed();
  EXPECT_EQ(At(doc, "systemalarm/number"), "all");
  EXPECT_EQ(At(doc, "systemalarm/name"), "");

  event.type = kPushSystemAlarm;
  // Index 1 is the second alarm, the one WriteAlarms gives RTUs in fault. Its priority of 2 is
  // shown as 3, and the watched RTU 11 must not appear among the two listed.
  event.number = 1;
  event.action = 5;
  EXPECT_EQ(BuildSystemAlarmJson(Doc(), 0, 1, &event), 200);
  doc = Parsed();
  EXPECT_EQ(At(doc, "systemalarm/number"), "002");
  EXPECT_EQ(At(doc, "systemalarm/action"), "post");
  EXPECT_EQ(At(doc, "systemalarm/alarmtype"), "rtu");
  EXPECT_EQ(At(doc, "systemalarm/priority"), "3");
  EXPECT_EQ(At(doc, "systemalarm/rtus"), "[2]");
  EXPECT_EQ(At(doc, "systemalarm/rtus/0/number"), "007");
  EXPECT_EQ(At(doc, "systemalarm/rtus/0/name"), "North");
  EXPECT_EQ(At(doc, "systemalarm/rtus/1/name"), "South");
  EXPECT_EQ(At(doc, "systemalarm/faults"), "[2]");
  EXPECT_EQ(At(doc, "systemalarm/alarmstatus"), "active");
  // 36 characters are the length of a UUID in text form with its hyphens.
  EXPECT_EQ(At(doc, "systemalarm/eventID").size(), 36u);

  event.number = 7;  // no such record: the body ends, the document stays whole
  EXPECT_EQ(BuildSystemAlarmJson(Doc(), 0, 1, &event), 200);
  EXPECT_EQ(At(Parsed(), "systemalarm"), "<absent>");
}

// Unlike the log and voice replies, this one has already begun when the files turn out to be
// missing, so the request name is present beside the 400.
TEST_F(StatusDocuments, MissingAlarmFilesGiveTheEnvelopeAnd400) {
  EXPECT_EQ(BuildSystemAlarmJson(Doc(), 0, 0, nullptr), 400);
  const json_value* doc = Parsed();
  EXPECT_EQ(At(doc, "request"), "get systemalarm");
  EXPECT_EQ(At(doc, "systemalarm"), "<absent>");
}

TEST_F(StatusDocuments, TheSystemLogGivesItsLastHundredRecords) {
  struct Case {
    uint32_t records;
    size_t listed;
    std::string first;
  };
  // 250 records start at 150 and 1100 at 1000, as only the last hundred are listed. The empty log
  // exists as a file, so it gives an empty array and 200.
  const Case cases[] = {{250, 100, "0000150"}, {40, 40, "0000000"}, {1100, 100, "0001000"}, {0, 0, ""}};
  for (const Case& c : cases) {
    WriteLog(c.records);
    EXPECT_EQ(BuildSystemLogReply(Doc(), 1), 200);
    const json_value* doc = Parsed();
    EXPECT_EQ(At(doc, "systemlog"), "[" + std::to_string(c.listed) + "]") << c.records;
    // An empty list has no first element, and listed - 1 would wrap.
    if (c.listed == 0) continue;
    EXPECT_EQ(At(doc, "systemlog/0/number"), c.first);
    EXPECT_EQ(At(doc, "systemlog/" + std::to_string(c.listed - 1) + "/number"),
              platform::U16ToUtf8(platform::FormatW(u"%07u", c.records - 1)));
  }
  WriteLog(40);
  EXPECT_EQ(BuildSystemLogReply(Doc(), 1), 200);
  const json_value* doc = Parsed();
  struct Element {
    int index;
    std::string opcode, type, ack, color;
  };
  // Records 0, 16 and 32 have the states 0, 1 and 2, yet none shows an ackstatus, since their
  // codes are exempt. Records 1, 2 and 3 show the three states of ordinary codes.
  const Element elements[] = {{0, "00", "SYSTEM", "<absent>", "black"},   {16, "16", "ACTIVATION", "<absent>", "violet"},
                              {1, "01", "AC_PASS", "acknowledged", "green"}, {2, "02", "AC_FAIL", "reset", "blue"},
                              {3, "03", "BATT_PASS", "not acknowledged", "red"}, {32, "32", "POLL_REQUEST", "<absent>", "black"}};
  for (const Element& e : elements) {
    const std::string p = "systemlog/" + std::to_string(e.index);
    EXPECT_EQ(At(doc, p + "/opcode"), e.opcode);
    EXPECT_EQ(At(doc, p + "/type"), e.type);
    EXPECT_EQ(At(doc, p + "/ackstatus"), e.ack) << e.index;
    EXPECT_EQ(At(doc, p + "/color"), e.color) << e.index;
  }
  EXPECT_EQ(At(doc, "systemlog/0/time"), "03/16/26 10:00:00");
  EXPECT_EQ(At(doc, "systemlog/0/rtunumber"), "007");
  EXPECT_EQ(At(doc, "systemlog/0/description"), "T");
}

TEST_F(StatusDocuments, NamedVoiceMessagesAreListedByTheirNumbers) {
  // Three of the six lines count. "002" and "ab" have no blank, and the first word of "x y" is not
  // a number. The byte order mark before "001" must not spoil the first number.
  const std::u16string text = u"\uFEFF001 Fire alarm\r\n002\r\n003 Tornado warning\r\nab\r\n017 Shelter\r\nx y\r\n";
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("voice.txt"),
                                        std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2)));
  EXPECT_EQ(BuildVoiceReply(Doc(), 0), 200);
  const json_value* doc = Parsed();
  EXPECT_EQ(At(doc, "request"), "get voice");
  EXPECT_EQ(At(doc, "voice"), "[3]");
  EXPECT_EQ(At(doc, "voice/0/number"), "1");
  EXPECT_EQ(At(doc, "voice/0/text"), "Fire alarm");
  EXPECT_EQ(At(doc, "voice/1/number"), "3");
  EXPECT_EQ(At(doc, "voice/2/number"), "17");
  EXPECT_EQ(At(doc, "voice/2/text"), "Shelter");
}

TEST_F(StatusDocuments, MissingFilesGiveTheErrorReply) {
  EXPECT_EQ(BuildVoiceReply(Doc(), 0), 400);
  // The response code 1001 is written padded to five digits.
  EXPECT_EQ(At(Parsed(), "status/responsecode"), "01001");
  EXPECT_EQ(At(Parsed(), "request"), "get voice");
  EXPECT_EQ(BuildSystemLogReply(Doc(), 0), 400);
  EXPECT_EQ(At(Parsed(), "request"), "get systemlog");
}

TEST_F(StatusDocuments, TheIpServerLinksShowTheirStates) {
  struct Case {
    std::string address;
    int32_t state;
    std::string status;
  };
  // The first two cases are online but have fewer than 7 characters of address, so the state must
  // not matter. A mismatched link is reported as online.
  const Case cases[] = {{"", kIpLinkOnline, "n/a"},           {"1.2.3", kIpLinkOnline, "n/a"},
                        {"10.0.0.1", kIpLinkOnline, "online"}, {"10.0.0.1", kIpLinkMismatch, "online"},
                        {"10.0.0.1", kIpLinkOffline, "offline"}};
  for (const Case& c : cases) {
    SetIpLinkServerAddress(1, c.address);
    IpLinkState[1] = c.state;
    EXPECT_EQ(BuildIpServersJson(Doc(), 0, 0), 200);
    const json_value* doc = Parsed();
    EXPECT_EQ(At(doc, "request"), "get vrnt_ip");
    EXPECT_EQ(At(doc, "vrnt_ip/transport"), "VarnettIP");
    EXPECT_EQ(At(doc, "vrnt_ip/server/1/id"), "2");
    EXPECT_EQ(At(doc, "vrnt_ip/server/1/ip_address"), c.address);
    EXPECT_EQ(At(doc, "vrnt_ip/server/1/status"), c.status) << c.address << " " << c.state;
    // The first link has no address in any case, so it must stay "n/a" while the second changes.
    EXPECT_EQ(At(doc, "vrnt_ip/server/0/status"), "n/a");
  }
  base_->ipServerKind = 1;
  // Form 1 is the event, which leaves out the request name but keeps the message type.
  EXPECT_EQ(BuildIpServersJson(Doc(), 0, 1), 200);
  const json_value* doc = Parsed();
  EXPECT_EQ(At(doc, "request"), "<absent>");
  EXPECT_EQ(At(doc, "vrnt_ip/transport"), "Plexnote");
  EXPECT_EQ(At(doc, "varnett/messagetype"), "vrnt_ip");
}

}  // namespace
}  // namespace api_test
