/*
 * Runs the voice siren status formatter over built RTU records and compares its window, report,
 * CSV and JSON output with exact expectations. Most tests start from one richly filled record that
 * Yd4() makes together with the settings, ini entries, last-activation image and stored snapshot;
 * the narrower ones take a bare record from Rtu() and set just the fields they study. The ini
 * files and the snapshot are consulted when the formatter runs, so a test has to change them after
 * Yd4() and before the call. The four outputs omit different things for the same unit, which is
 * why several tests look at more than one of them.
 */
#include "station/controllers/voice_siren_status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station/controllers/status_format_test_fixture.h"

namespace {

// Yd4() hands back an owning pointer, so a test can go on editing the record. The snapshot is
// already on disk by then, and an edit made afterwards does not reach it.
class VoiceSirenStatusTest : public StatusFormatTest {
 protected:
  // A YD-4 of RTU 3 reporting a bit of everything; its snapshot differs in
  // the battery and amplifier 2.
  std::unique_ptr<RtuRecord> Yd4() {
    // Local time runs 3600 seconds ahead of UTC. The window, report and CSV print local time while
    // the JSON prints UTC, so 11:59:57 on channel 1 becomes 10:59:57Z there.
    clock_.SetLocalOffset(3600);
    clock_.SetLocal(2026, 3, 15, 12, 0, 0);
    // The mode numbers come out as words in the CSV header: 11 is UDP, 8 AtHoc and 5 TCP. The
    // fourth channel is not set here and reads Disabled.
    settings_->channels[0].mode = 11;
    settings_->channels[1].mode = 8;
    settings_->channels[2].mode = 5;
    settings_->failedToSoundCheck = 1;
    // Names are stored with a number one above their index. The output drops that number and
    // whatever follows a dash, so index 2, "03 Alert-Long", is shown as "Alert" and index 4 as
    // "Fire".
    platform::CopyU16(settings_->functionNames[2], 512, u"03 Alert-Long");
    platform::CopyU16(settings_->functionNames[4], 512, u"05 Fire");
    // The image is indexed by RTU number less one, so RTU 3 owns entry 2. Code 4 selects
    // functionNames[4], the Fire that was sent from the base.
    LastActivationImage[kLastActivationCodes + 2] = 4;
    // SYSTEMTIME runs year, month, weekday, day, hour, minute, second, millisecond, hence the 0
    // before the 15. This time is kept in UTC, unlike the change times in the record: 10:05:06
    // here is shown as 11:05:06 local and 10:05:06Z in the JSON.
    const SYSTEMTIME sent{2026, 3, 0, 15, 10, 5, 6, 0};
    std::memcpy(LastActivationImage + kLastActivationRtuTimes + 16 * 2, &sent, sizeof sent);
    // The quotes and the tab try each output's escaping. JSON writes both with a backslash, the
    // report leaves them alone, and the CSV turns the tab into a blank because tabs separate its
    // cells.
    SetRtuIni(3, u"Name", u"Harbour \"North\"");
    SetRtuIni(3, u"Address", u"1 Quay St\tEast");

    auto rec = Rtu(3, "YD-4");
    // Version bytes are printed as signed numbers, so 0xFF ends the version text as -1.
    const uint8_t firmware[4] = {5, 1, 2, 0xFF};
    std::memcpy(rec->firmwareVersion, firmware, 4);
    rec->lineFaultReporting = 1;
    // Raw battery reading, where 1024 stands for 35 V. 700 * 35 / 1024 is 23.926, which gives the
    // text 23.93V.
    rec->familyStatusWord = 700;
    // Byte 0 is the number of batteries, and a block of 12 bytes for each follows from byte 1.
    // Within a block, byte 3 is the charge in percent and a set byte 0 turns the bar red, so
    // battery 2 has 45% and an alarm.
    rec->batteryData[0] = 3;
    rec->batteryData[1 + 3] = 80;
    rec->batteryData[1 + 12] = 1;
    rec->batteryData[1 + 12 + 3] = 45;
    rec->batteryData[1 + 24 + 3] = 100;
    // Ambient sound level, which a YD-4 does not show: the CSV cell stays blank and the window
    // control is left out despite the 60.
    rec->statusBytes[0] = 60;
    // Minute, hour, day, month, with the year held apart as two digits. This stamp feeds the RTU
    // Time line, 11:30.
    rec->lastReportStamp = {30, 11, 15, 3};
    rec->statusStampYear = 26;
    Put(rec->timeEncryptionFlag, "ENABLED");
    // Entry 0 dates Last Comm, entry 1 Power and entry 2 Battery. Entries not filled in, such as
    // the charger's, give an empty time.
    rec->changeTimes[0] = {2026, 3, 0, 15, 11, 59, 58, 0};
    // Flags of 5 produce a Pass row for channel 1, while the 1 on channel 3 below produces no row
    // and a blank CSV cell.
    rec->channelStates[0].flags = 5;
    rec->channelStates[0].changed = {2026, 3, 0, 15, 11, 59, 57, 0};
    rec->channelStates[2].flags = 1;
    Put(rec->powerText, "Pass");
    rec->changeTimes[1] = {2026, 3, 0, 14, 8, 0, 0, 0};
    Put(rec->batteryText, "Fail");
    rec->changeTimes[2] = {2026, 3, 0, 15, 9, 1, 2, 0};
    Put(rec->chargerText, "Pass");
    Put(rec->doorText, "Closed");
    Put(rec->timeSyncText, "Pass");
    Put(rec->spare1Text, "Pass");
    rec->hasSdCard = 1;
    rec->sdCardFault = 1;
    // 254 is not an index into the function names; it is reported as Quiet Test. The 2 below is an
    // index, and as it differs from the code 4 sent by the base, Last Function RTU turns red.
    rec->runningFunction = 254;
    rec->secondFunction = 2;
    // Same layout as the stamp above, but this one dates the last function the RTU ran and the
    // result rows under it, 11:15. Swapping the two stamps would exchange those times with RTU
    // Time.
    rec->unitClock = {15, 11, 15, 3};
    rec->rtuClockYear = 26;
    rec->lastActivationFlags = 2;
    Put(rec->audioCurrentText, "Reset");
    Put(rec->audioAText, "Fail");
    Put(rec->audioBText, "Pass");
    Put(rec->localActivationText, "Pass");
    // The three counters are printed with five digits: this one as Alert Count, statusValue1 as
    // Cancel Count and familyStatusValue as Quiet Test Count.
    rec->statusValue2 = 12;
    rec->statusValue1 = 3;
    rec->familyStatusValue = 7;
    const char* amps[4][3] = {{"24.1", "1.2", "Pass"}, {"24.0", "0.0", "Fail"}, {"23.9", "0.4", "Reset"}, {"", "", ""}};
    for (int i = 0; i < 4; ++i) {
      // The voltage sits at offset 0 of values and the current at offset 8. The copies bring no
      // terminator, so each text ends only because the bytes after it are already zero. Amplifier
      // 4 stays empty and is still reported as Pass.
      std::memcpy(rec->statusEntries[i].values, amps[i][0], std::strlen(amps[i][0]));
      std::memcpy(rec->statusEntries[i].values + 8, amps[i][1], std::strlen(amps[i][1]));
      std::memcpy(rec->statusEntries[i].text, amps[i][2], std::strlen(amps[i][2]));
    }
    // Copied once every field is filled, so that nothing but the two edits below can differ and be
    // flagged as changed.
    RtuRecord snapshot = *rec;
    Put(snapshot.batteryText, "Pass");
    // Clears the old word first, so no byte of it can remain behind the new one.
    std::memset(snapshot.statusEntries[1].text, 0, 28);
    std::memcpy(snapshot.statusEntries[1].text, "Pass", 4);
    WriteSnapshot(snapshot);
    return rec;
  }
};

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(VoiceSirenStatusTest, ReportLines) {
  auto rec = Yd4();
  std::vector<uint32_t> colours;
  // Labels are padded to 25 characters before the value. In the colours, 0 is none, 1 green, 2
  // red, 3 blue and 4 yellow. The amplifier lines carry 0 even when their word is Fail.
  EXPECT_THAT(Report(FormatDunmericStatus, *rec, &colours),
              ElementsAre(u"RTU 003                  Harbour \"North\"", u"Address                  1 Quay St\tEast",
                          u"Battery Voltage          23.93V", u"State of Charge1         80%",
                          u"State of Charge2         45%", u"State of Charge3         100%",
                          u"RTU Version              5.1.2.-1", u"Unit Type                YD-4",
                          u"RTU Time                 03/15/2026 11:30", u"Time Encryption          Enabled",
                          u"Last Comm                Pass (03/15/2026 11:59)",
                          u"  Ch1 UDP                Pass (03/15/2026 11:59)", u"Power                    Pass",
                          u"Battery                  Fail", u"Charger                  Pass",
                          u"Intrusion                Closed", u"Time Sync                Pass",
                          u"Spare1                   Pass", u"SD Memory Card           Fail",
                          u"Line Fault               Pass", u"Function Running         Quiet Test",
                          u"Last Function Base       Fire (03/15/2026 11:05:06)",
                          u"Last Function RTU        Alert (03/15/2026 11:15)", u"Last Activation          Fail",
                          u"Audio Current            Reset", u"Audio A                  Fail",
                          u"Audio B                  Pass", u"Local Activation         Pass",
                          u"Alert Count              00012", u"Cancel Count             00003",
                          u"Quiet Test Count         00007", u"Amp 01                   Pass  24.1V  1.2A",
                          u"Amp 02                   Fail  24.0V  0.0A", u"Amp 03                   Reset  23.9V  0.4A",
                          u"Amp 04                   Pass  V  A"));
  // Status lines carry their value's colour; the last function RTU is red
  // (another function than the one sent), local activation yellow.
  EXPECT_THAT(colours, ElementsAreArray({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 0, 0, 2, 2,
                                         3, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(VoiceSirenStatusTest, CsvLines) {
  auto rec = Yd4();
  const CsvResult csv = Csv(FormatDunmericStatus, *rec);
  EXPECT_EQ(csv.header,
            u"RTU Number\tName\tAddress\tStatus\tBattery Voltage\tState of Charge1\tState of Charge2\tState of "
            u"Charge3\tState of Charge4\tAmbient Sound Level\tRTU Version\tUnit Type\tRTU Time\tTime Encryption\tLast "
            u"Comm\tLast Comm Ch1 UDP\tLast Comm Ch2 AtHoc\tLast Comm Ch3 TCP\tLast Comm Ch4 "
            u"Disabled\tPower\tBattery\tCharger\tIntrusion\tTime Sync\tSpare1\tSD Memory Card\tFire Panel\tLine "
            u"Fault\tFunction Running\tLast Function Base\tLast Function RTU\tLast Function RTU Time\tLast "
            u"Activation\tAudio Current\tAudio A\tAudio B\tRotation\tLocal Activation\tAlert Count\tCancel "
            u"Count\tQuiet Test Count\tAmp 01\tAmp 02\tAmp 03\tAmp 04\tAmp 05\tAmp 06\tAmp 07\tAmp 08\tAmp 09\tAmp "
            u"10\tAmp 11\tAmp 12\tAmp 13\tAmp 14\tAmp 15\tAmp 16\t");
  // The address's tab became a blank.
  EXPECT_EQ(csv.values,
            u"003\tHarbour \"North\"\t1 Quay St East\tQuiet Test\t23.93V\t80%\t45%\t100%\t\t\t5.1.2.-1\tYD-4\t03/15/2026 "
            u"11:30\tEnabled\tPass 03/15/2026 11:59:58\tPass 03/15/2026 "
            u"11:59:57\t\t\t\tPass\tFail\tPass\tClosed\tPass\tPass\tFail\t\tPass\tQuiet Test\tFire\tAlert\t03/15/2026 "
            u"11:15\tFail\tReset\tFail\tPass\t\tPass\t00012\t00003\t00007\tPass  24.1V  1.2A\tFail  24.0V  "
            u"0.0A\tReset  23.9V  0.4A\tPass  V  A\t\t\t\t\t\t\t\t\t\t\t\t\t");
  // The column count stays fixed at 57 whatever the unit has: a missing sensor or amplifier leaves
  // an empty cell, so rows of different unit types line up under one header.
  EXPECT_EQ(Cells(csv.header).size(), 57u);
}

TEST_F(VoiceSirenStatusTest, JsonObject) {
  auto rec = Yd4();
  const std::u16string json = Json(FormatDunmericStatus, *rec);
  // The object is left open after a trailing comma, for the caller to add to or close.
  ASSERT_TRUE(json.ends_with(u",\r\n"));
  EXPECT_THAT(JsonMembers(json),
              ElementsAre("rtunumber", "name", "address", "status", "batteryvoltage", "stateofcharge1",
                          "stateofcharge2", "stateofcharge3", "rtuversion", "unittype", "rtutime", "timeencryption",
                          "lastcomm", "channel1_lastcomm", "power", "battery", "charger", "intrusion", "timesync",
                          "spare1", "sdcard", "linefault", "functionrunning", "lastfunctionbase", "lastfunctionrtu",
                          "lastactivation", "audiocurrent", "audioa", "audiob", "localactivation", "alertcount",
                          "cancelcount", "quiettestcount", "amplifiers"));
  // These parts pin exact spacing and line ends, including the indented status member that is laid
  // out unlike its neighbours. They also cover a changed and an unchanged sensor, a sensor without
  // a time, and the last array element, which has no comma after it.
  const std::u16string expectedParts[] = {
      u"\"rtunumber\":\"003\",\r\n\"name\":\"Harbour \\\"North\\\"\",\r\n\"address\":\"1 Quay St\\tEast\",\r\n"
      u"      \"status\": \"Quiet Test\",\r\n\"batteryvoltage\":\"23.93V\",\r\n",
      u"\"rtutime\":\"2026-03-15T10:30:00Z\",\r\n\"timeencryption\":\"Enabled\",\r\n",
      u"\"channel1_lastcomm\":{\r\n\"mode\":\"UDP\",\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n"
      u"\"time\":\"2026-03-15T10:59:57Z\",\r\n\"changed\":false\r\n},\r\n",
      u"\"battery\":{\r\n\"status\":\"Fail\",\r\n\"color\":\"red\",\r\n\"time\":\"2026-03-15T08:01:02Z\",\r\n"
      u"\"changed\":true\r\n},\r\n",
      u"\"charger\":{\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n\"time\":\"\",\r\n\"changed\":false\r\n},\r\n",
      u"\"functionrunning\":\"Quiet Test\",\r\n\"lastfunctionbase\":{\r\n\"function\":\"Fire\",\r\n"
      u"\"time\":\"2026-03-15T10:05:06Z\"\r\n},\r\n\"lastfunctionrtu\":{\r\n\"function\":\"Alert\",\r\n"
      u"\"time\":\"2026-03-15T10:15:00Z\",\r\n\"color\":\"red\",\r\n\"changed\":false\r\n},\r\n",
      u"\"localactivation\":{\r\n\"status\":\"Pass\",\r\n\"color\":\"yellow\",\r\n",
      u"\"quiettestcount\":\"00007\",\r\n\"amplifiers\":[\r\n{\r\n\"number\":\"01\",\r\n",
      u"{\r\n\"number\":\"02\",\r\n\"status\":\"Fail\",\r\n\"color\":\"red\",\r\n\"voltage\":\"24.0\",\r\n"
      u"\"current\":\"0.0\",\r\n\"time\":\"2026-03-15T10:15:00Z\",\r\n\"changed\":true\r\n},\r\n",
      u"\"changed\":false\r\n}\r\n],\r\n",
  };
  for (const std::u16string& part : expectedParts) EXPECT_NE(json.find(part), std::u16string::npos) << platform::U16ToUtf8(part);
}

TEST_F(VoiceSirenStatusTest, WindowContent) {
  auto rec = Yd4();
  const StatusWindowContent w = Window(FormatDunmericStatus, *rec);
  EXPECT_EQ(sent_, 1);
  EXPECT_EQ(w.FindControl(kEditRtuNumber)->text, u"003");
  EXPECT_EQ(w.FindControl(kEditName)->text, u"Harbour \"North\"");
  EXPECT_EQ(w.FindControl(kEditModeText)->text, u"Quiet Test");
  EXPECT_EQ(w.FindControl(kModeIconPicture)->icon, 0u);
  EXPECT_EQ(w.FindControl(kBatteryVoltageText)->text, u"23.93V");
  // The bar counts hundredths of a volt and cuts off where the text rounds: 700 * 3500 / 1024 is
  // 2392.58, giving 2392 beside 23.93V.
  EXPECT_EQ(w.FindControl(kBatteryVoltageBar)->position, 2392);
  EXPECT_EQ(w.FindControl(kBatteryVoltageBar)->enabled, true);
  EXPECT_EQ(w.FindControl(kChargeBars[1])->barColour, kBarRed);  // an alarm byte is set
  EXPECT_EQ(w.FindControl(kChargeBars[0])->barColour, kBarGreen);
  // The unit reports three batteries, so the fourth charge text is greyed out, not removed.
  EXPECT_EQ(w.FindControl(kChargeTexts[3])->enabled, false);
  EXPECT_EQ(w.FindControl(kAmbientText), nullptr);  // not a YDNT-B

  using Row = std::pair<std::vector<std::u16string>, StatusColourWord>;
  std::vector<Row> rows;
  for (const StatusListRow& r : w.FindList(kStatusList)->rows) rows.emplace_back(r.columns, r.itemData);
  // The item data holds the report's colour number times 16, so red is 0x20. Last Function RTU
  // also has 0x100 set. Rows with empty columns separate the groups.
  const std::vector<Row> expected = {
      {{u"RTU Version", u"5.1.2.-1"}, 0},
      {{u"Unit Type", u"YD-4"}, 0},
      {{u"RTU Time", u"03/15/2026 11:30"}, 0},
      {{u"Time Encryption", u"Enabled"}, 0},
      {{u"Last Comm", u"Pass", u"03/15/2026 11:59:58"}, 0x10},
      {{u"  Ch1 UDP", u"Pass", u"03/15/2026 11:59:57"}, 0x10},
      {{u"", u""}, 0},
      {{u"Power", u"Pass", u"03/14/2026 08:00:00"}, 0x10},
      {{u"Battery", u"Fail", u"03/15/2026 09:01:02"}, 0x20},
      {{u"Charger", u"Pass", u""}, 0x10},
      {{u"Intrusion", u"Closed", u""}, 0x10},
      {{u"Time Sync", u"Pass", u""}, 0x10},
      {{u"Spare1", u"Pass", u""}, 0x10},
      {{u"SD Memory Card", u"Fail", u""}, 0x20},
      {{u"Line Fault", u"Pass", u""}, 0x10},
      {{u"", u""}, 0},
      {{u"Function Running", u"Quiet Test"}, 0},
      {{u"Last Function Base", u"Fire", u"03/15/2026 11:05:06"}, 0},
      {{u"Last Function RTU", u"Alert", u"03/15/2026 11:15"}, 0x120},
      {{u"  Last Activation", u"Fail", u"03/15/2026 11:15"}, 0x20},
      {{u"  Audio Current", u"Reset", u"03/15/2026 11:15"}, 0x30},
      {{u"  Audio A", u"Fail", u"03/15/2026 11:15"}, 0x20},
      {{u"  Audio B", u"Pass", u"03/15/2026 11:15"}, 0x10},
      {{u"  Local Activation", u"Pass", u"03/15/2026 11:15"}, 0x40},
      {{u"", u""}, 0},
      {{u"Alert Count", u"00012"}, 0},
      {{u"Cancel Count", u"00003"}, 0},
      {{u"Quiet Test Count", u"00007"}, 0},
  };
  EXPECT_EQ(rows, expected);
  const StatusList* amps = w.FindList(kAmplifierList);
  ASSERT_NE(amps, nullptr);
  ASSERT_EQ(amps->rows.size(), 4u);
  EXPECT_EQ(amps->rows[1].columns, (std::vector<std::u16string>{u"02", u"Fail", u"24.0", u"0.0"}));
  EXPECT_EQ(amps->rows[1].itemData, 0x20u);
  // No window: nothing is sent.
  FormatDunmericStatus(nullptr, 0, rec.get(), nullptr, nullptr, nullptr);
  EXPECT_EQ(sent_, 1);
}

TEST_F(VoiceSirenStatusTest, DtmfTwoWayUnit) {
  auto rec = Yd4();
  // This bit marks the DTMF two-way unit, which loses its voltage, clock, running function and
  // counters, although the record still holds values for all of them.
  rec->optionBits = 1;
  const StatusWindowContent w = Window(FormatDunmericStatus, *rec);
  EXPECT_EQ(w.FindControl(kBatteryVoltageText)->text, u"0.00V");
  EXPECT_EQ(w.FindControl(kBatteryVoltageText)->enabled, false);
  EXPECT_EQ(w.FindControl(kBatteryVoltageBar)->enabled, false);
  // Just the number and the status word remain; voltage and current columns are not added.
  for (const StatusListRow& r : w.FindList(kAmplifierList)->rows) EXPECT_EQ(r.columns.size(), 2u);
  for (const StatusListRow& r : w.FindList(kStatusList)->rows) {
    EXPECT_NE(r.columns[0], u"RTU Time");
    EXPECT_NE(r.columns[0], u"Function Running");
    EXPECT_NE(r.columns[0], u"Alert Count");
  }
  const std::u16string json = Json(FormatDunmericStatus, *rec);
  for (const char16_t* missing : {u"\"batteryvoltage\"", u"\"voltage\"", u"\"current\"", u"\"rtutime\"",
                                  u"\"functionrunning\"", u"\"alertcount\"", u"\"quiettestcount\""}) {
    EXPECT_EQ(json.find(missing), std::u16string::npos) << platform::U16ToUtf8(missing);
  }
  JsonMembers(json);
  // The CSV is less strict than the window and the JSON: it zeroes the voltage but still prints
  // the alert count, and it keeps all 57 cells.
  const auto values = Cells(Csv(FormatDunmericStatus, *rec).values);
  ASSERT_EQ(values.size(), 57u);
  EXPECT_EQ(values[4], u"0.00V");
  EXPECT_EQ(values[38], u"00012");
  EXPECT_THAT(Report(FormatDunmericStatus, *rec), testing::Contains(u"Battery Voltage          0.00V"));
}

TEST_F(VoiceSirenStatusTest, BatteryVoltageAndCharge) {
  struct Case {
    const char* type;
    int16_t raw;
    const char* amp1Volts;
    uint8_t batteries;
    const char16_t* text;
    int32_t bar;
    bool enabled;
    uint32_t charges;
  };
  // 1024 is full scale, 35.00V. A raw -1 means the reading is not used: the YDNT then falls back
  // on amplifier 1 and takes its whole volts, 24.7V becoming 24.00V, while the YD-4 ignores its
  // amplifier and shows a disabled zero. A battery count of 7 is held to the four blocks that
  // exist.
  const Case cases[] = {
      {"YD-4", 1024, "", 2, u"35.00V", 3500, true, 2},
      {"YDNT", -1, "24.7V", 0, u"24.00V", 2400, true, 0},
      {"YD-4", -1, "24", 7, u"0.00V", 0, false, 4},
  };
  for (const Case& c : cases) {
    auto rec = Rtu(2, c.type);
    rec->familyStatusWord = static_cast<uint16_t>(c.raw);
    std::memcpy(rec->statusEntries[0].values, c.amp1Volts, std::strlen(c.amp1Volts));
    rec->batteryData[0] = c.batteries;
    // All four blocks get a charge whatever the count says, so a formatter that ignored the count
    // would show values for batteries the unit does not report.
    for (int k = 0; k < 4; ++k) rec->batteryData[1 + 12 * k + 3] = static_cast<uint8_t>(10 + k);
    const StatusWindowContent w = Window(FormatDunmericStatus, *rec);
    EXPECT_EQ(w.FindControl(kBatteryVoltageText)->text, c.text) << c.type;
    EXPECT_EQ(w.FindControl(kBatteryVoltageBar)->position, c.bar) << c.type;
    EXPECT_EQ(w.FindControl(kBatteryVoltageCaption)->enabled, c.enabled) << c.type;
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(w.FindControl(kChargeTexts[k])->enabled, k < c.charges) << c.type << k;
      EXPECT_EQ(w.FindControl(kChargeBars[k])->position, k < c.charges ? static_cast<int32_t>(10 + k) : 0);
    }
    const auto values = Cells(Csv(FormatDunmericStatus, *rec).values);
    ASSERT_EQ(values.size(), 57u) << c.type;
    for (uint32_t k = 0; k < 4; ++k) {
      // Cells 5 to 8 are the four charges, and those beyond the count must be empty, not 0%.
      EXPECT_EQ(values[5 + k], k < c.charges ? platform::FormatW(u"%d%%", 10 + k) : u"") << c.type << k;
    }
  }
}

TEST_F(VoiceSirenStatusTest, AmplifierCounts) {
  struct Case {
    const char* reported;
    int64_t amp1, amp2;
    uint32_t count;
  };
  // The TQ arrays have two amplifiers per leading digit up to 12, so TQ3118S has 6. YD-1 to YD-16
  // give their own number, and a name that fits no known form, such as YD-17, YD-04 or Mystery,
  // gets the full 16. A YDNT-B adds up its two settings, which the other types do not need.
  const Case cases[] = {{"TQ1106S", 0, 0, 2},  {"TQ2112S", 0, 0, 4},  {"TQ3118S", 0, 0, 6},  {"HAXL*408N", 0, 0, 6},
                        {"TQ4124S", 0, 0, 8},  {"TQ5130S", 0, 0, 10}, {"TQ6136S", 0, 0, 12}, {"TQ6172S", 0, 0, 12},
                        {"HUXL", 0, 0, 0},     {"YD-0", 0, 0, 0},     {"YDNT", 0, 0, 0},     {"YD-1", 0, 0, 1},
                        {"YD-16", 0, 0, 16},   {"YD-3R", 0, 0, 3},    {"YD-17", 0, 0, 16},   {"YD-04", 0, 0, 16},
                        {"YDNT-B", 1, 0, 1},   {"YDNT-B", 1, 1, 2},   {"YDNT-B", 0, 0, 0},   {"Mystery", 0, 0, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(VoiceSirenAmplifierCount(c.reported, c.amp1, c.amp2), c.count) << c.reported;
  }
}

TEST_F(VoiceSirenStatusTest, AmplifierSources) {
  // A YD-16 takes amplifiers 13 to 16 from the high entries.
  auto rec = Rtu(4, "YD-16");
  // The high entries start at amplifier 13, so index 3 is amplifier 16, the last row of the list.
  std::memcpy(rec->statusEntriesHigh[3].values, "27.5", 4);
  std::memcpy(rec->statusEntriesHigh[3].text, "Fail", 4);
  StatusWindowContent w = Window(FormatDunmericStatus, *rec);
  ASSERT_EQ(w.FindList(kAmplifierList)->rows.size(), 16u);
  EXPECT_EQ(w.FindList(kAmplifierList)->rows[15].columns,
            (std::vector<std::u16string>{u"16", u"Fail", u"27.5", u""}));
  // A YDNT-B with amp1 set has one; with neither, an empty array.
  auto ydntb = Rtu(5, "YDNT-B");
  // Printed with at least two digits, as 07 dB.
  ydntb->statusBytes[0] = 7;
  SetRtuConfig(5, u"amp1", u"1");
  EXPECT_EQ(Window(FormatDunmericStatus, *ydntb).FindList(kAmplifierList)->rows.size(), 1u);
  EXPECT_EQ(Window(FormatDunmericStatus, *ydntb).FindControl(kAmbientText)->text, u"07 dB");
  // With no amplifier configured the JSON must still write the amplifiers member, as an empty
  // array.
  SetRtuConfig(5, u"amp1", u"");
  const std::u16string json = Json(FormatDunmericStatus, *ydntb);
  EXPECT_NE(json.find(u"\"ambient\":\"07 dB\",\r\n"), std::u16string::npos);
  EXPECT_TRUE(json.ends_with(u"\"amplifiers\":[\r\n],\r\n"));
  JsonMembers(json);
}

TEST_F(VoiceSirenStatusTest, TheDocumentsSnapshotOfRtuConfigIniGivesWhatTheFileGives) {
  // The RTU document hands the formatter rtu_config.ini parsed once; the fire
  // panel and amplifier keys read from it as from the file.
  auto rec = Rtu(7, "YDNT-B");
  rec->statusBytes[0] = 7;
  // The first pass leaves amp2 empty and the second sets it, so amplifier 02 must be absent and
  // then present.
  for (const char16_t* amp2 : {u"", u"1"}) {
    SetRtuConfig(7, u"firepanel", u"1");
    SetRtuConfig(7, u"amp1", u"1");
    SetRtuConfig(7, u"amp2", amp2);
    // Built inside the loop after the settings are written, since it is parsed once and would not
    // see a later change. The sources keep only a pointer to it, so it has to outlive the call.
    const platform::IniSnapshot config(platform::ResolveDataPath(DataFolder, "rtu_config.ini"));
    StatusFormatSources sources;
    sources.rtuConfigIni = &config;
    // The limit is in bytes and a char16_t takes two, hence the halving.
    std::vector<char16_t> text(kStatusJsonBytes / 2, 0);
    FormatDunmericStatusFrom(&sources, nullptr, 2, rec.get(), text.data(), nullptr, nullptr);
    const std::u16string sourced = text.data();
    // The plain formatter reads the file itself, so equal texts show that both ways of supplying
    // the settings agree.
    EXPECT_EQ(sourced, Json(FormatDunmericStatus, *rec));
    EXPECT_NE(sourced.find(u"\"firepanel\":{"), std::u16string::npos);
    EXPECT_NE(sourced.find(u"\"number\":\"01\""), std::u16string::npos);
    EXPECT_EQ(sourced.find(u"\"number\":\"02\"") != std::u16string::npos, *amp2 != 0);
  }
}

TEST_F(VoiceSirenStatusTest, TwoWayWithoutSensors) {
  auto rec = Yd4();
  // Mode 3 is two-way traffic without sensors. The record still carries their values, so the
  // missing rows come from this setting alone.
  SetRtuConfig(3, u"CommunicationMode", u"3");
  const StatusWindowContent w = Window(FormatDunmericStatus, *rec);
  std::vector<std::u16string> labels;
  for (const StatusListRow& r : w.FindList(kStatusList)->rows) labels.push_back(r.columns[0]);
  for (const char16_t* gone : {u"Power", u"Battery", u"Charger", u"Intrusion", u"Spare1", u"Line Fault",
                               u"  Audio Current", u"  Audio A", u"  Audio B"}) {
    EXPECT_THAT(labels, Not(testing::Contains(gone))) << platform::U16ToUtf8(gone);
  }
  for (const char16_t* kept : {u"Time Sync", u"SD Memory Card", u"  Local Activation"}) {
    EXPECT_THAT(labels, testing::Contains(kept));
  }
  // The words are blanked even for amplifier 2, which holds Fail, and every row turns blue, so a
  // result that is not monitored cannot look like a pass or a failure.
  for (const StatusListRow& r : w.FindList(kAmplifierList)->rows) {
    EXPECT_EQ(r.columns[1], u"");
    EXPECT_EQ(r.itemData, 0x30u);
  }
  const CsvResult csv = Csv(FormatDunmericStatus, *rec);
  ASSERT_EQ(Cells(csv.header).size(), 57u);
  const auto values = Cells(csv.values);
  ASSERT_EQ(values.size(), 57u);
  EXPECT_EQ(values[19], u"");                   // Power
  EXPECT_EQ(values[23], u"Pass");               // Time Sync
  // The two blanks that follow the word stay, so the cell begins with them.
  EXPECT_EQ(values[41], u"  24.1V  1.2A");      // Amp 01 without a word
  EXPECT_NE(Json(FormatDunmericStatus, *rec).find(u"\"number\":\"01\",\r\n\"status\":\"\",\r\n\"color\":\"blue\""), std::u16string::npos);
}

TEST_F(VoiceSirenStatusTest, SensorConditions) {
  // Fire panel: only a YDNT-B with a panel connected; line fault: firmware 5
  // and up, monitored, not a YDNT-B; rotation: HAXL*408N, YD-3R or a YD-4R.
  struct Case {
    const char* type;
    const char* reported;
    bool firePanel, lineFault, rotation, spare1, audioCurrent;
  };
  // The YD-4R case reports itself as a plain YD-4 and still shows rotation, so for that unit the
  // configured type decides and not the reported one. Spare1 is missing on the YDNT alone, and
  // Audio Current on HUXL and YD-0.
  const Case cases[] = {
      {"YDNT-B", "YDNT-B", true, false, false, true, true},  {"YD-4", "YD-4", false, true, false, true, true},
      {"YD-4R", "YD-4", false, true, true, true, true},      {"YD-3R", "YD-3R", false, true, true, true, true},
      {"HAXL*408N", "HAXL*408N", false, true, true, true, true}, {"YDNT", "YDNT", false, true, false, false, true},
      {"HUXL", "HUXL", false, true, false, true, false},     {"YD-0", "YD-0", false, true, false, true, false},
  };
  for (const Case& c : cases) {
    auto rec = Rtu(6, c.type, c.reported);
    rec->firmwareVersion[0] = 5;
    rec->lineFaultReporting = 1;
    // Set for every type, so that the unit type is the only thing deciding whether the fire panel
    // appears.
    SetRtuConfig(6, u"firepanel", u"1");
    const std::u16string json = Json(FormatDunmericStatus, *rec);
    EXPECT_EQ(json.find(u"\"firepanel\":{") != std::u16string::npos, c.firePanel) << c.type;
    EXPECT_EQ(json.find(u"\"linefault\":{") != std::u16string::npos, c.lineFault) << c.type;
    EXPECT_EQ(json.find(u"\"rotation\":{") != std::u16string::npos, c.rotation) << c.type;
    EXPECT_EQ(json.find(u"\"spare1\":{") != std::u16string::npos, c.spare1) << c.type;
    EXPECT_EQ(json.find(u"\"audiocurrent\":{") != std::u16string::npos, c.audioCurrent) << c.type;
    JsonMembers(json);
    EXPECT_EQ(Cells(Csv(FormatDunmericStatus, *rec).values).size(), 57u) << c.type;
  }
}

TEST_F(VoiceSirenStatusTest, OneWayStopsAfterTheModeText) {
  auto rec = Yd4();
  // Mode 2 is one-way: the unit cannot answer, so everything after the status is left out and its
  // text reads One Way in place of Quiet Test.
  SetRtuConfig(3, u"CommunicationMode", u"2");
  const StatusWindowContent w = Window(FormatDunmericStatus, *rec);
  EXPECT_EQ(w.FindControl(kModeIconPicture)->icon, kIconOneWay);
  EXPECT_TRUE(w.FindList(kStatusList)->rows.empty());
  EXPECT_EQ(w.FindList(kAmplifierList), nullptr);  // left as it was
  // One control from each group stands for the rest: voltage, charge bars, captions and the reset
  // button. They are hidden here, whereas a missing battery only disables them.
  for (uint32_t id : {kBatteryVoltageText, kChargeBars[3], kChargeCaptions[0], kMasterResetButton}) {
    EXPECT_EQ(w.FindControl(id)->hidden, true) << id;
  }
  const CsvResult csv = Csv(FormatDunmericStatus, *rec);
  // The header is cut along with the values, so this is the one case where a CSV line does not
  // have 57 cells.
  EXPECT_EQ(csv.header, u"RTU Number\tName\tAddress\tStatus\t");
  EXPECT_EQ(csv.values, u"003\tHarbour \"North\"\t1 Quay St East\tOne Way\t");
  EXPECT_THAT(JsonMembers(Json(FormatDunmericStatus, *rec)), ElementsAre("rtunumber", "name", "address", "status"));
  EXPECT_EQ(Report(FormatDunmericStatus, *rec).size(), 2u);
  // Mode 1 takes the unit out of service, which differs here in the icon.
  SetRtuConfig(3, u"CommunicationMode", u"1");
  EXPECT_EQ(Window(FormatDunmericStatus, *rec).FindControl(kModeIconPicture)->icon, kIconOutOfService);
}

TEST_F(VoiceSirenStatusTest, UnreadableSnapshotReportsNothingChanged) {
  auto rec = Yd4();
  // Has to follow Yd4(), which writes this file.
  platform::DeleteFile(platform::JoinPath(data_, "rtu1.dat"));
  const std::u16string json = Json(FormatDunmericStatus, *rec);
  // Only the changed flags can put the word true into this text. The battery and amplifier 2 would
  // have it if the snapshot could be read, so its absence shows that the comparison was skipped
  // while the sensors are still listed.
  EXPECT_EQ(json.find(u"true"), std::u16string::npos);
  EXPECT_NE(json.find(u"\"battery\":{"), std::u16string::npos);
  EXPECT_THAT(ErrorLog(), HasSubstr("[statusyd, "));
  EXPECT_THAT(ErrorLog(), HasSubstr("File error"));
}

TEST_F(VoiceSirenStatusTest, RefusedAppendEmptiesTheTexts) {
  auto rec = Yd4();
  // The caller's header already fills the line but for a few cells.
  std::vector<char16_t> header(kStatusTextBytes / 2, 0), values(kStatusTextBytes / 2, 0);
  // The formatter appends to what the caller already has in the buffers. The header is nearly full
  // while the values have ample room, yet both must end up empty, since a header and values of
  // different lengths would no longer match.
  std::fill(header.begin(), header.begin() + 4950, u'x');
  std::fill(values.begin(), values.begin() + 10, u'y');
  FormatDunmericStatus(nullptr, 3, rec.get(), nullptr, header.data(), values.data());
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(values[0], 0);
  std::string log = ErrorLog();
  EXPECT_THAT(log, HasSubstr("CSV line too long"));
  // Equal first and last positions mean a single entry, even though many cells follow the one that
  // did not fit.
  EXPECT_EQ(log.find("CSV line too long"), log.rfind("CSV line too long"));  // logged once
  // JSON: a text that cannot take the object is emptied, not cut.
  std::vector<char16_t> json(kStatusJsonBytes / 2, 0);
  std::fill(json.begin(), json.begin() + 99000, u' ');
  FormatDunmericStatus(nullptr, 2, rec.get(), json.data(), nullptr, nullptr);
  EXPECT_EQ(json[0], 0);
  log = ErrorLog();
  EXPECT_EQ(log.find("JSON text too long"), log.rfind("JSON text too long"));
  // Needed beside the check above, which would also hold if the message were missing, because both
  // searches would then return npos.
  EXPECT_NE(log.find("JSON text too long"), std::string::npos);
}

}  // namespace
