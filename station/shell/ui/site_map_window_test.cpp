/*
 * Runs the site map window, its legend and the Map Setup dialog against a temporary station, with
 * scripted message boxes and a recorded sound player, and checks what they draw, which sounds and
 * boxes they raise and what they store. The usual path is to edit a record in memory, write it as
 * base.dat, open the window, drive it through mouse calls or WM_COMMAND messages, then read
 * base.dat back and look at fixed byte offsets. The current map, the drag countdown and the
 * registered handles are process-wide state, so the fixture resets it around the tests. Timed
 * behaviour is driven by a fake clock. A last test checks the placement arithmetic on a plain main
 * window.
 */
#include "station/shell/ui/site_map_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QRadioButton>
#include <QTimer>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/status_window_openers.h"
#include "station/controllers/ui/status_window.h"
#include "station/controllers/ui/status_windows.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_windows.h"
#include "station/link/neighbour_services.h"
#include "station/link/status_windows.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/shell/default_files.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/main_menu.h"
#include "station/shell/ui/map_setup_dialog.h"
#include "station/shell/settings_lock_test_reader.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/site_map_dialogs.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

// Byte offsets into base.dat, kept as numbers instead of being taken from BaseRecord, so a change
// in the record's layout makes these tests fail.
constexpr size_t kMapSitesAt = 2131564;
constexpr size_t kDotSizeAt = 87184;
constexpr size_t kMapNamesAt = 19228;
constexpr size_t kDrawModeAt = 2126438;

// Holds the event names played since SetUp, in order; the tests compare its size to prove that an
// action made no further sound.
std::vector<std::string> g_sounds;
int RecordSound(const char* name) {
  g_sounds.emplace_back(name);
  return 1;
}
// The answer to every rights check; a test clears it before it sends commands to see them refused.
bool g_allowed = true;
bool Allowed(UserRight) { return g_allowed; }

// Two records are in play: settings_ is the one in use through ActiveSettings, rec_ is only the
// source from which base.dat is written. MapSetupTest reuses this station.
class SiteMapWindowTest : public ::testing::Test {
 protected:
  SiteMapWindowTest() { shell_testing::EnsureQApplication(); }

  void SetUp() override {
    platform::InstallUiServices(&ui_);
    // Any box without a queued answer is answered with OK, so a test queues an answer only where
    // it wants something else.
    ui_.SetDefault(ScriptedUi::Answer{IDOK, true, {}, {}});
    SetMapSoundPlayer(&RecordSound);
    SetCommandRightCheck(&Allowed);
    g_allowed = true;
    g_sounds.clear();
    // The current map outlives its window, so without this a test that selected another map would
    // decide what the next one opens.
    ClearMapBitmapName();
    // RTU 512 is placed on the map below but lies above this count, which lets the tests tell
    // valid RTU numbers (up to 512) from RTUs in use (up to 320).
    RtuCount = 320;
    GroupAddressBase = 300;
    settings_ = std::make_unique<BaseRecord>();
    ActiveSettings = settings_.get();
    ClearRtuMapStates();
    rec_ = std::make_unique<BaseRecord>();
    platform::CopyToField(rec_->mapNames[0], 20, "county");
    platform::CopyToField(rec_->mapNames[1], 20, "coast");
    platform::CopyToField(rec_->mapNames[2], 20, "city");
    // Only map 1 gets a size of its own; the other maps are left for the window to fill with its
    // default.
    rec_->mapDotSize[1] = 8;
    Put(0, 0, 5, 100, 80);
    Put(0, 1, 512, 200, 150);
    Put(0, 2, 7, 300, 60);
    WriteBase();
    // At 400 by 300 the picture doubles to exactly 800 by 600, the canvas size Open() sets. Its
    // fill colour differs from the white background and from the dot colours, so one pixel tells
    // which of them was drawn.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(QColor(220, 230, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(platform::JoinPath(DataFolder, "county.bmp")), "BMP"));
  }
  void TearDown() override {
    // Exit is sent while the scripted UI, the sound recorder and the settings are still installed,
    // because closing the window may use them. The deferred deletes are flushed next for the same
    // reason.
    if (SiteMapWindow* w = OpenSiteMapWindow()) SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetMapSoundPlayer(nullptr);
    SetCommandRightCheck(nullptr);
    platform::InstallUiServices(nullptr);
    ActiveSettings = nullptr;
    MapDragCountdown = 0;
  }

  // Changes rec_ only; the window sees the site after WriteBase() and a fresh read of the file.
  void Put(uint32_t map, uint32_t slot, uint32_t rtu, uint32_t x, uint32_t y) {
    rec_->mapSites[map].rtu[slot] = rtu;
    rec_->mapSites[map].x[slot] = x;
    rec_->mapSites[map].y[slot] = y;
  }
  // Replaces the whole file with the raw bytes of rec_, so anything a window stored in the
  // meantime is lost unless rec_ holds it too.
  void WriteBase() {
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"),
                                          std::string(reinterpret_cast<const char*>(rec_.get()), kBaseRecordSize)));
  }
  // Reads the file anew on each call, so a copy taken before an action can be compared with one
  // taken after it.
  static std::string BaseBytes() {
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(DataFolder, "base.dat"), bytes);
    return bytes;
  }
  // Copies the bytes instead of casting the pointer, as the offset into a string need not be
  // aligned for a uint32_t.
  static uint32_t U32At(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  }
  // Map m's slot s in base.dat: RTU number, x, y.
  static uint32_t SlotRtu(const std::string& b, uint32_t m, uint32_t s) { return U32At(b, kMapSitesAt + 6144 * m + 4 * s); }
  // A map takes 6144 bytes: three arrays of 512 four-byte values, the numbers first, then x at
  // +2048 and y at +4096. The x of map 1, slot 3 is at 2131564 + 6144 + 2048 + 12 = 2139768.
  static uint32_t SlotX(const std::string& b, uint32_t m, uint32_t s) { return U32At(b, kMapSitesAt + 6144 * m + 2048 + 4 * s); }
  static uint32_t SlotY(const std::string& b, uint32_t m, uint32_t s) { return U32At(b, kMapSitesAt + 6144 * m + 4096 + 4 * s); }

  // Gives the canvas a fixed size and repaints it at once, so the pixel checks depend neither on
  // the screen nor on a pending paint event.
  SiteMapWindow* Open() {
    OpenMapWindow(nullptr);
    SiteMapWindow* w = OpenSiteMapWindow();
    EXPECT_NE(w, nullptr);
    w->CanvasWidget()->resize(800, 600);
    w->FullPaint();
    return w;
  }
  // Compares the whole text with the string table entry and counts over the entire test, so
  // expected values add up across successive actions.
  size_t Boxes(int slot) const {
    size_t n = 0;
    for (const auto& q : ui_.Questions()) n += q.text == std::u16string(u_strings[slot]);
    return n;
  }
  // Finds a menu item by the command number stored in its data, in submenus as well, since
  // findChildren searches recursively. Returns null when no item carries the number.
  static QAction* Item(QMenuBar* bar, UINT command) {
    for (QAction* a : bar->findChildren<QAction*>()) {
      if (a->data().toUInt() == command) return a;
    }
    return nullptr;
  }

  shell_testing::TempShellStation station_;
  ScriptedUi ui_;
  std::unique_ptr<BaseRecord> settings_;
  std::unique_ptr<BaseRecord> rec_;
};

TEST_F(SiteMapWindowTest, OpeningWritesDefaultDotSizesAndRegistersTheWindow) {
  SiteMapWindow* w = Open();
  const std::string b = BaseBytes();
  // Maps 0 and 19 had no size and are stored with 14, while the 8 of map 1 is kept. The values are
  // read from the file, so opening the window already writes the record.
  EXPECT_EQ(static_cast<uint8_t>(b[kDotSizeAt]), 14);
  EXPECT_EQ(static_cast<uint8_t>(b[kDotSizeAt + 1]), 8);
  EXPECT_EQ(static_cast<uint8_t>(b[kDotSizeAt + 19]), 14);
  EXPECT_EQ(StationWindowHandle(StationWindow::kSiteMap), w->hwnd());
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kSiteMap), w->hwnd());
  EXPECT_EQ(CurrentMapBitmapName(), "county.bmp");
  EXPECT_TRUE(w->BitmapLoaded());
  EXPECT_EQ(w->windowTitle(), QString::fromUtf16(u_strings[102]));
  // "Select Map" holds the three names, map 0 checked; Drag starts Disabled.
  QMenu* select = w->Menu()->findChildren<QMenu*>().front();
  ASSERT_EQ(select->actions().size(), 3);
  EXPECT_TRUE(select->actions()[0]->isChecked());
  EXPECT_TRUE(Item(w->Menu(), kMapCmdDragDisabled)->isChecked());
  EXPECT_FALSE(Item(w->Menu(), kMapCmdPublicAddress)->isEnabled());  // no radio or IP link channel
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);
  // Both registrations must go on exit, otherwise later posts would go to a window that no longer
  // exists.
  EXPECT_EQ(StationWindowHandle(StationWindow::kSiteMap), nullptr);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kSiteMap), nullptr);
}

TEST_F(SiteMapWindowTest, ThePictureIsDrawnByTheSizingMode) {
  // The canvas is made 900 by 600 in the loop. Mode 0 takes the smaller of 900/400 = 2.25 and
  // 600/300 = 2, giving 800 by 600. The rectangle listed for mode 1 is replaced below by the full
  // canvas.
  const struct { uint8_t mode; QRect rect; } cases[] = {
      {0, QRect(0, 0, 800, 600)}, {1, QRect(0, 0, 800, 600)}, {2, QRect(0, 0, 400, 300)}};
  for (const auto& c : cases) {
    rec_->mapDrawMode = c.mode;
    WriteBase();
    SiteMapWindow* w = Open();
    w->CanvasWidget()->resize(900, 600);
    w->FullPaint();
    const QRect expected = c.mode == 1 ? QRect(0, 0, 900, 600) : c.rect;
    EXPECT_EQ(w->PictureRect(), expected) << int(c.mode);
    // QRect::right() is left + width - 1, so for a width of 800 this samples column 798, just
    // inside the far corner.
    EXPECT_EQ(w->Canvas().pixel(expected.right() - 1, expected.bottom() - 1), qRgb(220, 230, 200)) << int(c.mode);
    // Only modes 0 and 2 leave a strip on the right; it must be white and not hold remains of an
    // earlier picture.
    if (expected.right() < 899) EXPECT_EQ(w->Canvas().pixel(899, 599), qRgb(255, 255, 255)) << int(c.mode);
    // Closing here makes the next round open a new window, which reads the new mode from base.dat.
    SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);
  }
}

// A picture that is refused costs one error box and leaves a white background, but the window
// stays usable and still draws its dots.
TEST_F(SiteMapWindowTest, AMapNameWithAPathIsNotLoaded) {
  platform::CopyToField(rec_->mapNames[0], 20, "../county");
  WriteBase();
  SiteMapWindow* w = Open();
  EXPECT_FALSE(w->BitmapLoaded());
  EXPECT_EQ(Boxes(128), 1u);  // "Error opening file"
  EXPECT_EQ(w->Canvas().pixel(5, 5), qRgb(255, 255, 255));
  EXPECT_EQ(w->Canvas().pixel(100 - 12, 80), qRgb(0, 0, 255));  // the dots still show (left of the label)
}

TEST_F(SiteMapWindowTest, ClicksOpenTheStatusWindowOrSoundTheAlarm) {
  RtuCount = 320;
  SiteMapWindow* w = Open();
  // A marker value: if it is still 99 after a click, the click did not select an RTU.
  SelectedRtu = 99;
  w->LeftClick(400, 400);  // empty space
  EXPECT_EQ(g_sounds, std::vector<std::string>{"alarm"});
  w->LeftClick(200, 150);  // RTU 512, above RtuCount
  EXPECT_EQ(g_sounds.size(), 2u);
  EXPECT_EQ(SelectedRtu, 99u);
  // Four pixels off the centre at (100, 80) still hits the dot. SelectedRtu counts from zero, so
  // RTU 5 is stored as 4.
  w->LeftClick(104, 84);  // RTU 5
  EXPECT_EQ(g_sounds.size(), 2u);
  EXPECT_EQ(SelectedRtu, 4u);
  // With an RTU configuration window open (the "RTU Configuration" dialog or
  // the general parameters window) a click only sounds the alarm.
  const std::pair<const char*, void (*)(HWND)> editors[] = {
      {"RTU Configuration", [](HWND h) { SetLinkWindowHandle(LinkWindow::kConfig, h); }},
      {"general parameters", [](HWND h) { SetGeneralParametersWindowHandle(h); }},
  };
  size_t sounds = g_sounds.size();
  for (const auto& [what, setHandle] : editors) {
    SCOPED_TRACE(what);
    // A bare handle is enough to stand for the open editor, as the click depends on the registered
    // handle and not on any reply from it.
    HWND config = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    setHandle(config);
    SelectedRtu = 99;
    w->LeftClick(104, 84);
    // The expected count is raised inside the comparison, so each editor must add exactly one
    // alarm to those before it.
    EXPECT_EQ(g_sounds.size(), ++sounds);
    EXPECT_EQ(g_sounds.back(), "alarm");
    EXPECT_EQ(SelectedRtu, 99u);
    setHandle(nullptr);
    platform::DestroyWindowHandle(config);
  }
}

TEST_F(SiteMapWindowTest, HoverTitlesOnlyRtusUpToRtuCount) {
  RtuCount = 320;
  char16_t name[] = u"Harbour";
  AccessRtuIni(1, 5, u"Name", name, sizeof name);
  SiteMapWindow* w = Open();
  w->MouseMove(201, 151);  // RTU 512 is above RtuCount
  // The title stays the plain window caption, although the mouse is over a dot.
  EXPECT_EQ(w->windowTitle(), QString::fromUtf16(u_strings[102]));
  w->MouseMove(101, 81);
  // Over a dot in use, the caption is padded with spaces to 60 characters and the RTU's name
  // follows.
  EXPECT_EQ(w->windowTitle(), QString::fromUtf16(u_strings[188]).leftJustified(60, ' ') + "Harbour");
}

TEST_F(SiteMapWindowTest, PlacingAnRtuAlreadyOnTheMapMovesIt) {
  SiteMapWindow* w = Open();
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdPlaceSite, 0);
  EXPECT_TRUE(w->Placing());
  // The click ends placing and opens Add Site; the operator enters 7.
  QTimer::singleShot(0, w, [] {
    auto* dialog = dynamic_cast<AddSiteDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->SiteNumber()->setText("7");
    dialog->Add();
  });
  w->LeftClick(500, 400);
  EXPECT_FALSE(w->Placing());
  const std::string b = BaseBytes();
  EXPECT_EQ(SlotRtu(b, 0, 2), 7u);  // the first free slot after its old one was freed
  EXPECT_EQ(SlotX(b, 0, 2), 500u);
  EXPECT_EQ(SlotY(b, 0, 2), 400u);
  EXPECT_TRUE(w->AddSite(u"512", 50, 60));  // RTU 512 moves as well
  EXPECT_EQ(SlotRtu(BaseBytes(), 0, 1), 512u);
  EXPECT_EQ(SlotX(BaseBytes(), 0, 1), 50u);
  // Site numbers run from 1 to 512. Either side of that range gives box 191 and false, which keeps
  // the dialog open for another try.
  EXPECT_FALSE(w->AddSite(u"0", 1, 1));
  EXPECT_FALSE(w->AddSite(u"513", 1, 1));
  EXPECT_EQ(Boxes(191), 2u);
}

TEST_F(SiteMapWindowTest, AFullMapRefusesAnotherSite) {
  // Fills slot s with RTU s + 1, then frees slot 9 and gives its RTU 10 the last slot in place of
  // RTU 512. The window thus opens with exactly one free slot.
  for (uint32_t s = 0; s < 512; ++s) Put(0, s, s + 1, 10, 10);
  Put(0, 9, 0, 10, 10);
  Put(0, 511, 10, 10, 10);  // RTU 10 sits in the last slot; 512 is not placed
  WriteBase();
  SiteMapWindow* w = Open();
  // Takes the last free slot behind the window's back, with a number outside 1 to 512 that no
  // valid entry can match. AddSite must therefore go by the file and not by the record loaded at
  // opening.
  Put(0, 9, 600, 10, 10);  // the file now has a full map
  WriteBase();
  // A full map also returns true, so the dialog closes; box 187 tells the operator, and the last
  // slot must not be overwritten.
  EXPECT_TRUE(w->AddSite(u"512", 1, 1));
  EXPECT_EQ(Boxes(187), 1u);
  EXPECT_EQ(SlotRtu(BaseBytes(), 0, 511), 10u);
}

TEST_F(SiteMapWindowTest, DeleteSiteSingleAndAll) {
  SiteMapWindow* w = Open();
  EXPECT_TRUE(w->DeleteSite(u"512"));
  std::string b = BaseBytes();
  // Deleting clears only the RTU number, since zero marks a free slot. The old x of 200 stays in
  // the file, and slot 0 is untouched.
  EXPECT_EQ(SlotRtu(b, 0, 1), 0u);
  EXPECT_EQ(SlotX(b, 0, 1), 200u);
  EXPECT_EQ(SlotRtu(b, 0, 0), 5u);
  EXPECT_FALSE(w->DeleteSite(u"9999"));
  // Used up by the first All Sites question, which then changes nothing; the second call gets the
  // default OK.
  ui_.Queue(ScriptedUi::Answer{IDCANCEL, false, {}, {}});
  w->DeleteAllSites();
  EXPECT_EQ(SlotRtu(BaseBytes(), 0, 0), 5u);
  w->DeleteAllSites();  // OK
  b = BaseBytes();
  EXPECT_EQ(SlotRtu(b, 0, 0), 0u);
  EXPECT_EQ(SlotRtu(b, 0, 2), 0u);
  EXPECT_EQ(SlotX(b, 0, 2), 300u);  // positions stay
  EXPECT_EQ(Boxes(194), 2u);
  EXPECT_EQ(g_sounds.size(), 2u);  // each All Sites sounds the alarm first
}

TEST_F(SiteMapWindowTest, DraggingEscapeWritesNothingAndADropMoves) {
  testing_support::FakeClock clock;
  SiteMapWindow* w = Open();
  const std::string before = BaseBytes();
  w->RightClick(100, 80);
  EXPECT_FALSE(w->Drag().active);  // dragging is disabled
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdDragEnabled, 0);
  EXPECT_EQ(MapDragCountdown, 120);
  w->RightClick(100, 80);
  ASSERT_TRUE(w->Drag().active);
  w->MouseMove(150, 90);
  // Escape ends the drag with RTU 5 back in its slot in memory and base.dat identical byte for
  // byte, so an abandoned drag leaves no trace.
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdEscape, 0);
  EXPECT_FALSE(w->Drag().active);
  EXPECT_EQ(w->Record().mapSites[0].rtu[0], 5u);
  EXPECT_EQ(BaseBytes(), before);
  // Dragging is still enabled after Escape, so the dot can be picked up again without a new
  // command. The left click then drops it, and the new position is stored in the same slot.
  w->RightClick(100, 80);
  w->LeftClick(420, 310);
  const std::string b = BaseBytes();
  EXPECT_EQ(SlotRtu(b, 0, 0), 5u);
  EXPECT_EQ(SlotX(b, 0, 0), 420u);
  EXPECT_EQ(SlotY(b, 0, 0), 310u);
}

TEST_F(SiteMapWindowTest, TheDragAllowanceEndsAfter120Seconds) {
  testing_support::FakeClock clock;
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(platform::JoinPath(DataFolder, "alarmlog.dat")));
  ResetHousekeepingState();
  SiteMapWindow* w = Open();
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdDragEnabled, 0);
  // The countdown starts at 120 and each housekeeping call one second later takes one off. After
  // 119 calls dragging is still enabled; the next one ends it and switches the menu marks.
  for (int s = 0; s < 119; ++s) {
    clock.AdvanceSeconds(1);
    HousekeepingTimerProc(nullptr, WM_TIMER, 4, 0);
  }
  EXPECT_TRUE(Item(w->Menu(), kMapCmdDragEnabled)->isChecked());
  clock.AdvanceSeconds(1);
  HousekeepingTimerProc(nullptr, WM_TIMER, 4, 0);
  EXPECT_FALSE(Item(w->Menu(), kMapCmdDragEnabled)->isChecked());
  EXPECT_TRUE(Item(w->Menu(), kMapCmdDragDisabled)->isChecked());
  w->RightClick(100, 80);
  EXPECT_FALSE(w->Drag().active);
}

TEST_F(SiteMapWindowTest, DotSizesAreSavedForTheCurrentMap) {
  SiteMapWindow* w = Open();
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdSelectFirst + 1, 0);
  EXPECT_EQ(CurrentMapBitmapName(), "coast.bmp");
  {
    DotSizeDialog dialog(w, 8);
    // A button's id is its size plus 1297, so size 8 is button 1305. Index 2 from the first
    // button, 1301, is 1303 and therefore size 6, the value found in the file below.
    EXPECT_TRUE(dialog.Button(8 + 1297)->isChecked());
    dialog.Button(1301 + 2)->setChecked(true);
    dialog.Save();
  }
  EXPECT_EQ(static_cast<uint8_t>(BaseBytes()[kDotSizeAt + 1]), 6);
  // Size 3 lies below the first button's size 4, so the dialog falls back to 1311, which is 14,
  // the default size.
  DotSizeDialog small(w, 3);
  EXPECT_TRUE(small.Button(1311)->isChecked());
  w->SaveDotSize(-1);  // none checked: written unchanged
  EXPECT_EQ(static_cast<uint8_t>(BaseBytes()[kDotSizeAt + 1]), 6);
}

TEST_F(SiteMapWindowTest, BlinkingAndRedrawUseTheMapState) {
  testing_support::FakeClock clock;
  SiteMapWindow* w = Open();
  // Map entries are indexed from zero, so 511 is RTU 512 and 4 is RTU 5. Only the first of them
  // blinks.
  EditRtuMapEntry(511, [](RtuMapEntry& e) {
    e.colourClass = kMapYellow;
    e.blink = 1;
  });
  EditRtuMapEntry(4, [](RtuMapEntry& e) { e.colourClass = kMapGreen; });
  // One blink tick takes 200 ms. It draws the dot in its current phase and then flips the phase,
  // so the colour seen is the one of the phase before the value read back.
  testing_support::AdvanceAndPump(clock, 200);
  EXPECT_EQ(w->Canvas().pixel(200 - 12, 150), qRgb(255, 255, 0));  // phase 0 drawn, then toggled
  EXPECT_EQ(ReadRtuMapEntry(511).blinkPhase, 1u);
  testing_support::AdvanceAndPump(clock, 200);
  EXPECT_EQ(w->Canvas().pixel(200 - 12, 150), qRgb(255, 255, 255));  // the white half
  EXPECT_EQ(ReadRtuMapEntry(511).blinkPhase, 0u);
  EXPECT_EQ(w->Canvas().pixel(100 - 12, 80), qRgb(0, 0, 255));  // RTU 5 not redrawn yet
  // The message carries the RTU number itself, 5, unlike the entry index 4 above. It is posted, so
  // nothing is redrawn until the messages are pumped.
  PostToLinkWindow(LinkWindow::kSiteMap, WM_COMMAND, kMapCmdRedrawRtu, 5);
  platform::PumpMessages();
  EXPECT_EQ(w->Canvas().pixel(100 - 12, 80), qRgb(0, 255, 0));
}

TEST_F(SiteMapWindowTest, TheLegendBlinksRowsFourToSix) {
  testing_support::FakeClock clock;
  SiteMapWindow* w = Open();
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdLegend, 0);
  QDialog* legend = OpenMapLegendWindow();
  ASSERT_NE(legend, nullptr);
  auto* lw = dynamic_cast<MapLegendWindow*>(legend);
  const QImage on = legend->grab().toImage();
  // Rows are 30 pixels high and start at y = 6, counted here from zero. Row index 3 is sampled at
  // 6 + 90 + 10 = 106, inside the fourth row's dot.
  EXPECT_EQ(on.pixel(18, 6 + 30 * 3 + 10), qRgb(0, 255, 0));
  EXPECT_EQ(on.pixel(18, 6 + 30 * 7 + 10), qRgb(0, 0, 0));
  testing_support::AdvanceAndPump(clock, 200);
  EXPECT_TRUE(lw->BlinkOff());
  const QImage off = legend->grab().toImage();
  // Indices 3 and 5 are the first and last blinking rows and turn white in the off half. Index 6,
  // just past them, must keep its colour.
  EXPECT_EQ(off.pixel(18, 6 + 30 * 3 + 10), qRgb(255, 255, 255));
  EXPECT_EQ(off.pixel(18, 6 + 30 * 5 + 10), qRgb(255, 255, 255));
  EXPECT_EQ(off.pixel(18, 6 + 30 * 6 + 10), qRgb(255, 0, 255));
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);  // closes the legend too
  EXPECT_EQ(OpenMapLegendWindow(), nullptr);
}

TEST_F(SiteMapWindowTest, CommandsNeedTheirRights) {
  g_allowed = false;
  SiteMapWindow* w = Open();
  for (UINT command : {kMapCmdPlaceSite, kMapCmdDragEnabled, kMapCmdDeleteSite, kMapCmdDotSize,
                       kMapCmdManualActivation, kMapCmdPublicAddress, kMapCmdVarnettAssist}) {
    SendMessage(w->hwnd(), WM_COMMAND, command, 0);
  }
  // One refusal box for each of the seven commands. The two checks after it make sure that a
  // refused command did not start placing or the drag countdown.
  EXPECT_EQ(Boxes(31), 7u);
  EXPECT_FALSE(w->Placing());
  EXPECT_EQ(MapDragCountdown, 0);
}

TEST_F(SiteMapWindowTest, ExitAndMinimiseCloseTheStatusWindows) {
  int closes = 0;
  // Stands in for a controller status window and counts the close commands it gets; it never
  // closes itself, so both actions below find it registered.
  HWND status = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg == WM_COMMAND && wParam == kStatusWindowClose) ++closes;
    return 0;
  });
  SetStatusWindowHandle(StatusFamily::kController, status);
  SiteMapWindow* w = Open();
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdMinimise, 0);
  // Minimising may ask for the close more than once, so only a minimum is required; Exit must ask
  // exactly once.
  EXPECT_GE(closes, 1);
  const int before = closes;
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);
  EXPECT_EQ(closes, before + 1);
  SetStatusWindowHandle(StatusFamily::kController, nullptr);
  platform::DestroyWindowHandle(status);
}

TEST_F(SiteMapWindowTest, AClickOpensTheFamilyWindowThatMinimiseAndExitClose) {
  // rtu.dat with RTU 5 a siren controller: a click on its dot opens the
  // controller family's status window.
  std::string rtus;
  for (uint32_t n = 1; n <= 8; ++n) {
    RtuRecord record{};
    // Record index is RTU number minus one, so this is the fifth record. Its unit type decides
    // which family's status window the click opens.
    if (n == 5) std::strcpy(record.unitType, "KTW 3917");
    rtus.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "rtu.dat"), rtus));
  RtuCount = 8;
  RegisterStatusWindows();
  SiteMapWindow* w = Open();
  w->LeftClick(104, 84);
  EXPECT_EQ(SelectedRtu, 4u);
  ASSERT_NE(StatusWindowHandle(StatusFamily::kController), nullptr);
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdMinimise, 0);
  EXPECT_EQ(StatusWindowHandle(StatusFamily::kController), nullptr);
  // The closed window object is only marked for deletion; it is destroyed here, before the second
  // click opens a new one.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  w->showNormal();
  w->LeftClick(104, 84);
  ASSERT_NE(StatusWindowHandle(StatusFamily::kController), nullptr);
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);
  EXPECT_EQ(StatusWindowHandle(StatusFamily::kController), nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(status_ui::OpenFamilyWindow(StatusFamily::kController), nullptr);
  // The openers registered above are process-wide and would otherwise change what clicks do in
  // later tests.
  ClearFamilyStatusWindowOpeners();
}

// ---- Map Setup ----------------------------------------------------------------------

class MapSetupTest : public SiteMapWindowTest {
 protected:
  // The record handed over is blank, yet the dialog lists three maps, so the names come from
  // base.dat. It has no parent, so the caller owns it.
  std::unique_ptr<MapSetupDialog> Dialog() {
    settingsFile_ = true;
    return std::make_unique<MapSetupDialog>(nullptr, std::make_unique<BaseRecord>());
  }
  bool settingsFile_ = false;
};

TEST_F(MapSetupTest, OpeningForgetsTheMapWindowsBitmap) {
  SiteMapWindow* w = Open();
  // Leaves map 2 as the current one after the window closes; only then does the empty name below
  // show that the dialog cleared it.
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdSelectFirst + 2, 0);
  SendMessage(w->hwnd(), WM_COMMAND, kMapCmdExit, 0);
  auto d = Dialog();
  EXPECT_EQ(CurrentMapBitmapName(), "");
  EXPECT_EQ(d->Names()->count(), 3);
  EXPECT_TRUE(d->Sizing(0)->isChecked());
}

TEST_F(MapSetupTest, DeletingTheSecondOfThreeMapsMovesTheThirdsSites) {
  Put(1, 0, 20, 1, 2);
  Put(2, 0, 30, 3, 4);
  rec_->mapDotSize[2] = 9;
  WriteBase();
  auto d = Dialog();
  d->Names()->setCurrentRow(1);
  // Writes the moved sites at once, without waiting for Quit: the third map's RTU 30 goes to index
  // 1 and index 2 is emptied.
  d->DeleteBitmap();
  const std::string b = BaseBytes();
  EXPECT_EQ(SlotRtu(b, 0, 0), 5u);
  EXPECT_EQ(SlotRtu(b, 1, 0), 30u);
  EXPECT_EQ(SlotX(b, 1, 0), 3u);
  EXPECT_EQ(SlotRtu(b, 2, 0), 0u);
  // The dot size is not cleared along with the sites: index 2 still holds its 9.
  EXPECT_EQ(static_cast<uint8_t>(b[kDotSizeAt + 2]), 9);
  ASSERT_EQ(d->Names()->count(), 2);
  EXPECT_EQ(d->Names()->item(1)->text(), "city");
}

TEST_F(MapSetupTest, AddSirensFillsTheSelectedMapOnTheGrid) {
  auto d = Dialog();
  // Without a selected row the call only shows box 129; boxes 130 and 131 belong to the successful
  // run below.
  d->AddSirens();  // nothing selected
  EXPECT_EQ(Boxes(129), 1u);
  d->Names()->setCurrentRow(1);
  d->AddSirens();
  EXPECT_EQ(Boxes(130), 1u);
  EXPECT_EQ(Boxes(131), 1u);
  const std::string b = BaseBytes();
  EXPECT_EQ(SlotRtu(b, 1, 0), 1u);
  EXPECT_EQ(SlotX(b, 1, 0), 40u);
  EXPECT_EQ(SlotY(b, 1, 0), 50u);
  // Slot index stays RTU number minus one even across the gap at GroupAddressBase: RTU 299 is
  // placed, slots 299 and 315 (RTUs 300 and 316) stay empty, and RTU 320 still lands in slot 319.
  EXPECT_EQ(SlotRtu(b, 1, 298), 299u);
  EXPECT_EQ(SlotRtu(b, 1, 299), 0u);
  EXPECT_EQ(SlotRtu(b, 1, 315), 0u);
  EXPECT_EQ(SlotRtu(b, 1, 319), 320u);
  EXPECT_EQ(SlotY(b, 1, 319), 40u * 10 + 50);  // the 11th row
  // Filling stops at RtuCount, which is 320, and map 0 keeps its own sites.
  EXPECT_EQ(SlotRtu(b, 1, 320), 0u);
  EXPECT_EQ(SlotRtu(b, 0, 0), 5u);
}

TEST_F(MapSetupTest, AddBitmapTakesOnlyShortNamesFromTheDataFolder) {
  // Two bytes are no usable picture, yet the name is accepted below, so adding a bitmap does not
  // depend on decoding it.
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "harbour.bmp"), "BM"));
  auto d = Dialog();
  ui_.Queue(ScriptedUi::Answer::Path(platform::JoinPath(DataFolder, "missing.bmp")));
  d->AddBitmap();
  EXPECT_EQ(d->Names()->count(), 3);
  EXPECT_EQ(Boxes(128), 1u);
  ui_.Queue(ScriptedUi::Answer::Path(platform::JoinPath(DataFolder, "harbour.bmp")));
  d->AddBitmap();
  ASSERT_EQ(d->Names()->count(), 4);
  EXPECT_EQ(d->Names()->item(3)->text(), "harbour");
  // Has the same file name as the one just accepted, so the folder alone causes the refusal.
  ui_.Queue(ScriptedUi::Answer::Path("/tmp/harbour.bmp"));
  d->AddBitmap();
  EXPECT_EQ(d->Names()->count(), 4);
  EXPECT_EQ(Boxes(128), 2u);
  // Brings the list from 4 to 20 names, the limit. The next attempt gives box 127 and adds
  // nothing.
  for (int i = 0; i < 16; ++i) d->Names()->addItem(QString("m%1").arg(i));
  d->AddBitmap();
  EXPECT_EQ(Boxes(127), 1u);
  EXPECT_EQ(d->Names()->count(), 20);
}

TEST_F(MapSetupTest, QuitAfterRemovingEveryNameStoresTwentyEmptyNames) {
  auto d = Dialog();
  d->Sizing(2)->setChecked(true);
  d->DeleteAll();
  // The sites are gone from the file before Quit; the names and the sizing mode are checked only
  // after it.
  EXPECT_EQ(SlotRtu(BaseBytes(), 0, 0), 0u);
  d->Quit();
  const std::string b = BaseBytes();
  // 20 names of 20 bytes make 400; every byte must be zero, so no remains of a removed name stay
  // behind a terminator.
  EXPECT_EQ(b.substr(kMapNamesAt, 400), std::string(400, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(b[kDrawModeAt]), 2);
}

TEST_F(MapSetupTest, QuitAfterAShortReadKeepsTheActiveRecord) {
  auto d = Dialog();
  std::memset(settings_.get(), 0x5A, 64);  // the record in force, unlike the file's first bytes
  // Cut short after the dialog has read its names. Quit then cannot take the full record from the
  // file and must start from the one in use, whose marked bytes show up below, with the dialog's
  // names put on top.
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "base.dat"), std::string(64, '\0')));
  d->Quit();
  const std::string b = BaseBytes();
  ASSERT_EQ(b.size(), kBaseRecordSize);
  EXPECT_EQ(b.substr(0, 64), std::string(64, '\x5A'));
  EXPECT_EQ(b.substr(kMapNamesAt, 6), std::string("county"));
}

// Map Setup changes the record in use only under ActiveSettingsLock: a reader
// on another thread that holds the lock never sees it change. On a client
// station the record in use is the mirror, which every write of the record fills.
TEST_F(MapSetupTest, TheRecordInUseChangesOnlyUnderTheSettingsLock) {
  for (const uint8_t client : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(client != 0 ? "client station" : "server station");
    IsClientStation = client;
    std::memcpy(&BaseMirror, rec_.get(), kBaseRecordSize);
    ActiveSettings = client != 0 ? &BaseMirror : settings_.get();
    shell_testing::SettingsLockReader reader;
    // Each round changes the names, the sizing mode and the sites of map 0.
    for (int i = 0; i < 12; ++i) {
      // Even rounds empty the list, and odd rounds start from that empty list, add one name and
      // fill its sites. Round 11 comes last: it is odd, so the name is there, and 11 % 3 = 2 gives
      // the sizing mode expected after the loop.
      auto d = Dialog();
      if (i % 2 == 0) {
        d->DeleteAll();
      } else {
        d->Names()->addItem(QStringLiteral("county"));
        d->Names()->setCurrentRow(0);
        d->AddSirens();
      }
      d->Sizing(i % 3)->setChecked(true);
      d->Quit();
    }
    // Ends the reader before this thread looks at the record without the lock.
    reader.Stop();
    // Zero changes seen would prove nothing if the reader had never held the lock.
    EXPECT_GT(reader.Holds(), 0u);
    EXPECT_EQ(reader.ChangesSeen(), 0u);
    EXPECT_EQ(ActiveSettings->mapDrawMode, 2u);
    EXPECT_EQ(platform::FieldText(ActiveSettings->mapNames[0], 20), "county");
    // Undone inside the loop because TearDown does not reset the client flag, and later tests
    // expect a server station.
    IsClientStation = 0;
    ActiveSettings = settings_.get();
  }
}

}  // namespace

namespace {

TEST(SiteMapPlacementTest, CoversTheMainWindowBelowItsTopDownToTheStatusBar) {
  shell_testing::EnsureQApplication();
  QMainWindow main;
  main.setMenuBar(new QMenuBar(&main));
  main.menuBar()->addMenu("File");
  auto* bar = new QStatusBar(&main);
  main.setStatusBar(bar);
  main.setCentralWidget(new QWidget(&main));
  main.resize(800, 600);
  main.show();
  // Lets the layout settle, since the menu bar and status bar positions are read next.
  QApplication::processEvents();
  const QRect place = MapWindowPlacement(&main);
  // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
  // below the menu bar, then the 5 pixels of margin.
  const int top = main.menuBar()->geometry().bottom() + 1 + 5;
  EXPECT_EQ(place.topLeft(), main.mapToGlobal(QPoint(0, top)));
  EXPECT_EQ(place.width(), 800);
  EXPECT_EQ(place.bottom() + 1, main.mapToGlobal(QPoint(0, bar->geometry().top())).y());
  EXPECT_EQ(MapPictureRect(0, QSize(400, 300), QSize(900, 600)), QRect(0, 0, 800, 600));
  // The narrow case, where the width decides: the smaller of 200/400 = 0.5 and 600/300 = 2 gives
  // 200 by 150.
  EXPECT_EQ(MapPictureRect(0, QSize(400, 300), QSize(200, 600)), QRect(0, 0, 200, 150));
}

}  // namespace
