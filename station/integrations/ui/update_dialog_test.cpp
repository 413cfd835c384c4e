/*
 * Drives the dialog against scripted message boxes and an HTTP peer under the tests' control, and
 * checks the texts, the saved files, the launches and the messages reaching the main window. A
 * test writes the update file and queues the peer's responses and the box answers first, then
 * opens the dialog and clicks, because these are consumed while messages are pumped. SetUp turns
 * the cloud link on, so opening flavour 0 asks nothing of the peer; tests of the version fetch
 * turn it off or use flavour 1.
 */
#include "station/integrations/ui/update_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "station/api/software_update.h"
#include "station/core/station_globals.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/integrations/software_update_test_support.h"
#include "station/network/ui/screenshot_test_support.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace update_dialog;
using testing_support::ScriptedUi;
using Answer = ScriptedUi::Answer;

// Repeats the constant in the dialog's source, which is local to that file; the two must change
// together.
constexpr UINT kShutdownRequest = WM_USER + 4;

class UpdateDialogTest : public update_testing::UpdateStation {
 protected:
  // The rights are zeroed apart from the administrator's, so a test can take that one away. The
  // main window made here records message numbers alone, which is enough to see a shutdown
  // request.
  void SetUp() override {
    UpdateStation::SetUp();
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    CurrentUser.rights[kUserGlobalAdministrator] = 1;
    mainWindow_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
      mainMessages_.push_back(msg);
      return 0;
    });
    MainWindow = mainWindow_;
    SetIni("pubnub", "enabled", "1");  // the opening asks the cloud link, not the storage
  }
  // The dialog goes first, since its destructor still uses its handle and may wait for a worker;
  // MainWindow is cleared before its handle is destroyed.
  void TearDown() override {
    dialog_.reset();
    MainWindow = nullptr;
    platform::DestroyWindowHandle(mainWindow_);
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    UpdateStation::TearDown();
  }
  // When a test opens a second dialog, the new one is built before the old one is destroyed. The
  // old destructor then finds another handle published and leaves it, so UpdateDialogWindow() goes
  // on naming the new dialog.
  UpdateDialog& Open(int32_t flavour = 0) {
    dialog_ = std::make_unique<UpdateDialog>(flavour);
    EXPECT_TRUE(Settle());
    return *dialog_;
  }
  // Pumps the station's messages until the dialog's worker has reported.
  bool Settle() {
    testing_support::PostedMessageWaiter waiter;
    return waiter.PumpUntil([&] { return !dialog_->Busy(); }, 20'000);
  }
  std::string Version() { return dialog_->Control<QLineEdit>(kVersion)->text().toStdString(); }
  std::string Notes() { return dialog_->Control<QPlainTextEdit>(kNotes)->toPlainText().toStdString(); }
  QPushButton* Button(int id) { return dialog_->Control<QPushButton>(id); }
  // The click starts the worker, Settle waits for its end message, and the last pump delivers what
  // the handling of it posted, such as the shutdown request. If Download turns the click down
  // early, the dialog is not busy and there is nothing to wait for.
  void ClickDownload() {
    Button(kDownload)->click();
    EXPECT_TRUE(Settle());
    platform::PumpMessages();
  }
  std::vector<std::u16string> Texts() {
    std::vector<std::u16string> out;
    for (const auto& q : ui_.Questions()) out.push_back(q.text);
    return out;
  }
  // mainMessages_ is filled during pumping, so the pump must come before the search.
  bool ShutdownRequested() {
    platform::PumpMessages();
    return std::find(mainMessages_.begin(), mainMessages_.end(), kShutdownRequest) != mainMessages_.end();
  }

  ScriptedUi ui_;
  std::unique_ptr<UpdateDialog> dialog_;
  HWND mainWindow_ = nullptr;
  std::vector<UINT> mainMessages_;
};

TEST_F(UpdateDialogTest, NothingOfferedShowsUpToDateAndADisabledDownload) {
  // The leading 0 marks the update as not available, which outweighs the version and URL beside
  // it.
  WriteUpdate(0, "16.1.0.9", Url("/Varnett.msi"), "");
  auto& d = Open();
  EXPECT_EQ(Version(), "Up to date");
  EXPECT_EQ(Notes(), "");
  EXPECT_FALSE(Button(kDownload)->isEnabled());
  EXPECT_EQ(Button(kQuit)->text().toStdString(), "Quit");
  EXPECT_EQ(UpdateDialogWindow(), d.Window());
  dialog_.reset();
  EXPECT_EQ(UpdateDialogWindow(), nullptr);
}

TEST_F(UpdateDialogTest, AnOfferedVersionShowsWithItsNotesAndTheRefreshRereadsTheFile) {
  WriteUpdate(1, "16.1.0.9", Url("/Varnett.msi"), "", "Fixes the map.\r\nFaster polls.");
  auto& d = Open();
  EXPECT_EQ(d.windowTitle().toStdString(), "Update Varnett Software");
  EXPECT_EQ(d.objectName().toStdString(), "23000");
  EXPECT_EQ(Version(), "16.1.0.9");
  // QPlainTextEdit holds lines as blocks and gives them back joined by a plain \n, so the \r\n of
  // the file does not survive.
  EXPECT_EQ(Notes(), "Fixes the map.\nFaster polls.");
  EXPECT_TRUE(Button(kDownload)->isEnabled());
  EXPECT_EQ(skin::GetCaption(Button(kDownload)), u"Update Varnett Software");
  EXPECT_EQ(d.Control<QLineEdit>(kVersion)->palette().color(QPalette::Text), QColor(0, 90, 255));
  EXPECT_EQ(d.Control<QPlainTextEdit>(kNotes)->palette().color(QPalette::Text), QColor(0, 90, 255));
  EXPECT_TRUE(d.Control<QLineEdit>(kVersion)->isReadOnly());
  EXPECT_TRUE(SaveWindowScreenshot(d, "update_dialog.png"));
  WriteUpdate(0, "16.1.0.9", "", "");
  // SendMessage returns after the dialog has handled the message, so the new state can be checked
  // without pumping.
  SendMessage(UpdateDialogWindow(), kUpdateDialogRefresh, 0, 0);
  EXPECT_EQ(Version(), "Up to date");
  EXPECT_FALSE(Button(kDownload)->isEnabled());
}

TEST_F(UpdateDialogTest, CaptionsByFlavourAndRole) {
  WriteUpdate(1, "16.1.0.9", "", "");
  WriteUpdate(1, "16.1.0.9", "", "", "", "update_vrntip.dat");
  EXPECT_EQ(Open(1).windowTitle().toStdString(), "Download VarnettIP MSI");
  IsClientStation = 1;
  EXPECT_EQ(Open(0).windowTitle().toStdString(), "Update Varnett Client Software");
}

TEST_F(UpdateDialogTest, AUserWithoutTheAdministratorRightIsTurnedAway) {
  WriteUpdate(1, "16.1.0.9", Url("/Varnett.msi"), "");
  Open();
  // Taken away after opening: the button depends on the offer and not on the rights, so the
  // refusal comes at the click.
  CurrentUser.rights[kUserGlobalAdministrator] = 0;
  ClickDownload();
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Access denied!, you do not have rights to access this function");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  peer().Sync();
  EXPECT_TRUE(peer().Requests().empty());
}

TEST_F(UpdateDialogTest, OkAfterAGoodDownloadOpensThePackageAndEndsTheProgram) {
  // The saved name is the last path part without the query: /rel/Setup_2.msi?x=1 becomes
  // Setup_2.msi. The client URL is filled too, to show that a server station does not use it.
  WriteUpdate(1, "16.1.0.9", Url("/rel/Setup_2.msi?x=1"), Url("/rel/Client.msi"));
  const std::string package = "the installer";
  ServePackage(package, Sign(package));
  ui_.Queue(Answer::Button(IDOK));
  auto& d = Open();
  ClickDownload();
  const std::string saved = platform::JoinPath(station_.File("update"), "Setup_2.msi");
  EXPECT_EQ(ReadFile(saved), package);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text,
            u"Update downloaded. Press OK to continue or Cancel to abort. Varnett will close during the update process.");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Update Varnett Software");
  EXPECT_EQ(ui_.Questions()[0].flags, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION);
  EXPECT_EQ(Launched(), saved + "\n");
  EXPECT_EQ(d.result(), 1);
  EXPECT_TRUE(ShutdownRequested());
}

TEST_F(UpdateDialogTest, CancelKeepsTheFileAndTheProgram) {
  WriteUpdate(1, "16.1.0.9", Url("/rel/Varnett.msi"), "");
  ServePackage("pkg", Sign("pkg"));
  ui_.Queue(Answer::Button(IDCANCEL));
  auto& d = Open();
  ClickDownload();
  EXPECT_EQ(ReadFile(platform::JoinPath(station_.File("update"), "Varnett.msi")), "pkg");
  EXPECT_EQ(Launched(), "");
  EXPECT_FALSE(ShutdownRequested());
  // done was not called, so the result is still 0 and the dialog stays open.
  EXPECT_EQ(d.result(), 0);
  EXPECT_TRUE(Button(kDownload)->isEnabled());  // it may be downloaded again
}

// The second path ends in a slash and yields no file name, so the default client name is used. The
// peer is cleared per case so that requests[0] is this case's package request.
TEST_F(UpdateDialogTest, AClientStationDownloadsTheClientUrl) {
  IsClientStation = 1;
  struct Case {
    const char* path;
    const char* saved;
  } cases[] = {{"/rel/ClientSetup.msi", "ClientSetup.msi"}, {"/rel/", "VarnettClient.msi"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    peer().Clear();
    WriteUpdate(1, "16.1.0.9", Url("/rel/Server.msi"), Url(c.path));
    ServePackage("client pkg", Sign("client pkg"));
    ui_.Queue(Answer::Button(IDCANCEL));
    Open();
    ClickDownload();
    EXPECT_EQ(ReadFile(platform::JoinPath(station_.File("update"), c.saved)), "client pkg");
    const auto requests = peer().Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].line, std::string("GET ") + c.path + " HTTP/1.1\r\n");
  }
}

// The signature of pkh does not match the body pkg, a 404 leaves no signature, and the last two
// cases queue no response because they are refused without one. The question count is compared
// with the count before, since ui_ keeps the questions of earlier cases. Launches and shutdown are
// checked after the loop, for the cases together.
TEST_F(UpdateDialogTest, EveryRefusalShowsTheFailureMessageAndOpensNothing) {
  const std::u16string failed =
      u"Download Failed. \r\n\r\nWindows security and/or firewall settings may be preventing Varnett from "
      u"downloading software updates.";
  struct Case {
    const char* label;
    std::string url;
    bool serve;
    std::string body;
    std::string signature;
  } cases[] = {
      {"a changed byte", Url("/V.msi"), true, "pkg", Sign("pkh")},
      {"no signature", Url("/V.msi"), true, "pkg", ""},
      {"plain http", peer().BaseUrl(Peer::Listener::kPlain) + "/V.msi", false, "", ""},
      {"no installer URL", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    peer().Clear();
    WriteUpdate(1, "16.1.0.9", c.url, "");
    if (c.serve) {
      peer().Queue(Peer::Respond("200 OK", c.body));
      peer().Queue(c.signature.empty() ? Peer::Respond("404 Not Found") : Peer::Respond("200 OK", c.signature));
    }
    const size_t before = ui_.Questions().size();
    Open();
    ClickDownload();
    ASSERT_EQ(ui_.Questions().size(), before + 1);
    EXPECT_EQ(ui_.Questions().back().text, failed);
    EXPECT_EQ(ui_.Questions().back().caption, u"Error");
    EXPECT_EQ(ui_.Questions().back().flags, MB_OK | MB_ICONSTOP);
    // A refused package must not remain on disk.
    EXPECT_FALSE(platform::FileExists(platform::JoinPath(station_.File("update"), "V.msi")));
  }
  EXPECT_EQ(Launched(), "");
  EXPECT_FALSE(ShutdownRequested());
}

TEST_F(UpdateDialogTest, TheIpServerPackageIsOnlyDownloaded) {
  // Its version file comes from the storage whatever the link, and any
  // version is offered.
  SetIni("update", "storage", peer().BaseUrl(Peer::Listener::kTrusted).c_str());
  // Responses are used in the order queued: version file, package, signature, which makes the
  // three requests counted below. The URL /ip/ has no file name, so the package is saved under the
  // default, VarnettIPServer.msi.
  peer().Queue(Peer::Respond("200 OK", R"({"appVersion":{"update available":"true","version":"16.2.0.7",)"
                                       R"("varnettIP url":")" + Url("/ip/") + R"("}})"));
  ServePackage("ip pkg", Sign("ip pkg"));
  auto& d = Open(1);
  EXPECT_EQ(Version(), "16.2.0.7");
  ClickDownload();
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].line, "GET /production-public/appversion_vrntip.json HTTP/1.1\r\n");
  EXPECT_EQ(ReadFile(platform::JoinPath(station_.File("update"), "VarnettIPServer.msi")), "ip pkg");
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"VarnettIPServer.msi copied to the Downloads folder.");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Download VarnettIP MSI");
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(Launched(), "");
  EXPECT_FALSE(ShutdownRequested());
}

TEST_F(UpdateDialogTest, WithTheLinkOffTheVersionFileIsFetchedAndShown) {
  // This replaces SetUp's setting, so the constructor takes the worker branch and the version
  // appears through JobEnded's Refresh.
  SetIni("pubnub", "enabled", "0");
  SetIni("update", "storage", peer().BaseUrl(Peer::Listener::kTrusted).c_str());
  peer().Queue(Peer::Respond("200 OK", R"({"appVersion":{"update available":"true","version":"16.1.0.9",)"
                                       R"("release notes":"New","varnett url":"https://s.example/V.msi"}})"));
  Open();
  EXPECT_EQ(Version(), "16.1.0.9");
  EXPECT_EQ(Notes(), "New");
  UpdateInformation info;
  ASSERT_TRUE(ReadUpdateInformation(0, info));
  EXPECT_STREQ(info.downloadUrl, "https://s.example/V.msi");
  const auto requests = peer().Requests();
  // A single request shows that opening fetches the version file but no installer.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "GET /production-public/appversion.json HTTP/1.1\r\n");
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(UpdateDialogTest, AVersionFileThatCannotBeFetchedShowsTheFailureMessage) {
  SetIni("pubnub", "enabled", "0");  // and no storage setting
  // The file exists but offers nothing, so after the failure box the dialog shows the up-to-date
  // text.
  WriteUpdate(0, "", "", "");
  Open();
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].caption, u"Error");
  EXPECT_EQ(Version(), "Up to date");
}

}  // namespace
