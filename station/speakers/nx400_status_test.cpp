/*
 * Feeds built status replies to the NX400 decoder and checks what they leave behind: record
 * fields, status code, logged events and the actions started by an input. Decode wraps a reply in
 * a link frame, calls the decoder through FamilyDecoders() and returns the status code it set.
 * Part of the decoder's memory lies outside the record, in the per-unit clock-seen flags, the
 * table of last activations and the input action state, so the tests reset it where one run could
 * influence the next. Events() hands out the events since its previous call, which is how a test
 * isolates a single reply.
 */
#include "station/speakers/nx400_status.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "station/core/system_log_record.h"
#include "station/speakers/speakers_test_station.h"
#include "station/link/command_log.h"
#include "station/link/rtu_replies.h"
#include "station/speakers/nx400_record.h"
#include "station/speakers/register_speaker_families.h"
#include "tests/support/nx400_replies.h"

namespace speakers_test {
namespace {

using controllers_test::Event;

using testing_support::Nx400Reply;
// Two units are needed to show that what one unit reports has no effect on the state kept for the
// other.
constexpr uint32_t kUnit = 6;
constexpr uint32_t kOtherUnit = 7;

// The fake clock's local time: 2026-03-15 12:00:00.
bool IsNow(const SYSTEMTIME& t) { return t.wYear == 2026 && t.wMonth == 3 && t.wDay == 15 && t.wHour == 12; }
// Stricter than IsNow, as it also needs minute 0. Once a test has moved the clock by two minutes,
// a stamp taken again would read 12:02 and fail here, while IsNow accepts the whole hour.
bool IsNowStamp(const RtuTimeStamp& s) { return s.minute == 0 && s.hour == 12 && s.day == 15 && s.month == 3; }

// Supplies two fresh records and the Decode helpers on top of the station set-up.
class Nx400StatusTest : public SpeakersStation {
 protected:
  void SetUp() override {
    SpeakersStation::SetUp();
    ResetNx400ClockSeen();
    // Fills the table with 255, the code for no function sent, so the last-activation check has
    // nothing to compare until a test stores a code.
    std::memset(LastActivationImage + kLastActivationCodes, 0xFF, kMaxRtus);
    rec_ = Fresh(kUnit);
    other_ = Fresh(kOtherUnit);
  }
  // Clears the clock-seen flags again because they outlive the fixture.
  void TearDown() override {
    ResetNx400ClockSeen();
    SpeakersStation::TearDown();
  }
  // Local activation starts at "Reset", so a reply with that bit clear is no change. Starting from
  // "Pass", the same reply would log event 30.
  static RtuRecord Fresh(uint32_t unit) {
    RtuRecord r = FreshRecord(unit);
    std::strcpy(r.unitType, "Orvalent-NX400");
    std::strcpy(r.localActivationText, "Reset");
    return r;
  }
  // Decodes the reply into rec (of unit), as the receive tick hands it over.
  uint8_t Decode(const Nx400Reply& reply, RtuRecord& rec, uint32_t unit = kUnit) {
    DecodedLinkFrame f = Frame(unit, reply.Bytes());
    // Cleared first, so the returned code comes from this reply and not from an earlier one.
    LastMapStatusCode = 0;
    // The 31 is the length of a full reply. The short-reply test passes 9 for its nine bytes.
    FamilyDecoders().nx400Status(nullptr, &f, unit, 0, 0, 31, &rec);
    return LastMapStatusCode;
  }
  uint8_t Decode(const Nx400Reply& reply) { return Decode(reply, rec_); }
  std::string Str(const char* field, size_t size) { return Text(field, size); }
  RtuRecord rec_;
  RtuRecord other_;
};

// Uses different values in neighbouring fields, so that swapped bytes or fields would show up.
TEST_F(Nx400StatusTest, FieldsOfAReplyAreStoredByteForByte) {
  Nx400Reply r;
  // 0xA0 sets bits 7 and 5, and both option texts then read "ENABLED". Clearing the options
  // further down turns both to "DISABLED".
  r.options = 0xA0;
  r.alertCount = 0x1234;
  r.cancelCount = 0x0102;
  r.running = 3;
  r.last = 3;
  // Bit 0x40 reports the audio current as good; together with the last function 3 it gives "Pass".
  r.bits = 0x40 | 0x05;  // inputs 1 and 3 active
  r.firmware = {4, 3, 2, 1};
  r.sdCard = 9;
  // Readings arrive in thousandths and are stored as text with two decimals: 1234 becomes "1.23"
  // and 30000 becomes "30.00".
  r.voltage = 1234;
  r.current = 30000;
  r.spare = 0x5A;
  r.ambient = 61;
  EXPECT_EQ(Decode(r), 2);
  EXPECT_EQ(Str(rec_.unitTypeCopy, 20), "Orvalent-NX400");
  EXPECT_EQ(rec_.statusValue2, 0x1234u);
  EXPECT_EQ(rec_.statusValue1, 0x0102u);
  EXPECT_EQ(rec_.runningFunction, 3);
  EXPECT_EQ(rec_.secondFunction, 3);
  EXPECT_EQ(std::memcmp(rec_.firmwareVersion, "\x04\x03\x02\x01", 4), 0);
  // The byte called sdCard in the reply is also stored as the saved voice count. It means a card
  // failure just for units whose card is monitored.
  EXPECT_EQ(nx400::SavedVoiceCount(rec_), 9);
  EXPECT_EQ(Str(nx400::OptionBit7Text(rec_), 9), "ENABLED");
  EXPECT_EQ(Str(rec_.timeEncryptionFlag, 10), "ENABLED");
  EXPECT_EQ(nx400::AmbientSoundLevel(rec_), 61);
  EXPECT_EQ(nx400::SpareStatusByte(rec_), 0x5A);
  EXPECT_EQ(Str(reinterpret_cast<char*>(RecordBytes(rec_) + nx400::kAmplifierVoltageAt), 8), "1.23");
  EXPECT_EQ(Str(reinterpret_cast<char*>(RecordBytes(rec_) + nx400::kAmplifierCurrentAt), 8), "30.00");
  EXPECT_EQ(rec_.lastReportStamp.minute, 30);
  EXPECT_EQ(rec_.lastReportStamp.month, 3);
  EXPECT_EQ(rec_.unitClock.minute, 25);
  const uint8_t states[5] = {1, 0, 1, 0, 0};
  // Reads the state bytes by raw offset, 21 bytes apart, which pins the record layout as well as
  // the values. Input 3, for example, is at 25902 + 42 = 25944.
  for (uint32_t i = 1; i <= 5; ++i) EXPECT_EQ(RecordBytes(rec_)[25902 + 21 * (i - 1)], states[i - 1]) << i;
  EXPECT_TRUE(IsNow(nx400::InputChangeTime(rec_, 1)));
  // Input 2 was inactive before and after, so no change time is written.
  EXPECT_EQ(nx400::InputChangeTime(rec_, 2).wMonth, 0);
  EXPECT_EQ(Str(rec_.audioCurrentText, 28), "Pass");
  // Inputs 1 and 3 became active without an event. Event 82 comes from the reply's separate input
  // event number, not from the state bits.
  EXPECT_EQ(Events(), std::vector<Event>{});
  // Options clear: both texts DISABLED.
  r.options = 0;
  Decode(r);
  EXPECT_EQ(Str(nx400::OptionBit7Text(rec_), 9), "DISABLED");
  EXPECT_EQ(Str(rec_.timeEncryptionFlag, 10), "DISABLED");
}

// The model byte is a character code, and 0 falls back to "Orvalent-NX400". The reported name goes
// to unitTypeCopy, while the configured unitType stays as it was.
TEST_F(Nx400StatusTest, ModelByteNamesTheReportedType) {
  const struct {
    uint8_t model;
    const char* name;
  } cases[] = {{'7', "Orvalent-NX35"}, {'8', "LN300"}, {'4', "Orvalent-NX400"}, {0, "Orvalent-NX400"}};
  for (const auto& c : cases) {
    Nx400Reply r;
    r.model = c.model;
    Decode(r);
    EXPECT_EQ(Str(rec_.unitTypeCopy, 20), c.name);
    EXPECT_EQ(Str(rec_.unitType, 20), "Orvalent-NX400");
  }
}

TEST_F(Nx400StatusTest, AmplifierTextsAndTheirReadBack) {
  const struct {
    uint16_t thousandths;
    const char* text;
  } cases[] = {{0, "0.00"}, {1234, "1.23"}, {0x7530, "30.00"}, {65535, "65.53"}, {5, "0.01"}};
  // The two edge values exclude the simple integer methods: 5 gives "0.01", which truncation would
  // make "0.00", and 65535 gives "65.53", which rounding halves up would make "65.54".
  for (const auto& c : cases) EXPECT_EQ(Nx400AmplifierText(c.thousandths), c.text) << c.thousandths;
  // Reads the stored text back for the bars. An empty or non-numeric text gives 0 rather than an
  // error.
  EXPECT_EQ(Nx400Thousandths("12.34"), 12340);
  EXPECT_EQ(Nx400Thousandths("30.00"), 30000);
  EXPECT_EQ(Nx400Thousandths("0.5"), 500);
  EXPECT_EQ(Nx400Thousandths(""), 0);
  EXPECT_EQ(Nx400Thousandths("x"), 0);
}

// The edge cases as rows: each row runs its replies in order on a fresh
// record and checks the events of the last reply, its status code, and the record.
struct Row {
  const char* name;
  // May be null when the fresh record needs no preparation.
  std::function<void(RtuRecord&)> setUp;
  std::vector<Nx400Reply> replies;
  // An event is its code, a sub-code and a repeat mark. The first ISO power failure is {2, 0, 0}
  // and the same failure in the next reply is {2, 0, 1}.
  std::vector<Event> lastEvents;
  // 1 when the last reply leaves a failure that counts, otherwise 2.
  uint8_t status;
  // May be null when the events and the status code say enough.
  std::function<void(const RtuRecord&)> check;
};

// Starts from the default reply, in which the checks pass, so a row shows just what differs from a
// good one.
Nx400Reply With(const std::function<void(Nx400Reply&)>& edit) {
  Nx400Reply r;
  edit(r);
  return r;
}

TEST_F(Nx400StatusTest, EdgeCases) {
  const auto text = [](const char* field, size_t size) { return platform::FieldText(field, size); };
  // Both edits are needed: a clear audio bit counts as a failure when the unit reports a function.
  // Without one it reads "Reset".
  const Nx400Reply audioFail = With([](Nx400Reply& r) { r.bits = 0; r.last = 3; });
  // 0x50 is 0x40, audio current good, plus 0x10, ISO power failed, so the ISO failure is the
  // single fault in the reply.
  const Nx400Reply isoFail = With([](Nx400Reply& r) { r.bits = 0x50; });
  const Nx400Reply sdFail = With([](Nx400Reply& r) { r.sdCard = 1; });
  // Bit 0 of this byte reports a failed time sync. Bit 1, used in a later row, suspends the
  // checks.
  const Nx400Reply timeFail = With([](Nx400Reply& r) { r.checks = 1; });
  const std::vector<Row> rows = {
      {"local activation set then held then clear", nullptr,
       {With([](Nx400Reply& r) { r.bits = 0xC0; })}, {{31, 0, 0}}, 2,
       [&](const RtuRecord& rec) { EXPECT_EQ(text(rec.localActivationText, 26), "Pass"); }},
      {"local activation repeat", [](RtuRecord& rec) { std::strcpy(rec.localActivationText, "Pass"); },
       {With([](Nx400Reply& r) { r.bits = 0xC0; })}, {{31, 0, 1}}, 2, nullptr},
      {"local activation reset", [](RtuRecord& rec) { std::strcpy(rec.localActivationText, "Pass"); },
       {Nx400Reply{}}, {{30, 0, 0}}, 2,
       [&](const RtuRecord& rec) {
         EXPECT_EQ(text(rec.localActivationText, 26), "Reset");
         EXPECT_TRUE(IsNow(nx400::LocalActivationChangeTime(rec)));
       }},
      {"time sync fail twice", [](RtuRecord& rec) { std::strcpy(rec.timeCheckEnable, "ENABLED"); },
       {timeFail, timeFail}, {{18, 0, 1}}, 1,
       [&](const RtuRecord& rec) { EXPECT_EQ(text(rec.timeSyncText, 25), "Fail"); }},
      {"time sync back to pass", [](RtuRecord& rec) {
         // The stored text is the previous result. With "Fail" in it a good reply counts as a
         // return and logs event 17.
         std::strcpy(rec.timeCheckEnable, "ENABLED");
         std::strcpy(rec.timeSyncText, "Fail");
       },
       {Nx400Reply{}}, {{17, 0, 0}}, 2, nullptr},
      {"time check off ignores the bit", [](RtuRecord& rec) { std::strcpy(rec.timeSyncText, "Fail"); },
       {timeFail}, {}, 2, [&](const RtuRecord& rec) { EXPECT_EQ(text(rec.timeSyncText, 25), "Fail"); }},
      {"audio current fail, then repeat", nullptr, {audioFail, audioFail}, {{6, 0, 1}}, 1,
       [&](const RtuRecord& rec) {
         EXPECT_EQ(text(rec.audioCurrentText, 28), "Fail");
         // The latch marks a failure already reported. While it is set, another failure is logged
         // as a repeat, and a pass with a function logs event 5 and clears it.
         EXPECT_EQ(rec.audioCurrentLatch, 1u);
       }},
      {"audio current back to pass", [](RtuRecord& rec) { rec.audioCurrentLatch = 1; },
       {With([](Nx400Reply& r) { r.last = 3; })}, {{5, 0, 0}}, 2,
       [&](const RtuRecord& rec) { EXPECT_EQ(rec.audioCurrentLatch, 0u); }},
      {"pass without a function keeps the latch silent", [](RtuRecord& rec) { rec.audioCurrentLatch = 1; },
       {Nx400Reply{}}, {}, 2, [&](const RtuRecord& rec) { EXPECT_EQ(rec.audioCurrentLatch, 1u); }},
      {"clear bit without a function is Reset", nullptr, {With([](Nx400Reply& r) { r.bits = 0; })}, {}, 2,
       [&](const RtuRecord& rec) {
         EXPECT_EQ(text(rec.audioCurrentText, 28), "Reset");
         EXPECT_TRUE(IsNow(nx400::AudioCurrentChangeTime(rec)));
       }},
      {"suspended checks keep audio current and last activation", [](RtuRecord& rec) {
         // The reply would otherwise be an audio current failure. With the checks suspended, the
         // earlier word and activation flags must both survive it.
         std::strcpy(rec.audioCurrentText, "Pass");
         rec.lastActivationFlags = 2;
       },
       {With([](Nx400Reply& r) { r.bits = 0; r.last = 3; r.checks = 2; })}, {}, 2,
       [&](const RtuRecord& rec) {
         EXPECT_EQ(text(rec.audioCurrentText, 28), "Pass");
         EXPECT_EQ(rec.audioCurrentLatch, 0u);
         EXPECT_EQ(rec.lastActivationFlags, 2);
       }},
      {"no audio-current sensing reads Reset", [](RtuRecord& rec) { rec.optionBits = 4; },
       {audioFail}, {}, 2,
       [&](const RtuRecord& rec) {
         EXPECT_EQ(text(rec.audioCurrentText, 28), "Reset");
         // Unlike the "Reset" of a unit that senses audio current, this one leaves the change time
         // unset.
         EXPECT_EQ(nx400::AudioCurrentChangeTime(rec).wMonth, 0);
       }},
      {"SD card byte 0 is no failure", [](RtuRecord& rec) { rec.hasSdCard = 1; }, {Nx400Reply{}}, {}, 2,
       [](const RtuRecord& rec) { EXPECT_EQ(nx400::SdCardFailLatch(rec), 0); }},
      {"SD card failed twice", [](RtuRecord& rec) { rec.hasSdCard = 1; }, {sdFail, sdFail}, {{51, 0, 1}}, 1,
       [](const RtuRecord& rec) { EXPECT_EQ(nx400::SdCardFailLatch(rec), 1); }},
      {"SD card back", [](RtuRecord& rec) { rec.hasSdCard = 1; }, {sdFail, Nx400Reply{}}, {{50, 0, 0}}, 2,
       [](const RtuRecord& rec) { EXPECT_TRUE(IsNow(nx400::SdCardChangeTime(rec))); }},
      {"SD card not monitored clears the latch", [](RtuRecord& rec) { rec.sdCardFault = 1; }, {sdFail}, {}, 2,
       [](const RtuRecord& rec) { EXPECT_EQ(nx400::SdCardFailLatch(rec), 0); }},
      {"ISO power fails", nullptr, {isoFail}, {{2, 0, 0}}, 1,
       [](const RtuRecord& rec) { EXPECT_EQ(nx400::IsoPowerFail(rec), 1); }},
      {"ISO power still failed", nullptr, {isoFail, isoFail}, {{2, 0, 1}}, 1, nullptr},
      {"ISO power returns", nullptr, {isoFail, isoFail, Nx400Reply{}}, {{1, 0, 0}}, 2,
       [](const RtuRecord& rec) {
         EXPECT_EQ(nx400::IsoPowerFail(rec), 0);
         EXPECT_TRUE(IsNow(nx400::IsoPowerChangeTime(rec)));
       }},
      {"any non-zero ISO byte counts as failed", [](RtuRecord& rec) { nx400::IsoPowerFail(rec) = 7; }, {isoFail},
       {{2, 0, 1}}, 1, nullptr},
      {"input event 4", nullptr, {With([](Nx400Reply& r) { r.inputEvent = 4; })}, {{82, 4, 0}}, 2,
       [](const RtuRecord& rec) { EXPECT_TRUE(IsNow(nx400::InputChangeTime(rec, 4))); }},
      {"input event 5 sets no change time", nullptr, {With([](Nx400Reply& r) { r.inputEvent = 5; })},
       {{82, 5, 0}}, 2, [](const RtuRecord& rec) { EXPECT_EQ(nx400::IsoPowerChangeTime(rec).wMonth, 0); }},
      {"invalid unit time clears the last-function clock; invalid last time takes now",
       [](RtuRecord& rec) {
         // Month 13 makes the unit time invalid, so the earlier report stamp stays. Minute 60
         // makes the last-function time invalid, and here the stored {5, 6, 7, 8} gives way to the
         // current time. The next row keeps the same stamp, because its unit time is valid.
         rec.lastReportStamp = {1, 2, 3, 4};
         rec.unitClock = {5, 6, 7, 8};
       },
       {With([](Nx400Reply& r) { r.unitTime = {0, 0, 1, 13}; r.lastTime = {60, 0, 1, 1}; })}, {}, 2,
       [](const RtuRecord& rec) {
         EXPECT_EQ(rec.lastReportStamp.minute, 1);
         EXPECT_EQ(rec.lastReportStamp.month, 4);
         EXPECT_TRUE(IsNowStamp(rec.unitClock));
       }},
      {"a kept stamp stays when the last time is missing", [](RtuRecord& rec) { rec.unitClock = {5, 6, 7, 8}; },
       {With([](Nx400Reply& r) { r.lastTime = {0, 0, 0, 0}; })}, {}, 2,
       [](const RtuRecord& rec) { EXPECT_EQ(rec.unitClock.month, 8); }},
      {"a valid stamp then none takes now", nullptr,
       {Nx400Reply{}, With([](Nx400Reply& r) { r.lastTime = {0, 0, 0, 0}; })}, {}, 2,
       [](const RtuRecord& rec) { EXPECT_TRUE(IsNowStamp(rec.unitClock)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one unit number, so a stamp seen in one row would change how the next treats
    // a missing time. Within a row the flag must persist, as the last row needs it from its first
    // reply to its second.
    ResetNx400ClockSeen();
    ResetInputActionState();
    RtuRecord rec = Fresh(kUnit);
    if (row.setUp) row.setUp(rec);
    uint8_t status = 0;
    for (const Nx400Reply& reply : row.replies) {
      // Discards the events of the reply before, so that after the loop those of the last reply
      // remain.
      Events();
      status = Decode(reply, rec);
    }
    EXPECT_EQ(Events(), row.lastEvents);
    EXPECT_EQ(status, row.status);
    // Checks the record after the whole sequence, not after each reply.
    if (row.check) row.check(rec);
  }
}

// The isolated power coming back is a power pass: it never logs "Power Fail"
// again, and the failures it ends are cleared in the system log.
TEST_F(Nx400StatusTest, IsolatedPowerReturningLogsAPassThatClearsItsFailures) {
  const Nx400Reply isoFail = With([](Nx400Reply& r) { r.bits = 0x50; });
  Decode(isoFail);
  Decode(isoFail);
  EXPECT_EQ(Events(), (std::vector<Event>{{2, 0, 0}, {2, 0, 1}}));
  // Moves the clock by a minute, so the change time checked below must come from the return of the
  // power and not from the failure.
  Run(60000);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(Decode(Nx400Reply{}), 2);
  EXPECT_EQ(Events(), (std::vector<Event>{{1, 0, 0}}));
  // Compares all 16 bytes of the time, down to the milliseconds, against the clock as it stood
  // just before the reply.
  EXPECT_EQ(std::memcmp(&nx400::IsoPowerChangeTime(rec_), &now, sizeof now), 0);
  std::string log;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("alarmlog.dat"), log));
  std::vector<std::pair<int, int>> records;  // event code, state
  // The log is a run of fixed-size records. The condition leaves out an incomplete one at the end,
  // so the copy never reads past the data.
  for (size_t at = 0; at + kSystemLogRecordSize <= log.size(); at += kSystemLogRecordSize) {
    SystemLogRecord r;
    std::memcpy(&r, log.data() + at, sizeof r);
    records.emplace_back(r.eventCode, r.state);
  }
  // State 2 stands for cleared. The pass clears the first failure and its repeat, and its own
  // entry carries the same state.
  EXPECT_EQ(records, (std::vector<std::pair<int, int>>{{2, 2}, {2, 2}, {1, 2}}));
}

TEST_F(Nx400StatusTest, ClockSeenIsKeptPerRtu) {
  // Unit A's reply carries a stamp; unit B's carries none and its clock was
  // never set: B takes now. A second stamp-less reply of B keeps it.
  Decode(Nx400Reply{}, rec_, kUnit);
  // The flag notes that the unit's last reply carried a valid time for its last function.
  EXPECT_EQ(Nx400ClockSeen(kUnit), 1);
  const Nx400Reply none = With([](Nx400Reply& r) { r.lastTime = {0, 0, 0, 0}; });
  Decode(none, other_, kOtherUnit);
  EXPECT_TRUE(IsNowStamp(other_.unitClock));
  // Two minutes pass, so keeping the stamp (12:00) can be told from taking a new one (12:02).
  Run(120000);
  Decode(none, other_, kOtherUnit);
  EXPECT_TRUE(IsNowStamp(other_.unitClock));
  // B with a stored stamp keeps it although A's last reply was stamped: one
  // unit's reply decides nothing for another.
  RtuRecord b = Fresh(kOtherUnit);
  // A stamp stored beforehand, while the flag for this unit is clear. Month 8 cannot come from the
  // clock, so finding it afterwards proves the stamp was kept.
  b.unitClock = {5, 6, 7, 8};
  Decode(Nx400Reply{}, rec_, kUnit);
  Decode(none, b, kOtherUnit);
  EXPECT_EQ(b.unitClock.month, 8);
  // A itself, stamped last time, takes now on a stamp-less reply.
  Decode(none, rec_, kUnit);
  // The reply without a time clears the flag, so a further one would keep the stamp it has just
  // taken.
  EXPECT_EQ(Nx400ClockSeen(kUnit), 0);
  EXPECT_EQ(rec_.unitClock.hour, 12);
}

// The flags add up: 2 when the function at the unit is not the one last sent, 4 when the audio
// current failed. A non-zero sum logs event 35 and makes the status code 1.
TEST_F(Nx400StatusTest, LastActivationMask) {
  base_->failedToSoundCheck = 1;
  // Stores the code the station last sent to this unit. Unit 6 is at offset 5.
  const auto sent = [](uint8_t code) { LastActivationImage[kLastActivationCodes + kUnit - 1] = code; };
  struct Case {
    const char* name;
    uint8_t sent;
    uint8_t last;
    uint8_t bits;
    uint8_t dataChannel;  // a channel in mode 1 carries RTU data
    uint8_t mask;
  } cases[] = {
      {"none sent", 255, 3, 0x40, 0, 0},
      {"same function", 3, 3, 0x40, 0, 0},
      {"other function", 3, 4, 0x40, 0, 2},
      {"public address sent counts", 245, 4, 0x40, 0, 2},
      {"local activation excuses", 3, 4, 0xC0, 0, 0},
      {"0 sent, PA at the unit with a data channel", 0, 245, 0x40, 1, 0},
      {"0 sent, 244 at the unit with a data channel", 0, 244, 0x40, 1, 2},
      {"0 sent, PA without a data channel", 0, 245, 0x40, 0, 2},
      {"audio current failed", 3, 3, 0x00, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record per case, so its flags start clear and a raised case logs a first event and not
    // a repeat.
    RtuRecord rec = Fresh(kUnit);
    sent(c.sent);
    // With a data channel, a sent code of 0 accepts 245 at the unit but not 244. Without one, 245
    // raises flag 2 as well.
    SetChannel(0, c.dataChannel);
    Nx400Reply r;
    r.last = c.last;
    r.bits = c.bits;
    Events();
    const uint8_t status = Decode(r, rec);
    EXPECT_EQ(rec.lastActivationFlags, c.mask);
    const std::vector<Event> events = Events();
    // Searches for the event rather than comparing the full list, because some cases log others
    // too, such as the audio current failure.
    const bool logged35 = std::find(events.begin(), events.end(), Event{35, 0, 0}) != events.end();
    EXPECT_EQ(logged35, c.mask != 0);
    if (c.mask != 0) {
      EXPECT_EQ(status, 1);
    }
  }
  // Takes the channel out of data mode before the sequence below.
  SetChannel(0, 0);
  // Held: a repeat with the new mask; then cleared silently with its change time.
  RtuRecord rec = Fresh(kUnit);
  sent(3);
  Decode(With([](Nx400Reply& r) { r.last = 4; }), rec);
  Events();
  // The function still differs (2) and the audio current now fails too (4), which gives 6. Flags
  // were already set, so the event is marked as a repeat.
  Decode(With([](Nx400Reply& r) { r.last = 4; r.bits = 0; }), rec);
  EXPECT_EQ(rec.lastActivationFlags, 6);
  std::vector<Event> events = Events();
  EXPECT_NE(std::find(events.begin(), events.end(), Event{35, 0, 1}), events.end());
  Run(60000);
  // The unit now reports the function that was sent. The flags clear without a new event 35, but
  // the change time takes the clock's 12:01.
  Decode(With([](Nx400Reply& r) { r.last = 3; }), rec);
  EXPECT_EQ(rec.lastActivationFlags, 0);
  EXPECT_EQ(nx400::LastActivationChangeTime(rec).wMinute, 1);
  events = Events();
  EXPECT_EQ(std::find(events.begin(), events.end(), Event{35, 0, 0}), events.end());
  // With "Failed to Sound" off nothing is raised.
  base_->failedToSoundCheck = 0;
  // The same mismatch as before, with 3 sent and 4 at the unit, leaves the flags at 0 once the
  // check is off.
  Decode(With([](Nx400Reply& r) { r.last = 4; }), rec);
  EXPECT_EQ(rec.lastActivationFlags, 0);
}

TEST_F(Nx400StatusTest, InputActionsOfALocalInputAndOfAnotherNumber) {
  // A fatal failure inside the helper would merely leave the helper, so this wrapper stops the
  // test as well. The 8000 is the value by which SoundsPlayed() later recognises this file.
  ASSERT_NO_FATAL_FAILURE(WriteSound(media_.File("gate.wav"), 8000));
  SetOption(kUnit, "audible_alarm4", media_.path() + "\\gate.wav");
  SetOption(kUnit, "call_request4", "Yes");
  SetOption(kUnit, "template4", "Gate notice");
  SetOption(kUnit, "activation_template5", "Fire");
  SetOption(kUnit, "template5", "Five");
  // Input 5 gets a sound and a call request like input 4, so their absence later is due to the
  // input's number and not to missing options.
  SetOption(kUnit, "call_request5", "yes");
  SetOption(kUnit, "audible_alarm5", media_.path() + "\\gate.wav");
  WriteTemplates({u"Flood", u"Fire"});
  ForgetCalls();
  // Input 4 reported on two replies: two firings, each with its event, sound,
  // template message and call request, the posted ones after the tick.
  const Nx400Reply four = With([](Nx400Reply& r) { r.inputEvent = 4; });
  Decode(four);
  // The mass notification is posted, so nothing may be queued while the reply is still being
  // decoded.
  EXPECT_TRUE(Calls("QueueMassNotification(").empty());
  platform::StopWaveFile();  // the second alarm sound would be dropped while the first plays
  Decode(four);
  // The second firing is not marked as a repeat: an input event is a new occurrence each time it
  // is reported.
  EXPECT_EQ(Events(), (std::vector<Event>{{82, 4, 0}, {82, 4, 0}}));
  EXPECT_TRUE(IsNow(nx400::InputChangeTime(rec_, 4)));
  platform::PumpMessages();
  platform::PumpMessages();
  EXPECT_EQ(SoundsPlayed(), (std::vector<uint32_t>{8000, 8000}));
  EXPECT_EQ(Calls("QueueMassNotification("),
            (std::vector<std::string>{"QueueMassNotification(Gate notice,1544)",
                                      "QueueMassNotification(Gate notice,1544)"}));
  // Two firings post two commands to the main window, while the unit's call request stays at 1 and
  // does not count up.
  EXPECT_EQ(CallRequest(kUnit), 1u);
  ASSERT_EQ(mainCommands_.size(), 2u);
  EXPECT_EQ(mainCommands_[0].w, kIntercomCommand);
  EXPECT_EQ(mainCommands_[0].l, 1);
  // Input 5: event 82 with sub-code 5 and its templates, but no sound, no
  // call request and no change time.
  platform::StopWaveFile();
  // Clears what input 4 left behind, so the empty command list and the call request of 0 below are
  // the result of input 5 alone.
  mainCommands_.clear();
  ClearRtuMapStates();
  ForgetCalls();
  Decode(With([](Nx400Reply& r) { r.inputEvent = 5; }));
  EXPECT_TRUE(Activations().empty());  // nothing activated inside the tick
  platform::PumpMessages();
  platform::PumpMessages();
  const std::vector<Event> events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], (Event{82, 5, 0}));
  // The template activation may log events of its own after the first, so the input's event is
  // counted and the list is not compared as a whole.
  EXPECT_EQ(std::count(events.begin(), events.end(), Event{82, 5, 0}), 1);
  EXPECT_EQ(Calls("QueueMassNotification("), std::vector<std::string>{"QueueMassNotification(Five,1544)"});
  EXPECT_EQ(Activations(), std::vector<uint32_t>{2});  // template "Fire" sends to RTU 2
  const std::vector<uint32_t> sounds = SoundsPlayed();
  // The list of sounds runs on from the earlier part, so two entries are the ones input 4 played.
  EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 8000u), 2);  // no new gate.wav for input 5
  EXPECT_TRUE(mainCommands_.empty());
  EXPECT_EQ(CallRequest(kUnit), 0u);
  EXPECT_EQ(nx400::IsoPowerChangeTime(rec_).wMonth, 0);
}

// The reply ends after nine bytes, and the fields beyond them read as zero. The model byte '8' is
// still there, so the type is known, while a clear audio bit with no function gives "Reset" and
// the ambient level is 0.
TEST_F(Nx400StatusTest, ShortReplyReadsZerosAndTheAckedLineShows) {
  DecodedLinkFrame f = Frame(kUnit, {13, 0, 0, 0, 0, 0, '8', 255, 255});
  FamilyDecoders().nx400Status(nullptr, &f, kUnit, 0, 0, 9, &rec_);
  EXPECT_EQ(Str(rec_.unitTypeCopy, 20), "LN300");
  EXPECT_EQ(Str(rec_.audioCurrentText, 28), "Reset");
  EXPECT_EQ(nx400::AmbientSoundLevel(rec_), 0);
  ASSERT_FALSE(statusTexts_.empty());
  EXPECT_EQ(statusTexts_.back().text, u"Acked");
}

}  // namespace
}  // namespace speakers_test
