/*
 * Drives the list and station dialogs through window messages and checks their rows, the stored
 * record, the message boxes and pane 4 of the status bar. The fixture points the program's globals
 * at a zeroed record and a temporary folder, and undoes that after the test. The record has to be
 * filled before a dialog is opened, because the constructor reads the rows. Dialogs are
 * constructed but not run modally, so a sent command has taken effect when the test goes on.
 */
#include "station/network/ui/peer_station_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/xml_console.h"
#include "station/network/ui/screenshot_test_support.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace peer_station_ui;
using testing_support::ScriptedUi;

// Clears the field and copies at most 24 characters, so the 25th stays a terminator even for a
// longer name.
void Name(char16_t (&field)[25], const char16_t* name) {
  std::fill(std::begin(field), std::end(field), u'\0');
  std::u16string_view(name).copy(field, 24);
}

class PeerStationListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is constructed.
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
    DataFolder = data_.path();
    TemplatesFolder = data_.path();
    IsClientStation = 0;
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    // A raw pointer into base_, so edits to base_ are seen by the code under test. TearDown resets
    // it before the record is freed.
    ActiveSettings = base_.get();
    // The ping states are global and would otherwise carry over from the test before.
    std::fill(std::begin(PeerPingState), std::end(PeerPingState), 0);
    SerialControllerState = 0;
    // Acts as the status bar and keeps the last icon set for pane 4, where the tests can compare
    // it.
    statusBar_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == SB_SETICON && w == 4) icon_ = static_cast<int>(l);
      return 0;
    });
    MainStatusBar = statusBar_;
  }
  void TearDown() override {
    // The dialogs go first, while the globals they use are still set, and before the pump: a
    // closed view has a deferred deletion pending, which must not hit an object that view_ still
    // owns.
    view_.reset();
    edit_.reset();
    SetPeerStationAsker(nullptr);
    MainStatusBar = nullptr;
    platform::DestroyWindowHandle(statusBar_);
    ActiveSettings = nullptr;
    DataFolder.clear();
    TemplatesFolder.clear();
    // Drains messages left in the queue so that they do not run during the next test.
    platform::PumpMessages();
  }
  // Writes the record's raw bytes as base.dat, the file that Stored() reads back.
  void Store() { ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"),
                                                       std::string(reinterpret_cast<const char*>(base_.get()),
                                                                   sizeof(BaseRecord)))); }
  // Reads the file again instead of looking at ActiveSettings, so a test sees what was really
  // written.
  std::unique_ptr<BaseRecord> Stored() const {
    auto rec = std::make_unique<BaseRecord>();
    BaseRecord* p = rec.get();
    EXPECT_EQ(read_base(&p), kBaseRecordSize);
    return rec;
  }
  // Channels 0 and 2 in mode 14 with peers 1 and 4.
  void TwoDirectPeers() {
    base_->channels[0].mode = kChannelNq4100Ip;
    base_->channels[2].mode = kChannelNq4100Ip;
    base_->nqPeer[0] = 1;
    base_->nqPeer[2] = 4;
    Name(base_->nqPeerNames[0], u"North Hill");
    Name(base_->nqPeerNames[2], u"Harbour");
    Store();
  }
  // One channel in routed mode, with the first three entries of the remote station table filled
  // in.
  void RoutedPeers() {
    base_->channels[1].mode = kChannelNq4100IpRouted;
    const std::pair<uint32_t, const char16_t*> entries[] = {{910, u"Ridge"}, {950, u"Dam"}, {977, u"Quarry"}};
    for (size_t i = 0; i < std::size(entries); ++i) {
      base_->remoteStations[i].stationNumber = entries[i].first;
      Name(base_->remoteStations[i].name, entries[i].second);
    }
    Store();
  }
  PeerStationListDialog& OpenEdit() {
    // The new editor is constructed before the old one is destroyed, which is why the destructor
    // checks that the file-level pointer is still its own.
    edit_ = std::make_unique<PeerStationListDialog>(true);
    return *edit_;
  }
  PeerStationListDialog& OpenView() {
    view_ = std::make_unique<PeerStationListDialog>(false);
    // Registers the handle as ShowPeerStationList does, since the tests construct the view
    // directly.
    SetPeerStationListWindow(view_->Handle());
    return *view_;
  }
  // Address and name of the rows in list order; the status column is left out.
  static std::vector<std::pair<QString, QString>> Shown(const PeerStationListDialog& d) {
    std::vector<std::pair<QString, QString>> rows;
    for (int i = 0; i < d.List()->topLevelItemCount(); ++i) {
      rows.emplace_back(d.List()->topLevelItem(i)->text(1), d.List()->topLevelItem(i)->text(2));
    }
    return rows;
  }
  static void Command(const PeerStationListDialog& d, int id) {
    SendMessage(d.Handle(), WM_COMMAND, static_cast<WPARAM>(id), 0);
  }
  // The next Add or Edit answers with this station (or cancels).
  void Answer(bool ok, uint32_t number, const char16_t* name) {
    SetPeerStationAsker([=](QWidget*, PeerStationRow& station) -> int32_t {
      if (!ok) return 0;
      // Add passes number 0 and takes the given one. Edit passes the row's own number, which is
      // kept, so the number argument has no effect there.
      if (station.number == 0) station.number = number;
      station.name = name;
      return 1;
    });
  }

  testing_support::TempFolder data_;
  ScriptedUi ui_;
  std::unique_ptr<BaseRecord> base_;
  std::unique_ptr<PeerStationListDialog> view_, edit_;
  HWND statusBar_ = nullptr;
  int icon_ = 0;
};

TEST_F(PeerStationListTest, DirectPeersAreListedAndSaveStoresOnlyTheirNames) {
  TwoDirectPeers();
  PeerStationListDialog& d = OpenEdit();
  EXPECT_EQ(d.windowTitle(), "NQ4100+ IP Setup");
  EXPECT_TRUE(d.List()->isColumnHidden(0));
  EXPECT_EQ(d.List()->header()->visualIndex(1), 0);
  // A direct peer is listed as 900 plus its peer value: 1 gives 901 and 4 gives 904.
  EXPECT_EQ((Shown(d)), (std::vector<std::pair<QString, QString>>{{"901", "North Hill"}, {"904", "Harbour"}}));
  // Edit 904's name; add 930, which no channel reaches.
  d.List()->topLevelItem(1)->setSelected(true);
  Answer(true, 0, u"Harbour East");
  Command(d, kEdit);
  Answer(true, 930, u"Elsewhere");
  Command(d, kAdd);
  EXPECT_EQ(Shown(d).back(), (std::pair<QString, QString>{"930", "Elsewhere"}));
  Command(d, kSave);
  EXPECT_EQ(d.result(), 1);
  const auto stored = Stored();
  EXPECT_EQ(std::u16string(stored->nqPeerNames[2]), u"Harbour East");
  EXPECT_EQ(std::u16string(stored->nqPeerNames[0]), u"North Hill");
  // No channel reaches 930, so the added row is not stored: the routed table stays empty and just
  // the names of the two direct peers are saved.
  EXPECT_EQ(stored->remoteStations[0].stationNumber, 0u);
  EXPECT_EQ(std::u16string(ActiveSettings->nqPeerNames[2]), u"Harbour East");  // the working record follows
}

TEST_F(PeerStationListTest, RoutedListIsEditedAndSavedInListOrder) {
  RoutedPeers();
  PeerStationListDialog& d = OpenEdit();
  ASSERT_EQ(Shown(d).size(), 3u);
  // Add of a listed number is refused; a new one is appended.
  Answer(true, 950, u"Dam again");
  // The list keeps its three rows, because 950 is already there under the name Dam.
  Command(d, kAdd);
  EXPECT_EQ(ui_.Questions().back().text, u"Site already selected!");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OK | MB_ICONERROR);
  Answer(true, 999, u"A name of exactly 24 chr");
  Command(d, kAdd);
  // Without a selection Edit and Remove only say so.
  for (int id : {kEdit, kRemove}) {
    Command(d, id);
    EXPECT_EQ(ui_.Questions().back().text, u"No site(s) selected");
  }
  // Four rows are listed at this point. Removing 910 leaves 950, 977 and 999, and Save stores them
  // from entry 0 without a gap.
  d.List()->topLevelItem(0)->setSelected(true);
  Command(d, kRemove);
  Command(d, kSave);
  auto stored = Stored();
  // The last pair checks that the entry after the three saved stations is empty.
  const std::pair<uint32_t, std::u16string> expected[] = {
      {950, u"Dam"}, {977, u"Quarry"}, {999, u"A name of exactly 24 chr"}, {0, u""}};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(stored->remoteStations[i].stationNumber, expected[i].first) << i;
    EXPECT_EQ(std::u16string(stored->remoteStations[i].name), expected[i].second) << i;
  }
  // Remove All and Save leave an empty table; pane 4 then shows Connected.
  PeerPingState[50] = 1;
  PeerStationListDialog& again = OpenEdit();
  Command(again, kRemoveAll);
  EXPECT_EQ(again.List()->topLevelItemCount(), 0);
  Command(again, kSave);
  stored = Stored();
  EXPECT_EQ(stored->remoteStations[0].stationNumber, 0u);
  // Station 950 still has ping state 1, but it is no longer listed and so no longer counts as a
  // lost link.
  EXPECT_EQ(StatusBarTextCopy(4), u"Connected");
  EXPECT_EQ(icon_, kIconPeerConnected);
}

TEST_F(PeerStationListTest, ClosingTheEditorAsksBeforeDroppingChanges) {
  RoutedPeers();
  PeerStationListDialog& d = OpenEdit();
  Command(d, kRemoveAll);
  // Answers are queued before the message is sent, because the question is asked and answered
  // inside SendMessage.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  SendMessage(d.Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OKCANCEL | MB_ICONEXCLAMATION);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  // After the first Cancel the editor must still respond, so the same message asks again and this
  // time closes it.
  SendMessage(d.Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(Stored()->remoteStations[0].stationNumber, 910u);  // nothing stored
}

TEST_F(PeerStationListTest, AFailedSaveSaysSoAndKeepsTheEdits) {
  RoutedPeers();
  PeerStationListDialog& d = OpenEdit();
  Command(d, kRemoveAll);
  // With base.dat gone, SavePeerStations has no record to update and reports failure.
  ASSERT_TRUE(platform::DeleteFile(data_.File("base.dat")));
  Command(d, kSave);
  EXPECT_EQ(ui_.Questions().back().text, u"File error");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OK | MB_ICONERROR);
  EXPECT_NE(d.result(), 1);
  // The working record is unchanged as well, so a failed save does not leave memory and file
  // disagreeing.
  EXPECT_EQ(ActiveSettings->remoteStations[0].stationNumber, 910u);
}

TEST_F(PeerStationListTest, ViewShowsEachPeersStateAndFollowsItsChanges) {
  RoutedPeers();
  // Set after the record was stored, so this entry is in the working record but not in the file.
  // The four rows expected below show that the view lists the working record.
  base_->remoteStations[3].stationNumber = 1005;  // outside 900..999: no status
  PeerPingState[10] = 4;  // 910
  PeerPingState[50] = 1;  // 950
  PeerStationListDialog& d = OpenView();
  EXPECT_EQ(d.windowTitle(), "NQ4100+ IP Status");
  EXPECT_FALSE(d.List()->isColumnHidden(0));
  EXPECT_EQ(d.List()->columnWidth(0), 100);
  QTreeWidget* list = d.List();
  ASSERT_EQ(list->topLevelItemCount(), 4);
  // In row order: state 4 shows as connected, state 1 as disconnected, and 977 with state 0 has no
  // text, like the number out of range.
  const QString status[] = {"Connected", "Disconnected", "", ""};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list->topLevelItem(i)->text(0), status[i]) << i;
  // 977 connects: its row follows; an index past 99 posts nothing but pane 4 still follows.
  PeerPingState[77] = 4;
  NotifyPeerStatusChanged(77);
  platform::PumpMessages();
  EXPECT_EQ(list->topLevelItem(2)->text(0), "Connected");
  EXPECT_EQ(StatusBarTextCopy(4), u"Disconnected");  // 950 is still down
  EXPECT_EQ(icon_, kIconPeerDisconnected);
  PeerPingState[50] = 4;
  // Index 120 belongs to no row, so the row of 950 keeps its old text although its state is now 4.
  // Pane 4 is worked out from the states themselves and does change.
  NotifyPeerStatusChanged(120);
  platform::PumpMessages();
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Disconnected");  // not told
  EXPECT_EQ(StatusBarTextCopy(4), u"Connected");
  SendMessage(d.Handle(), WM_CLOSE, 0, 0);
  // Closing clears the registration at once, before the dialog object is deleted.
  EXPECT_EQ(PeerStationListWindow(), nullptr);
}

TEST_F(PeerStationListTest, PaneFourFollowsTheChannelModes) {
  struct Case {
    uint8_t modes[4];
    uint32_t peer;      // channel 1's peer value
    uint8_t pingOf0;   // state of station 900 + peer
    uint8_t routed;    // state of the routed entry 910
    uint8_t serial;    // SerialControllerState
    bool disconnected;
  };
  // One lost link is enough for "Disconnected": in the seventh case the direct peer has state 4,
  // but the serial link is down. The last case has the same serial state with no channel in serial
  // mode, and it does not count.
  const Case cases[] = {
      {{0, kChannelNq4100Ip, 0, 0}, 3, 1, 0, 0, true},
      {{0, kChannelNq4100Ip, 0, 0}, 3, 0, 1, 0, false},       // mode 14 does not look at the routed table
      {{0, kChannelNq4100Ip, 0, 0}, 120, 1, 0, 0, false},     // a peer value past 99 counts for nothing
      {{0, kChannelNq4100IpRouted, 0, 0}, 3, 0, 1, 0, true},
      {{0, kChannelNq4100IpRouted, 0, 0}, 3, 0, 2, 0, false},
      {{kChannelNq4100PSerial, 0, 0, 0}, 3, 0, 0, 1, true},
      {{kChannelNq4100PSerial, kChannelNq4100Ip, 0, 0}, 3, 4, 0, 1, true},
      {{0, 0, 0, 0}, 3, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    // Starts each case from an empty record and cleared states, so one case cannot affect the
    // next.
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    std::fill(std::begin(PeerPingState), std::end(PeerPingState), 0);
    for (int k = 0; k < 4; ++k) base_->channels[k].mode = c.modes[k];
    base_->nqPeer[1] = c.peer;
    base_->remoteStations[0].stationNumber = 910;
    // The peer value is used as an index here, so the case with 120 sets no state.
    if (c.peer < 100) PeerPingState[c.peer] = c.pingOf0;
    if (c.routed != 0) PeerPingState[10] = c.routed;
    SerialControllerState = c.serial;
    UpdatePeerLinkIcon();
    EXPECT_EQ(StatusBarTextCopy(4), c.disconnected ? u"Disconnected" : u"Connected");
    EXPECT_EQ(icon_, c.disconnected ? kIconPeerDisconnected : kIconPeerConnected);
  }
}

TEST_F(PeerStationListTest, StationDialogAddsAndEdits) {
  PeerStationRow added;
  PeerStationEditDialog add(added);
  EXPECT_EQ(add.windowTitle(), "Add");
  auto* number = add.Control<QComboBox>(kNumberBox);
  EXPECT_EQ(number->count(), 100);
  EXPECT_EQ(number->currentText(), "900");
  EXPECT_TRUE(number->isEnabled());
  EXPECT_EQ(add.Control<QLineEdit>(kNameEdit)->maxLength(), 24);
  // The box starts at 900, so index 42 must come back as 942.
  number->setCurrentIndex(42);
  add.Control<QLineEdit>(kNameEdit)->setText("Fire Hall");
  SendMessage(add.Handle(), WM_COMMAND, kStationOk, 0);
  EXPECT_EQ(add.result(), 1);
  EXPECT_EQ(added.number, 942u);
  EXPECT_EQ(added.name, u"Fire Hall");

  PeerStationRow edited{961, u"Pump"};
  // This second dialog takes over the window procedure's pointer while the first still exists, so
  // from here messages to the first would go unanswered.
  PeerStationEditDialog edit(edited);
  EXPECT_EQ(edit.windowTitle(), "Edit");
  EXPECT_FALSE(edit.Control<QComboBox>(kNumberBox)->isEnabled());
  EXPECT_EQ(edit.Control<QComboBox>(kNumberBox)->currentText(), "961");
  EXPECT_EQ(edit.Control<QLineEdit>(kNameEdit)->text(), "Pump");
  SendMessage(edit.Handle(), WM_COMMAND, kStationCancel, 0);
  // Cancel posts the close message instead of closing directly, so the queue has to run before the
  // result is checked.
  platform::PumpMessages();
  EXPECT_EQ(edit.result(), 0);
  EXPECT_EQ(edited.name, u"Pump");
}

TEST_F(PeerStationListTest, Screenshot) {
  RoutedPeers();
  PeerPingState[10] = 4;
  PeerPingState[50] = 1;
  PeerPingState[77] = 3;
  // Checks that the picture could be saved; its content is not compared here.
  EXPECT_TRUE(SaveWindowScreenshot(OpenView(), "peer_station_list.png"));
}

}  // namespace
