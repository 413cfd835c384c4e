/*
 * Feeds hand-built siren status replies to the decoder and checks every place it leaves a result:
 * the record's texts, latches and change times, the event log, the CSV files, polllog.dat, the map
 * status and posted window messages. Each test builds a byte vector, changes the bytes it cares
 * about and decodes it into a record that lives for the whole test, so a later reply is judged
 * against the state an earlier one left. Events are collected and forgotten between steps, which
 * lets a check name just what the latest reply logged. The order of the decodes inside a test
 * therefore matters.
 */
#include "station/controllers/siren_status_decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "station/controllers/controllers_test_station.h"
#include "station/controllers/decoder_helpers.h"
#include "station/link/command_log.h"
#include "station/link/rtu_replies.h"

namespace controllers_test {
namespace {

constexpr uint32_t kUnit = 5;

// A status reply of length L: kind, type, functions, status bits, all else 0.
std::vector<uint8_t> Reply(uint8_t kind, uint8_t type, size_t length, uint8_t running = 255, uint8_t last = 255,
                           uint8_t bitsA = 0xB7, uint8_t bitsB = 0x46) {
  std::vector<uint8_t> r(length, 0);
  r[0] = kind;
  r[1] = type;
  r[2] = running;
  r[3] = last;
  r[4] = bitsA;  // audio A, B, current good, charger good, power good, door closed
  r[5] = bitsB;  // rotation, spare1/rectifier and line good
  return r;
}

// Keeps one record across the decodes of a test, as the station would between polls, so that
// latches, repeats and recoveries can be followed from reply to reply.
class SirenStatusTest : public ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    rec_ = FreshRecord(kUnit);
  }
  // Goes through the family decoder table, so the table entry is exercised too. The size is cast
  // to 8 bits, which limits info to 255 bytes. Whatever unit is passed, the result lands in rec_;
  // tests with a second RTU bring their own record.
  void Decode(const std::vector<uint8_t>& info, uint32_t unit = kUnit) {
    DecodedLinkFrame f = Frame(unit, info);
    FamilyDecoders().sirenStatusReply(nullptr, &f, unit, static_cast<uint8_t>(info.size()), &rec_);
  }
  // Reads the record by raw offset, for the charger and battery areas that the tests address with
  // k...At constants.
  uint8_t Byte(size_t at) { return RecordBytes(rec_)[at]; }
  // A first all-good reply sets the texts, and its pass events are forgotten.
  void Settle(uint8_t type, size_t length = 37) {
    Decode(Reply(13, type, length));
    Events();
  }
  RtuRecord rec_;
};

// The cases take in the gaps in the code range (15, 49, 57), where the fallback name comes with 12
// amplifiers, and named types that have no amplifiers at all.
TEST_F(SirenStatusTest, TypeTableNamesAndAmplifierCounts) {
  struct Case {
    uint8_t code;
    const char* name;
    uint32_t amplifiers;
  } cases[] = {{0, "KTW Electronic", 0},       {7, "HAXL*408N", 6},   {13, "YLT Whelen\xAE Omni", 0},
               {14, "YLT Whelen\xAE Rot", 0}, {15, "Not Valid", 12}, {26, "TQ6172S", 12},
               {29, "YD-0", 0},                {32, "YD-3", 3},       {33, "YD-3R", 3},
               {34, "YD-4", 4},                {46, "YD-16", 16},     {49, "Not Valid", 12},
               {52, "KTW Repeater", 0},        {56, "LN300", 0},      {57, "Not Valid", 12}};
  for (const Case& c : cases) {
    const SirenUnitType t = LookUpSirenUnitType(c.code);
    EXPECT_STREQ(t.name, c.name) << int(c.code);
    EXPECT_EQ(t.amplifiers, c.amplifiers) << int(c.code);
  }
  Decode(Reply(13, 15, 37, 255, 12, 0xB7, 0x46));
  EXPECT_EQ(Text(rec_.unitTypeCopy, 20), "Not Valid");
  // The raw type code is kept even when it has no name.
  EXPECT_EQ(rec_.reportBytes[0], 15);
}

// A YD-4 with a solar charger and a lithium battery monitor on firmware 6.
class ExtensionTest : public SirenStatusTest {
 protected:
  void SetUp() override {
    SirenStatusTest::SetUp();
    SetIni("logging", "battery_mode", "indefinite");
    SetIni("logging", "charger_mode", "indefinite");
    rec_.firmwareVersion[0] = 6;
    RecordBytes(rec_)[kChargerFlagsAt] = 1;
    RecordBytes(rec_)[kBatteryFlagsAt] = 1;
  }
  // Lays out the long reply: firmware at 53, the battery count in the low four bits of 64, the
  // 21-byte charger block at 65 to 85, then 12 bytes per battery from 86. Three batteries thus end
  // at 86 + 36 = 122. Length must be at least 86, because the charger alarm bytes 84 and 85 are
  // written unconditionally.
  std::vector<uint8_t> ExtensionReply(uint8_t kind, uint8_t batteries, size_t length) {
    std::vector<uint8_t> r = Reply(kind, 34, length);
    r[53] = 6;
    r[64] = static_cast<uint8_t>(0x10 | batteries);
    // Each byte holds its own offset, so a block copied from the wrong place fails the memcmp
    // checks.
    for (size_t i = 65; i < length; ++i) r[i] = static_cast<uint8_t>(i);
    r[65 + 19] = 0;  // charger alarm word clear
    r[65 + 20] = 0;
    for (size_t b = 0; b < 8; ++b) {
      const size_t at = 86 + 12 * b;
      // The bound keeps the clearing inside replies that hold fewer than eight blocks or end in
      // the middle of one.
      if (at + 1 < length) r[at] = r[at + 1] = 0;  // battery alarms clear
    }
    return r;
  }
};

TEST_F(ExtensionTest, ChargerAndThreeBatteriesAreStoredAndLogged) {
  const std::vector<uint8_t> r = ExtensionReply(13, 3, 122);
  Decode(r);
  EXPECT_EQ(Byte(kBatteryCountAt), 3);
  EXPECT_EQ(std::memcmp(RecordBytes(rec_) + kChargerBlockAt, r.data() + 65, 21), 0);
  EXPECT_EQ(std::memcmp(RecordBytes(rec_) + kBatteryBlockAt, r.data() + 86, 36), 0);
  // Both flag bytes started at 1 in SetUp; a good block adds bit 1, giving 3. The old-firmware
  // test sees that bit taken away again.
  EXPECT_EQ(Byte(kChargerFlagsAt), 3);
  EXPECT_EQ(Byte(kBatteryFlagsAt), 3);
  EXPECT_EQ(CsvLines("battery.csv"), 1u + 3u);
  EXPECT_EQ(CsvLines("charger.csv"), 1u + 1u);
  EXPECT_EQ(Text(rec_.chargerText, 25), "Pass");
  EXPECT_EQ(Text(rec_.batteryText, 25), "Pass");
}

TEST_F(ExtensionTest, OlderFirmwareClearsTheBlocksAndFailsChargerAndBattery) {
  Decode(ExtensionReply(13, 3, 122));
  Events();
  // The version is lowered in the record as well as in the reply, because the decoder both
  // consults the stored version and replaces it from bytes 53 to 56.
  rec_.firmwareVersion[0] = 5;
  std::vector<uint8_t> r = ExtensionReply(13, 3, 122);
  r[53] = 5;
  Decode(r);
  EXPECT_EQ(Byte(kBatteryCountAt), 0);
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(Byte(kChargerBlockAt + i), 0);
  EXPECT_EQ(Byte(kChargerFlagsAt), 1);
  EXPECT_EQ(Byte(kBatteryFlagsAt), 1);
  EXPECT_EQ(Text(rec_.chargerText, 25), "Fail");
  EXPECT_EQ(Text(rec_.batteryText, 25), "Fail");
  const std::vector<Event> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{29, 0, 0}), events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), Event{4, 0, 0}), events.end());
  EXPECT_EQ(LastMapStatusCode, 1);
}

TEST_F(ExtensionTest, AtMostFourBatteryBlocksAndNothingReadPastTheReply) {
  // Fifteen blocks announced, the reply ends inside the fourth.
  const std::vector<uint8_t> r = ExtensionReply(13, 15, 86 + 12 * 3 + 5);
  Decode(r);
  EXPECT_EQ(Byte(kBatteryCountAt), 4);
  EXPECT_EQ(std::memcmp(RecordBytes(rec_) + kBatteryBlockAt + 36, r.data() + 122, 5), 0);
  for (size_t i = 5; i < 12; ++i) EXPECT_EQ(Byte(kBatteryBlockAt + 36 + i), 0) << i;  // beyond L reads 0
  EXPECT_EQ(CsvLines("battery.csv"), 1u + 4u);
}

TEST_F(ExtensionTest, AReportKeepsTheChargerAndBatteryTextsWhateverAnotherRtuLeft) {
  Decode(ExtensionReply(13, 3, 122));
  ASSERT_EQ(Text(rec_.chargerText, 25), "Pass");
  // Another RTU's old-firmware reply fails both of its own.
  RtuRecord other = FreshRecord(6);
  RecordBytes(other)[kChargerFlagsAt] = 1;
  RecordBytes(other)[kBatteryFlagsAt] = 1;
  // Byte 53 of this reply says 6, but the other record was not given version 6 beforehand. Fail is
  // still expected, so the verdict rests on the version the record held before the reply.
  DecodedLinkFrame f = Frame(6, ExtensionReply(13, 3, 122));
  DecodeSirenStatusReply(nullptr, &f, 6, 122, &other);
  ASSERT_EQ(Text(other.chargerText, 25), "Fail");
  Events();
  Decode(ExtensionReply(14, 3, 122));
  EXPECT_EQ(Text(rec_.chargerText, 25), "Pass");
  EXPECT_EQ(Text(rec_.batteryText, 25), "Pass");
  EXPECT_EQ(Byte(kBatteryCountAt), 3);
  EXPECT_EQ(CsvLines("battery.csv"), 1u + 3u);  // none for the other RTU's old firmware, none for the report
}

// The same clear bit is read three ways: with last function 255 it gives "Reset" and no event,
// after function 12 it is a new fault, and on the next reply a repeat, marked by 1 in the third
// event field.
TEST_F(SirenStatusTest, RotationFailsOnlyWhenAFunctionRanThenRepeats) {
  // KTW 3917 (type 3) with the rotation bit clear.
  Settle(3);
  Decode(Reply(13, 3, 37, 255, 255, 0xB7, 0x44));
  EXPECT_EQ(Text(rec_.rotationText, 28), "Reset");
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(LastMapStatusCode, 2);
  Decode(Reply(13, 3, 37, 255, 12, 0xB7, 0x44));
  EXPECT_EQ(Text(rec_.rotationText, 28), "Fail");
  EXPECT_EQ(rec_.rotationLatch, 1u);
  EXPECT_EQ(Events(), (std::vector<Event>{{10, 0, 0}}));
  EXPECT_EQ(LastMapStatusCode, 1);
  Decode(Reply(13, 3, 37, 255, 12, 0xB7, 0x44));
  EXPECT_EQ(Events(), (std::vector<Event>{{10, 0, 1}}));
  Decode(Reply(13, 3, 37, 255, 12, 0xB7, 0x46));
  EXPECT_EQ(Text(rec_.rotationText, 28), "Pass");
  EXPECT_EQ(Events(), (std::vector<Event>{{9, 0, 0}}));
}

TEST_F(SirenStatusTest, TwoStateChecksLogTheChangeOnceAndRepeatTheFault) {
  Settle(3);
  Decode(Reply(13, 3, 37, 255, 255, 0xB7 & ~0x20, 0x46));  // mains power failed
  EXPECT_EQ(Text(rec_.powerText, 25), "Fail");
  EXPECT_EQ(Events(), (std::vector<Event>{{2, 0, 0}}));
  const SYSTEMTIME changed = rec_.changeTimes[kPowerChangeTime];
  // Time moves on before the repeat, so a change time wrongly stamped again would differ from the
  // saved one.
  Run(60000);
  Decode(Reply(13, 3, 37, 255, 255, 0xB7 & ~0x20, 0x46));
  EXPECT_EQ(Events(), (std::vector<Event>{{2, 0, 1}}));
  EXPECT_EQ(std::memcmp(&changed, &rec_.changeTimes[kPowerChangeTime], sizeof changed), 0);
  Decode(Reply(13, 3, 37));
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, 0}}));
  EXPECT_EQ(Text(rec_.powerText, 25), "Pass");
}

TEST_F(SirenStatusTest, CommunicationModeThreeSkipsTheSensors) {
  AccessRtuConfigIni(1, kUnit, u"CommunicationMode", const_cast<char16_t*>(u"3"), 4);
  // All sensor bits are clear and function 12 has run, so with the sensors evaluated both power
  // and rotation would fail. No Settle comes first, which is why the power text is still empty.
  Decode(Reply(13, 3, 37, 255, 12, 0x00, 0x00));
  EXPECT_EQ(Text(rec_.powerText, 25), "");
  EXPECT_EQ(Text(rec_.rotationText, 28), "Reset");
  for (const Event& e : Events()) {
    const int code = std::get<0>(e);
    EXPECT_TRUE(code == 17 || code == 18 || code == 30 || code == 31) << code;  // time check and local activation only
  }
}

TEST_F(SirenStatusTest, YdntBWithAmplifierTwoSetToFiveChecksItWithoutAFunction) {
  AccessRtuConfigIni(1, kUnit, u"amp2", const_cast<char16_t*>(u"5"), 4);
  std::vector<uint8_t> r = Reply(13, 48, 84);
  // Byte 11 carries amplifiers 1 to 8, lowest bit first, so 0x02 is amplifier 2. The last function
  // stays at 255, yet the failure counts. One failure among two amplifiers gives the 50 percent
  // below.
  r[11] = 0x02;  // amplifier 2 failed
  Decode(r);
  EXPECT_EQ(Text(AmplifierEntry(rec_, 2).text, 28), "Fail");
  EXPECT_EQ(AmplifierFailLatch(AmplifierEntry(rec_, 2)), 1u);
  const std::vector<Event> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{21, 0, 0}), events.end());
  EXPECT_NE(std::find(texts_.begin(), texts_.end(), "Amp 02, Fail"), texts_.end());
  EXPECT_EQ(rec_.ampFailPercent, 50);
}

// The same reported 14 is stored as 254 or as 14 depending on optionBits alone, so code that reads
// secondFunction must expect either value.
TEST_F(SirenStatusTest, ControllerWithDtmfTwoWayStoresLastFunctionFourteenAsQuietTest) {
  rec_.optionBits = 1;
  Decode(Reply(13, 3, 37, 255, 14));
  EXPECT_EQ(rec_.secondFunction, 254);
  rec_.optionBits = 0;
  Decode(Reply(13, 3, 37, 255, 14));
  EXPECT_EQ(rec_.secondFunction, 14);
}

TEST_F(SirenStatusTest, AmplifierThirteenRecoveringLogsSubCodeTwelve) {
  Settle(46, 64);
  std::vector<uint8_t> r = Reply(13, 46, 64, 255, 3);
  // Byte 12 continues with amplifiers 9 to 16, so bit 4 is 9 + 4 = 13. The percentage is an
  // integer division: 100 / 16 gives 6.
  r[12] = 0x10;  // amplifier 13 failed
  Decode(r);
  EXPECT_EQ(Text(AmplifierEntry(rec_, 13).text, 28), "Fail");
  EXPECT_EQ(rec_.ampFailPercent, 100 / 16);
  Events();
  texts_.clear();
  r[12] = 0;
  Decode(r);
  EXPECT_EQ(Text(AmplifierEntry(rec_, 13).text, 28), "Pass");
  const std::vector<Event> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{20, 0, 0}), events.end());
  EXPECT_NE(std::find(texts_.begin(), texts_.end(), "Amp 13, Pass"), texts_.end());
}

TEST_F(SirenStatusTest, MeasurementsInSinglePrecisionByType) {
  struct Case {
    uint8_t type;
    uint8_t options;
    uint8_t last;
    uint8_t raw;
    const char* volts;
    const char* amps;
  } cases[] = {
      {34, 0x00, 255, 85, "11.60", "03.17"}, {34, 0x08, 255, 255, "70.00", "07.00"},
      {34, 0x08, 254, 51, "14.00", "00.20"}, {47, 0x00, 255, 170, "10.00", "06.34"},
      {48, 0x00, 255, 255, "30.00", "04.00"}, {48, 0x00, 254, 255, "30.00", "01.00"},
      {34, 0x00, 255, 0, "00.00", "00.00"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> r = Reply(13, c.type, 84, 255, c.last);
    r[6] = c.options;
    r[13] = c.raw;
    r[25] = c.raw;
    Decode(r);
    RtuStatusEntry& e = AmplifierEntry(rec_, 1);
    EXPECT_EQ(Text(AmplifierVoltageText(e), 8), c.volts) << int(c.type) << " " << int(c.raw);
    EXPECT_EQ(Text(AmplifierCurrentText(e), 8), c.amps) << int(c.type) << " " << int(c.raw);
  }
  std::vector<uint8_t> r = Reply(13, 46, 64);
  // Amplifier 13 has its voltage at byte 41, apart from the first group that starts at 13, and its
  // text has one decimal instead of two.
  r[41] = 85;
  Decode(r);
  EXPECT_EQ(Text(AmplifierVoltageText(AmplifierEntry(rec_, 13)), 8), "11.6");
}

TEST_F(SirenStatusTest, PollLogHoldsTheLastReplyInSeventeenBytes) {
  // A longer file from before is replaced as a whole, not overwritten at its start.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("polllog.dat"), std::string(40, 'x')));
  Decode(Reply(13, 34, 64, 255, 254));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("polllog.dat"), bytes));
  // Running function and last function are the third and fourth fields; 4 + 4 + 3 + 3 characters
  // and three commas make the 17 bytes.
  EXPECT_EQ(bytes, "00.0,00.0,255,254");
}

// A link named polllog.dat is replaced by the file; what it points at is untouched.
TEST_F(SirenStatusTest, PollLogReplacesALinkOfThatName) {
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("elsewhere.dat"), "kept"));
  ASSERT_EQ(::symlink(data_.File("elsewhere.dat").c_str(), data_.File("polllog.dat").c_str()), 0);
  Decode(Reply(13, 34, 64, 255, 254));
  struct stat st;
  // lstat looks at the name itself; stat would follow a link and report a regular file even if the
  // link were still there.
  ASSERT_EQ(::lstat(data_.File("polllog.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("polllog.dat"), bytes));
  EXPECT_EQ(bytes, "00.0,00.0,255,254");
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("elsewhere.dat"), bytes));
  EXPECT_EQ(bytes, "kept");
}

TEST_F(SirenStatusTest, StampsWithYearBytesFirmwareCountersAndOptions) {
  std::vector<uint8_t> r = Reply(13, 34, 64, 255, 255);
  r[6] = 0xA0;  // option bits 7 and 5
  // Byte order differs by field. The counters at 7, 9 and 59 come high byte first, 0x01 0x02 being
  // 258, while the battery word at 57 comes low byte first, so 0x10 0x01 is 0x0110 = 272.
  r[7] = 0x01, r[8] = 0x02;  // cancel count 258
  r[9] = 0x00, r[10] = 0x07;
  r[37] = 30, r[38] = 14, r[39] = 5, r[40] = 11;  // status stamp
  r[49] = 10, r[50] = 13, r[51] = 5, r[52] = 11;  // last function
  r[53] = 6, r[54] = 1, r[55] = 2, r[56] = 3;
  r[57] = 0x10, r[58] = 0x01;  // battery 272 counts
  r[59] = 0x00, r[60] = 0x09;
  r[61] = 4;
  r[62] = 26, r[63] = 25;
  std::vector<Received> staging;
  OpenWindow(LinkWindow::kStaging, &staging);
  Decode(r);
  EXPECT_EQ(rec_.lastReportStamp.minute, 30);
  EXPECT_EQ(rec_.lastReportStamp.month, 11);
  EXPECT_EQ(rec_.statusStampYear, 26);
  EXPECT_EQ(rec_.rtuClockYear, 25);
  EXPECT_EQ(rec_.unitClock.hour, 13);
  EXPECT_EQ(std::vector<uint8_t>(rec_.firmwareVersion, rec_.firmwareVersion + 4), (std::vector<uint8_t>{6, 1, 2, 3}));
  EXPECT_EQ(rec_.statusValue1, 258u);
  EXPECT_EQ(rec_.statusValue2, 7u);
  EXPECT_EQ(rec_.familyStatusWord, 272u);
  EXPECT_EQ(rec_.familyStatusValue, 9u);
  EXPECT_EQ(rec_.stagingState, 4);
  EXPECT_EQ(Text(rec_.familyStatusTexts, 9), "ENABLED");
  EXPECT_EQ(Text(rec_.familyStatusTexts + 9, 9), "DISABLED");
  EXPECT_EQ(Text(rec_.timeEncryptionFlag, 10), "ENABLED");
  // The staging notice is a posted message, so it reaches the window only once the queue is
  // pumped. It carries the unit in w and the staging state in l.
  platform::PumpMessages();
  ASSERT_EQ(staging.size(), 1u);
  EXPECT_EQ(staging[0].msg, static_cast<UINT>(WM_USER + 4));
  EXPECT_EQ(staging[0].w, kUnit);
  EXPECT_EQ(staging[0].l, 4);

  // A short long-form reply: no battery voltage, the quiet test count stays.
  Decode(Reply(13, 34, 40));
  EXPECT_EQ(rec_.familyStatusWord, 0xFFFFu);
  EXPECT_EQ(rec_.familyStatusValue, 9u);
  EXPECT_EQ(rec_.stagingState, 0);
}

TEST_F(SirenStatusTest, FailedToSoundFlagsTheVerdictAndClearsItOnceWhenOff) {
  // The stored activation is 3 while the replies report 7 as last function, and this mismatch
  // raises flag 2. It persists after the check is switched off, so the flag is cleared by the
  // setting and not by a matching reply.
  StoreLastActivation(kUnit, 3, nullptr);
  base_->failedToSoundCheck = 1;
  Decode(Reply(13, 3, 37, 255, 7));
  EXPECT_EQ(rec_.lastActivationFlags, 2);
  std::vector<Event> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{35, 0, 0}), events.end());
  EXPECT_EQ(LastMapStatusCode, 1);
  base_->failedToSoundCheck = 0;
  Run(1000);
  Decode(Reply(13, 3, 37, 255, 7));
  EXPECT_EQ(rec_.lastActivationFlags, 0);
  const SYSTEMTIME cleared = rec_.changeTimes[kLastActivationChangeTime];
  Run(1000);
  // With the flag already 0 there is no change, so the change time must stay as it was.
  Decode(Reply(13, 3, 37, 255, 7));
  EXPECT_EQ(std::memcmp(&cleared, &rec_.changeTimes[kLastActivationChangeTime], sizeof cleared), 0);
}

TEST_F(SirenStatusTest, FirePanelOnlyForAYdntBWithThePanelConfigured) {
  Settle(48, 84);
  AccessRtuConfigIni(1, kUnit, u"firepanel", const_cast<char16_t*>(u"1"), 4);
  Decode(Reply(13, 48, 84, 255, 255, 0xB7, 0x42));  // B bit 2 clear: the panel reports a failure
  EXPECT_EQ(rec_.state27308.flags, 1);
  std::vector<Event> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{80, 0, 0}), events.end());
  RtuRecord other = FreshRecord(6);
  // RTU 6 sends the same clear bit as a type 34 without a panel entry; there the bit must not be
  // taken for a panel failure.
  DecodedLinkFrame f = Frame(6, Reply(13, 34, 84, 255, 255, 0xB7, 0x42));
  DecodeSirenStatusReply(nullptr, &f, 6, 84, &other);
  EXPECT_EQ(other.state27308.flags, 0);
}

TEST_F(SirenStatusTest, PartialAudioCurrentOfAWhelenUnit) {
  Settle(13);
  // 0x4A clears B bit 2 and sets bit 3. The partial failure is kept as latch 2 with its own event
  // 95, but recovery logs the ordinary event 5.
  Decode(Reply(13, 13, 37, 255, 4, 0xB7 & ~0x04, 0x4A));  // audio current failed, B bit 3: partly
  EXPECT_EQ(Text(rec_.audioCurrentText, 28), "Fail");
  EXPECT_EQ(rec_.audioCurrentLatch, 2u);
  std::vector<Event> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{95, 0, 0}), events.end());
  Decode(Reply(13, 13, 37, 255, 4));
  EXPECT_EQ(rec_.audioCurrentLatch, 0u);
  EXPECT_EQ(Text(rec_.audioCurrentText, 28), "Pass");
  events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{5, 0, 0}), events.end());
  // A failure while no function ran leaves "Reset"; the next good reading clears the latch without an event.
  Decode(Reply(13, 13, 37, 255, 4, 0xB7 & ~0x04, 0x46));
  Events();
  // The latch is set by hand so that the next reply certainly finds one to clear, whatever the
  // failure before it left.
  rec_.audioCurrentLatch = 1;
  Decode(Reply(13, 13, 37, 255, 255));
  EXPECT_EQ(rec_.audioCurrentLatch, 0u);
  events = Events();
  EXPECT_EQ(std::find(events.begin(), events.end(), Event{5, 0, 0}), events.end());
}

TEST_F(SirenStatusTest, AckedLinesGoToTheOpenCommandLists) {
  OpenWindow(LinkWindow::kHotKeys, nullptr);
  ForgetCalls();
  Decode(Reply(13, 3, 37));
  EXPECT_EQ(Calls("Progress("), std::vector<std::string>{"Progress(HotKeys, Acked)"});
  EXPECT_EQ(StatusTexts(1).back(), u"Acked");
}

TEST_F(SirenStatusTest, AnyReplyDecodesWithinTheRecord) {
  // Every length with every byte set: nothing outside the record changes.
  struct Guarded {
    uint8_t before[64];
    RtuRecord rec;
    uint8_t after[64];
  };
  auto g = std::make_unique<Guarded>();
  std::memset(g.get(), 0x5A, sizeof *g);
  // Steps of 17 reach both ends exactly, 0 and 15 * 17 = 255, and vary the type through length %
  // 60. The record is never reset between lengths and starts filled with 0x5A, so the decoder also
  // meets old contents that no earlier reply wrote.
  for (int length = 0; length <= 255; length += 17) {
    std::vector<uint8_t> r(static_cast<size_t>(length), 0xFF);
    if (length > 1) r[1] = static_cast<uint8_t>(length % 60);
    DecodedLinkFrame f = Frame(kUnit, r);
    DecodeSirenStatusReply(nullptr, &f, kUnit, static_cast<uint8_t>(length), &g->rec);
  }
  for (uint8_t b : g->before) EXPECT_EQ(b, 0x5A);
  for (uint8_t b : g->after) EXPECT_EQ(b, 0x5A);
}

}  // namespace
}  // namespace controllers_test
