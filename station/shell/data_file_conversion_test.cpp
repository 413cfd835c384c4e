/*
 * Checks the conversions that bring a station's older data files to the current record layouts and
 * UTF-16 text. A typical test writes a file with Put, often one that the ageing helpers have cut
 * back from current records, runs a Convert function, then reads the result with Get and the saved
 * original with Kept. Several tests convert a second time to show that a current file is left
 * alone. Some inputs and results live outside the files: the settings record base_, HotKeyTable,
 * the alarm globals and the error log. The fixture therefore puts back the process-wide values it
 * changes.
 */
#include "station/shell/data_file_conversion.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/activation/composer.h"
#include "station/activation/scheduled_alarms.h"
#include "station/activation/zones.h"
#include "station/core/system_log_record.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/link/link_test_station.h"
#include "station/logs/system_alarm_records.h"
#include "station/shell/startup_migration.h"
#include "tests/support/data_file_ageing.h"
#include "tests/support/rename_watch.h"

namespace {

// Takes the object's memory as it stands, padding included, so it suits only plain records that
// are stored byte for byte.
template <typename T>
std::string Bytes(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

class DataFileConversionTest : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    // Converting users hashes their passwords, so the lowest iteration count keeps these tests
    // quick. The setting is global, which is why TearDown puts the normal count back.
    NewPasswordIterations = kMinPasswordIterations;
  }
  void TearDown() override {
    NewPasswordIterations = kPasswordIterations;
    // ConvertHotkeyFile leaves its records in the global HotKeyTable. It is released here so that
    // the next test does not start with them.
    FreeHotKeyTable();
    LinkStation::TearDown();
  }
  // A failed ASSERT returns only from this helper, so the calling test still goes on after a write
  // that failed.
  void Put(const char* name, const std::string& bytes) { ASSERT_TRUE(platform::WriteFileAtomic(data_.File(name), bytes)); }
  // The result of the read is not passed on. A test that must tell a missing file from an empty
  // one has to ask FileExists.
  std::string Get(const char* name) const {
    std::string bytes;
    platform::ReadWholeFile(data_.File(name), bytes);
    return bytes;
  }
  int64_t Size(const char* name) const { return platform::FileSize(data_.File(name)); }
  // Reads the copy of the original that a conversion puts in the pre-migration folder before it
  // replaces the file.
  std::string Kept(const char* name) const {
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(data_.File(kPreMigrationFolder), name), bytes);
    return bytes;
  }
};

// rights31 is a bit mask for hot keys 31 to 50, so 0xFFFFF grants all twenty. The right to view
// logs is set in every user made here, which gives the tests a second right to look for after
// conversion.
UserRecord User(const char16_t* name, uint8_t configuration, uint32_t rights31) {
  UserRecord user{};
  SetUserName(user, name);
  user.rights[kUserConfiguration] = configuration;
  user.rights[kUserViewLogs] = 1;
  user.hotKeyRights31to50 = rights31;
  return user;
}

TEST_F(DataFileConversionTest, OldUsersBecomeCurrentRecordsThatLogInWithTheirOldPasswords) {
  // The names and passwords cover a plain case, letters beyond ASCII and an empty password. The
  // literal is split after \xe9 because the c that follows would otherwise be read as another hex
  // digit.
  const std::vector<testing_support::OldUser> old = {
      {User(u"Anna", 1, 0), "first1"}, {User(u"B\u00e9la", 0, 0), "s\xe9" "cond"}, {User(u"Carl", 1, 0), ""}};
  const std::string aged = testing_support::AgeUsers(old);
  Put("u2008", aged);
  ConvertUserFile();
  // Three records of 1128 bytes, made from three old ones of 104 bytes (312 in all).
  ASSERT_EQ(Size("u2008"), 3384);
  EXPECT_EQ(Kept("u2008"), aged);
  const std::string stored = Get("u2008");
  for (size_t i = 0; i < old.size(); ++i) {
    UserRecord rec;
    std::memcpy(&rec, stored.data() + i * kUserRecordSize, sizeof rec);
    // Records are scrambled on disk, and the same call turns them back. Other tests use it before
    // writing a user as well as after reading one.
    ScrambleUserRecord(&rec, sizeof rec);
    EXPECT_TRUE(HasPasswordHash(rec)) << i;
    // The old password field must be blank over its full 20 bytes, so that nothing of the password
    // remains beside the hash.
    EXPECT_EQ(std::string(rec.legacyPassword, sizeof rec.legacyPassword), std::string(20, '\0')) << i;
    UserRecord in;
    const std::u16string name = UserName(old[i].record);
    // Logging in goes through the real check, with the old 8-bit password turned into the UTF-16 a
    // user would type. VerifyLogin fills in the user's record, whose rights are compared next.
    EXPECT_EQ(VerifyLogin(nullptr, in, name.c_str(), platform::Cp1252ToU16(old[i].password).c_str()), 1) << i;
    EXPECT_EQ(in.rights[kUserConfiguration], old[i].record.rights[kUserConfiguration]) << i;
    EXPECT_EQ(in.rights[kUserViewLogs], 1) << i;
  }
  EXPECT_NE(ErrorLog().find("u2008 converted: 312 to 3384 bytes"), std::string::npos);
}

TEST_F(DataFileConversionTest, AUserFileOfNoWholeOldRecordsIsLeftAsItIs) {
  // The size alone decides here. 104 + 4 = 108 bytes is no whole number of old records, and 2 *
  // 1128 = 2256 is whole only in current ones. 141 * 104 = 14664 is also 13 * 1128, so the layout
  // cannot be told and the file must stay.
  const std::string one = testing_support::AgeUsers({{User(u"Anna", 1, 0), "pw"}});
  const std::string cases[] = {one + "torn", std::string(2 * kUserRecordSize, 'x'),
                               std::string(141 * kOldUserRecordSize, 'y')};  // whole in both sizes
  for (const std::string& bytes : cases) {
    Put("u2008", bytes);
    ConvertUserFile();
    EXPECT_EQ(Get("u2008"), bytes) << bytes.size();
  }
  EXPECT_NE(ErrorLog().find("u2008 of 108 bytes left as it is"), std::string::npos);
}

// Fills the fields with distinct fixed values, so that a field moved to the wrong place by the
// conversion shows up in a byte comparison.
SystemLogRecord LogRecord(const char* sequence, const char16_t* text, uint8_t state) {
  SystemLogRecord rec{};
  std::strcpy(rec.sequence, sequence);
  std::strcpy(rec.date, "03/15/26");
  std::strcpy(rec.time, "08:00:00");
  std::strcpy(rec.ackDate, "03/16/26");
  std::strcpy(rec.ackTime, "09:30:00");
  std::strcpy(rec.source, "901");
  rec.subCode = 4;
  rec.eventCode = 17;
  platform::CopyU16(rec.text, sizeof rec.text, text);
  rec.state = state;
  return rec;
}

TEST_F(DataFileConversionTest, OldSystemLogsAndArchivesBecomeCurrentAndCurrentOnesAreSkipped) {
  const std::vector<SystemLogRecord> records = {LogRecord("0000001", u"Caf\u00e9 door", 1),
                                                LogRecord("0000002", u"Power", 2)};
  Put("alarmlog.dat", testing_support::AgeSystemLog(records) + std::string(50, 'z'));  // a torn tail
  // The capitals in this archive name check that archives are found whatever the case of their
  // letters.
  Put("AlarmLog03_26.DAT", testing_support::AgeSystemLog(records));
  const std::string current = Bytes(records[0]) + Bytes(records[1]);
  Put("alarmlog02_26.dat", current);
  ConvertSystemLogFiles();
  EXPECT_EQ(Get("alarmlog.dat"), current);
  EXPECT_EQ(Get("AlarmLog03_26.DAT"), current);
  EXPECT_EQ(Get("alarmlog02_26.dat"), current);
  // Equal bytes alone would not show that the file was skipped, since a rewrite could give the
  // same ones. The absence of a saved original does.
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(data_.File(kPreMigrationFolder), "alarmlog02_26.dat")));
  // The 50 torn bytes are dropped from the converted log but stay in the saved original.
  EXPECT_EQ(Kept("alarmlog.dat").size(), 2 * kOldSystemLogRecordSize + 50);
}

// The name of zone k of a zone.dat (its records lie at odd addresses).
std::u16string ZoneNameAt(const std::string& file, size_t k) {
  // Copying into an aligned array avoids reading char16_t values through a misaligned pointer.
  char16_t name[128];
  std::memcpy(name, file.data() + k * sizeof(ZoneRecord), sizeof name);
  return platform::FieldTextU16(name, 128);
}

// Three cases in turn: no zone.dat, so it is built from the settings record; a file of the exact
// size, whose 8-bit names become UTF-16; and a file one byte short, which must not be touched.
TEST_F(DataFileConversionTest, ZonesAreMadeFromTheSettingsRecordOrRenamedOnlyAtTheirExactSize) {
  std::strcpy(base_->legacyZones[0].name, "North");
  std::strcpy(base_->legacyZones[0].members[0], "12");
  std::strcpy(base_->legacyZones[15].name, "S\xfc" "d");
  ConvertZoneFile();
  const std::string made = Get("zone.dat");
  ASSERT_EQ(made.size(), kZoneFileSize);
  EXPECT_EQ(ZoneNameAt(made, 0), u"North");
  EXPECT_EQ(std::string(made.data() + offsetof(ZoneRecord, members)), "12");
  EXPECT_EQ(ZoneNameAt(made, 15), u"S\u00fcd");
  EXPECT_EQ(made[offsetof(ZoneRecord, group)], 0);

  std::string eightBit(kZoneFileSize, '\0');
  // A zone record takes 1281 bytes and begins with its name, so this offset is the name of the
  // second zone.
  std::strcpy(eightBit.data() + 1281, "East");
  Put("zone.dat", eightBit);
  ConvertZoneFile();
  const std::string renamed = Get("zone.dat");
  ASSERT_EQ(renamed.size(), kZoneFileSize);
  EXPECT_EQ(ZoneNameAt(renamed, 1), u"East");

  const std::string other(kZoneFileSize - 1, 'A');
  Put("zone.dat", other);
  ConvertZoneFile();
  EXPECT_EQ(Get("zone.dat"), other);
}

SystemAlarmDefinition Definition(const char16_t* name, uint32_t conditions) {
  SystemAlarmDefinition def{};
  def.marker = kSystemAlarmMarker;
  def.priority = 3;
  def.conditionMask = conditions;
  // The older layout kept two of the condition bits in bytes 107 and 376.
  def.faultMask = 0x00ABCDEF | ((conditions >> 1) & 1u) << 24;
  reinterpret_cast<uint8_t*>(&def)[376] = static_cast<uint8_t>(conditions & 1u);
  platform::CopyU16(def.name, sizeof def.name, name);
  def.resetMinutes = 7;
  return def;
}

TEST_F(DataFileConversionTest, OldSystemAlarmDefinitionsAreRebuiltOnceAndTheirStatesDropped) {
  const std::vector<SystemAlarmDefinition> defs = {Definition(u"Mains", 3), Definition(u"Door", 2)};
  // Both older layouts must end as two records of 4504 bytes, 9008 in all, but they differ in how
  // much of the head of a record can be carried over.
  for (size_t oldSize : {sizeof(SystemAlarmDefinition4400), sizeof(SystemAlarmDefinition4500)}) {
    const std::string aged = testing_support::AgeSystemAlarms(defs, oldSize);
    platform::DeleteFile(data_.File("SystemAlarm.dat"));
    Put("systemalarm.dat", aged);
    // The states belong to the old definitions, so the conversion has to remove this file,
    // whatever it holds.
    Put("SystemAlarmStatus.dat", std::string(kSystemAlarmStatusSize, 'x'));
    ConvertSystemAlarmFile(0);
    const std::string got = Get("systemalarm.dat");
    ASSERT_EQ(got.size(), 9008u) << oldSize;
    EXPECT_FALSE(platform::FileExists(data_.File("SystemAlarmStatus.dat")));
    for (size_t i = 0; i < defs.size(); ++i) {
      const char* def = got.data() + i * kSystemAlarmDefinitionSize;
      EXPECT_EQ(std::string(def, 4), "\x01UUU");
      // From byte 104 to the end of the record (104 + 4400 = 4504) nothing may change, for either
      // old size.
      EXPECT_EQ(std::memcmp(def + 104, reinterpret_cast<const char*>(&defs[i]) + 104, 4400), 0) << oldSize;
      SystemAlarmDefinition back;
      std::memcpy(&back, def, sizeof back);
      EXPECT_EQ(platform::FieldTextU16(back.name, 128), platform::FieldTextU16(defs[i].name, 128));
      // The smaller layout brings no head, so it is made anew: priority becomes 1 although the
      // definition had 3, and an identifier is generated. Its value cannot be known beforehand, so
      // only its form is checked.
      if (oldSize == sizeof(SystemAlarmDefinition4400)) {
        EXPECT_EQ(back.priority, 1u);
        EXPECT_TRUE(std::regex_match(std::string(def + 8),
                                     std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
        // The mask has to come back from the two single bits: 3 when both are set, 2 when only the
        // one in byte 107 is.
        EXPECT_EQ(back.conditionMask, defs[i].conditionMask);
      } else {
        EXPECT_EQ(std::memcmp(def + 4, reinterpret_cast<const char*>(&defs[i]) + 4, 104), 0);
        EXPECT_EQ(back.faultMask2, 0u);
      }
    }
    // A second pass must recognise the rebuilt file. Rebuilding it again would show as changed
    // bytes.
    ConvertSystemAlarmFile(0);  // the next start
    EXPECT_EQ(Get("systemalarm.dat"), got);
  }
  Put("systemalarm.dat", "UU");  // shorter than its marker
  ConvertSystemAlarmFile(0);
  EXPECT_EQ(Get("systemalarm.dat"), "UU");
}

// With argument 1 the function converts the 8-bit names in place instead of rebuilding the layout.
// The 10 extra bytes after the second record check that the length of the file is kept.
TEST_F(DataFileConversionTest, SystemAlarmNamesAreMadeUtf16) {
  std::string defs(2 * kSystemAlarmDefinitionSize + 10, '\0');
  // The name begins at byte 116 of a definition.
  std::strcpy(defs.data() + kSystemAlarmDefinitionSize + 116, "Gate \xe9");
  Put("SystemAlarm.dat", defs);
  ConvertSystemAlarmFile(1);
  const std::string got = Get("SystemAlarm.dat");
  ASSERT_EQ(got.size(), defs.size());
  SystemAlarmDefinition second;
  std::memcpy(&second, got.data() + kSystemAlarmDefinitionSize, sizeof second);
  EXPECT_EQ(platform::FieldTextU16(second.name, 128), u"Gate \u00e9");
}

// Covers the whole way from an old file to a running alarm: widen the file, load it, let the clock
// pass 08:00 and look for the alarm's line in the system log.
TEST_F(DataFileConversionTest, AnOldAlarmFileIsWidenedAndItsQuietTestFiresThroughTimer9) {
  AlarmFile table{};
  AlarmSlot& slot = table.alarms[0];
  slot.recurrence = 1;
  slot.recurringAction = kAlarmQuietTest;  // function 52 in the old numbering
  slot.holidayAction = 10003;
  slot.time.wHour = 8;
  slot.time.wMinute = 0;
  table.alarms[1].recurrence = 2;  // weekly without all days: off
  // 0x41 sets two of the seven day bits. The converted alarm keeps its action but ends up
  // disabled, with recurrence 0.
  table.alarms[1].weekdays = 0x41;
  table.alarms[1].recurringAction = 100004;
  std::strcpy(table.recurringWave[0], "a.wav");
  const std::string aged = testing_support::AgeAlarmFile(table, sizeof(AlarmFile33960));
  // Makes sure the aged file really carries the old function number. Without this, the check after
  // conversion could pass with nothing renumbered.
  ASSERT_EQ(static_cast<uint8_t>(aged[2]), 52);
  Put("alarms.dat", aged);
  ConvertAlarmFile(0);
  const std::string got = Get("alarms.dat");
  ASSERT_EQ(got.size(), kAlarmFileSize);
  AlarmFile back;
  std::memcpy(&back, got.data(), sizeof back);
  EXPECT_EQ(back.alarms[0].recurringAction, kAlarmQuietTest);
  EXPECT_EQ(back.alarms[0].holidayAction, 10003u);
  EXPECT_EQ(back.alarms[0].enabled, 1);
  EXPECT_EQ(back.alarms[0].timeKind, 0);
  EXPECT_EQ(back.alarms[1].recurringAction, 100004u);
  EXPECT_EQ(back.alarms[1].enabled, 0);
  EXPECT_EQ(back.alarms[1].recurrence, 0);
  EXPECT_EQ(std::string(back.recurringWave[0]), "a.wav");
  EXPECT_EQ(back.unused, 2u);
  // A file of the current size must come through a second start unchanged.
  ConvertAlarmFile(0);
  EXPECT_EQ(Get("alarms.dat"), got);
  const std::string other(34000, '\x01');  // no layout of an older release
  Put("alarms.dat", other);
  ConvertAlarmFile(0);
  EXPECT_EQ(Get("alarms.dat"), other);
  // Puts the converted file back, because LoadAlarms below needs it and the check before has
  // overwritten it.
  Put("alarms.dat", got);

  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat")));
  // Both are globals that an earlier test may have left set. A slot still marked as fired today
  // could keep the alarm from firing.
  std::memset(AlarmFiredToday, 0, sizeof AlarmFiredToday);
  AlarmCursor = 0;
  LoadAlarms(1);
  // Ten seconds before the alarm time, so the simulated minute below passes 08:00:00.
  clock_.SetLocal(2026, 3, 16, 7, 59, 50);
  SetTimer(mainWindow_, 9, 25, AlarmTimerProc);
  Run(60 * 1000);
  KillTimer(mainWindow_, 9);
  const std::string log = Get("alarmlog.dat");
  // The expected log text is the string followed by the alarm's number counted from 1, so slot 0
  // gives 1.
  const std::u16string line = std::u16string(u_strings[953]) + u"1";
  bool fired = false;
  // The bound compares the end of the record, which leaves out a partial record at the end and is
  // already false for an empty log.
  for (size_t at = 0; at + kSystemLogRecordSize <= log.size(); at += kSystemLogRecordSize) {
    SystemLogRecord rec;
    std::memcpy(&rec, log.data() + at, sizeof rec);
    fired = fired || platform::FieldTextU16(rec.text, 50) == line;
  }
  EXPECT_TRUE(fired);
  // The table is global, and an alarm left in it could fire in a later test.
  std::memset(&AlarmTable, 0, sizeof AlarmTable);
}

TEST_F(DataFileConversionTest, TheAlarmFileIsMadeFromTheSettingsRecordOnlyWhenMissing) {
  LegacyAlarm legacy{3, 1, 0x7F, "07:45", "12", 2};
  std::memcpy(base_->legacyAlarms[4], &legacy, sizeof legacy);
  base_->legacyAlarmFlags[4] = 0x7F;
  // The date of the new slot comes from this clock, but its time comes from the text 07:45 with
  // seconds 0, not from 10:11:12.
  clock_.SetLocal(2026, 3, 16, 10, 11, 12);
  ConvertAlarmFile(1);
  AlarmFile made;
  const std::string got = Get("alarms.dat");
  ASSERT_EQ(got.size(), kAlarmFileSize);
  std::memcpy(&made, got.data(), sizeof made);
  const AlarmSlot& slot = made.alarms[4];
  EXPECT_EQ(slot.recurringAction, 3u);
  EXPECT_EQ(slot.destinationKind, 2);
  EXPECT_EQ(std::string(slot.destinationNumber), "12");
  EXPECT_EQ(slot.week, 0x7F);
  EXPECT_EQ(slot.time.wYear, 2026);
  EXPECT_EQ(slot.time.wHour, 7);
  EXPECT_EQ(slot.time.wMinute, 45);
  EXPECT_EQ(slot.time.wSecond, 0);
  EXPECT_EQ(slot.enabled, 0);
  // Changes the old action from 3 to 9. Since alarms.dat now exists, the second call must not take
  // up the change.
  base_->legacyAlarms[4][0] = 9;
  ConvertAlarmFile(1);
  EXPECT_EQ(Get("alarms.dat"), got);
}

// The first voice number is the caller's and the second is always 7, so a conversion that reads
// the numbers with the wrong width or spacing is noticed.
ActivationRecord Activation(const char16_t* name, uint16_t voice) {
  ActivationRecord rec{};
  SetActivationName(rec, name);
  rec.function = 9;
  rec.voiceMessages[0] = voice;
  rec.voiceMessages[1] = 7;
  std::strcpy(rec.tones.dtmfDigits, "123#");
  std::strcpy(rec.tones.digitTimeMs, "80");
  std::strcpy(rec.tones.bToneSeconds, "3");
  std::strcpy(rec.wavePath, "c:\\a.wav");
  AddDestination(rec, kDestinationRtu, 5);
  return rec;
}

TEST_F(DataFileConversionTest, TemplatesAreNumberedInFileOrderAndRewrittenOnlyWhenNeeded) {
  std::string file;
  // The numbers are out of order on purpose. They must become 1, 2, 3 by position in the file,
  // without the records being sorted.
  for (uint16_t n : {7, 2, 9}) {
    ActivationRecord rec = Activation(u"T", 1);
    rec.number = n;
    rec.recordSize = kActivationRecordSize;
    std::strcpy(rec.marker, kTemplateMarker);
    file += Bytes(rec);
  }
  Put("templates.dat", file);
  ConvertTemplatesFile();
  const std::string got = Get("templates.dat");
  ASSERT_EQ(got.size(), file.size());
  for (size_t i = 0; i < 3; ++i) {
    ActivationRecord rec;
    std::memcpy(&rec, got.data() + i * kActivationRecordSize, sizeof rec);
    EXPECT_EQ(rec.number, i + 1);
    // Everything in front of the number field must be as it was.
    EXPECT_EQ(std::memcmp(&rec, file.data() + i * kActivationRecordSize, offsetof(ActivationRecord, number)), 0);
  }
  // Removes the original saved by the first conversion, so that a copy found later could only come
  // from the second.
  platform::DeleteFile(platform::JoinPath(data_.File(kPreMigrationFolder), "templates.dat"));
  {
    // Current: told from a few bytes of each record through one open, not rewritten.
    testing_support::FolderWatch watch(data_.path(), {testing_support::FolderWatch::Event::kReadOpen,
                                                      testing_support::FolderWatch::Event::kRenamedOnto});
    ConvertTemplatesFile();
    EXPECT_EQ(watch.Count("templates.dat", testing_support::FolderWatch::Event::kReadOpen), 1);
    EXPECT_EQ(watch.Count("templates.dat", testing_support::FolderWatch::Event::kRenamedOnto), 0);
  }
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(data_.File(kPreMigrationFolder), "templates.dat")));
  EXPECT_EQ(Get("templates.dat"), got);

  // 74,344-byte records widen their voice numbers.
  Put("templates.dat", testing_support::AgeActivationRecord(Activation(u"Old", 200), 74344) +
                           testing_support::AgeActivationRecord(Activation(u"Old2", 3), 74344));
  ConvertTemplatesFile();
  const std::string widened = Get("templates.dat");
  ASSERT_EQ(widened.size(), 2 * kActivationRecordSize);
  ActivationRecord second;
  std::memcpy(&second, widened.data() + kActivationRecordSize, sizeof second);
  EXPECT_EQ(second.voiceMessages[0], 3);
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(ActivationName(second), u"Old2");

  // The file has exactly the length of one current record, so only the size stored inside it shows
  // that the layout is unknown. It must be left alone and logged.
  std::string unknown(kActivationRecordSize, '\0');
  const uint32_t word = 70000;
  std::memcpy(unknown.data() + offsetof(ActivationRecord, recordSize), &word, 4);
  Put("templates.dat", unknown);
  ConvertTemplatesFile();
  EXPECT_EQ(Get("templates.dat"), unknown);
  EXPECT_NE(ErrorLog().find("templates.dat of an unknown layout"), std::string::npos);
}

TEST_F(DataFileConversionTest, OldHotKeysBecomeFiftyRecordsAndUsersLoseTheNewRights) {
  for (size_t oldSize : kOldHotKeyRecordSizes) {
    const struct {
      size_t oldSize;
    } c{oldSize};
    std::string file;
    // Voice numbers run from 200 to 229. These fit in one unsigned byte but would turn negative if
    // an old one-byte number were widened as signed.
    for (uint32_t i = 0; i < 30; ++i) file += testing_support::AgeActivationRecord(Activation(u"Key", 200 + i % 50), c.oldSize);
    Put("hotkey.dat", file);
    platform::DeleteFile(platform::JoinPath(data_.File(kPreMigrationFolder), "hotkey.dat"));
    // The user starts with all rights to keys 31 to 50 and one right among the first thirty. The
    // old file had no keys above 30, so only the former must be cleared.
    UserRecord user = User(u"Anna", 1, 0xFFFFF);
    user.hotKeyRights1to30[0] = 1;
    ScrambleUserRecord(&user, sizeof user);
    Put("u2008", Bytes(user));
    ConvertHotkeyFile();
    ASSERT_EQ(Size("hotkey.dat"), kHotKeyFileSize) << c.oldSize;
    // ConvertHotkeyFile also loads the table, so the result is checked there. Index 29 is key 30,
    // with voice number 200 + 29 = 229.
    const ActivationRecord& k = HotKeyTable[29];
    EXPECT_EQ(k.voiceMessages[0], 229) << c.oldSize;
    EXPECT_EQ(k.voiceMessages[1], 7) << c.oldSize;
    EXPECT_EQ(k.hotKey, 30) << c.oldSize;
    EXPECT_EQ(k.recordSize, kActivationRecordSize);
    EXPECT_EQ(ActivationName(k), u"Key") << c.oldSize;
    EXPECT_EQ(std::string(k.tones.dtmfDigits), "123#") << c.oldSize;
    EXPECT_EQ(std::string(k.tones.digitTimeMs), "80") << c.oldSize;
    EXPECT_EQ(std::string(k.tones.bToneSeconds), "3") << c.oldSize;
    EXPECT_EQ(CountDestinations(k), 1u);
    // The twenty added records stay empty, and even their key number is 0.
    EXPECT_EQ(ActivationName(HotKeyTable[30]), u"");
    EXPECT_EQ(HotKeyTable[49].hotKey, 0);
    UserRecord after;
    const std::string users = Get("u2008");
    std::memcpy(&after, users.data(), sizeof after);
    ScrambleUserRecord(&after, sizeof after);
    EXPECT_EQ(after.hotKeyRights31to50, 0u) << c.oldSize;
    EXPECT_EQ(after.hotKeyRights1to30[0], 1);
  }
}

// Thirty current records are extended with zeros to fifty, and a file of fifty is only loaded. The
// last part uses a record size that belongs to no known layout.
TEST_F(DataFileConversionTest, CurrentHotKeysAreExtendedToFiftyOrLeftAlone) {
  std::string thirty;
  for (uint32_t i = 0; i < 30; ++i) {
    ActivationRecord rec = Activation(u"K", 1);
    rec.hotKey = static_cast<uint8_t>(i + 1);
    thirty += Bytes(rec);
  }
  Put("hotkey.dat", thirty);
  ConvertHotkeyFile();
  const std::string fifty = Get("hotkey.dat");
  ASSERT_EQ(fifty.size(), kHotKeyFileSize);
  EXPECT_EQ(fifty.substr(0, thirty.size()), thirty);
  EXPECT_EQ(fifty.substr(thirty.size()), std::string(fifty.size() - thirty.size(), '\0'));
  platform::DeleteFile(platform::JoinPath(data_.File(kPreMigrationFolder), "hotkey.dat"));
  ConvertHotkeyFile();
  EXPECT_EQ(Get("hotkey.dat"), fifty);
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(data_.File(kPreMigrationFolder), "hotkey.dat")));
  EXPECT_EQ(HotKeyTable[3].hotKey, 4);

  // A record size of no known layout: its bytes at the start of each record.
  std::string odd;
  // 30 records of 100 bytes, each filled with one letter, so record 2 holds only c.
  for (uint32_t i = 0; i < 30; ++i) odd += std::string(100, static_cast<char>('a' + i % 26));
  Put("hotkey.dat", odd);
  ConvertHotkeyFile();
  ASSERT_EQ(Size("hotkey.dat"), kHotKeyFileSize);
  // Reading 101 bytes shows both that the 100 old ones were copied and that the next one is zero.
  // The key number is still set, from the position.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&HotKeyTable[2]), 101), std::string(100, 'c') + '\0');
  EXPECT_EQ(HotKeyTable[2].hotKey, 3);
}

// Into a string kept from the last conversion (its bytes stale, its size
// another), the bytes ConvertHotkeyBytes and BuildHotkeyBytes give.
TEST(HotKeyBytesTest, IntoAKeptStringTheSameBytes) {
  std::string old(kOldHotKeyRecords * kActivationRecordSize + 1, '\0');
  // Gives values from 1 to 255 and no zero, so a byte that was copied cannot be mistaken for zero
  // fill. The i / 251 term shifts the pattern, so that it does not simply repeat every 255 bytes.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>((i * 7 + i / 251) % 255 + 1);
  std::string kept(kHotKeyFileSize + 100, '\xAB');
  // The sizes run from empty through one byte per record, a length with 7 bytes too many for an
  // old layout and the current layout, to one byte beyond it.
  for (const size_t size : {size_t{0}, size_t{30}, 30 * kOldHotKeyRecordSizes[0] + 7, 30 * size_t{kActivationRecordSize},
                            old.size()}) {
    const std::string_view bytes = std::string_view(old).substr(0, size);
    const std::optional<std::string> whole = ConvertHotkeyBytes(bytes);
    EXPECT_EQ(ConvertHotkeyBytesInto(bytes, kept), whole.has_value()) << size;
    // Compared inside EXPECT_TRUE so that a failure does not print two very large strings.
    if (whole) EXPECT_TRUE(kept == *whole) << size;
    // Makes the content stale again, so a byte that the next conversion fails to write shows as
    // 0xAB.
    std::memset(kept.data(), 0xAB, kept.size());
  }
  EXPECT_EQ(kept.size(), kHotKeyFileSize);  // left as it was by the file it refused
  auto settings = std::make_unique<BaseRecord>();
  // Copies no more than the smaller of the two sizes, so neither buffer is overrun.
  std::memcpy(settings.get(), old.data(), std::min(sizeof *settings, old.size()));
  BuildHotkeyBytesInto(*settings, kept);
  EXPECT_TRUE(kept == BuildHotkeyBytes(*settings));
}

TEST_F(DataFileConversionTest, MissingHotKeysAreBuiltFromTheSettingsRecord) {
  LegacyHotKey entry{};
  std::strcpy(entry.name, "Fl\xfct");
  // Both flags are set, so RTUs 4 and 6 and zone 3 must become three destinations, in that order.
  entry.flags = kActivationHasDestinations | kActivationHasZones;
  entry.function = 2;
  entry.rtus[0] = 4;
  entry.rtus[1] = 6;
  entry.zones[0] = 3;
  entry.voiceMessages[0] = 12;
  std::strcpy(entry.dtmfDigits, "99");
  std::strcpy(entry.aToneHz, "1000");
  std::memcpy(base_->legacyHotKeys[1], &entry, sizeof entry);
  // With the all-call flag the RTUs still in the entry are ignored, and one all-call destination
  // is left.
  entry.flags = kActivationHasAllCall | kActivationHasDestinations;
  std::memcpy(base_->legacyHotKeys[2], &entry, sizeof entry);
  std::strcpy(base_->legacyHotKeyWavePaths[1], "w.wav");
  ConvertHotkeyFile();
  ASSERT_EQ(Size("hotkey.dat"), kHotKeyFileSize);
  const ActivationRecord& k = HotKeyTable[1];
  EXPECT_EQ(ActivationName(k), u"Fl\u00fct");
  EXPECT_EQ(k.hotKey, 2);
  EXPECT_EQ(k.function, 2);
  EXPECT_EQ(k.voiceMessages[0], 12);
  EXPECT_EQ(std::string(k.tones.dtmfDigits), "99");
  EXPECT_EQ(std::string(k.tones.aToneHz), "1000");
  EXPECT_EQ(std::string(k.wavePath), "w.wav");
  ASSERT_EQ(CountDestinations(k), 3u);
  EXPECT_EQ(k.destinations[1].value, 6u);
  EXPECT_EQ(k.destinations[2].kind, kDestinationZoneB);
  ASSERT_EQ(CountDestinations(HotKeyTable[2]), 1u);
  EXPECT_EQ(HotKeyTable[2].destinations[0].kind, kDestinationAllCall);
}

TEST_F(DataFileConversionTest, EightBitTextFilesBecomeUtf16AndUtf16OnesStay) {
  Put("voice.txt", "001 Fire\r\n002 Caf\xe9\r\n");
  ConvertTextFileToUtf16("voice.txt", "voice.txt");
  const std::string got = Get("voice.txt");
  EXPECT_EQ(got.substr(0, 2), "\xFF\xFE");
  const std::vector<std::u16string> names = ParseVoiceNames(got);
  EXPECT_EQ(names[0], u"001 Fire");
  EXPECT_EQ(names[1], u"002 Caf\u00e9");
  EXPECT_EQ(Kept("voice.txt"), "001 Fire\r\n002 Caf\xe9\r\n");
  ConvertTextFileToUtf16("voice.txt", "voice.txt");
  EXPECT_EQ(Get("voice.txt"), got);

  Put("PAMessage.txt", "Hallo");
  // Source and target differ here, so the original must stay where it is, still in 8 bits.
  ConvertTextFileToUtf16("PAMessage.txt", "tts.txt");
  // The length is given because the text contains zero bytes: 2 for the byte order mark and 5
  // letters of 2 bytes each.
  EXPECT_EQ(Get("tts.txt"), std::string("\xFF\xFEH\0a\0l\0l\0o\0", 12));
  EXPECT_EQ(Get("PAMessage.txt"), "Hallo");
  Put("alertassist.ini", "[a]\r\nb=\xe4\r\n");
  ConvertAlertAssistIni();
  EXPECT_EQ(Get("alertassist.ini"), std::string("\xFF\xFE[\0a\0]\0\r\0\n\0b\0=\0\xe4\0\r\0\n\0", 22));
}

TEST_F(DataFileConversionTest, AFileThatCannotBeWrittenStaysWholeAndIsLogged) {
  const std::string aged = testing_support::AgeUsers({{User(u"Anna", 1, 0), "pw"}, {User(u"Bo", 0, 0), "x"}});
  Put("u2008", aged);
  // The folder takes the original (208 bytes) but refuses the new file.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past the size limit raises SIGXFSZ, which would end the process. When the signal is
  // ignored, the write fails with an error that the conversion can handle.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // 1024 bytes let the 208-byte original through but stop the new file of 2 * 1128 = 2256. Only
  // the soft limit is lowered, so it can be raised again afterwards.
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ConvertUserFile();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Get("u2008"), aged);
  EXPECT_NE(ErrorLog().find("u2008 not converted: the new file cannot be written"), std::string::npos);
  // With the limit lifted, the same file converts normally, so the failed attempt left nothing
  // behind that blocks a retry.
  ConvertUserFile();  // the next start
  EXPECT_EQ(Size("u2008"), 2 * static_cast<int64_t>(kUserRecordSize));
  EXPECT_EQ(Kept("u2008"), aged);
}

TEST_F(DataFileConversionTest, TheOriginalKeptIsNeverOverwritten) {
  Put("voice.txt", "first");
  ConvertTextFileToUtf16("voice.txt", "voice.txt");
  // Stands for a second 8-bit file appearing later under the same name. It is converted too, but
  // the copy saved first stays as it was.
  Put("voice.txt", "second");
  ConvertTextFileToUtf16("voice.txt", "voice.txt");
  EXPECT_EQ(Kept("voice.txt"), "first");
  EXPECT_EQ(Get("voice.txt").substr(0, 2), "\xFF\xFE");
}

}  // namespace
