/*
 * Exercises the IP server status window, the server list dialog and the distribution of a server
 * list between links. Each test fills the global link records and the per-server row tables, opens
 * a window, sends it the command a button would send, and then checks list contents, message
 * boxes, link records or recorded calls. Database rows and deletions go through the replaceable
 * reader and deleter, box answers come from a script, and time moves only when a test advances the
 * fake clock, so time limits are checked to the millisecond. Answers must be queued and link
 * records filled before the command is sent, because the command is handled before the call
 * returns. The link records and station flags are globals shared by all tests, so setup and
 * teardown both reset the links.
 */
#include "station/network/ui/ip_server_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/ui/list_view_sort.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "tests/support/call_recorder.h"
#include "station/network/ip_link.h"
#include "station/network/link_client.h"
#include "station/network/station_database.h"
#include "station/network/ui/screenshot_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace ip_server_windows;
using testing_support::ScriptedUi;

// A window that records what it is sent or posted.
struct RecordingWindow {
  struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    // Copied while the message is being handled; wParam itself is kept only as a number, so later
    // checks don't depend on the sender's buffer still holding the same list.
    std::string text;  // the server list text of WM_USER+9
  };
  // The window procedure captures this object's address and the destructor destroys the handle, so
  // an instance must stay where it was built and must not be copied. It answers 0 to everything
  // and stores each message in order of arrival.
  RecordingWindow() {
    hwnd = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      Message m{msg, w, l, {}};
      // Only this message carries a text pointer in wParam. Reading wParam as a pointer for any
      // other message would dereference a plain number.
      if (msg == kIpLinkSendServerList) m.text = reinterpret_cast<const char*>(w);
      messages.push_back(m);
      return 0;
    });
  }
  ~RecordingWindow() { platform::DestroyWindowHandle(hwnd); }
  size_t Count(UINT msg) const {
    size_t n = 0;
    for (const Message& m : messages) n += m.msg == msg ? 1 : 0;
    return n;
  }
  HWND hwnd;
  std::vector<Message> messages;
};

// Builds a row from zeroed memory, so copying at most one byte less than the field leaves the
// address terminated. The server index stays 0 here, even in rows meant for server 2; the table a
// row is stored in decides which list shows it.
IpClientRow Row(uint32_t unit, const char* ip, uint32_t udp, uint32_t online, uint32_t time) {
  IpClientRow row{};
  row.unitId = unit;
  std::strncpy(row.ip, ip, sizeof row.ip - 1);
  row.udp = udp;
  row.online = online;
  row.time = time;
  return row;
}

// Owns everything a test needs: the main window, the rows per server and the two dialogs under
// test. The reader installed in setup captures the fixture, so it has to be replaced before the
// fixture goes away.
class IpServerWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
    // The skin files written below are looked up in this folder, so it has to be set before a
    // window is opened.
    TemplatesFolder = templates_.path();
    IsClientStation = 0;
    MainWindow = main_.hwnd;
    for (IpLinkRecord& link : IpLinks) link = IpLinkRecord{};
    PendingServerListMask = 0;
    ASSERT_TRUE(platform::WriteFileAtomic(templates_.File("cyan.3bt"), "face=00A0C0\ntext=FFFFFF\n"));
    ASSERT_TRUE(platform::WriteFileAtomic(templates_.File("blue.3bt"), "face=2040C0\ntext=FFFFFF\n"));
    SetIpClientRowReader([this](void* rows, int32_t capacity) {
      auto* out = static_cast<IpClientRow*>(rows);
      // The caller names the wanted server in the first element of the output buffer. It is read
      // here before the copy below overwrites that element. A server without an entry gets an
      // empty table and so yields 0 rows.
      const std::vector<IpClientRow>& mine = rows_[out[0].serverIndex];
      // Never hands out more than the caller's buffer holds; the return value is the number of
      // rows actually written.
      const int32_t n = std::min<int32_t>(capacity, static_cast<int32_t>(mine.size()));
      std::copy_n(mine.begin(), n, out);
      return n;
    });
    // Records the deletion without removing any row, so the row numbers in a list stay the same
    // while several deletions are sent for one selection.
    SetIpClientDeleter([](HWND, int32_t server, int32_t scope) {
      RecordTestCall("DeleteIpClients(" + std::to_string(server) + ", " + std::to_string(scope) + ")");
    });
    SetCallRecording(true);
  }
  // The windows are destroyed while the fixture's row reader is still installed, so a refill
  // during closing can't reach the default one. The links are cleared because they may still hold
  // handles of recording windows that ended with the test body. The last pump delivers leftover
  // posted messages while the main window still exists.
  void TearDown() override {
    SetCallRecording(false);
    SetIpClientDeleter(nullptr);
    status_.reset();
    list_.reset();
    SetIpClientRowReader(nullptr);
    for (IpLinkRecord& link : IpLinks) link = IpLinkRecord{};
    MainWindow = nullptr;
    TemplatesFolder.clear();
    platform::PumpMessages();
  }
  // The copy never writes the last byte of the address, so termination relies on the record having
  // been zeroed beforehand, as setup and the case loops do. A null window stands for a link
  // without an open window.
  void Server(uint32_t link, const char* address, uint32_t state, HWND window = nullptr) {
    std::strncpy(IpLinks[link].serverAddress, address, sizeof IpLinks[link].serverAddress - 1);
    IpLinks[link].state = state;
    IpLinks[link].window = window;
  }
  // Replaces the window of an earlier call. Rows and links should be in place first, since the
  // lists are already filled when the constructor returns.
  IpServerStatusDialog& OpenStatus() {
    status_ = std::make_unique<IpServerStatusDialog>();
    return *status_;
  }
  // The addresses are typed in after the dialog is built, so they replace whatever the edits
  // showed at first.
  ServerListDialog& OpenList(const char* first, const char* second) {
    list_ = std::make_unique<ServerListDialog>();
    list_->Control<QLineEdit>(kEdit1)->setText(first);
    list_->Control<QLineEdit>(kEdit2)->setText(second);
    return *list_;
  }
  QTreeWidget* List(int id) const { return status_->Control<QTreeWidget>(id); }
  // Sent, not posted: the handler, including any message box it raises, has finished on return. A
  // scripted answer queued afterwards would come too late.
  static void Command(HWND hwnd, int id) { SendMessage(hwnd, WM_COMMAND, static_cast<WPARAM>(id), 0); }
  // Joins text and caption with a bar so that one comparison covers both; gives an empty string
  // when no box has been shown.
  std::u16string LastBox() const {
    const auto q = ui_.Questions();
    return q.empty() ? u"" : q.back().text + u"|" + q.back().caption;
  }

  testing_support::TempFolder templates_;
  testing_support::FakeClock clock_{1773576000, 3600};  // local time one hour ahead
  ScriptedUi ui_;
  RecordingWindow main_;
  std::map<uint32_t, std::vector<IpClientRow>> rows_;
  std::unique_ptr<IpServerStatusDialog> status_;
  std::unique_ptr<ServerListDialog> list_;
};

// Covers the life of the status window: filling on opening, lookup through the list handle,
// refresh, reconnect and closing. The cells are checked by logical column, so the ID is column 1
// in the items although it is displayed first.
TEST_F(IpServerWindowsTest, StatusWindowListsEachServersClients) {
  rows_[0] = {Row(7, "10.1.0.7", 0, 1, 1773576000), Row(12, "10.1.0.12", 1, 0, 1773500000),
              Row(3, "10.1.0.3", 0, static_cast<uint32_t>(-1), 1773576000)};
  rows_[1] = {Row(250, "172.16.0.250", 1, 1, 1773576005)};
  IpServerStatusDialog& d = OpenStatus();
  EXPECT_EQ(d.windowTitle(), "VarnettIP Status");
  EXPECT_EQ(IpServerStatusWindow.load(), d.Handle());
  QTreeWidget* list = List(kList1);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  const QTreeWidgetItem* first = list->topLevelItem(0);
  EXPECT_EQ(first->text(0), "Online");
  // Unit numbers are padded to three digits, while the row data below keeps the plain number 7.
  EXPECT_EQ(first->text(1), "007");
  EXPECT_EQ(first->text(2), "03-15-2026 13:00:00");  // local time
  EXPECT_EQ(first->text(3), "10.1.0.7");
  EXPECT_EQ(first->text(4), "TCP");
  EXPECT_EQ(ListRowData(first), 7u);
  EXPECT_EQ(list->topLevelItem(1)->text(0), "Offline");
  // The image number goes with the text: 2 is the offline image, matching this row's online value
  // of 0.
  EXPECT_EQ(list->topLevelItem(1)->data(0, kRowImageRole).toInt(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(4), "UDP");
  EXPECT_EQ(list->topLevelItem(2)->text(0), "Online");  // pending (-1) counts as online
  ASSERT_EQ(List(kList2)->topLevelItemCount(), 1);
  EXPECT_EQ(List(kList2)->topLevelItem(0)->text(1), "250");
  // Columns: ID shown first, the fixed widths.
  EXPECT_EQ(list->header()->visualIndex(1), 0);
  EXPECT_EQ(list->headerItem()->text(2), "Date/Time");
  // Only the first four widths are fixed. The Transport column takes what is left of the list, so
  // its width depends on the window and isn't compared.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(list->columnWidth(c), (std::array{75, 50, 125, 105})[c]) << c;
  EXPECT_EQ(skin::TemplateFile(d.Control<QPushButton>(kDeleteSelected1)), templates_.File("cyan.3bt"));
  EXPECT_EQ(skin::TemplateFile(d.Control<QPushButton>(kReconnect2)), templates_.File("blue.3bt"));
  // The database reads the unit of a list row through the list's handle.
  ListViewItem row;
  row.item = 1;
  // Returns 1 when the row exists and puts its unit number in lParam: row 1 holds unit 12. With
  // three rows the last valid index is 2, so the request for row 3 below gets 0.
  EXPECT_EQ(SendMessage(d.ListHandle(0), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row)), 1);
  EXPECT_EQ(row.lParam, 12);
  row.item = 3;
  EXPECT_EQ(SendMessage(d.ListHandle(0), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row)), 0);
  // The refresh refills both lists, whatever its argument.
  rows_[0].pop_back();
  rows_[1].clear();
  // Posted, so nothing changes until the pump runs. Server 1 goes from three rows to two and
  // server 2 from one to none, which shows that old rows are removed before new ones are added.
  PostMessage(d.Handle(), kIpServerRefreshMessage, 0, 0);
  platform::PumpMessages();
  EXPECT_EQ(List(kList1)->topLevelItemCount(), 2);
  EXPECT_EQ(List(kList2)->topLevelItemCount(), 0);
  // Reconnect reloads the library for that server; Quit closes.
  IpLinks[1].reconnectCountdown = 9;
  Command(d.Handle(), kReconnect2);
  EXPECT_EQ(IpLinks[1].reconnectCountdown, 2u);  // server 2's link reopens at once
  // The window handle is cleared only after the pump is run here, so code that sends Quit should
  // not expect the window to be gone at once.
  Command(d.Handle(), kQuit);
  platform::PumpMessages();
  EXPECT_EQ(IpServerStatusWindow.load(), nullptr);
}

// Walks the link states through both windows: 1 is online, 2 a list mismatch, and 0 and 3 both
// read as offline. An empty address overrides the state, giving no text in the status window but a
// bare server name in the other one. The short mismatch wording belongs solely to server 2 in the
// server list dialog.
TEST_F(IpServerWindowsTest, CaptionsFollowTheLinkState) {
  struct Case {
    const char* address;
    uint32_t state;
    CaptionWindow window;
    uint32_t server;
    const char16_t* text;
    uint32_t colour;
  };
  const Case cases[] = {
      {"10.0.0.1", 1, CaptionWindow::kStatus, 0, u"Server 1 - 10.0.0.1 [Online]", kCaptionGreen},
      {"10.0.0.1", 2, CaptionWindow::kStatus, 1, u"Server 2 - 10.0.0.1 [Online-Serverlist mismatch]", kCaptionBlue},
      {"10.0.0.1", 2, CaptionWindow::kServerList, 0, u"Server 1 - 10.0.0.1 [Online-Serverlist mismatch]",
       kCaptionBlue},
      {"10.0.0.1", 2, CaptionWindow::kServerList, 1, u"Server 2 - 10.0.0.1 [Mismatch]", kCaptionBlue},
      {"ip.example", 3, CaptionWindow::kStatus, 0, u"Server 1 - ip.example [Offline]", kCaptionRed},
      {"ip.example", 0, CaptionWindow::kServerList, 1, u"Server 2 - ip.example [Offline]", kCaptionRed},
      {"", 1, CaptionWindow::kStatus, 0, u"", kCaptionBlack},
      {"", 1, CaptionWindow::kServerList, 1, u"Server 2", kCaptionBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.state) + " " + std::to_string(c.server));
    // Clears the address and state of the previous case, which may have used the other server's
    // record.
    for (IpLinkRecord& link : IpLinks) link = IpLinkRecord{};
    Server(c.server, c.address, c.state);
    const IpServerCaption caption = ServerCaption(c.window, c.server);
    EXPECT_EQ(caption.text, c.text);
    EXPECT_EQ(caption.colour, c.colour);
  }
  // The windows draw the same captions.
  Server(0, "10.0.0.1", 1);
  EXPECT_EQ(OpenStatus().findChild<ServerCaptionLabel*>(QString::number(kCaption1))->Current().text,
            u"Server 1 - 10.0.0.1 [Online]");
}

// Units 1 and 3 are offline and sit in rows 0 and 2. The expected calls carry those row indexes,
// not the unit numbers, as their second argument; -1 stands for the whole list.
TEST_F(IpServerWindowsTest, DeleteSelectedPassesOnlyOfflineRowsAfterTheConfirmation) {
  rows_[0] = {Row(1, "10.0.0.1", 0, 0, 0), Row(2, "10.0.0.2", 0, 1, 0), Row(3, "10.0.0.3", 0, 0, 0),
              Row(4, "10.0.0.4", 0, 1, 0)};
  IpServerStatusDialog& d = OpenStatus();
  QTreeWidget* list = List(kList1);
  // Nothing selected.
  Command(d.Handle(), kDeleteSelected1);
  EXPECT_EQ(LastBox(), u"No site(s) selected|Error");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OK | MB_ICONEXCLAMATION);
  struct Case {
    std::vector<int> selected;
    int answer;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, IDOK, {"DeleteIpClients(0, 0)", "DeleteIpClients(0, 2)"}},
      {{1, 3}, IDOK, {}},  // only online rows: nothing
      {{0}, IDCANCEL, {}},
  };
  // The confirmation appears even when only online rows are selected, since the offline filter is
  // applied per row after the answer. Selecting all four rows therefore yields calls for rows 0
  // and 2, and selecting rows 1 and 3 asks but deletes nothing.
  for (const Case& c : cases) {
    list->clearSelection();
    for (int row : c.selected) list->topLevelItem(row)->setSelected(true);
    ui_.Queue(ScriptedUi::Answer::Button(c.answer));
    // Empties the record so the comparison below sees only the calls of this case.
    TakeTestCalls();
    Command(d.Handle(), kDeleteSelected1);
    EXPECT_EQ(LastBox(),
              u"Confirm delete of offline device(s). Online devices will not be deleted.|Warning");
    EXPECT_EQ(ui_.Questions().back().flags, MB_OKCANCEL | MB_ICONQUESTION);
    EXPECT_EQ(TakeTestCalls(), c.calls);
  }
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Command(d.Handle(), kDeleteAll2);
  // Server 2 has no rows in this test, yet the deletion is still sent: Delete All neither needs a
  // selection nor looks for offline rows first.
  EXPECT_EQ(TakeTestCalls(), std::vector<std::string>{"DeleteIpClients(1, -1)"});
}

// Follows one successful distribution on the clock: the list goes out by 1 ms, acknowledgements
// arrive at 300 and 800 ms, and the result appears at 1300 ms. The half second counts from the
// acknowledgement that completes the set, not from the first one.
TEST_F(IpServerWindowsTest, DistributionEndsHalfASecondAfterTheLastAcknowledgement) {
  RecordingWindow link0, link3;
  Server(0, "10.0.0.1", 1, link0.hwnd);
  ServerListDialog& d = OpenList("  10.0.0.1 ", "10.0.0.9");
  EXPECT_EQ(d.windowTitle(), "VarnettIP Setup");
  EXPECT_EQ(IpServerListDialog.load(), d.Handle());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  TakeTestCalls();
  Command(d.Handle(), kSendServerList);
  EXPECT_EQ(LastBox(),
            u"Confirm sending server list to all configured servers (OK to continue, Cancel to abort)?|VarnettIP");
  EXPECT_TRUE(d.Distribution().Sending());
  // One bit per link: bit 0 is current server 1, which already has the first address. The second
  // address belongs to no current server, so temporary link 3 is used and adds 8. Blanks around
  // the typed address must be trimmed first, or it would not match server 1.
  EXPECT_EQ(d.Distribution().Mask(), 1u | 8u);
  EXPECT_STREQ(PendingServerListText, "10.0.0.1;10.0.0.9;");
  EXPECT_STREQ(IpLinks[3].serverAddress, "10.0.0.9");
  EXPECT_EQ(IpLinks[3].index, 3u);
  EXPECT_EQ(IpLinks[3].reconnectCountdown, 15u);  // the temporary link 3 was opened
  IpLinks[3].window = link3.hwnd;  // the temporary link's window opened
  testing_support::AdvanceAndPump(clock_, 1);
  ASSERT_EQ(link0.Count(kIpLinkSendServerList), 1u);
  EXPECT_EQ(link0.messages.back().text, "10.0.0.1;10.0.0.9;");
  // Each address is nine characters with its semicolon, so two make 18, and the terminator makes
  // 19.
  EXPECT_EQ(link0.messages.back().lParam, 19);  // with its NUL
  // Link 0 answers at 300 ms, link 3 at 800 ms; an answer of a link not asked changes nothing.
  testing_support::AdvanceAndPump(clock_, 299);
  SendMessage(d.Handle(), kServerListAckMessage, 0, 0);
  SendMessage(d.Handle(), kServerListAckMessage, 7, 0);
  testing_support::AdvanceAndPump(clock_, 500);
  SendMessage(d.Handle(), kServerListAckMessage, 3, 0);
  // Remembered before the deadline, so that the next steps can show that no box comes at 1299 ms
  // and that exactly one has been added in the end.
  const size_t asked = ui_.Questions().size();
  testing_support::AdvanceAndPump(clock_, 499);
  EXPECT_EQ(ui_.Questions().size(), asked);
  EXPECT_TRUE(d.Distribution().Sending());
  testing_support::AdvanceAndPump(clock_, 1);
  EXPECT_EQ(LastBox(), u"Success! All servers received server list.|Pass");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OK | MB_ICONINFORMATION);
  EXPECT_FALSE(d.Distribution().Sending());
  // The temporary link is told to close once the distribution is over, and only once.
  EXPECT_EQ(link3.Count(WM_CLOSE), 1u);
  // Nothing more fires.
  testing_support::AdvanceAndPump(clock_, 6000);
  EXPECT_EQ(ui_.Questions().size(), asked + 1);
}

// A mismatched server (state 2) still counts as online here, so the sending is allowed. Current
// server 1 is asked too although its address is no longer in the new list, because every
// configured server has to learn the change.
TEST_F(IpServerWindowsTest, ServersThatDoNotAnswerAreNamedAfterFiveSeconds) {
  RecordingWindow link0, link1;
  Server(0, "10.0.0.1", 1, link0.hwnd);
  Server(1, "10.0.0.2", 2, link1.hwnd);
  // The current server 2 as first address, a new second one: both servers
  // and temporary link 3 only.
  ServerListDialog& d = OpenList("10.0.0.2", "10.0.0.9");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Command(d.Handle(), kSendServerList);
  EXPECT_EQ(d.Distribution().Mask(), 1u | 2u | 8u);
  // One answer of three leaves links 0 and 3 waiting, so the half-second ending doesn't start and
  // the five-second limit decides. The box then names those two by their link addresses, in link
  // order.
  SendMessage(d.Handle(), kServerListAckMessage, 1, 0);
  testing_support::AdvanceAndPump(clock_, 4999);
  EXPECT_TRUE(d.Distribution().Sending());
  testing_support::AdvanceAndPump(clock_, 1);
  EXPECT_EQ(LastBox(), u"10.0.0.1, 10.0.0.9 - Failed to receive server list.|Error");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OK | MB_ICONERROR);
}

// Three ways to stop before sending: a configured server is offline, the first address is blank
// after trimming, or the user cancels. In the last two cases server 2 is also in state 3 but has
// no address, so it doesn't count as configured and doesn't block the sending.
TEST_F(IpServerWindowsTest, SendServerListIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* server1;
    uint32_t state1;
    const char* server2;
    uint32_t state2;
    const char* first;
    int answer;
    const char16_t* box;
    UINT flags;
  };
  const Case cases[] = {
      {"10.0.0.1", 3, "10.0.0.2", 1, "10.0.0.1", IDOK,
       u"Server list update terminated. All configured servers must be online to prevent mismatched server lists.",
       MB_OK | MB_ICONERROR},
      {"10.0.0.1", 1, "", 3, "   ", IDOK, u"Server 1 cannot be deleted. \r\nEnter a valid IP or name for server 1",
       MB_OK | MB_ICONERROR},
      {"10.0.0.1", 1, "", 3, "10.0.0.1", IDCANCEL,
       u"Confirm sending server list to all configured servers (OK to continue, Cancel to abort)?",
       MB_OKCANCEL | MB_ICONQUESTION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    RecordingWindow link0;
    for (IpLinkRecord& link : IpLinks) link = IpLinkRecord{};
    Server(0, c.server1, c.state1, link0.hwnd);
    Server(1, c.server2, c.state2);
    ServerListDialog& d = OpenList(c.first, "");
    ui_.Queue(ScriptedUi::Answer::Button(c.answer));
    TakeTestCalls();
    Command(d.Handle(), kSendServerList);
    EXPECT_EQ(ui_.Questions().back().text, c.box);
    EXPECT_EQ(ui_.Questions().back().flags, c.flags);
    EXPECT_FALSE(d.Distribution().Sending());
    // Runs past the five-second limit to show that no timer was left behind that would send the
    // list later.
    testing_support::AdvanceAndPump(clock_, 6000);
    EXPECT_EQ(link0.Count(kIpLinkSendServerList), 0u);
    EXPECT_TRUE(TakeTestCalls().empty());
  }
}

// Here the request arrives as a record and no dialog is open. The first address is new and takes
// temporary link 2 (bit 4), while the second is already server 1 (bit 1), giving a mask of 5. The
// temporary link stays open for the full five seconds.
TEST_F(IpServerWindowsTest, AClientStationsRequestDistributesAndClosesTheTemporaryLinksAfterFiveSeconds) {
  RecordingWindow link0, link2;
  Server(0, "10.0.0.1", 1, link0.hwnd);
  ServerListRequest request{};
  std::memset(request.server1, 'x', sizeof request.server1);  // no NUL: cut at 255
  std::memcpy(request.server1, " 10.0.0.5 ", 10);
  // The bytes behind this terminator remain filled with x; the expected list shows that only the
  // text before it is used, without its surrounding blanks.
  request.server1[10] = '\0';
  std::strcpy(request.server2, "10.0.0.1");
  DistributeServerList(request);
  EXPECT_STREQ(PendingServerListText, "10.0.0.5;10.0.0.1;");
  EXPECT_EQ(PendingServerListMask.load(), 1u | 4u);
  EXPECT_EQ(IpLinks[2].reconnectCountdown, 15u);  // the temporary link 2 was opened
  IpLinks[2].window = link2.hwnd;
  testing_support::AdvanceAndPump(clock_, 4999);
  EXPECT_EQ(link0.Count(kIpLinkSendServerList), 1u);
  EXPECT_EQ(link2.Count(WM_CLOSE), 0u);
  testing_support::AdvanceAndPump(clock_, 1);
  EXPECT_EQ(link2.Count(WM_CLOSE), 1u);
  testing_support::AdvanceAndPump(clock_, 10000);
  EXPECT_EQ(link2.Count(WM_CLOSE), 1u);  // timer 20 fires once
  // An empty first address sends nothing.
  ServerListRequest empty{};
  std::strcpy(empty.server2, "10.0.0.7");
  // Reset so that the check after the call can tell that the call itself set no bit.
  PendingServerListMask = 0;
  DistributeServerList(empty);
  EXPECT_EQ(PendingServerListMask.load(), 0u);
  EXPECT_TRUE(TakeTestCalls().empty());
}

// On a client station the dialog shows the server station's connections and sends the list as a
// link command. Its own link records take no part, and the acknowledgements are asked for when the
// five seconds are over.
TEST_F(IpServerWindowsTest, AClientStationShowsAndAsksItsServerStation) {
  IsClientStation = 1;
  InstallLinkCommandRecorder();
  TakeLinkCommandRequests();
  // Command 73 brings the server station's link records.
  SetLinkCommandResponder([](const LinkCommandRequest& r) -> int32_t {
    if (r.command == kLinkGetIpConnection) {
      ClientIpConnections[0] = {};
      std::strcpy(ClientIpConnections[0].address, "10.9.0.1");
      ClientIpConnections[0].state = 1;
      ClientIpConnections[1] = {};
    }
    // The reply holds the bits still waiting. 0xF8 has bit 1 clear, so the first server is
    // confirmed, and bit 8 set, so the second is reported as failed; the higher bits belong to no
    // server that was asked.
    return r.command == kLinkAckServerList ? 0xF8 : 1;  // bit 8 left, read as a signed byte
  });
  ServerListDialog& d = OpenList("10.9.0.1", "10.9.0.8");
  EXPECT_EQ(d.findChild<ServerCaptionLabel*>(QString::number(kCaption1))->Current().text,
            u"Server 1 - 10.9.0.1 [Online]");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  TakeTestCalls();
  TakeLinkCommandRequests();
  std::string sent1, sent2;
  // Holds references to the two strings above, so it must be replaced before they go out of scope.
  // The connection records filled by the earlier responder stay in place.
  SetLinkCommandResponder([&](const LinkCommandRequest& r) -> int32_t {
    if (r.command == kLinkSendServerList) {
      const auto* request = static_cast<const ServerListRequest*>(r.record);
      sent1 = request->server1;
      sent2 = request->server2;
    }
    return r.command == kLinkAckServerList ? 0xF8 : 1;
  });
  Command(d.Handle(), kSendServerList);
  EXPECT_EQ(sent1, "10.9.0.1");
  EXPECT_EQ(sent2, "10.9.0.8");
  EXPECT_TRUE(TakeTestCalls().empty());  // the server station opens the links
  testing_support::AdvanceAndPump(clock_, 5000);
  EXPECT_EQ(TakeLinkCommandRequests().back().command, kLinkAckServerList);
  EXPECT_EQ(LastBox(), u"10.9.0.8 - Failed to receive server list.|Error");
  // A failed question to the server reports every server as unconfirmed, not success.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  SetLinkCommandResponder([](const LinkCommandRequest& r) -> int32_t {
    // The reply of 0 alone would mean that no server is still waiting. The error flag is what
    // tells a failed question from a full confirmation, so it has to be checked before the reply
    // is believed.
    if (r.command == kLinkAckServerList) LinkErrorFlag = 1;
    return 0;
  });
  Command(d.Handle(), kSendServerList);
  testing_support::AdvanceAndPump(clock_, 5000);
  EXPECT_EQ(LastBox(), u"10.9.0.1, 10.9.0.8 - Failed to receive server list.|Error");
  // The responder, the error flag and the client connections are globals that teardown doesn't
  // touch, so they are put back here for the tests that follow.
  SetLinkCommandResponder(nullptr);
  LinkErrorFlag = 0;
  ClientIpConnections[0] = {};
  IsClientStation = 0;
}

// Saves a picture of each window with one server online and the other mismatched, so both caption
// colours show. Units 101 and 117 are listed under both servers with slightly different times.
TEST_F(IpServerWindowsTest, Screenshots) {
  Server(0, "vip1.county.example", 1);
  Server(1, "10.20.0.2", 2);
  rows_[0] = {Row(101, "10.40.1.101", 0, 1, 1773575100), Row(102, "10.40.1.102", 1, 1, 1773575220),
              Row(117, "10.40.1.117", 0, 0, 1773490000), Row(230, "10.40.2.30", 1, 1, 1773575900)};
  rows_[1] = {Row(101, "10.40.1.101", 0, 1, 1773575101), Row(117, "10.40.1.117", 0, 0, 1773490012)};
  IpServerStatusDialog& status = OpenStatus();
  status.resize(1120, 420);
  EXPECT_TRUE(SaveWindowScreenshot(status, "ip_server_status.png"));
  EXPECT_TRUE(SaveWindowScreenshot(OpenList("vip1.county.example", "10.20.0.2"), "ip_server_list.png"));
}

}  // namespace
