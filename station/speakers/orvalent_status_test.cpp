/*
 * Feeds simulated status replies straight to DecodeOrvalentStatus and checks what they leave
 * behind: the fields of the record, the logged events and the map status code. The record lives in
 * the fixture and persists from one Decode to the next, so a second reply meets the state left by
 * the first; that is how new events are told from repeats. The table tests call Restart per row
 * where state must not carry over, and only then apply the row's own preparation.
 */
#include "station/speakers/orvalent_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "station/core/channel_settings.h"
#include "station/link/command_log.h"
#include "station/link/rtu_replies.h"
#include "station/speakers/ip_unit_record.h"
#include "station/speakers/speakers_test_station.h"
#include "tests/support/orvalent_replies.h"

namespace speakers_test {
namespace {

using controllers_test::Event;
using testing_support::OrvalentStatusFields;

constexpr uint32_t kUnit = 12;

class OrvalentStatusTest : public SpeakersStation {
 protected:
  void SetUp() override {
    SpeakersStation::SetUp();
    clock_.SetLocal(2026, 12, 15, 10, 20, 30);
    rec_ = Record(kUnit);
    std::strcpy(rec_.unitType, "Orvalent-NX");
    std::strcpy(rec_.localActivationText, "Reset");
    std::strcpy(rec_.audioCurrentText, "Pass");
    std::strcpy(rec_.timeSyncText, "Pass");
    std::strcpy(rec_.timeCheckEnable, "ENABLED");
    SetSent(255);
    // The result is thrown away: the call takes out the events of the set-up, so a test sees its
    // own.
    Events();
  }
  // A fresh station for the next row of a table.
  void Restart() {
    // Tears down one station and builds one, so the final TearDown made by GoogleTest still has
    // its match. It also resets rec_ and the sent code, so a row's changes must come after it.
    TearDown();
    SetUp();
  }
  static void SetSent(uint8_t code) { LastActivationImage[kLastActivationCodes + kUnit - 1] = code; }
  // The length passed is that of the built reply, so a shorter f.length reaches the decoder as a
  // shorter message.
  void Decode(const OrvalentStatusFields& f) {
    const testing_support::SimBytes info = testing_support::OrvalentStatusReply(f);
    DecodedLinkFrame frame = Frame(kUnit, info);
    DecodeOrvalentStatus(nullptr, &frame, kUnit, 0, 0, static_cast<int32_t>(info.size()), &rec_);
  }
  SYSTEMTIME Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
  }
  // Compares all bytes, milliseconds included, so a change time equals Now() only while the test
  // clock stands still.
  static bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
  std::string Text(const char* field, size_t size) { return platform::FieldText(field, size); }

  RtuRecord rec_;
};

TEST_F(OrvalentStatusTest, AReplyFillsTheRecordByteForByte) {
  OrvalentStatusFields f;
  f.flags = 0xA0;  // option bit 7 and time encryption
  f.alertCount = 0x1234;
  f.cancelCount = 0x0102;
  f.runningFunction = 3;
  // Bits 0 and 2 are inputs 1 and 3. Bit 0x40 reports good audio current; with no last function,
  // clearing it would turn the audio text to Reset. Bit 0x80, left clear, would report a failed
  // time sync.
  f.states = 0x40 | 0x05;  // inputs 1 and 3
  // One byte with two uses: it is the saved voice count here, while on a unit with a supervised SD
  // card 0 means that the card has failed.
  f.sdCard = 7;
  f.ambient = 62;
  Decode(f);
  const SYSTEMTIME now = Now();
  EXPECT_EQ(Text(rec_.unitTypeCopy, 20), "Orvalent-NX");
  EXPECT_EQ(AlertCount(rec_), 0x1234u);
  EXPECT_EQ(CancelCount(rec_), 0x0102u);
  EXPECT_EQ(rec_.runningFunction, 3);
  EXPECT_EQ(LastFunction(rec_), 255);
  EXPECT_EQ(std::memcmp(rec_.firmwareVersion, f.firmware, 4), 0);
  EXPECT_EQ(SavedVoiceCount(rec_), 7);
  EXPECT_EQ(Text(OptionBit7Text(rec_), kOptionBit7TextSize), "ENABLED");
  EXPECT_EQ(Text(rec_.timeEncryptionFlag, 10), "ENABLED");
  EXPECT_EQ(AmbientSoundLevel(rec_), 62);
  EXPECT_EQ(rec_.lastReportStamp.minute, 30);
  EXPECT_EQ(rec_.lastReportStamp.month, 12);
  EXPECT_EQ(rec_.unitClock.minute, 10);
  EXPECT_EQ(rec_.unitClock.hour, 8);
  for (uint32_t i = 1; i <= 6; ++i) {
    const bool active = i == 1 || i == 3;
    EXPECT_EQ(InputState(rec_, i), active ? 1 : 0) << i;
    EXPECT_EQ(Same(InputChangeTime(rec_, i), now), active) << i;
  }
  EXPECT_TRUE(Events().empty());
  // Code 2 is the state without a fault. The tables below expect 1 after a failed time sync, audio
  // current, SD card or last activation.
  EXPECT_EQ(LastMapStatusCode, 2);

  f.flags = 0;
  Decode(f);
  EXPECT_EQ(Text(OptionBit7Text(rec_), kOptionBit7TextSize), "DISABLED");
  EXPECT_EQ(Text(rec_.timeEncryptionFlag, 10), "DISABLED");
}

// Each row decodes its reply twice on a prepared record: the events of both
// replies (code, sub-code, repeat), the status code of the second, and the
// record afterwards.
TEST_F(OrvalentStatusTest, ConditionsLogOnceAsNewThenAsRepeats) {
  struct Row {
    const char* name;
    std::function<void(RtuRecord&)> prepare;
    std::function<void(OrvalentStatusFields&)> reply;
    std::vector<Event> events;
    uint8_t status;
    std::function<void(const RtuRecord&)> check;
  };
  auto text = [](const char* field, size_t size) { return platform::FieldText(field, size); };
  // A condition that lasts logs its code as new and then as a repeat, such as {18, 0, 0} and {18,
  // 0, 1}. A recovery logs one event, because the first reply already updates the record and the
  // second finds nothing to end. Input reports differ: event 82 is new both times, as a report is
  // an occurrence and not a lasting state.
  const Row rows[] = {
      {"local activation", nullptr, [](auto& f) { f.flags = 0x02; }, {{31, 0, 0}, {31, 0, 1}}, 2,
       [&](const RtuRecord& r) { EXPECT_EQ(text(r.localActivationText, 26), "Pass"); }},
      {"local activation ends", [](RtuRecord& r) { std::strcpy(r.localActivationText, "Pass"); }, nullptr,
       {{30, 0, 0}}, 2, [&](const RtuRecord& r) { EXPECT_EQ(text(r.localActivationText, 26), "Reset"); }},
      {"time sync fails", nullptr, [](auto& f) { f.states = 0xC0; }, {{18, 0, 0}, {18, 0, 1}}, 1,
       [&](const RtuRecord& r) { EXPECT_EQ(text(r.timeSyncText, 25), "Fail"); }},
      {"time sync recovers", [](RtuRecord& r) { std::strcpy(r.timeSyncText, "Fail"); }, nullptr, {{17, 0, 0}}, 2,
       [&](const RtuRecord& r) { EXPECT_EQ(text(r.timeSyncText, 25), "Pass"); }},
      {"time check off", [](RtuRecord& r) { std::strcpy(r.timeCheckEnable, "DISABLED"); },
       [](auto& f) { f.states = 0xC0; }, {}, 2,
       [&](const RtuRecord& r) { EXPECT_EQ(text(r.timeSyncText, 25), "Pass"); }},
      {"audio current fails", nullptr, [](auto& f) { f.lastFunction = 3; f.states = 0; }, {{6, 0, 0}, {6, 0, 1}},
       1, [&](const RtuRecord& r) {
         EXPECT_EQ(text(r.audioCurrentText, 28), "Fail");
         // The latch remembers the logged fault, apart from the text, until a reply that names a
         // function shows good current and logs event 5.
         EXPECT_EQ(r.audioCurrentLatch, 1u);
       }},
      {"audio current recovers", [](RtuRecord& r) { r.audioCurrentLatch = 1; },
       [](auto& f) { f.lastFunction = 3; }, {{5, 0, 0}}, 2,
       [&](const RtuRecord& r) { EXPECT_EQ(r.audioCurrentLatch, 0u); }},
      {"no function: a cleared bit resets", nullptr, [](auto& f) { f.states = 0; }, {}, 2,
       [&](const RtuRecord& r) { EXPECT_EQ(text(r.audioCurrentText, 28), "Reset"); }},
      {"no function: a set bit passes silently", [](RtuRecord& r) { r.audioCurrentLatch = 1; }, nullptr, {}, 2,
       [&](const RtuRecord& r) {
         // Without a last function the text follows the bit, but the latch stays set and no
         // recovery is logged.
         EXPECT_EQ(text(r.audioCurrentText, 28), "Pass");
         EXPECT_EQ(r.audioCurrentLatch, 1u);
       }},
      {"SD card fails", [](RtuRecord& r) { r.hasSdCard = 1; }, [](auto& f) { f.sdCard = 0; },
       {{51, 0, 0}, {51, 0, 1}}, 1, [&](const RtuRecord& r) { EXPECT_EQ(r.sdCardFault, 1); }},
      {"SD card recovers", [](RtuRecord& r) { r.hasSdCard = 1; r.sdCardFault = 1; }, nullptr, {{50, 0, 0}}, 2,
       [&](const RtuRecord& r) { EXPECT_EQ(r.sdCardFault, 0); }},
      {"SD card unsupervised", [](RtuRecord& r) { r.sdCardFault = 1; }, [](auto& f) { f.sdCard = 0; }, {}, 2,
       [&](const RtuRecord& r) { EXPECT_EQ(r.sdCardFault, 0); }},
      {"input 3 reported twice fires twice", nullptr, [](auto& f) { f.inputEvent = 3; }, {{82, 3, 0}, {82, 3, 0}}, 2,
       nullptr},
      {"24 bytes: no ambient level", [](RtuRecord& r) { r.statusBytes[0] = 50; }, [](auto& f) { f.length = 24; },
       {}, 2, [&](const RtuRecord& r) { EXPECT_EQ(r.statusBytes[0], 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    if (row.prepare) row.prepare(rec_);
    OrvalentStatusFields f;
    if (row.reply) row.reply(f);
    Decode(f);
    Decode(f);
    EXPECT_EQ(Events(), row.events);
    EXPECT_EQ(LastMapStatusCode, row.status);
    if (row.check) row.check(rec_);
  }
}

TEST_F(OrvalentStatusTest, TheLastActivationFaultAndItsMask) {
  struct Row {
    const char* name;
    uint8_t sent;
    uint8_t last;
    uint8_t flags;
    bool dataChannel;
    uint32_t check;  // FailedToSoundCheck
    uint8_t mask;
    std::vector<Event> events;
    uint8_t status;
  };
  // The fault needs the check switched on, a sent code that is an ordinary function, a different
  // code back and no local activation. Sent 3 and reported 5 gives mask 2 and event 35; sent 245
  // or 255 is not compared. Function 0 with 255 back is a fault as well, unless the station has a
  // data channel.
  const Row rows[] = {
      {"another function", 3, 5, 0, false, 1, 2, {{35, 0, 0}, {35, 0, 1}}, 1},
      {"the same function", 3, 3, 0, false, 1, 0, {}, 2},
      {"sent public address", 245, 5, 0, false, 1, 0, {}, 2},
      {"sent none", 255, 5, 0, false, 1, 0, {}, 2},
      {"a local activation", 3, 5, 0x02, false, 1, 0, {{31, 0, 0}, {31, 0, 1}}, 2},
      {"function 0, none back, data channel", 0, 255, 0, true, 1, 0, {}, 2},
      {"function 0, none back, no data channel", 0, 255, 0, false, 1, 2, {{35, 0, 0}, {35, 0, 1}}, 1},
      {"check off", 3, 5, 0, false, 0, 0, {}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Restart();
    SetSent(row.sent);
    base_->failedToSoundCheck = row.check;
    if (row.dataChannel) SetChannel(0, kChannelSerial);
    OrvalentStatusFields f;
    f.lastFunction = row.last;
    f.flags = row.flags;
    Decode(f);
    Decode(f);
    EXPECT_EQ(rec_.lastActivationFlags, row.mask);
    EXPECT_EQ(Events(), row.events);
    EXPECT_EQ(LastMapStatusCode, row.status);
  }
  // A fault that ends is cleared silently, with its change time.
  Restart();
  rec_.lastActivationFlags = 2;
  base_->failedToSoundCheck = 1;
  Decode(OrvalentStatusFields{});
  EXPECT_EQ(rec_.lastActivationFlags, 0);
  EXPECT_TRUE(Same(rec_.changeTimes[kLastActivationChangeTime], Now()));
  EXPECT_TRUE(Events().empty());
}

TEST_F(OrvalentStatusTest, InvalidStamps) {
  const RtuTimeStamp kept{1, 2, 3, 4};
  struct Row {
    const char* name;
    uint8_t unitMonth;
    uint8_t lastMonth;
    RtuTimeStamp before;
    RtuTimeStamp stamp;  // expected StatusStamp
    RtuTimeStamp clock;  // expected RtuClock
  };
  const RtuTimeStamp now{20, 10, 15, 12};
  // Stamps are minute, hour, day, month, so index 3 is the month, and 0 and 13 are out of range. A
  // bad unit time keeps the old stamp. A bad last time keeps the old clock if the unit time is
  // valid; if both are bad, the clock takes the station's time, 10:20 on 12/15.
  const Row rows[] = {
      {"both valid", 12, 12, kept, {30, 9, 15, 12}, {10, 8, 15, 12}},
      {"unit time month 13", 13, 12, kept, kept, {10, 8, 15, 12}},
      {"both invalid", 13, 0, kept, kept, now},
      {"last time invalid, clock kept", 12, 13, kept, {30, 9, 15, 12}, kept},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    rec_.lastReportStamp = row.before;
    rec_.unitClock = row.before;
    OrvalentStatusFields f;
    f.unitTime[3] = row.unitMonth;
    f.lastTime[3] = row.lastMonth;
    Decode(f);
    EXPECT_EQ(std::memcmp(&rec_.lastReportStamp, &row.stamp, 4), 0);
    EXPECT_EQ(std::memcmp(&rec_.unitClock, &row.clock, 4), 0);
  }
}

TEST_F(OrvalentStatusTest, AnInputStateChangeAloneStartsNothing) {
  SetOption(kUnit, "template1", "One");
  OrvalentStatusFields f;
  f.states = 0x41;
  Decode(f);
  // Delivers posted messages first, so that the empty call list below means nothing was started,
  // not that it was still waiting.
  platform::PumpMessages();
  EXPECT_EQ(InputState(rec_, 1), 1);
  EXPECT_TRUE(Same(InputChangeTime(rec_, 1), Now()));
  EXPECT_EQ(InputChangeTime(rec_, 2).wYear, 0);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Calls("QueueMassNotification(").empty());
}

}  // namespace
}  // namespace speakers_test
