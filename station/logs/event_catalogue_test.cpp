/*
 * Checks the event catalogue through the real logging path: events go in by LogSystemEvent and are
 * read back from the stored log, so texts, states and pairing are seen as they were saved. One
 * group of tests covers the text of single events, another the clearing of earlier records, where
 * the order of the logged events is the point. Tests with a sending station set EventSourceStation
 * just before the call, since logging uses it up. The fixture supplies the result of the time
 * stamp check, so no real frame has to be encoded.
 */
#include "station/logs/event_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/audio.h"
#include "platform/wav.h"
#include "station/link/link_frame.h"

#include "station/logs/logs_test_fixture.h"

namespace {

class EventCatalogueTest : public LogsTest {
 protected:
  // Returns a copy of the newest record as it stood right after logging; if a later event clears
  // the stored record, the copy does not change. Tests of clearing therefore read Log() again.
  SystemLogRecord Logged(int32_t code, uint32_t number, uint8_t subCode = 0, const void* data = nullptr) {
    LogSystemEvent(code, number, subCode, data, 0, 0, nullptr);
    return Log().back();
  }
  DecodedLinkFrame received_{};  // a command frame received from another station
};

TEST_F(EventCatalogueTest, TextsAndStates) {
  struct Case {
    int32_t code;
    uint8_t subCode;
    const char16_t* text;
    uint8_t state;
  };
  // Codes 11, 60 and 97 have no entry and must give an empty text with state 2. For 65 the
  // sub-code 0x13 sets bits 0, 1 and 4, and the '0' of bit 4 wins over the '1' of bit 0: "01xx".
  const Case cases[] = {
      {1, 0, u"Power Pass", 2},
      {2, 0, u"Power Fail", 0},
      {4, 0, u"Battery Fail", 0},
      {5, 0, u"Audio Current Pass", 2},
      {8, 0, u"Pressure Fail", 0},
      {10, 0, u"Rotation Fail", 0},
      {17, 0, u"Time Sync Pass", 2},
      {23, 0, u"Spare1 Fail", 0},
      {27, 0, u"Audio B Fail", 0},
      {29, 0, u"Charger Fail", 0},
      {34, 0, u"Rectifier Fail", 0},
      {51, 0, u"SD Memory Card Fail", 0},
      {53, 0, u"Motor Fuse Fail", 0},
      {67, 0, u"Fan Fail", 0},
      {80, 0, u"Fire Panel Fail", 0},
      {86, 0, u"Line Fault Fail", 0},
      {20, 0, u"Amp 01, Pass", 2},
      {21, 2, u"Amp 03, Fail", 0},
      {72, 0, u"Built In Test 01, Fail", 0},
      {75, 2, u"Ch2 Pass", 2},
      {76, 1, u"Ch1 Fail", 0},
      {11, 0, u"", 2},
      {12, 0, u"Comm Fail ", 0},
      {13, 0, u"Comm Restore", 2},
      {14, 0, u"Door Closed", 2},
      {15, 0, u"Door Open", 0},
      {19, 0, u"Power Up", 2},
      {30, 0, u"Local Activation Reset", 2},
      {31, 0, u"Local Activation Occurred", 0},
      {35, 0, u"Last Activation Fail", 0},
      {37, 0, u"Poll Response", 2},
      {38, 0, u"FOB #1 Active", 0},
      {41, 0, u"FOB #2 Open", 2},
      {47, 0, u"Rear Input Open", 2},
      {48, 0, u"Alert Button Active", 0},
      {54, 0, u"Watchdog Fail", 0},
      {60, 0, u"", 2},
      {65, 0x13, u"Staging_Command, 01xx", 2},
      {68, 0, u"Digital Voice Upload", 2},
      {81, 3, u"Input 3 Open", 2},
      {82, 3, u"Input 3 Active", 0},
      {83, 2, u"Output 2 Open", 2},
      {84, 2, u"Output 2 Closed", 0},
      {87, 0, u"VarnettIP Server1 Offline", 0},
      {88, 1, u"VarnettIP Server2 Online", 2},
      {89, 0, u"NQ4100 Disconnected", 0},
      {90, 0, u"NQ4100 Connected", 2},
      {91, 0, u"SkyWave Disconnected", 0},
      {92, 0, u"SkyWave Connected", 2},
      {93, 0, u"CVNModem-Dravelin Disconnected", 0},
      {94, 0, u"CVNModem-Dravelin Connected", 2},
      {95, 0, u"Audio Current Partial", 0},
      {96, 0, u"VarnettIP Server1 Online Serverlist mismatch", 0},
      {97, 0, u"", 2},
  };
  for (const Case& c : cases) {
    // One log collects all rows, and some passes clear earlier failures in it. That does not
    // disturb the checks, as they look only at the record just written.
    const SystemLogRecord rec = Logged(c.code, 12, c.subCode);
    EXPECT_EQ(Text(rec), c.text) << c.code;
    EXPECT_EQ(rec.state, c.state) << c.code;
    EXPECT_EQ(rec.eventCode, c.code);
  }
}

TEST_F(EventCatalogueTest, SubCodeIsStoredOnlyForInputOutputAndServerLinkEvents) {
  for (int32_t code : {81, 82, 83, 84, 87, 88, 96}) EXPECT_EQ(Logged(code, 905, 2).subCode, 2) << code;
  // These events use the sub-code in their text, as in "Amp 03" for 20, but must store 0.
  for (int32_t code : {16, 20, 65, 75}) EXPECT_EQ(Logged(code, 5, 2).subCode, 0) << code;
}

TEST_F(EventCatalogueTest, RecordDataShapesTheText) {
  auto rtu = Rtu(12, "KTW 3917");
  // The stamp is minute 5, hour 14, day 3, month 11, which the text turns round to "11/03 14:05".
  rtu->lastReportStamp = {5, 14, 3, 11};
  EXPECT_EQ(Text(Logged(18, 12, 0, rtu.get())), u"Time Sync Fail 11/03 14:05");
  EXPECT_EQ(Text(Logged(25, 12, 0, rtu.get())), u"Audio A Fail");
  auto speaker = Rtu(13, "Orvalent-NX");
  EXPECT_EQ(Text(Logged(24, 13, 0, speaker.get())), u"Audio Pass");
  // Relay routes: three blanks is no route.
  std::memcpy(rtu->relayRoute1[0], "007", 3);
  // The first route is set and the second blank, so sub-code 1 names its repeater set while
  // sub-code 2 falls back to the bare text with its trailing blank.
  std::memcpy(rtu->relayRoute2[0], "   ", 3);
  EXPECT_EQ(Text(Logged(12, 12, 1, rtu.get())), u"Comm Fail Repeater Set 1");
  EXPECT_EQ(Text(Logged(12, 12, 2, rtu.get())), u"Comm Fail ");
  EXPECT_EQ(Text(Logged(36, 905, 0, u"System Alarm01, Flood")), u"System Alarm01, Flood");
  EXPECT_EQ(Text(Logged(73, 12, 0, u"v2.1")), u"Firmware Sent v2.1");
  EXPECT_EQ(Logged(73, 12, 0, u"v2.1").state, 0);
  // Changes the wording of 87 from here on: the link number disappears. Event 96 must not react to
  // the setting.
  settings_->ipServerKind = 1;
  EXPECT_EQ(Text(Logged(87, 905, 1)), u"Plexnote Offline");
  EXPECT_EQ(Text(Logged(96, 905, 1)), u"VarnettIP Server2 Online Serverlist mismatch");
}

TEST_F(EventCatalogueTest, CommFailSoundsOnlyWithASequentialChannel) {
  // The file audio backend writes every sound played into a folder.
  testing_support::TempFolder played, media;
  setenv("OSSARY_AUDIO", "file", 1);
  setenv("OSSARY_AUDIO_OUT", played.path().c_str(), 1);
  MediaFolder = media.path();
  const std::vector<uint8_t> samples(80, 128);
  // The sound file has to exist in the media folder, or the second half could not tell silence
  // from a missing file.
  ASSERT_TRUE(platform::WriteWavFile(media.File("ding.wav"), platform::WavFormat{}, samples.data(), samples.size()));

  // No channel polls sequentially yet, so the event is logged without a sound. Turning channel 1
  // into an IP link makes the same event produce exactly one file.
  Logged(12, 12);
  EXPECT_TRUE(platform::ListFiles(played.path(), "*.wav").empty());
  settings_->channels[1].mode = kChannelIpLink;
  Logged(12, 12);
  EXPECT_EQ(platform::ListFiles(played.path(), "*.wav").size(), 1u);

  // Playback ends before the output settings are withdrawn. Environment and MediaFolder belong to
  // the whole process and would otherwise lead later tests to folders that are gone.
  platform::StopWaveFile();
  unsetenv("OSSARY_AUDIO_OUT");
  unsetenv("OSSARY_AUDIO");
  MediaFolder.clear();
}

TEST_F(EventCatalogueTest, InputNamesComeFromTheUnitsIniSection) {
  // Event 40 is input (40 - 38) / 2 + 1 = 2 and so reads "name2", while event 82 takes its
  // sub-code 5 directly as "name5". RTU 13 has no section and gets the default.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 012", u"name2", u"Gate", DataFile("orvalent.ini")));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 012", u"name5", u"Pump", DataFile("orvalent.ini")));
  EXPECT_EQ(Text(Logged(40, 12)), u"Gate Active");
  EXPECT_EQ(Text(Logged(82, 12, 5)), u"Pump Active");
  EXPECT_EQ(Text(Logged(82, 13, 5)), u"Input 5 Active");
}

TEST_F(EventCatalogueTest, ActivationTexts) {
  // A configured name is shown without its leading dashes and only up to the next dash:
  // "Alert-Long" gives "Alert" and "--Wail-Up" gives "Wail". With nothing but dashes the name
  // stays whole.
  platform::CopyU16(settings_->functionNames[7], 512, u"Alert-Long");
  platform::CopyU16(settings_->functionNames[8], 512, u"--Wail-Up");
  platform::CopyU16(settings_->functionNames[9], 512, u"---");
  EXPECT_EQ(Text(Logged(16, 5, 250)), u"Activation, PA (VOIP)");
  EXPECT_EQ(Text(Logged(16, 5, 7)), u"Activation, Alert");
  EXPECT_EQ(Text(Logged(16, 5, 8)), u"Activation, Wail");
  EXPECT_EQ(Text(Logged(16, 5, 9)), u"Activation, ---");
  // Function 245 has neither a configured nor a fixed name, so the text ends after the comma and
  // blank.
  EXPECT_EQ(Text(Logged(16, 5, 245)), u"Activation, ");
  EXPECT_EQ(Text(Logged(16, 5, 252)), u"Activation, DTMF Duotone");
  EXPECT_EQ(Logged(16, 5, 7).state, 2);
  // Without a sending station the frame's stamp is not read.
  const DecodedLinkFrame* frame = &received_;
  LogSystemEvent(16, 5, 255, nullptr, 0, 0, frame);
  // EventSourceStation is 0 here, so the frame alone must not trigger a stamp check.
  EXPECT_EQ(TakeStampChecks(), 0u);
}

TEST_F(EventCatalogueTest, ActivationFromAnotherStationWithItsTimeStamp) {
  const DecodedLinkFrame* frame = &received_;
  StampAnswer answer;
  // The fields are year, month, day of week, day, hour, minute, second and millisecond; the 0
  // after the month is the weekday, not the day.
  answer.stamp = {2026, 3, 0, 15, 11, 58, 30, 0};
  SetNextCommandTimeStamp(answer);
  EventSourceStation = 905;
  EXPECT_EQ(LogSystemEvent(16, 5, 255, nullptr, 0, 0, frame), 0u);
  SystemLogRecord rec = Log().back();
  EXPECT_EQ(Text(rec), u"Activation905 03/15/26 11:58, Quiet Test");
  EXPECT_EQ(rec.state, 2);
  // Logging used up the station, so it has to be set again before each of the following events.
  EXPECT_EQ(EventSourceStation, 0);

  answer.outOfSync = 1;
  SetNextCommandTimeStamp(answer);
  EventSourceStation = 906;
  EXPECT_EQ(LogSystemEvent(16, 5, 254, nullptr, 0, 0, frame), 1u);
  rec = Log().back();
  EXPECT_EQ(Text(rec), u"Act906 03/15/26 11:58 Out of Sync, Master Reset");
  EXPECT_EQ(rec.state, 0);
  EXPECT_EQ(rec.outOfSync, 1);

  // The answer set for the previous event is still in force, so this poll request is out of sync
  // as well.
  EventSourceStation = 907;
  EXPECT_EQ(LogSystemEvent(32, 5, 0, nullptr, 0, 0, frame), 1u);
  EXPECT_EQ(Text(Log().back()), u"Poll Request907 03/15/2026 11:58:30 Out of Sync");

  answer.outOfSync = 0;
  SetNextCommandTimeStamp(answer);
  EventSourceStation = 907;
  EXPECT_EQ(LogSystemEvent(32, 5, 0, nullptr, 0, 0, frame), 0u);
  EXPECT_EQ(Text(Log().back()), u"Poll Request907 03/15/2026 11:58:30");

  // A station but no frame: no stamp in the text.
  EventSourceStation = 908;
  LogSystemEvent(16, 5, 253, nullptr, 0, 0, nullptr);
  EXPECT_EQ(Text(Log().back()), u"Activation908, Cancel");
  EventSourceStation = 909;
  // 0xF0 sets the four upper bits, each of which writes a '0'. Staging takes the station like an
  // activation does, but never looks at a stamp.
  LogSystemEvent(65, 5, 0xF0, nullptr, 0, 0, nullptr);
  EXPECT_EQ(Text(Log().back()), u"Staging_Command909, 0000");
}

TEST_F(EventCatalogueTest, PassClearsEveryEarlierFailOfTheSameSource) {
  Logged(2, 12);
  LogSystemEvent(2, 12, 0, nullptr, 1, 0, nullptr);
  Logged(2, 13);
  Logged(4, 12);
  Logged(1, 12);
  const auto log = Log();
  // Clearing changes the state of stored records and neither removes nor adds any, so the indexes
  // follow the order of logging.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].state, 2);
  EXPECT_EQ(log[1].state, 2);
  EXPECT_EQ(log[2].state, 0);  // another RTU
  EXPECT_EQ(log[3].state, 0);  // another code
  EXPECT_EQ(log[4].state, 2);
  // The acknowledge fields of a cleared record stay.
  EXPECT_EQ(platform::FieldText(log[0].ackDate, 9), "00/00/00");
}

TEST_F(EventCatalogueTest, PairingFollowsTheUnitThroughTheSiteMapping) {
  // RTU 12 is shown as site 17 and RTU 17 as site 12.
  WriteMapping({{12, "017"}, {17, "012"}});
  Logged(2, 12);
  EXPECT_EQ(Source(Log()[0]), "017");
  Logged(1, 17);  // another unit: its failure stays
  EXPECT_EQ(Log()[0].state, 0);
  Logged(1, 12);
  EXPECT_EQ(Log()[0].state, 2);
}

TEST_F(EventCatalogueTest, ChannelPassClearsOnlyItsChannel) {
  Logged(76, 12, 1);
  Logged(76, 12, 2);
  // The channel is not in the stored sub-code, which is 0 for these events, so the match rests on
  // the text "Ch2 Fail".
  Logged(75, 12, 2);
  const auto log = Log();
  EXPECT_EQ(log[0].state, 0);
  EXPECT_EQ(log[1].state, 2);
}

TEST_F(EventCatalogueTest, ServerLinkOnlineClearsItsOwnLinkWhateverTheSource) {
  Logged(87, 905, 0);
  Logged(87, 905, 1);
  Logged(96, 906, 1);
  // Sub-code 1 matches the offline record of source 905 and the mismatch of source 906, though
  // this event comes from 907. Link 0 stays offline.
  Logged(88, 907, 1);
  const auto log = Log();
  EXPECT_EQ(log[0].state, 0);
  EXPECT_EQ(log[1].state, 2);
  EXPECT_EQ(log[2].state, 2);
}

TEST_F(EventCatalogueTest, OtherPairs) {
  struct Pair {
    int32_t clearing, cleared;
  };
  const Pair pairs[] = {{3, 4},   {13, 12}, {14, 15}, {17, 18}, {22, 23}, {28, 29}, {30, 31},
                        {33, 34}, {52, 53}, {74, 73}, {79, 80}};
  for (const Pair& p : pairs) {
    Logged(p.cleared, 21);
    Logged(p.clearing, 21);
    const auto log = Log();
    // The log keeps growing over the loop; the last record is the clearing event and the one
    // before it the failure it should have cleared.
    EXPECT_EQ(log[log.size() - 2].state, 2) << p.clearing;
  }
  // Unpaired events stay unacknowledged.
  Logged(6, 21);
  // 5 and 6 are a pass/fail pair in their texts but have no pairing, so the failure keeps state 0
  // after the pass.
  Logged(5, 21);
  const auto log = Log();
  EXPECT_EQ(log[log.size() - 2].state, 0);
}

}  // namespace
