/*
 * Exercises SirenProgramModel with no dialog, against RTU records in a test station's file. A test
 * writes a record, calls Open, edits form() the way the controls would, and then checks the form,
 * message boxes, sounds, outgoing queue or saved record. The form holds only the shown slot and
 * the table holds all six, so an edit reaches the table when Spin or Save stores it, and the file
 * only on Save. A box is answered during the call that shows it, so a scripted answer has to be
 * queued before that call.
 */
#include "station/rtuconfig/siren_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/core/station_globals.h"
#include "station/link/outgoing_queue.h"
#include "station/rtuconfig/rtuconfig_test_station.h"

namespace {

using testing_support::ScriptedUi;

class SirenProgram : public RtuConfigStation {
 protected:
  void SetUp() override {
    // The station is set up first. The outgoing queue is a global that outlives a test, so it is
    // emptied under its lock; a leftover entry would upset the download test, which expects a
    // count of one and reads entry 0.
    RtuConfigStation::SetUp();
    {
      platform::CriticalSectionLock lock(QueueLock);
      OutgoingQueue.count = 0;
    }
    // Records the sound names in the order played, so tests can check both the latest sound and
    // the whole sequence.
    model_.playSound = [this](const char* name) {
      sounds_.push_back(name);
      return 1;
    };
  }
  void TearDown() override {
    platform::CriticalSectionLock lock(QueueLock);
    OutgoingQueue.count = 0;
  }
  // Changes a few fields of the record and writes it back, leaving the rest as it was. Slots 1 and
  // 2 get different codes, so form().dtmf tells which slot is shown.
  void Unit(uint32_t n, const char* type, uint32_t decodeFormat = 0) {
    auto rec = Rec(n);
    platform::CopyToField(rec->unitType, sizeof rec->unitType, type);
    rec->decodeFormat = decodeFormat;
    std::strcpy(rec->sirenEntries[0].dtmf, "123");
    std::strcpy(rec->sirenEntries[0].sirenFunction, "ALT WAIL");
    std::strcpy(rec->sirenEntries[1].dtmf, "456");
    Put(n, *rec);
  }
  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> out;
    for (const auto& q : ui_.Questions()) out.push_back(q.text);
    return out;
  }

  SirenProgramModel model_;
  std::vector<std::string> sounds_;
};

// Tries values on both sides of the limits: 127 for Initial Off and On, 32767 for Initial On and
// Total. The 0.5 case shows that fractions are accepted.
TEST_F(SirenProgram, RelayTimesBeyondTheirLimitsAreEmptied) {
  Unit(1, "KTW 3917");
  ASSERT_TRUE(model_.Open(1));
  struct Case {
    size_t relay, column;
    std::u16string text;
    bool stays;
  } cases[] = {
      {0, kOn, u"127", true},         {1, kOn, u"128", false},        {0, kInitialOn, u"32767", true},
      {3, kInitialOn, u"32768", false}, {2, kOff, u"0.5", true},      {3, kInitialOff, u"128", false},
      {3, kTotal, u"32767", true},    {0, kTotal, u"32768", false},   {2, kInitialOff, u"127", true},
  };
  for (const Case& c : cases) {
    // Reloads the form from the table, dropping the previous case's text. Validate does not store,
    // so each case tests one edited field alone.
    model_.Show(0);
    model_.form().relay[c.relay][c.column] = c.text;
    const size_t boxes = ui_.Questions().size();
    EXPECT_EQ(model_.Validate(0), c.stays ? 0 : 1) << platform::U16ToUtf8(c.text);
    EXPECT_EQ(model_.form().relay[c.relay][c.column], c.stays ? c.text : u"");
    if (c.stays) {
      EXPECT_EQ(ui_.Questions().size(), boxes);
    } else {
      // An ASSERT, because the back() calls below need at least one box.
      ASSERT_EQ(ui_.Questions().size(), boxes + 1);
      EXPECT_EQ(ui_.Questions().back().text, u"Invalid relay times!");
      EXPECT_EQ(ui_.Questions().back().caption, u"Varnett");
    }
  }
}

TEST_F(SirenProgram, CodesAreCheckedWithTheCodeEditorsTextsAndTheSameCaption) {
  Unit(1, "KTW 3917");
  ASSERT_TRUE(model_.Open(1));
  // 12X fails for its letter. 456 is all digits but is already slot 2's code, and it gets a
  // different text.
  const std::pair<std::u16string, std::u16string> dtmf[] = {{u"12X", u_strings[32]}, {u"456", u_strings[338]}};
  for (const auto& [code, text] : dtmf) {
    model_.form().dtmf = code;
    EXPECT_EQ(model_.Validate(0), 1);
    EXPECT_EQ(ui_.Questions().back().text, text);
    EXPECT_EQ(ui_.Questions().back().caption, u"Varnett");
  }
  // The code is made acceptable first, so the next box can only come from tone A.
  model_.form().dtmf = u"789";
  model_.form().toneA = u"269";
  EXPECT_EQ(model_.Validate(0), 1);
  EXPECT_EQ(ui_.Questions().back().text, std::u16string(u_strings[336]));
  model_.form().toneA = u"";
  const size_t boxes = ui_.Questions().size();
  // The form still holds the code 789; with tone A emptied the slot passes and no box is added.
  EXPECT_EQ(model_.Validate(0), 0);  // an empty slot is no failure
  EXPECT_EQ(ui_.Questions().size(), boxes);
}

TEST_F(SirenProgram, TheWhelenListIsShownForTheWhelenUnitsOnly) {
  // The ® is the single byte AE, not the two bytes of UTF-8. The space after it ends the hex
  // escape.
  Unit(1, "YLT Whelen\xAE Rot");
  auto rec = Rec(1);
  // One Whelen code byte per slot starts at offset 28040, so + 2 is slot 3, shown below by
  // Show(2).
  reinterpret_cast<uint8_t*>(rec.get())[28040 + 2] = 45;
  reinterpret_cast<uint8_t*>(rec.get())[28040 + 3] = 99;  // no item has it
  Put(1, *rec);
  ASSERT_TRUE(model_.Open(1));
  EXPECT_TRUE(model_.whelenVisible());
  model_.Show(2);
  // Guards the array index below, since -1 means no selection.
  ASSERT_GE(model_.form().whelen, 0);
  EXPECT_EQ(std::u16string(kWhelenFunctions[model_.form().whelen].text), u"DV24");
  model_.Show(3);
  // An unknown code selects item 0, the empty item. -1 is kept for units without the list, as
  // checked below for unit 2.
  EXPECT_EQ(model_.form().whelen, 0);

  Unit(2, "KTW Electronic");
  ASSERT_TRUE(model_.Open(2));
  EXPECT_FALSE(model_.whelenVisible());
  EXPECT_EQ(model_.form().whelen, -1);
}

// "Not Applicable" is only display text and must not replace the function stored in the record.
// The relay time is edited as well, so the final check proves that Save really wrote the slot.
TEST_F(SirenProgram, OtherUnitsShowNotApplicableAndSaveKeepsTheirSirenFunctionText) {
  Unit(1, "KTW 3917");
  ASSERT_TRUE(model_.Open(1));
  EXPECT_EQ(model_.form().sirenFunction, u"Not Applicable");
  model_.StepSirenFunction();
  EXPECT_EQ(model_.form().sirenFunction, u"Not Applicable");
  model_.form().relay[0][kOn] = u"3";
  ASSERT_EQ(model_.Save(), SirenProgramModel::SaveResult::kSaved);
  const auto rec = Rec(1);
  EXPECT_EQ(Text(rec->sirenEntries[0].sirenFunction, 20), "ALT WAIL");
  EXPECT_EQ(Text(rec->sirenEntries[0].on, 6), "3");
}

TEST_F(SirenProgram, TheStepButtonCyclesTheElectronicSirenFunctions) {
  Unit(1, "KTW Electronic");
  ASSERT_TRUE(model_.Open(1));
  EXPECT_EQ(model_.form().sirenFunction, u"ALT WAIL");
  // Starting from ALT WAIL, seven steps visit the other seven functions and pass the wrap from
  // CANCEL to WAIL.
  const char16_t* cycle[] = {u"STEADY", u"PULSED STEADY", u"ALT STEADY", u"PA OUTPUT", u"CANCEL", u"WAIL",
                             u"PULSED WAIL"};
  for (const char16_t* next : cycle) {
    model_.StepSirenFunction();
    EXPECT_EQ(model_.form().sirenFunction, next);
  }
  model_.form().sirenFunction = u"HOWL";
  model_.StepSirenFunction();
  EXPECT_EQ(model_.form().sirenFunction, u"WAIL");
}

TEST_F(SirenProgram, SpinningToTheShownSlotPlaysInvalidAndChangesNothing) {
  Unit(1, "KTW 3917");
  ASSERT_TRUE(model_.Open(1));
  model_.form().relay[0][kOn] = u"9";
  EXPECT_EQ(model_.Spin(0), SirenProgramModel::SpinResult::kSame);
  EXPECT_EQ(sounds_, std::vector<std::string>{"invalid"});
  EXPECT_EQ(model_.form().relay[0][kOn], u"9");
  // The 9 is still only in the form; the refused spin stored nothing.
  EXPECT_EQ(Text(model_.table()[0].on[0], 6), "");

  // Moving stores slot 1 before showing slot 2, so the 9 now appears in the table.
  EXPECT_EQ(model_.Spin(1), SirenProgramModel::SpinResult::kMoved);
  EXPECT_EQ(sounds_.back(), "keypress");
  EXPECT_EQ(model_.currentIndex(), 1u);
  EXPECT_EQ(model_.form().dtmf, u"456");
  EXPECT_EQ(Text(model_.table()[0].on[0], 6), "9");

  // 200 is above the limit of 127 for Off, so validation fails before anything is stored or shown.
  model_.form().relay[1][kOff] = u"200";  // invalid: the spin stays
  EXPECT_EQ(model_.Spin(2), SirenProgramModel::SpinResult::kRefused);
  EXPECT_EQ(model_.currentIndex(), 1u);
}

TEST_F(SirenProgram, DeleteAllThenSaveEmptiesEverySlotWithWail) {
  Unit(1, "KTW Electronic");
  auto rec = Rec(1);
  for (size_t i = 0; i < 6; ++i) {
    std::strcpy(rec->sirenEntries[i].toneA, "1000");
    std::strcpy(rec->sirenEntries[i].total, "60");
    // Initial Off has 24 bytes per slot, 6 per relay, so + 18 is relay 4. For i = 2 the text
    // starts at 48 + 18 = 66.
    std::strcpy(reinterpret_cast<char*>(rec->sirenRelayInitialOff) + 24 * i + 18, "4");
    std::strcpy(rec->easEventCodes[i], "TOR");
  }
  Put(1, *rec);
  ASSERT_TRUE(model_.Open(1));
  // Cancelling must leave the form as it was, which the tone check below confirms.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(model_.DeleteAll());
  EXPECT_EQ(model_.form().toneA, u"1000");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(model_.DeleteAll());
  EXPECT_EQ(ui_.Questions().back().text, std::u16string(u_strings[304]));
  ASSERT_EQ(model_.Save(), SirenProgramModel::SaveResult::kSaved);
  rec = Rec(1);
  for (size_t i = 0; i < 6; ++i) {
    const RtuSirenEntry& e = rec->sirenEntries[i];
    // Deleting clears a slot's contents but not its number, which stays 1 to 6.
    EXPECT_EQ(Text(e.number, 4), std::to_string(i + 1));
    EXPECT_EQ(Text(e.dtmf, 13), "") << i;
    EXPECT_EQ(Text(e.toneA, 7), "") << i;
    EXPECT_EQ(Text(e.total, 7), "") << i;
    EXPECT_EQ(Text(e.sirenFunction, 20), "WAIL") << i;
    EXPECT_EQ(Text(reinterpret_cast<const char*>(rec->sirenRelayInitialOff) + 24 * i + 18, 6), "") << i;
    EXPECT_EQ(Text(rec->easEventCodes[i], 4), "") << i;
  }
}

// No edit is made here, so the question comes even when nothing has changed, and again on each
// call.
TEST_F(SirenProgram, QuitAsksBeforeTheEditsAreLost) {
  Unit(1, "KTW 3917");
  ASSERT_TRUE(model_.Open(1));
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  EXPECT_FALSE(model_.ConfirmQuit());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(model_.ConfirmQuit());
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Changes will not be saved", u"Changes will not be saved"}));
}

TEST_F(SirenProgram, SaveWritesEachFieldAtItsRecordOffset) {
  Unit(1, "KTW Electronic", 1);
  ASSERT_TRUE(model_.Open(1));
  // Slot 5 becomes the shown slot. Save stores the shown slot itself, so the test needs no Store
  // call.
  ASSERT_EQ(model_.Spin(4), SirenProgramModel::SpinResult::kMoved);
  SirenSlotForm& f = model_.form();
  f.dtmf = u"*7'A";  // escaped: 'A is 'a' in the record
  // Only the three-letter event code goes into the record, not the description after it.
  f.eas = u"TOR - Tornado Warning";
  f.relay[0][kInitialOn] = u"2.25";
  f.relay[2][kTotal] = u"300";
  f.relay[3][kOn] = u"0.5";
  f.relay[1][kInitialOff] = u"7";
  f.sirenFunction = u"PA OUTPUT";
  // The stored byte is the list index: item 3, shown as "04", is saved as 3.
  f.priority = 3;
  ASSERT_EQ(model_.Save(), SirenProgramModel::SaveResult::kSaved);
  std::string bytes;
  // Reads the raw file rather than the record struct, so the offsets themselves are tested. RTU
  // 1's record starts at byte 0.
  ASSERT_TRUE(platform::ReadWholeFile(Path("rtu.dat"), bytes));
  const char* r = bytes.data();
  const size_t slot = 4;
  // Slot entries are 129 bytes long, so slot 5 starts at 22239 + 4 * 129 = 22755. Each std::string
  // stops at the field's terminating zero.
  EXPECT_EQ(std::string(r + 22239 + slot * 129), "5");
  EXPECT_EQ(std::string(r + 22239 + slot * 129 + 4), "*7a");
  EXPECT_EQ(std::string(r + 22239 + slot * 129 + 31), "2.25");
  EXPECT_EQ(std::string(r + 22239 + slot * 129 + 88 + 14), "300");
  EXPECT_EQ(std::string(r + 22239 + slot * 129 + 109), "PA OUTPUT");
  // Relay 4's On time is outside the 129-byte entry, in a table with 26 bytes per slot: 24080 + 4
  // * 26 + 7 = 24191.
  EXPECT_EQ(std::string(r + 24080 + slot * 26 + 7), "0.5");
  EXPECT_EQ(std::string(r + 24263 + slot * 24 + 6), "7");
  EXPECT_EQ(std::string(r + 24642 + slot * 4), "TOR");
  EXPECT_EQ(static_cast<uint8_t>(r[26933 + slot]), 3);
  EXPECT_EQ(std::string(r + 22239 + 4), "123");  // slot 1 as it was
}

TEST_F(SirenProgram, TheEnablingFollowsTheDecodeFormatAndTheUnit) {
  struct Case {
    const char* type;
    uint32_t format;
    bool tones, eas, dtmf;
  } cases[] = {{"KTW 3917", 0, true, false, true},
               {"KTW 3917", 1, false, true, true},
               {"KTW 3917", 3, false, false, true},
               {"DIV-800", 0, true, false, false}};
  for (const Case& c : cases) {
    Unit(1, c.type, c.format);
    ASSERT_TRUE(model_.Open(1));
    EXPECT_EQ(model_.tonesEnabled(), c.tones) << c.type << c.format;
    EXPECT_EQ(model_.easEnabled(), c.eas) << c.type << c.format;
    EXPECT_EQ(model_.dtmfEnabled(), c.dtmf) << c.type;
    EXPECT_EQ(model_.stepEnabled(), c.dtmf) << c.type;
  }
}

TEST_F(SirenProgram, AReadBackIsTakenOnlyWhileTheDownloadWaits) {
  Unit(1, "KTW 3917");
  ASSERT_TRUE(model_.Open(1));
  SirenSlot slots[kSirenSlots] = {};
  std::strcpy(slots[0].dtmf, "9a9");
  std::strcpy(slots[0].on[1], "12");
  slots[0].priority = 2;
  // No download was requested yet, so the slots are refused and the form keeps 123.
  EXPECT_FALSE(model_.TakeReadBack(slots));
  EXPECT_EQ(model_.form().dtmf, u"123");
  // Moves off slot 1, so the index check after the read-back proves that the model returns there.
  ASSERT_TRUE(model_.Spin(1) == SirenProgramModel::SpinResult::kMoved);

  ASSERT_TRUE(model_.DownloadFromRtu());
  EXPECT_EQ(model_.form().dtmf, u"");
  // The emptied form shows "WAIL" even for this unit, which otherwise shows "Not Applicable".
  EXPECT_EQ(model_.form().sirenFunction, u"WAIL");
  EXPECT_EQ(model_.form().priority, -1);
  ASSERT_EQ(OutgoingQueueCount(), 1u);
  const OutgoingQueueEntry& e = OutgoingQueue.entries[0];
  EXPECT_EQ(e.kind, 6);
  EXPECT_EQ(e.function, 'U');
  EXPECT_EQ(e.infoLength, 2u);
  EXPECT_EQ(e.oneWay, 0);
  EXPECT_EQ(e.route, 1);
  EXPECT_EQ(e.destination, 1u);

  EXPECT_TRUE(model_.TakeReadBack(slots));
  EXPECT_EQ(model_.currentIndex(), 0u);
  // The read-back carries plain codes: the lower-case a becomes 'A in the form.
  EXPECT_EQ(model_.form().dtmf, u"9'A9");
  EXPECT_EQ(model_.form().relay[1][kOn], u"12");
  EXPECT_EQ(model_.form().priority, 2);
  // Taking the slots ends the wait, so a repeated message cannot overwrite later edits.
  EXPECT_FALSE(model_.TakeReadBack(slots));  // taken once
}

}  // namespace
