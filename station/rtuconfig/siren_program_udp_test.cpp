// The siren program over a real UDP channel to simulated RTUs: "Download
// from RTU" reaches the unit, whose controller read-back comes back through
// the controller decoder to the open dialog; a read-back from another unit
// changes nothing; and what Save writes is what the programming upload then
// carries to the unit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/controllers/register_decoders.h"
#include "station/rtuconfig/programming_link_station.h"
#include "station/rtuconfig/siren_program.h"

namespace {

using testing_support::RtuSimulator;
using testing_support::SimBytes;
using testing_support::SimFrame;

// Puts a window in the dialog's place: the link posts or sends the decoded read-back to it, and
// its handler passes the slots to the model. The tests therefore cover the whole way from the
// simulated unit to the form.
class SirenProgramOverUdp : public ProgrammingLinkStation {
 protected:
  void SetUp() override {
    ProgrammingLinkStation::SetUp();
    sim_ = MakeUdpSimulator();
    window_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg != kReadBackMessage) return 0;
      // The LPARAM carries a pointer to the slot array. The result tells the sender whether the
      // model took it.
      return model_.TakeReadBack(reinterpret_cast<const SirenSlot*>(l)) ? 1 : 0;
    });
    SetLinkWindowHandle(LinkWindow::kProgram, window_);
  }
  void TearDown() override {
    InitUdpChannel(0);
    sim_.reset();
    // The handle is withdrawn before the window is destroyed, so the link is not left with a dead
    // one. The base class is torn down last.
    SetLinkWindowHandle(LinkWindow::kProgram, nullptr);
    platform::DestroyWindowHandle(window_);
    ProgrammingLinkStation::TearDown();
  }
  // A controller read-back (kind 20): slot 1 with tones 1000 and 1500 and the code "123".
  static SimBytes ControllerReadBack() {
    SimBytes info(300, 0);
    info[0] = 20;
    // Tones are two bytes, high byte first: 1000 is 3 * 256 + 232. Tone B follows the same way at
    // 13.
    info[1] = 1000 >> 8;
    info[2] = 1000 & 0xFF;
    info[13] = 1500 >> 8;
    info[14] = 1500 & 0xFF;
    // Codes take 12 bytes each and end at 'x', so a leading 'x' means an empty code. The copy
    // below then overwrites slot 1's mark with 123 and its own end mark.
    for (size_t i = 0; i < 6; ++i) info[25 + 12 * i] = 'x';
    std::memcpy(&info[25], "123x", 4);
    return info;
  }

  std::unique_ptr<RtuSimulator> sim_;
  SirenProgramModel model_;
  HWND window_ = nullptr;
};

TEST_F(SirenProgramOverUdp, DownloadFromRtuShowsTheUnitsSlotsAndIgnoresAnotherUnits) {
  RegisterControllerFamilies();
  Unit(2, "KTW 3917");
  EditRecord(2, [](RtuRecord& r) { r.decodeFormat = 0; });
  RtuSimulator::Behavior b;
  // Holds back the unit's answer until it is released, leaving time to slip in another unit's
  // read-back while the download waits.
  b.holdReplies = true;
  b.requestReplies[6] = {ControllerReadBack()};
  AddSimulatedRtu(*sim_, 2, b);
  OpenUdpChannelTo(*sim_);
  ASSERT_TRUE(model_.Open(2));
  ASSERT_TRUE(model_.DownloadFromRtu());
  // Waits until exactly one 6 'U' request has reached unit 2.
  EXPECT_TRUE(RunUntilAnswered([&] {
    return sim_->CountFrames([](const SimFrame& f) {
             return f.Valid() && f.kind() == 6 && f.info.size() >= 2 && f.info[1] == 'U' && f.rtu == 2;
           }) == 1;
  }));
  // Unit 5's read-back while unit 2's is awaited.
  SimBytes other = ControllerReadBack();
  // Changes the low byte of tone A, making it 0x0310 = 784. Were unit 5's slots taken by mistake,
  // the empty tone check would fail.
  other[2] = 0x10;
  Receive(0, RtuFrame(5, 901, other));
  ServeChannel(0);
  EXPECT_TRUE(model_.awaitingDownload());
  EXPECT_EQ(model_.form().toneA, u"");

  sim_->ReleaseHeldReplies();
  EXPECT_TRUE(RunUntilAnswered([&] { return !model_.awaitingDownload(); }));
  EXPECT_EQ(model_.currentIndex(), 0u);
  EXPECT_EQ(model_.form().toneA, u"1000");
  EXPECT_EQ(model_.form().toneB, u"1500");
  EXPECT_EQ(model_.form().dtmf, u"123");
  EXPECT_TRUE(RunUntilAnswered([&] { return Count() == 0; }));
}

// Builds the controller image before and after Save, and compares the later one with what the
// simulated unit received. That ties the form, the record and the upload together for one unit of
// each kind.
TEST_F(SirenProgramOverUdp, WhatSaveWritesIsWhatTheProgrammingCarries) {
  // Blank tone files: the slot controller image fits one message.
  PutBlankToneFile("tones.cvnc", 6);
  PutBlankToneFile("blank.cvnc", 6);
  struct Case {
    uint32_t n;
    const char* type;
  } cases[] = {{2, "KTW Electronic"}, {3, "YLT Whelen\xAE Rot"}};
  for (const Case& c : cases) {
    Unit(c.n, c.type);
    EditRecord(c.n, [](RtuRecord& r) { r.decodeFormat = 0; });
    AddSimulatedRtu(*sim_, c.n);
  }
  OpenUdpChannelTo(*sim_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const Bytes before = BuildSlotControllerImage(*SourcesOf(c.n));
    ASSERT_TRUE(model_.Open(c.n));
    SirenSlotForm& f = model_.form();
    f.toneA = u"1000";
    f.toneB = u"1500";
    f.dtmf = u"123";
    f.relay[0][kInitialOn] = u"2.5";
    f.relay[0][kInitialOff] = u"3";
    // Both the siren function and the Whelen item are set for both units. Save must keep only the
    // one the unit offers, as the checks on offsets 22239 + 109 and 28040 show.
    f.sirenFunction = u"PA OUTPUT";
    // The form holds a list item, not a code, so 45 is converted here and Save turns it back into
    // 45.
    f.whelen = WhelenItemOfCode(45);
    f.priority = 4;
    ASSERT_EQ(model_.Save(), SirenProgramModel::SaveResult::kSaved);

    std::string file;
    ASSERT_TRUE(platform::ReadWholeFile(data_.File("rtu.dat"), file));
    // Records lie one after another from RTU 1, so unit 2 starts one record size into the file.
    const char* r = file.data() + size_t{c.n - 1} * kRtuRecordSize;
    EXPECT_EQ(std::string(r + 22239 + 4), "123");
    EXPECT_EQ(std::string(r + 22239 + 17), "1000");
    EXPECT_EQ(std::string(r + 22239 + 24), "1500");
    EXPECT_EQ(std::string(r + 22239 + 31), "2.5");
    EXPECT_EQ(std::string(r + 24263), "3");
    // Relay 4 and the EAS event were not filled in, so their fields stay empty.
    EXPECT_EQ(std::string(r + 24080), "");
    EXPECT_EQ(std::string(r + 24642), "");
    EXPECT_EQ(static_cast<uint8_t>(r[26933]), 4);
    const bool electronic = std::string(c.type) == "KTW Electronic";
    EXPECT_EQ(std::string(r + 22239 + 109), electronic ? "PA OUTPUT" : "");
    EXPECT_EQ(static_cast<uint8_t>(r[28040]), electronic ? 0 : 45);

    EXPECT_EQ(Program(c.n), 1) << ErrorLog();
    EXPECT_TRUE(RunUntilAnswered([&] { return Count() == 0; }));
    const RtuSimulator::ProgrammingUpload p = sim_->Programming(c.n);
    EXPECT_EQ(p.errors, std::vector<std::string>{});
    const Bytes after = BuildSlotControllerImage(*SourcesOf(c.n));
    // An ASSERT, since the offset checks below say something about the upload only if it equals
    // this image.
    ASSERT_EQ(p.image, after);
    // Slot 1's tones, code, relay 1 and Initial Off, siren function and Whelen code.
    std::vector<size_t> changed = {5, 17, 29, 103, 1768};
    changed.push_back(electronic ? 1696 : 1835);
    for (size_t at : changed) {
      ASSERT_LT(at, after.size());
      // Compares two bytes at each offset, so a change in either one counts. The size test avoids
      // reading past the last byte.
      EXPECT_NE(after[at] | (at + 1 < after.size() ? after[at + 1] << 8 : 0),
                before[at] | (at + 1 < before.size() ? before[at + 1] << 8 : 0))
          << at;
    }
    EXPECT_EQ(after[1835], electronic ? 0 : 45);
    // PA OUTPUT is sent as 6, its place in the cycle counting WAIL as 0.
    EXPECT_EQ(after[1696], electronic ? 6 : 0);
  }
}

}  // namespace
