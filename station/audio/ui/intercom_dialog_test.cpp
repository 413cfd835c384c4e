/*
 * Drives a real IntercomDialog through command ids, list selections and window messages, and
 * checks what comes out: frames queued on the link, samples played and recorded, status text, log
 * lines and icons. A test sets up the station first (listen options, call requests, record flag),
 * then opens the dialog, selects units and issues commands. The state of a call sits in the global
 * Intercom and the link queue, not only in the dialog, so loops that count frames per case call
 * ResetLinkState before each one. Audio and timeouts advance with the fixture's clock, while
 * PumpUntil lets posted notices arrive before a result is read.
 */
#include "station/audio/ui/intercom_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "platform/files.h"
#include "station/audio/intercom_test_station.h"
#include "station/core/base_record.h"
#include "station/core/rtu_map_state.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/users.h"
#include "station/link/polling.h"
#include "station/rtuconfig/rtu_windows.h"
#include "tests/support/message_pump.h"

namespace {

using intercom_test::g_ring;
using intercom_test::g_sent;
using testing_support::ScriptedUi;

class IntercomDialogTest : public intercom_test::IntercomStation {
 protected:
  // The station comes first, and the Qt application must exist before a widget is built. The
  // configuration right is granted here so that commands needing it pass; the test of the refusal
  // takes it away again.
  void SetUp() override {
    IntercomStation::SetUp();
    EnsureQtApplication();
    CurrentUser.rights[kUserConfiguration] = 1;
  }
  // The dialog goes first, while the station state it works on still exists. Clearing CurrentUser
  // keeps the granted right from leaking into the next test.
  void TearDown() override {
    dialog_.reset();
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    IntercomStation::TearDown();
  }
  // The new dialog is constructed before the assignment destroys the one held, and destroying a
  // dialog clears the global window handles. A test that opens several must therefore call
  // dialog_.reset() before the next Open.
  IntercomDialog& Open(uint32_t callRequest = 0) {
    dialog_ = std::make_unique<IntercomDialog>(callRequest);
    return *dialog_;
  }
  // The assertion returns only from this helper: a timeout marks the test as failed, but the
  // caller carries on with its next line.
  void PumpUntil(const std::function<bool()>& pred) { ASSERT_TRUE(waiter_.PumpUntil(pred)); }
  // The last question's text ("" when none was asked).
  std::u16string LastBox() const {
    const auto q = ui_.Questions();
    return q.empty() ? std::u16string() : q.back().text;
  }
  // Reads the unit numbers from the row data in list order, so a comparison checks both which
  // units are listed and how they are sorted.
  std::vector<uint32_t> Listed() const {
    std::vector<uint32_t> out;
    for (int i = 0; i < dialog_->List()->topLevelItemCount(); ++i) {
      out.push_back(ListRowData(dialog_->List()->topLevelItem(i)));
    }
    return out;
  }
  // rtu.dat of count "Orvalent-NX" units.
  void OrvalentStation(uint32_t count) {
    // The file is the raw records one after another, with no header. unitType is zeroed before the
    // copy so that nothing of the fresh record's type remains after the terminator. RtuCount has
    // to match the number written, and the dialog is opened afterwards so that it lists these
    // units.
    std::string rtus;
    for (uint32_t n = 1; n <= count; ++n) {
      RtuRecord r = FreshRecord(n);
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, "Orvalent-NX");
      rtus.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.dat"), rtus));
    RtuCount = count;
    base_->extendedRange = 1;
  }

  std::unique_ptr<IntercomDialog> dialog_;
  testing_support::PostedMessageWaiter waiter_;
};

TEST_F(IntercomDialogTest, OpensWithItsTextsListAndMenu) {
  // Set before opening, because the record box takes its initial state from this flag.
  base_->intercomRecord = 1;
  IntercomDialog& d = Open();
  EXPECT_EQ(d.windowTitle(), "Orvalent");
  EXPECT_EQ(IntercomWindow, d.handle());
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kIntercom), d.handle());
  EXPECT_EQ(d.Status()->text(), "Standby");
  EXPECT_TRUE(d.RecordBox()->isChecked());
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(d.List()->headerItem()->text(2), "RTU#");
  EXPECT_EQ(d.List()->header()->visualIndex(2), 0);  // RTU# shown first
  EXPECT_EQ(d.List()->columnWidth(1), 350);
  for (int id : {kIntercomInputOptions, kIntercomListenOptions, kIntercomFobAddress}) {
    EXPECT_FALSE(d.MenuAction(id)->isEnabled());
  }
  EXPECT_EQ(d.MenuAction(kIntercomPollAll)->text(), "Poll All Orvalents");
  EXPECT_EQ(d.Button(kIntercomCallRequestId)->text(), "Call Request");
  // Destroying the dialog must clear both global handles, or later messages would go to a window
  // that is gone.
  dialog_.reset();
  EXPECT_EQ(IntercomWindow, nullptr);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kIntercom), nullptr);
}

// A grid record is 44 bytes, with the column width at offset 8 and its position at offset 28. Only
// whole records count; columns without one keep their defaults.
TEST_F(IntercomDialogTest, TheGridFileSetsWidthsAndOrderOfWholeRecords) {
  struct Case {
    size_t bytes;
    int width0;
    int width1;
    int visual0;
  };
  std::string grid(4 * 44, '\0');
  const int32_t widths[4] = {70, 200, 120, 99};
  const int32_t orders[4] = {0, 1, 2, 3};
  for (int c = 0; c < 4; ++c) {
    std::memcpy(grid.data() + c * 44 + 8, &widths[c], 4);
    std::memcpy(grid.data() + c * 44 + 28, &orders[c], 4);
  }
  // Without a file column 0 is 50 wide and second, behind RTU#. With 64 bytes, one whole record
  // and 20 bytes of the next, column 0 becomes 70 wide and moves to the front, while column 1
  // stays at 350. The full 176 bytes also set column 1 to 200.
  const Case cases[] = {{0, 50, 350, 1}, {44 + 20, 70, 350, 0}, {grid.size(), 70, 200, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The zero case removes the file instead of writing an empty one, so it covers a missing file.
    if (c.bytes == 0) {
      platform::DeleteFile(data_.File("intercom_grid.dat"));
    } else {
      ASSERT_TRUE(platform::WriteFileAtomic(data_.File("intercom_grid.dat"), grid.substr(0, c.bytes)));
    }
    IntercomDialog& d = Open();
    EXPECT_EQ(d.List()->columnWidth(0), c.width0);
    EXPECT_EQ(d.List()->columnWidth(1), c.width1);
    EXPECT_EQ(d.List()->header()->visualIndex(0), c.visual0);
    if (c.bytes == grid.size()) EXPECT_EQ(d.List()->columnWidth(2), 120);
    dialog_.reset();
  }
}

// A talk to one unit is the single byte 0x04 addressed to that unit. For several units it is one
// frame to destination 999: 0x04 and 64 bytes holding one bit per selected unit. The limit is 255
// units, so the station needs more than that to reach the refusal.
TEST_F(IntercomDialogTest, TalkSendsOneFrameToOneOrManyUnitsAndRefusesMore) {
  OrvalentStation(300);
  struct Case {
    uint32_t units;
    bool sent;
    size_t length;
    uint32_t destination;
  };
  const Case cases[] = {{1, true, 1, 1}, {255, true, 65, 999}, {256, false, 0, 0}, {0, false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    ResetLinkState();
    IntercomDialog& d = Open();
    std::vector<uint32_t> selected;
    for (uint32_t n = 1; n <= c.units; ++n) selected.push_back(n);
    d.SelectUnits(selected);
    // Questions pile up over the whole loop, so each case compares with the count taken just
    // before its command.
    const size_t asked = ui_.Questions().size();
    d.Command(kIntercomTalkId);
    if (!c.sent) {
      EXPECT_EQ(Count(), 0u);
      EXPECT_EQ(ui_.Questions().size(), asked + 1);
      EXPECT_EQ(LastBox(), c.units == 0 ? u"Please select at least one site"
                                        : u"Number of selected sites exceeds maximum of 255");
      EXPECT_EQ(d.Status()->text(), "Standby");
    } else {
      ASSERT_EQ(Count(), 1u);
      EXPECT_EQ(Info(0).size(), c.length);
      EXPECT_EQ(Info(0)[0], 0x04);
      EXPECT_EQ(Entry(0).destination, c.destination);
      if (c.units == 255) {
        // For 255 selected units exactly 255 bits must be set in bytes 1 to 64; the sum does not
        // depend on which bit stands for which unit.
        int bits = 0;
        for (size_t i = 1; i < 65; ++i) bits += __builtin_popcount(Info(0)[i]);
        EXPECT_EQ(bits, 255);
      }
      EXPECT_EQ(d.Status()->text(), "Talking");
      EXPECT_FALSE(d.Button(kIntercomTalkId)->isEnabled());
      EXPECT_FALSE(d.List()->isEnabled());
    }
    dialog_.reset();
  }
}

TEST_F(IntercomDialogTest, ATenSecondTalkRecordsEightyThousandBytes) {
  // Without a capture file the microphone gives silence at the pace of the clock.
  IntercomDialog& d = Open();
  d.RecordBox()->setChecked(true);
  d.SelectUnits({2});
  d.Command(kIntercomTalkId);
  // Time moves in quarter seconds, and each step waits until its four blocks have been sent before
  // the clock moves on. Forty steps make 10 s and 160 blocks; 80,000 bytes over 160 blocks is 500
  // bytes, or 62.5 ms, per block.
  for (size_t quarter = 1; quarter <= 40; ++quarter) {
    clock_.AdvanceMillis(250);
    PumpUntil([quarter] { return g_sent.size() >= quarter * 4; });
  }
  EXPECT_EQ(g_sent.size(), 160u);
  EXPECT_GT(d.TalkMeterValue(), 0u);
  EXPECT_FALSE(d.RecordIndicator()->isHidden());
  d.Command(kIntercomEndCallId);
  EXPECT_TRUE(d.RecordIndicator()->isHidden());
  ASSERT_EQ(Recordings().size(), 1u);
  const std::string file = RecordingBytes(Recordings()[0]);
  // The WAV header takes 44 bytes. Its RIFF size at offset 4 leaves out the first 8 bytes, hence
  // 80,000 + 36, and the data length stands at offset 40.
  ASSERT_EQ(file.size(), 44u + 80000u);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(file, 4), 80036u);
  EXPECT_EQ(Le32(file, 40), 80000u);
  EXPECT_EQ(d.Log()->currentItem()->text(), "End Audio Capture");
}

TEST_F(IntercomDialogTest, ListenStartsPlaybackOnceThePrebufferHasGathered) {
  struct Case {
    uint16_t delay;
    uint32_t threshold;
  };
  // The prebuffer is 8,000 bytes per second of delay, with a delay of 0 still gathering one
  // second: 15 gives 120,000. The listen timeout is three times the delay but at least 5 s, so
  // these cases give 5 and 45.
  for (const Case& c : {Case{0, 8000}, Case{15, 120000}}) {
    SCOPED_TRACE(c.delay);
    ResetLinkState();
    SetListen(2, '1', c.delay);
    IntercomDialog& d = Open();
    d.SelectUnits({2});
    d.Command(kIntercomListenId);
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(Info(0), (std::vector<uint8_t>{0x09, 0x01}));
    EXPECT_EQ(Entry(0).destination, 2u);
    EXPECT_EQ(d.Status()->text(), "Listening");
    EXPECT_EQ(Intercom.listenTimeout, std::max(5u, 3u * c.delay));
    const size_t before = Played().size();
    // One byte short of the threshold must keep playback waiting however long the clock runs; the
    // single byte received next tips it over.
    Receive(c.threshold - 1);
    Run(50);
    EXPECT_TRUE(Intercom.buffering);
    EXPECT_EQ(Played().size(), before);
    Receive(1);
    Run(20);
    // Playback started: the file device plays at once, so its notices may
    // already have drained the ring and set it buffering again within the run.
    EXPECT_GT(Played().size(), before);
    EXPECT_GT(d.ListenMeterValue(), 128u);
    // The file device plays at once: the ring drains, then playback waits again.
    PumpUntil([] { return Intercom.buffering; });
    EXPECT_EQ(IpAudioRingLevel(g_ring), 0u);
    // Playback goes out in whole blocks of 2,000 bytes, even when the ring runs dry in the middle
    // of one.
    EXPECT_EQ(Played().size() % 2000, 0u);
    EXPECT_GE(Played().size(), c.threshold);
    dialog_.reset();
  }
}

TEST_F(IntercomDialogTest, AShortRingFillsTheBlockWithSilenceAndBuffersAgain) {
  IntercomDialog& d = Open();
  d.SelectUnits({3});
  d.Command(kIntercomListenId);
  Receive(8000 + 1200);  // two blocks start, two refills of 2,000, then 1,200
  Run(20);
  PumpUntil([] { return Intercom.buffering; });
  const std::vector<uint8_t> played = Played();
  ASSERT_EQ(played.size(), 5u * 2000u);  // 4,000 at the start, 4,000 refilled, then the short block
  // The fifth block starts at byte 8,000: its first 1,200 bytes are received samples (180), the
  // other 800 are 128, the silent midpoint of unsigned 8-bit audio. ASSERT stops at the first
  // wrong byte instead of reporting each one.
  for (size_t i = 0; i < 1200; ++i) ASSERT_EQ(played[8000 + i], 180) << i;
  for (size_t i = 1200; i < 2000; ++i) ASSERT_EQ(played[8000 + i], 128) << i;
  // Running dry marks the call as starved but does not end it; the status stays at Listening while
  // the ring fills again.
  EXPECT_TRUE(Intercom.starved);
  EXPECT_EQ(d.Status()->text(), "Listening");
}

// A delay of 3 gives a timeout of max(5, 3 * 3) = 9 s, so the listen is still up after 8 s and
// gone after 9.1 s. The frame count stays at 1 because a timeout, unlike End Call, sends no
// listen-off.
TEST_F(IntercomDialogTest, AListenWithoutAudioEndsByItselfWithoutListenOff) {
  SetListen(4, '1', 3);
  IntercomDialog& d = Open();
  d.SelectUnits({4});
  d.Command(kIntercomListenId);
  ASSERT_EQ(Count(), 1u);
  Run(8000);
  EXPECT_EQ(d.Status()->text(), "Listening");
  Run(1100);  // 9 s
  EXPECT_EQ(d.Status()->text(), "Standby");
  EXPECT_EQ(Count(), 1u);  // no 09 00
  EXPECT_FALSE(IntercomDevicesOpen.load());
  EXPECT_EQ(d.Log()->currentItem()->text(), "End Intercom");
}

// The listen-off must go to the unit the call was started with. Both a notice from unit 3 and a
// new selection of unit 3 come in between, and neither may redirect it.
TEST_F(IntercomDialogTest, EndCallSendsListenOffToTheUnitListenedToAfterAnotherUnitsNotice) {
  IntercomDialog& d = Open();
  d.SelectUnits({2});
  d.Command(kIntercomListenId);
  SendMessage(d.handle(), kIntercomUnitChanged, 3, 0);
  d.SelectUnits({3});
  d.Command(kIntercomEndCallId);
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(Info(1), (std::vector<uint8_t>{0x09, 0x00}));
  EXPECT_EQ(Entry(1).destination, 2u);
}

TEST_F(IntercomDialogTest, ClosingDuringAListenSendsListenOffFinishesTheRecordingAndStoresTheBox) {
  // Closing stores the record box in base.dat, so the file has to exist with a full record before
  // the dialog opens.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"),
                                        std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  IntercomDialog& d = Open();
  d.RecordBox()->setChecked(true);
  d.SelectUnits({1});
  d.Command(kIntercomListenId);
  Receive(8000);
  Run(20);
  PumpUntil([] { return Intercom.buffering; });
  d.Command(kIntercomQuit);
  // The global handle is cleared by the close itself; the dialog object still exists, owned by
  // dialog_, until TearDown.
  EXPECT_EQ(IntercomWindow, nullptr);
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(Info(1), (std::vector<uint8_t>{0x09, 0x00}));
  EXPECT_EQ(ActiveSettings->intercomRecord, 1);
  std::string base;
  ASSERT_TRUE(platform::ReadWholeFile(data_.File("base.dat"), base));
  ASSERT_EQ(base.size(), sizeof(BaseRecord));
  EXPECT_EQ(static_cast<uint8_t>(base[offsetof(BaseRecord, intercomRecord)]), 1);
  ASSERT_EQ(Recordings().size(), 1u);
  const std::string file = RecordingBytes(Recordings()[0]);
  // The data length in the header equals the file size less the 44 header bytes, which shows that
  // closing completed the header after the last samples.
  EXPECT_EQ(Le32(file, 40), file.size() - 44);
  EXPECT_GE(Le32(file, 40), 8000u);
}

TEST_F(IntercomDialogTest, ListenOptionsDecideWhetherAUnitMayBeListenedTo) {
  struct Case {
    char option;
    uint32_t callRequest;
    const char16_t* box;  // null: the listen starts
  };
  // Option '2' permits listening only while the unit has a call request, '3' refuses even with
  // one, and '1' needs none.
  const Case cases[] = {
      {'2', 0, u"Remote user must initiate a call request first"},
      {'2', 1, nullptr},
      {'3', 1, u"Listening not allowed for this RTU 002"},
      {'1', 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    ResetLinkState();
    SetListen(2, c.option, 0);
    SetCallRequest(2, c.callRequest);
    IntercomDialog& d = Open();
    d.SelectUnits({2});
    const size_t asked = ui_.Questions().size();
    d.Command(kIntercomListenId);
    if (c.box != nullptr) {
      EXPECT_EQ(ui_.Questions().size(), asked + 1);
      EXPECT_EQ(LastBox(), c.box);
      EXPECT_EQ(Count(), 0u);
      EXPECT_EQ(d.Status()->text(), "Standby");
    } else {
      EXPECT_EQ(ui_.Questions().size(), asked);
      EXPECT_EQ(d.Status()->text(), "Listening");
    }
    dialog_.reset();
  }
  // Listen refuses none and several.
  IntercomDialog& d = Open();
  d.Command(kIntercomListenId);
  EXPECT_EQ(LastBox(), u"Please select ONE site");
  d.SelectUnits({1, 2});
  d.Command(kIntercomListenId);
  EXPECT_EQ(LastBox(), u"Only one site can be selected to listen");
}

// Listen is hidden for an Orvalent-PA, which has the fob address item instead; the NX400 has it
// the other way round. The configuration items apply to a single unit, so selecting several
// disables them.
TEST_F(IntercomDialogTest, TheSelectedUnitsTypeSetsListenAndTheConfigurationItems) {
  IntercomDialog& d = Open();
  d.SelectUnits({5});  // Orvalent-PA
  EXPECT_TRUE(d.Button(kIntercomListenId)->isHidden());
  EXPECT_TRUE(d.MenuAction(kIntercomFobAddress)->isEnabled());
  d.SelectUnits({6});  // Orvalent-NX400
  EXPECT_FALSE(d.Button(kIntercomListenId)->isHidden());
  EXPECT_TRUE(d.MenuAction(kIntercomInputOptions)->isEnabled());
  EXPECT_TRUE(d.MenuAction(kIntercomListenOptions)->isEnabled());
  EXPECT_FALSE(d.MenuAction(kIntercomFobAddress)->isEnabled());
  d.SelectUnits({1, 2});
  EXPECT_FALSE(d.MenuAction(kIntercomInputOptions)->isEnabled());
  d.Command(kIntercomSelectAllId);
  EXPECT_EQ(d.GetIntercomUnits(false).size(), 6u);
  EXPECT_FALSE(d.MenuAction(kIntercomListenOptions)->isEnabled());
  d.Command(kIntercomUnselectAllId);
  EXPECT_TRUE(d.GetIntercomUnits(false).empty());
}

TEST_F(IntercomDialogTest, ConfigurationNeedsTheRightAndOneUnit) {
  IntercomDialog& d = Open();
  // Taken away after the dialog is open: the right is checked when the command runs, not when the
  // window is built.
  CurrentUser.rights[kUserConfiguration] = 0;
  d.SelectUnits({1});
  d.Command(kIntercomListenOptions);
  EXPECT_EQ(LastBox(), u"Access denied!, you do not have rights to access this function");
  CurrentUser.rights[kUserConfiguration] = 1;
  // Command bypasses the disabled menu item, so the handler must check the selection itself.
  d.SelectUnits({});
  d.Command(kIntercomFobAddress);
  EXPECT_EQ(LastBox(), u"Please select ONE site");
  // With one unit the listen options open over the intercom; closed at once.
  d.SelectUnits({1});
  // The command runs a modal window and returns only once that closes. The zero-interval timer
  // fires inside that window's event loop and closes it, so it has to be started before the
  // command.
  QTimer closer;
  bool opened = false;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&opened] {
    if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget()); w != nullptr) {
      opened = true;
      w->done(0);
    }
  });
  closer.start();
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));  // agree to close without saving
  d.Command(kIntercomListenOptions);
  EXPECT_TRUE(opened);
}

// Talk checks the selection before it touches the running call, so a refused talk leaves the
// listen and its open devices alone. Only an accepted talk replaces the listen, and callUnit then
// moves to the new unit.
TEST_F(IntercomDialogTest, TalkWhileListeningWithNothingSelectedKeepsTheListen) {
  IntercomDialog& d = Open();
  d.SelectUnits({2});
  d.Command(kIntercomListenId);
  d.SelectUnits({});
  d.Command(kIntercomTalkId);
  EXPECT_EQ(LastBox(), u"Please select at least one site");
  EXPECT_TRUE(Intercom.listening);
  EXPECT_EQ(d.Status()->text(), "Listening");
  EXPECT_TRUE(IntercomDevicesOpen.load());
  // With a unit selected the talk takes over: playback closed, no listen-off.
  d.SelectUnits({3});
  d.Command(kIntercomTalkId);
  EXPECT_TRUE(Intercom.talking);
  EXPECT_FALSE(Intercom.listening);
  EXPECT_EQ(Intercom.callUnit, 3);
  EXPECT_TRUE(d.Button(kIntercomListenId)->isEnabled());
  ASSERT_EQ(Count(), 2u);
  EXPECT_EQ(Info(1), (std::vector<uint8_t>{0x04}));
}

TEST_F(IntercomDialogTest, PollSelectedWithNoneSelectedAsksAndPollAllMarksEveryUnit) {
  IntercomDialog& d = Open();
  d.Command(kIntercomPollSelected);
  EXPECT_EQ(LastBox(), u"No site(s) selected");
  EXPECT_EQ(ui_.Questions().back().flags & MB_ICONSTOP, MB_ICONSTOP);
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 0);
  // Map entries count from zero, so index 2 is unit 3. It is made green first so that its return
  // to the poll icon after Poll All is a visible change.
  EditRtuMapEntry(2, [](RtuMapEntry& e) { e.colourClass = kMapGreen; });
  std::vector<uint32_t> targets;
  // A static can be used in the lambda without a capture, which keeps the lambda convertible to a
  // plain function pointer. It points at a local vector, so the hook is cleared right after the
  // poll.
  static std::vector<uint32_t>* s_targets = nullptr;
  s_targets = &targets;
  IntercomActivationCalls().addActivationTarget = [](uint32_t n) -> int32_t {
    s_targets->push_back(n);
    return 1;
  };
  d.Command(kIntercomPollAll);
  IntercomActivationCalls().addActivationTarget = nullptr;
  EXPECT_EQ(targets, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(StandingPollRequest.followUpSeconds, 1);
  EXPECT_EQ(d.UnitImage(3), kImagePollForStatus);  // pending again
}

// Opening with 1 lists only units with a call request, and a later call-request message switches a
// full list back to that form. Reset Requests clears the flags, the alert and the button's red,
// and lists every unit again.
TEST_F(IntercomDialogTest, CallRequestsListTheUnitsAndResetRequestsClearsThem) {
  SetCallRequest(4, 1);
  IntercomDialog& d = Open(1);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(d.UnitImage(4), kImageCallRequest);
  EXPECT_EQ(static_cast<ColourLabelButton*>(d.Button(kIntercomCallRequestId))->BackColour(), RGB(255, 0, 0));
  d.Command(kIntercomAllUnitsId);
  EXPECT_EQ(Listed().size(), 6u);
  SetCallRequest(2, 1);
  SendMessage(d.handle(), kIntercomCallRequest, 0, 0);
  EXPECT_EQ(Listed(), (std::vector<uint32_t>{2, 4}));
  d.Command(kIntercomResetRequestsId);
  EXPECT_EQ(Listed().size(), 6u);
  // Index 3 is unit 4, whose request was set before the dialog opened.
  EXPECT_EQ(ReadRtuMapEntry(3).callRequest, 0u);
  EXPECT_EQ(Intercom.callRequestAlert, 0u);
  EXPECT_EQ(static_cast<ColourLabelButton*>(d.Button(kIntercomCallRequestId))->BackColour(), 0u);
  // A status notice sets the alert from that unit's flag and its icon.
  EditRtuMapEntry(0, [](RtuMapEntry& e) { e.commFail = 1; });
  SendMessage(d.handle(), kIntercomUnitChanged, 1, 0);
  EXPECT_EQ(d.UnitImage(1), kImageDisconnected);
}

TEST_F(IntercomDialogTest, ADoubleClickOpensTheStatusWindowUnlessTheGeneralParametersAreOpen) {
  IntercomDialog& d = Open();
  static HWND s_parent = nullptr;
  IntercomActivationCalls().openStatusWindow = [](HWND parent) -> int32_t {
    s_parent = parent;
    return 1;
  };
  d.DoubleClickUnit(3);
  // SelectedRtu counts from zero, so unit 3 gives 2. The refused double click on unit 4 must leave
  // it at 2.
  EXPECT_EQ(SelectedRtu, 2u);
  EXPECT_EQ(s_parent, d.handle());
  // Cleared so that the next check can tell a new call from the one just made.
  s_parent = nullptr;
  const HWND general = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  SetGeneralParametersWindowHandle(general);
  d.DoubleClickUnit(4);
  EXPECT_EQ(s_parent, nullptr);
  EXPECT_EQ(SelectedRtu, 2u);
  // The global handle is cleared before the window is destroyed, so it never names a window that
  // no longer exists.
  SetGeneralParametersWindowHandle(nullptr);
  platform::DestroyWindowHandle(general);
  IntercomActivationCalls().openStatusWindow = nullptr;
}

}  // namespace

namespace {

TEST_F(IntercomDialogTest, PlaybackAudioEndsTheCallAndPlaysTheChosenRecording) {
  IntercomDialog& d = Open();
  // Answers are queued ahead of the command, because the file question is asked and answered while
  // the command runs.
  ui_.Queue(ScriptedUi::Answer::Cancel());
  d.Command(kIntercomPlaybackId);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].kind, ScriptedUi::Kind::kChooseFile);
  EXPECT_EQ(ui_.Questions()[0].start, AudioCaptureFolder);
  EXPECT_EQ(d.Log()->count(), 0);  // cancelled: nothing
  const std::vector<uint8_t> samples(800, 150);
  const std::string file = platform::JoinPath(AudioCaptureFolder, "121726-101500.wav");
  ASSERT_TRUE(platform::WriteWavFile(file, platform::WavFormat{1, 8000, 8}, samples.data(), samples.size()));
  d.SelectUnits({2});
  d.Command(kIntercomListenId);
  ui_.Queue(ScriptedUi::Answer::Path(file));
  // Choosing a file ends the listen first: the listen-off is the last frame sent, and the log and
  // status show the call as over. The cancelled attempt above logged nothing.
  d.Command(kIntercomPlaybackId);
  EXPECT_EQ(d.Status()->text(), "Standby");
  EXPECT_EQ(d.Log()->currentItem()->text(), "End Intercom");
  EXPECT_EQ(Info(Count() - 1), (std::vector<uint8_t>{0x09, 0x00}));
  EXPECT_FALSE(IntercomDevicesOpen.load());
}

}  // namespace
