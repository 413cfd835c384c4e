/*
 * Runs the RTU list window against a test station of sixteen RTUs and checks what an operator
 * would see: texts, order, selection, message boxes and saved layout. The tests set records, names
 * and map states first, as opening the window fills the rows from them, then act through the
 * link's row calls, window messages or the widgets themselves. Two numberings meet here: rows and
 * expectations go by RTU number from 1, while RtuMapState, SelectedRtu and the row calls that take
 * an index count from 0, so RTU 3 is index 2.
 */
#include "station/rtuconfig/ui/rtu_list_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/link_clients.h"
#include "station/core/ui_strings.h"
#include "station/core/window_text_refreshers.h"
#include "station/core/rtu_map_state.h"
#include "tests/support/call_recorder.h"
#include "station/core/ui/station_windows.h"
#include "station/link/status_windows.h"
#include "station/logs/ui/command_log_window.h"
#include "station/rtuconfig/rtu_windows.h"
#include "station/rtuconfig/ui/rtu_list_icons.h"
#include "station/rtuconfig/ui/rtu_list_test_station.h"
#include "tests/support/marked_language.h"
#include "tests/support/temp_folder.h"

namespace rtu_list_test {
namespace {

using testing_support::ScriptedUi;

// RTU numbers start at 1, so 0 can stand for no item without being mistaken for a row.
uint32_t NumberOf(const QTreeWidgetItem* item) { return item != nullptr ? ListRowData(item) : 0; }
// Reads the selection and not the current item: a row refresh moves the focus but may leave the
// selection where it was, and the tests have to tell the two apart. 0 means nothing is selected.
uint32_t Selected(const RtuListWindow* w) {
  const auto items = w->List()->selectedItems();
  return items.isEmpty() ? 0 : ListRowData(items.front());
}
// RTU numbers from the top row down, as sorted at the moment of the call.
std::vector<uint32_t> Order(const RtuListWindow* w) {
  std::vector<uint32_t> out;
  for (int i = 0; i < w->List()->topLevelItemCount(); ++i) out.push_back(ListRowData(w->List()->topLevelItem(i)));
  return out;
}

class RtuListWindowTest : public RtuListStation {};

TEST_F(RtuListWindowTest, OpensWithEveryRtuItsTextsAndItsPlace) {
  EditRecord(3, [](RtuRecord& r) { std::memcpy(r.firmwareVersion, "\x01\x02\xC8\x04", 4); });
  SetName(3, u"Harbour");
  RtuListWindow* w = Open();
  ASSERT_NE(w, nullptr);
  // The open window is entered in two handle tables, the station's and the link's; both have to
  // lead to the same handle, and both are emptied again on closing.
  EXPECT_EQ(StationWindowHandle(StationWindow::kRtuList), w->Handle());
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kRtuList), w->Handle());
  EXPECT_EQ(w->windowTitle(), "RTU");
  ASSERT_EQ(w->List()->topLevelItemCount(), 16);
  const QTreeWidgetItem* row = w->RowOf(3);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(0), "Standby");
  EXPECT_EQ(row->text(1), "Harbour");
  EXPECT_EQ(row->text(2), "RTU 003 Address");
  EXPECT_EQ(row->text(3), "003");
  EXPECT_EQ(row->text(4), "1.2.200.4");
  const QTreeWidgetItem* header = w->List()->headerItem();
  EXPECT_EQ(header->text(0), "Status");
  EXPECT_EQ(header->text(3), "RTU#");
  EXPECT_EQ(header->text(4), "RTU Version");
  // Texts go by logical column, the display by visual position: the number stays column 3 in
  // text(3) although it is shown leftmost.
  EXPECT_EQ(w->List()->header()->visualIndex(3), 0);  // the number first
  EXPECT_EQ(w->List()->header()->sectionSize(1), 300);
  const std::pair<int, const char*> items[] = {{101, "Configure"},        {105, "Status Detail"}, {107, "Poll Selected"},
                                               {106, "Poll All"},         {202, "Cancel Poll"},   {1040, "Master Reset All"},
                                               {1079, "Quiet Test All"},  {108, "Quit"},          {109, "Pocsag Reset"},
                                               {141, "Reset Status"},     {156, "Communication Times"}};
  for (const auto& [id, text] : items) {
    ASSERT_NE(w->MenuItem(id), nullptr) << id;
    EXPECT_EQ(w->MenuItem(id)->text(), text) << id;
  }
  EXPECT_FALSE(w->MenuItem(109)->isEnabled());  // no paging gateway
  EXPECT_EQ(w->NameSearch()->maxLength(), 254);
  // Screen less 200 each way, the width at most 1.25 times the height.
  const QSize screen = QGuiApplication::primaryScreen()->size();
  // On a 1920 by 1080 screen the height is 880 and the width the smaller of 1720 and 1100, so
  // 1100; on a narrow screen the 200 pixel margin decides instead.
  const int height = screen.height() - 200;
  EXPECT_EQ(w->height(), height);
  EXPECT_EQ(w->width(), std::min(screen.width() - 200, static_cast<int>(height * 1.25)));
  // Opening again shows the same window.
  EXPECT_TRUE(ShowRtuListWindow(nullptr));
  EXPECT_EQ(OpenRtuListWindow(), w);
}

TEST_F(RtuListWindowTest, RowRefreshesNeverMoveTheOperatorsSelection) {
  RtuListWindow* w = Open();
  // Index 2 is the row of RTU 3.
  SelectRtuListRow(2);  // the link's call reaches the window
  EXPECT_EQ(Selected(w), 3u);
  EXPECT_TRUE(Calls("SelectRtuListRow").empty());  // not the recording fake: the window took it

  // A local copy of the record: the new version and function reach the row only through the record
  // passed in the call, while the failure is read from the map state, where entry 6 belongs to RTU
  // 7.
  RtuRecord rec = Record(7);
  rec.firmwareVersion[0] = 9;
  rec.runningFunction = 254;
  RtuMapState[6].commFail = 1;
  NotifyRtuUpdated(&rec, 7);
  EXPECT_EQ(w->RowOf(7)->text(4), "9.0.0.0");
  EXPECT_EQ(w->RowOf(7)->text(0), "Quiet Test");
  EXPECT_EQ(NumberOf(w->List()->currentItem()), 7u);  // focused
  EXPECT_EQ(Selected(w), 3u);                          // the selection stays
  // Equal cache keys mean the row holds the window's own icon from the list, not merely one that
  // looks like it.
  EXPECT_TRUE(w->RowOf(7)->icon(0).cacheKey() == w->SmallIcons()[kRtuIconCommFail].cacheKey());

  // The last argument, 1, asks for the selection, unlike the refresh above. The row follows from
  // the index, 8 for RTU 9, although the record passed is a copy of RTU 7's.
  UpdateRtuListRow(8, &rec, 1);
  EXPECT_EQ(Selected(w), 9u);

  // The signal call takes an RTU number, not an index, and puts level and text into the column
  // that otherwise shows the version: 12 and "Good" give "12db Good".
  rec.satelliteLevel = 12;
  std::strcpy(rec.satelliteLevelText, "Good");
  UpdateRtuListSignal(5, &rec);
  EXPECT_EQ(w->RowOf(5)->text(4), "12db Good");
  EXPECT_EQ(NumberOf(w->List()->currentItem()), 5u);
  EXPECT_EQ(Selected(w), 9u);  // a reply's refresh: the selection stays
  UpdateRtuListRow(40, &rec, 1);  // no such row: nothing changes
  EXPECT_EQ(Selected(w), 9u);
  EXPECT_EQ(GetSelectedRtuIndex(), 8);
}

// The language change's refreshers of the RTU records and of the list: the
// title, menu and column titles in the new texts, every row's mode text, and
// on a server station every RTU queued for its client stations.
TEST_F(RtuListWindowTest, ALanguageChangeRenewsTheTitleMenuColumnsAndRows) {
  RtuListWindow* w = Open();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->RowOf(3)->text(0), "Standby");
  testing_support::TempFolder program;  // strings.h of the marked texts
  // Undoes the global changes in its destructor, so they are also undone when a failed ASSERT
  // leaves the test early. Declared after the temporary folder, it is destroyed before it, and the
  // program folder setting is withdrawn while the folder still exists.
  struct Restore {
    std::string programDir;
    ~Restore() {
      ClearWindowTextRefreshers();
      LoadDefaultStrings();
      platform::SetProgramFolder("");
      if (!programDir.empty()) setenv("OSSARY_PROGRAM_DIR", programDir.c_str(), 1);
      // PopChangedRtu returns 0 once the queue is empty; draining it keeps leftover RTUs out of
      // later tests. The client's address is cleared only afterwards.
      while (PopChangedRtu(0) != 0) {}
      LinkClientSlots[0].address = 0;
    }
  } restore{std::getenv("OSSARY_PROGRAM_DIR") != nullptr ? std::getenv("OSSARY_PROGRAM_DIR") : ""};
  unsetenv("OSSARY_PROGRAM_DIR");
  platform::SetProgramFolder(program.path());
  LinkClientSlots[0].address = 0x0A000001;  // one client station
  ASSERT_TRUE(testing_support::WriteMarkedLanguage(program.path(), DataFolder));
  ASSERT_EQ(LoadStringFile(), 1);
  // Both refreshers are needed: the list's own renews title, menu and column titles, while the
  // rows' mode texts come back through the record refresh and UpdateRow.
  RegisterRtuWindowTexts();
  RegisterRtuListTexts();
  RefreshOpenWindowTexts();

  EXPECT_EQ(w->windowTitle().toStdU16String(), testing_support::MarkedText(20));
  for (int id : {101, 105, 107, 106, 202, 1040, 1079, 108, 109, 141, 156}) {
    ASSERT_NE(w->MenuItem(id), nullptr) << id;
    // The marked texts begin with L, so a menu item still carrying its default text, such as
    // "Configure", fails here.
    EXPECT_TRUE(w->MenuItem(id)->text().startsWith('L')) << id << ": " << w->MenuItem(id)->text().toStdString();
  }
  const QTreeWidgetItem* header = w->List()->headerItem();
  for (int c = 0; c < w->List()->columnCount(); ++c) {
    EXPECT_TRUE(header->text(c).startsWith('L')) << "column " << c << ": " << header->text(c).toStdString();
  }
  for (uint32_t n = 1; n <= 16; ++n) {
    EXPECT_EQ(w->RowOf(n)->text(0).toStdU16String(), testing_support::MarkedText(454)) << n;
  }
  // NoteRtuActivity put every RTU at the front of the client's queue, the last first.
  for (uint32_t n = 16; n >= 1; --n) EXPECT_EQ(PopChangedRtu(0), n);
  EXPECT_EQ(PopChangedRtu(0), 0u);
}

// Seven state icons at both sizes, no two alike, each drawn in its state's
// map colour (sampled where every picture has its colour); both image lists
// of the window hold them in image-index order.
TEST_F(RtuListWindowTest, StateIconsAreSevenDistinctPicturesInTheMapColours) {
  const QRgb colours[kRtuStateIconCount] = {qRgb(0, 0, 255),   qRgb(255, 90, 90), qRgb(0, 200, 0),   qRgb(255, 220, 0),
                                            qRgb(255, 0, 255), qRgb(40, 40, 40),  qRgb(150, 150, 150)};
  // Points in the 32 pixel picture, one for each image index, which is why the colour is compared
  // at that size only.
  const QPoint samples[kRtuStateIconCount] = {{16, 28}, {9, 26}, {16, 28}, {16, 28}, {16, 28}, {16, 6}, {16, 28}};
  for (int size : {16, 32}) {
    std::vector<QImage> pictures;
    for (int image = 0; image < kRtuStateIconCount; ++image) {
      SCOPED_TRACE(image);
      const QImage picture = RtuStateIconPixmap(image, size).toImage();
      ASSERT_EQ(picture.size(), QSize(size, size));
      if (size == 32) EXPECT_EQ(picture.pixel(samples[image]), colours[image]);
      // Compares with the pictures already drawn at this size, so by the last image each pair has
      // been compared once.
      for (const QImage& other : pictures) EXPECT_NE(picture, other);
      pictures.push_back(picture);
    }
  }
  // An index just below or just above the valid range gives a null pixmap instead of a picture.
  EXPECT_TRUE(RtuStateIconPixmap(-1, 16).isNull());
  EXPECT_TRUE(RtuStateIconPixmap(kRtuStateIconCount, 16).isNull());
  RtuListWindow* w = Open();
  ASSERT_EQ(w->SmallIcons().size(), static_cast<size_t>(kRtuStateIconCount));
  for (int image = 0; image < kRtuStateIconCount; ++image) {
    EXPECT_EQ(w->SmallIcons()[static_cast<size_t>(image)].pixmap(16, 16).toImage(),
              RtuStateIconPixmap(image, 16).toImage());
  }
}

TEST_F(RtuListWindowTest, TypingSelectsAndTheFieldsEmptyFiveSecondsLater) {
  SetName(4, u"Bay");
  SetName(6, u"Anchorage");
  SetName(9, u"Fountain");
  RtuListWindow* w = Open();
  // RTU 4, "Bay", also contains an a and has the lower number, yet "Anchorage" is selected: a name
  // beginning with the text goes before one that only contains it, and case is ignored. "ain"
  // below is then found inside "Fountain".
  w->NameSearch()->setText("a");
  EXPECT_EQ(Selected(w), 6u);
  w->NameSearch()->setText("ain");
  EXPECT_EQ(Selected(w), 9u);
  w->AddressSearch()->setText("RTU 012");
  EXPECT_EQ(Selected(w), 12u);
  // Both fields share one countdown, and typing in the address field has just set it back to its
  // full five seconds.
  EXPECT_EQ(w->SearchCountdown(), kRtuSearchSeconds);
  // After four of the five seconds the text must still stand; the next second empties both fields
  // together.
  Run(4000);
  EXPECT_EQ(w->NameSearch()->text(), "ain");
  Run(1000);
  EXPECT_TRUE(w->NameSearch()->text().isEmpty());
  EXPECT_TRUE(w->AddressSearch()->text().isEmpty());
  EXPECT_EQ(Selected(w), 12u);  // emptying the fields searches nothing
  EXPECT_EQ(SearchRtuList(w->List(), u"Name", u"zzz"), -1);
}

TEST_F(RtuListWindowTest, HeaderClicksSortAndReverse) {
  SetName(1, u"charlie");
  SetName(2, u"Alpha");
  SetName(3, u"bravo");
  // Status sorts by state class, not by the mode text: the untouched RTUs rank below green, and
  // green below the communication failure, so RTU 1 ends next to last and RTU 3 last.
  RtuMapState[0].colourClass = kMapGreen;  // class 2
  RtuMapState[2].commFail = 1;             // class 4
  RtuListWindow* w = Open();
  w->List()->setCurrentItem(w->RowOf(2));
  SortListViewByColumn(w->List(), 0);  // the first click on Status: descending, higher classes last
  std::vector<uint32_t> order = Order(w);
  EXPECT_EQ(order.back(), 3u);
  EXPECT_EQ(order[order.size() - 2], 1u);
  EXPECT_EQ(Selected(w), 2u);  // the selection moved with its row
  SortListViewByColumn(w->List(), 1);  // Name ascending
  order = Order(w);
  EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + 3), (std::vector<uint32_t>{2, 3, 1}));
  // A second click on the same column turns the order round, so "Alpha", RTU 2, goes from first to
  // last.
  SortListViewByColumn(w->List(), 1);  // reversed
  EXPECT_EQ(Order(w).back(), 2u);
  // The rows are still found by number after a sort.
  const RtuRecord first = Record(1);
  // Index 0 means RTU 1 wherever its row now stands, not the top row.
  UpdateRtuListRow(0, &first, 1);
  EXPECT_EQ(Selected(w), 1u);
}

TEST_F(RtuListWindowTest, CommandsCheckTheRightsAndTheSelection) {
  // One menu command with the user's rights and the selection it starts from. A null box means
  // that no message may appear; a null call means that no recorded call is checked.
  struct Case {
    int command;
    std::vector<UserRight> rights;
    uint32_t select;  // RTU number, 0 none
    const char16_t* box;
    const char16_t* caption;
    const char* call;
  };
  const char16_t* kDenied = u"Access denied!, you do not have rights to access this function";
  // The first two cases fix what each check does alone: without the right a selected row does not
  // help, and with the right a missing selection is still reported. Reset Status is refused to a
  // user who holds only manual activation, and Cancel Poll needs neither right nor selection.
  const Case cases[] = {
      {101, {}, 4, kDenied, u"Warning", nullptr},
      {101, {UserRight::kConfiguration}, 0, u"No site(s) selected", u"Warning", nullptr},
      {101, {UserRight::kConfiguration}, 4, nullptr, nullptr, nullptr},  // opens General Parameters
      {105, {}, 0, u"No site(s) selected", u"Warning", nullptr},
      {107, {}, 0, u"No site(s) selected", u"Warning", nullptr},
      {1040, {}, 0, kDenied, u"Warning", nullptr},
      {1079, {}, 0, kDenied, u"Error", nullptr},
      {109, {}, 0, kDenied, u"Warning", nullptr},
      {141, {UserRight::kManualActivation}, 0, kDenied, u"Warning", nullptr},
      {202, {}, 0, u"Polling Canceled", u"Varnett", nullptr},
      {156, {}, 0, nullptr, nullptr, "RunLastCommDialog"},
  };
  // Communication Times runs a modal dialog: noted under its opener's name and closed at once.
  QTimer closer;
  // SendMessage does not return while the modal dialog is open, so the test cannot close it in
  // sequence. A zero interval timer fires inside the dialog's own event loop and does it from
  // there; without it the case would hang.
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* dialog = dynamic_cast<logs_ui::LastCommDialog*>(QApplication::activeModalWidget())) {
      RecordTestCall("RunLastCommDialog");
      dialog->reject();
    }
  });
  closer.start();
  RtuListWindow* w = Open();
  for (const Case& c : cases) {
    // Rights from the case before must not carry over, or a refusal could turn into a success.
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    for (UserRight r : c.rights) Grant(r);
    w->List()->clearSelection();
    if (c.select != 0) SelectRtuListRow(c.select - 1);
    // Cleared after the row is selected, so that the 3 expected for RTU 4 can only have been
    // stored by the command.
    SelectedRtu = 0;
    ForgetCalls();
    // The scripted boxes add up over the cases, so each case compares with the count taken just
    // before its command.
    const size_t asked = ui_.Questions().size();
    SendMessage(w->Handle(), WM_COMMAND, static_cast<WPARAM>(c.command), 0);
    const auto questions = ui_.Questions();
    if (c.box != nullptr) {
      ASSERT_EQ(questions.size(), asked + 1) << c.command;
      EXPECT_EQ(questions.back().text, c.box) << c.command;
      EXPECT_EQ(questions.back().caption, c.caption) << c.command;
    } else {
      EXPECT_EQ(questions.size(), asked) << c.command;
    }
    if (c.call != nullptr) EXPECT_EQ(Calls(c.call).size(), 1u) << c.command;
    if (c.command == 101 && c.select != 0 && c.box == nullptr) {
      EXPECT_EQ(SelectedRtu, c.select - 1);
      HWND parameters = GeneralParametersWindowHandle();
      ASSERT_NE(parameters, nullptr);
      SendMessage(parameters, WM_COMMAND, 201, 0);  // Quit: the next commands find it closed
    }
  }
  EXPECT_EQ(Count(), 0u);  // nothing was queued
}

TEST_F(RtuListWindowTest, ResetStatusClearsEveryStateAndRefills) {
  Grant(UserRight::kConfiguration);
  RtuMapState[1].colourClass = kMapRed;
  RtuMapState[4].commFail = 1;
  RtuListWindow* w = Open();
  EXPECT_EQ(w->RowOf(2)->icon(0).cacheKey(), w->SmallIcons()[kRtuIconFaults].cacheKey());
  // Renamed while the window is open: the row keeps the old name until the list is filled again,
  // so the new one proves the refill.
  SetName(2, u"Renamed");
  SendMessage(w->Handle(), WM_COMMAND, kRtuListResetStatus, 0);
  EXPECT_EQ(RtuMapState[1].colourClass, kMapBlue);
  EXPECT_EQ(RtuMapState[4].commFail, 0u);
  EXPECT_EQ(w->RowOf(2)->text(1), "Renamed");  // refilled
  EXPECT_EQ(w->RowOf(2)->icon(0).cacheKey(), w->SmallIcons()[kRtuIconPoll].cacheKey());
}

TEST_F(RtuListWindowTest, MessagesRefillReinitialiseAndClose) {
  RtuListWindow* w = Open();
  SetName(5, u"Quay");
  SendMessage(w->Handle(), kRtuListRefill, 0, 0);
  EXPECT_EQ(w->RowOf(5)->text(1), "Quay");
  // moveSection takes visual positions, hence the lookup for logical column 1. The move gives the
  // next message a changed layout to put back.
  w->List()->header()->moveSection(w->List()->header()->visualIndex(1), 4);
  SendMessage(w->Handle(), WM_INITDIALOG, 0, 0);  // as at creation: the stored layout, here none
  EXPECT_EQ(w->List()->header()->visualIndex(3), 0);
  EXPECT_EQ(w->List()->header()->visualIndex(1), 2);

  // Quit keeps the column layout in rtu_grid.dat and the place for this run.
  w->List()->header()->resizeSection(1, 222);
  w->setGeometry(40, 50, 700, 500);
  const QRect place = w->geometry();
  // Not zero beforehand, so the 0 found after closing shows that the close reset it.
  SelectedRtu = 6;
  // Posted, not sent: the close is handled from the event loop after this call has returned.
  PostMessage(w->Handle(), WM_CLOSE, 0, 0);
  Settle();
  Settle();
  EXPECT_EQ(OpenRtuListWindow(), nullptr);
  EXPECT_EQ(StationWindowHandle(StationWindow::kRtuList), nullptr);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kRtuList), nullptr);
  EXPECT_EQ(SelectedRtu, 0u);
  EXPECT_EQ(platform::FileSize(data_.File("rtu_grid.dat")), 220);
  const RtuRecord second = Record(2);
  UpdateRtuListRow(1, &second, 1);  // closed: the call does nothing
  EXPECT_TRUE(Calls("UpdateRtuListRow").empty());

  RtuListWindow* again = Open();
  EXPECT_EQ(again->List()->header()->sectionSize(1), 222);
  // The place is kept in memory for the run, apart from the column file, so it needs its own
  // check.
  EXPECT_EQ(again->geometry(), place);
}


// The window with a town's sirens, saved as the documentation's picture when
// OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(RtuListWindowTest, Screenshot) {
  const char16_t* names[] = {u"Harbour Pier",    u"Market Square",  u"North School",   u"Fire Station 2",
                             u"Riverside Park",  u"Mill Road",      u"Hospital",       u"West Industrial",
                             u"Old Town Hall",   u"Quarry Lane",    u"Airport Gate",   u"Sports Ground",
                             u"Water Works",     u"Church Street",  u"Ferry Terminal", u"Hill Reservoir"};
  for (uint32_t n = 1; n <= 16; ++n) {
    SetName(n, names[n - 1]);
    // RTU 3 gets "31 Main Street"; odd numbers are on Main Street, even ones on Coast Road.
    std::u16string address = platform::FormatW(u"%u %s", 10 + 7 * n, n % 2 ? u"Main Street" : u"Coast Road");
    AccessRtuIni(1, n, u"Address", address.data(), 512);
    EditRecord(n, [n](RtuRecord& r) {
      const uint8_t v[4] = {6, static_cast<uint8_t>(n % 3), 14, static_cast<uint8_t>(n * 3)};
      std::memcpy(r.firmwareVersion, v, 4);
      if (n == 4) r.runningFunction = 254;
    });
    // The remainder by 5 spreads the states: 1 green, 2 red, 3 yellow, 4 and 0 blue. RTU 7 is red
    // by this rule and also gets a communication failure below.
    RtuMapState[n - 1].colourClass = n % 5 == 1 ? kMapGreen : n % 5 == 2 ? kMapRed : n % 5 == 3 ? kMapYellow : kMapBlue;
  }
  RtuMapState[6].commFail = 1;
  // One buffer serves both writes; only its digit changes between RTU 12 and RTU 14. The modes are
  // stored before Open so that the first fill already finds them.
  char16_t mode[4] = u"1";
  AccessRtuConfigIni(1, 12, u"CommunicationMode", mode, sizeof mode);
  mode[0] = u'2';
  AccessRtuConfigIni(1, 14, u"CommunicationMode", mode, sizeof mode);
  RtuListWindow* w = Open();
  // A fixed size keeps the picture independent of the screen, from which the window would
  // otherwise take its size.
  w->setGeometry(0, 0, 1120, 600);
  SelectRtuListRow(4);
  const QPixmap picture = w->grab();
  EXPECT_FALSE(picture.isNull());
  // Without the variable the test still draws the window and checks the picture, but writes no
  // file.
  if (const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS")) {
    EXPECT_TRUE(picture.save(QString::fromUtf8(folder) + "/rtu_list.png"));
  }
}

}  // namespace
}  // namespace rtu_list_test
