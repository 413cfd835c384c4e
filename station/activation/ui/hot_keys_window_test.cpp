/*
 * Drives the hot-key window the way the station does, by sending WM_COMMAND and WM_TIMER to its
 * handle, and checks the widgets, the hot-key table, the recorded calls and the queued frames. The
 * fixture gives each test its own data and templates folders and a user with full rights.
 * Questions and modal editors block the command that opens them, so their answers are queued
 * before the click. Time passes only through Ticks, which keeps the countdown tests exact. Tests
 * that close the window must release the fixture's pointer, since the window deletes itself.
 */
#include "station/activation/ui/hot_keys_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/activation/ui/manual_activation_dialog.h"
#include "station/activation/ui/mass_notification_openers.h"
#include "station/activation/ui/modal_answers_test_support.h"
#include "station/activation/ui/template_editor_dialog.h"
#include "station/core/record_files.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/temp_folder.h"

namespace activation_test {
namespace {

using testing_support::ScriptedUi;

// Owns at most one window at a time; tests of rights lower the administrator's right themselves.
class HotKeysWindowTest : public ActivationStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    TemplatesFolder = templates_.path();
    // A global administrator passes the key and command rights, so tests that are not about rights
    // need no further setup.
    CurrentUser.rights[kUserGlobalAdministrator] = 1;
    // Cleared so that a change bit seen later was set by the test itself.
    for (auto& word : ClientChangeWord) word.store(0);
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    SaveSettings();
    RegisterActivationWindowOpeners();
  }
  void TearDown() override {
    // The window goes first, while the station state its destructor touches is still in place.
    window_.reset();
    TemplatesFolder.clear();
    ActivationStation::TearDown();
  }
  void Screen(const char16_t* key, const char16_t* value) {
    const std::string path = data_.File(kActivationMenuFileName);
    // A new file starts with the UTF-16 little-endian byte order mark, so that names and values
    // are kept as Unicode. The length is given explicitly because these are raw bytes, not text.
    if (!platform::FileExists(path)) ASSERT_TRUE(platform::WriteFileAtomic(path, std::string("\xFF\xFE", 2)));
    ASSERT_TRUE(platform::WriteIniString(kHotKeyScreenSection, key, value, path));
  }
  HotKeysWindow& Open() {
    // On a second call the new window is built before the old one is destroyed. The old destructor
    // must therefore leave the slots alone that the new window has taken over.
    window_ = std::make_unique<HotKeysWindow>();
    return *window_;
  }
  void Ticks(uint32_t seconds) {
    // Each message stands for one housekeeping second, with no real waiting.
    for (uint32_t i = 0; i < seconds; ++i) SendMessage(window_->Handle(), WM_TIMER, 0, 0);
  }
  // Goes straight to Command and does not press the widget, so a check box is not toggled and a
  // disabled key is still reached.
  void Click(int id) { SendMessage(window_->Handle(), WM_COMMAND, id, 0); }
  // The activation editor, once open: whileOpen, then Save with the name.
  static void SaveInEditor(const std::u16string& name, std::function<void()> whileOpen = {}) {
    // Only arranges what happens once the editor is open, so it must be called before the click
    // that opens it.
    WhenModalOpen<TemplateEditorDialog>([name, whileOpen](TemplateEditorDialog& editor) {
      if (whileOpen) whileOpen();
      editor.KeyName()->setText(QString::fromStdU16String(name));
      editor.Save();
    });
  }

  testing_support::TempFolder templates_;
  // Declared after the templates folder, so it would also be destroyed before it.
  std::unique_ptr<HotKeysWindow> window_;
};

TEST_F(HotKeysWindowTest, KeyOnesTemplateSkinsKeys31To50AndTheColoursFollowTheirNames) {
  // A template with a blue face and white text, the only one present in the folder.
  ASSERT_TRUE(platform::WriteFileAtomic(templates_.File("blue.3bt"), "face=2050C0\ntext=FFFFFF\n"));
  Screen(u"ButtonTemplate1", u"blue.3bt");
  // A name that leaves the templates folder loads nothing.
  const std::u16string outside =
      u"../" + platform::Utf8ToU16(std::filesystem::path(templates_.path()).filename().string()) + u"/blue.3bt";
  // The path leads back to the existing blue.3bt, so key 2 can stay unskinned only because the
  // name is refused, not because the file is missing.
  Screen(u"ButtonTemplate2", outside.c_str());
  Screen(u"ButtonColor5", u"_YELLOW");
  Screen(u"ButtonColor6", u"Purple");
  Screen(u"Group3", u"East");
  SetActivationName(HotKeyTable[0], u"Fire");
  SetActivationName(HotKeyTable[1], u"Flood");
  HotKeysWindow& w = Open();
  for (uint32_t n = 1; n <= kHotKeyCount; ++n) {
    // The template of key 1 also covers keys 31 to 50; keys 2 to 30 stay plain.
    EXPECT_EQ(skin::HasTemplate(w.HotKeyButton(n)), n == 1 || n >= 31) << n;
  }
  // A skinned key has its name in the skin's caption, a plain one in the button text, so the two
  // are read differently.
  EXPECT_EQ(skin::GetCaption(w.HotKeyButton(1)), u"Fire");
  EXPECT_EQ(w.HotKeyButton(2)->text(), "Flood");
  EXPECT_EQ(w.KeyColour(5), MakeButtonColour(255, 255, 0));
  // A plain key's text colour follows its face: near-black on yellow here, yellow on black for key
  // 6 below.
  EXPECT_EQ(w.KeyTextColour(5), MakeButtonColour(1, 1, 1));
  EXPECT_EQ(w.KeyColour(6), 0u);  // an unknown name keeps the colour it had: black at first
  EXPECT_EQ(w.KeyTextColour(6), MakeButtonColour(255, 255, 0));
  EXPECT_EQ(w.KeyColour(7), MakeButtonColour(0, 128, 128));  // "_DKCYAN" by default
  EXPECT_EQ(w.Group(3)->title(), "East");
  EXPECT_EQ(w.Group(1)->title(), "Group1");
  EXPECT_EQ(StationWindowHandle(StationWindow::kHotKeys), w.Handle());
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kHotKeys), w.Handle());

  // WM_USER + 1 reads the file again.
  Screen(u"ButtonColor6", u"_RED");
  // Stands for earlier progress, which the reload must clear.
  w.ProgressList()->addItem("old");
  SendMessage(w.Handle(), kHotKeyReloadMessage, 0, 0);
  EXPECT_EQ(w.KeyColour(6), MakeButtonColour(255, 0, 0));
  EXPECT_EQ(w.ProgressList()->count(), 0);
}

TEST_F(HotKeysWindowTest, KeysWithoutTheUsersRightAreDisabledUnlessAGlobalAdministrator) {
  // Without this the administrator's right would enable every key.
  CurrentUser.rights[kUserGlobalAdministrator] = 0;
  SetHotKeyRight(CurrentUser, 1, true);
  SetHotKeyRight(CurrentUser, 3, true);
  {
    HotKeysWindow& w = Open();
    for (uint32_t n = 1; n <= kHotKeyCount; ++n) EXPECT_EQ(w.HotKeyButton(n)->isEnabled(), n == 1 || n == 3) << n;
  }
  CurrentUser.rights[kUserGlobalAdministrator] = 1;
  // Key rights are read when the window loads, so a new window is opened after the change of user.
  HotKeysWindow& w = Open();
  for (uint32_t n = 1; n <= kHotKeyCount; ++n) EXPECT_TRUE(w.HotKeyButton(n)->isEnabled()) << n;
}

TEST_F(HotKeysWindowTest, AFunctionOfTenSecondsBlinksTenSecondsAndThenClearsTheStatus) {
  // Gives function 4 its ten seconds; the key below uses that function.
  SetTiming(4, 10, 0);
  SaveSettings();
  HotKeyTable[2] = Record(4, kDestinationRtu, 2, u"Wail");
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  HotKeysWindow& w = Open();
  // Id 3007 is key 3, held at table index 2.
  Click(kHotKeyFirstId + 2);
  EXPECT_EQ(w.BlinkSeconds(), 10u);
  EXPECT_EQ(w.StatusLine()->text(), "Activating Wail");
  std::vector<bool> pictures;
  for (int s = 0; s < 10; ++s) {
    // The picture starts at rest, so the first tick lights it.
    Ticks(1);
    pictures.push_back(w.ActivePictureShown());
    // The tenth tick ends the blink and empties the line, so the text is expected for the first
    // nine only.
    if (s < 9) EXPECT_EQ(w.StatusLine()->text(), "Activating Wail") << s;
  }
  // Nine toggles end on the lit picture; the last false comes from the end of the blink, not from
  // a toggle.
  EXPECT_EQ(pictures, (std::vector<bool>{true, false, true, false, true, false, true, false, true, false}));
  EXPECT_EQ(w.BlinkSeconds(), 0u);
  EXPECT_TRUE(w.StatusLine()->text().isEmpty());
}

// Program Mode: who may enter it, and how long it lasts.
TEST_F(HotKeysWindowTest, ProgramModeNeedsTheConfigurationRightAndEndsFifteenSecondsAfterTheLastUse) {
  // One row for each way through the entry: what the user may do, how he answers the warning, and
  // which box he sees last.
  struct Case {
    const char* what;
    bool configuration;
    int answer;
    bool entered;
    const char16_t* lastBox;
  };
  const Case cases[] = {
      {"with the right", true, IDOK, true, u"Program Mode: Do not continue if you have not been properly trained on the configuration of this system"},
      {"cancelled", true, IDCANCEL, false, u"Program Mode: Do not continue if you have not been properly trained on the configuration of this system"},
      {"without the right", false, IDOK, false, u"Access denied!, you do not have rights to access this function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CurrentUser.rights[kUserGlobalAdministrator] = 0;
    CurrentUser.rights[kUserConfiguration] = c.configuration ? 1 : 0;
    // Without the administrator's right the keys would be disabled, so they are granted one by
    // one.
    for (uint32_t n = 1; n <= kHotKeyCount; ++n) SetHotKeyRight(CurrentUser, n, true);
    HotKeysWindow& w = Open();
    ui_.Queue(ScriptedUi::Answer::Button(c.answer));
    // Uses the real click because the box must toggle before the command reads it; Click would
    // send the command with the box unticked.
    w.ProgramModeBox()->click();
    // The user without the right still gets the warning first and is denied only after pressing
    // OK, so the last box tells the cases apart.
    EXPECT_EQ(ui_.Questions().back().text, c.lastBox);
    EXPECT_EQ(w.ProgramModeBox()->isChecked(), c.entered);
    EXPECT_EQ(w.ProgramSeconds(), c.entered ? 15u : 0u);
    EXPECT_EQ(w.CancelAllButton()->isEnabled(), !c.entered);
    if (!c.entered) continue;
    EXPECT_FALSE(w.PaButton()->isEnabled());
    EXPECT_FALSE(w.PlexnoteButton()->isEnabled());
    Ticks(1);
    // The line shows the count before it drops: it reads 15 while 14 are left.
    EXPECT_EQ(w.StatusLine()->text(), "Program Mode 15");
    // Fourteen ticks in all leave one second, so the mode is still on; the next tick ends it.
    Ticks(13);
    EXPECT_TRUE(w.ProgramModeBox()->isChecked());
    Ticks(1);
    EXPECT_FALSE(w.ProgramModeBox()->isChecked());
    EXPECT_TRUE(w.CancelAllButton()->isEnabled());
    EXPECT_TRUE(w.StatusLine()->text().isEmpty());
  }
}

TEST_F(HotKeysWindowTest, ProgramModeHoldsWhileTheEditorIsOpenAndForFifteenSecondsAfter) {
  SetActivationName(HotKeyTable[6], u"Fire");
  HotKeysWindow& w = Open();
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  w.ProgramModeBox()->click();
  ASSERT_TRUE(w.ProgramModeBox()->isChecked());
  // Leaves 5 of the 15 seconds, far fewer than the 60 ticks that follow in the editor.
  Ticks(10);
  bool editingSeen = false;
  SaveInEditor(u"Fire", [&] {  // the editor open for a minute, saved unchanged but for its hot-key number
    editingSeen = w.Editing();
    // Would end the mode many times over if the countdown were not held while the editor is open.
    Ticks(60);
  });
  // The name is unchanged, but the window writes number 7 into its copy, so the record differs and
  // the question still comes.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));  // "About to change hotkey 07": Cancel
  Click(kHotKeyFirstId + 6);
  EXPECT_TRUE(editingSeen);
  EXPECT_FALSE(w.Editing());
  EXPECT_EQ(ui_.Questions().back().text, u"About to change hotkey 07");
  EXPECT_TRUE(w.ProgramModeBox()->isChecked());
  // A full 15 again, not the 5 that were left, although the change was refused.
  EXPECT_EQ(w.ProgramSeconds(), 15u);
  Ticks(14);
  EXPECT_TRUE(w.ProgramModeBox()->isChecked());
  Ticks(1);
  EXPECT_FALSE(w.ProgramModeBox()->isChecked());
  EXPECT_TRUE(Calls("PublishHotkeyChange").empty());
  EXPECT_EQ(Count(), 0u);  // a key in Program Mode edits; it sends nothing
}

// A logout closes the window while the editor is open: the window goes
// once the editor has returned, and the saved edit is still stored.
TEST_F(HotKeysWindowTest, AWindowClosedWhileTheEditorIsOpenGoesAfterTheEditorReturns) {
  SetActivationName(HotKeyTable[6], u"Fire");
  HotKeysWindow& w = Open();
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  w.ProgramModeBox()->click();
  SaveInEditor(u"Flood", [&] {
    // Closes the window from inside its own running command, with the editor still open.
    SendMessage(w.Handle(), WM_CLOSE, 0, 0);
    // Carries out pending deletions at once. If Close had scheduled one, the window would be gone
    // before the editor returned to it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window is already withdrawn for the rest of the station although the object still
    // exists.
    EXPECT_EQ(OpenHotKeysWindow(), nullptr);
    EXPECT_EQ(StationWindowHandle(StationWindow::kHotKeys), nullptr);
  });
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Click(kHotKeyFirstId + 6);
  // The edit was confirmed after the close and must still reach the table.
  EXPECT_EQ(ActivationName(HotKeyTable[6]), u"Flood");
  EXPECT_EQ(Calls("PublishHotkeyChange"), std::vector<std::string>{"PublishHotkeyChange(Flood,2)"});
  // Ownership is given up because the window deletes itself, and a second delete by the fixture
  // must not follow. The QPointer turns null once the object is gone.
  QPointer<HotKeysWindow> alive(window_.release());  // the close deletes the window
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(HotKeysWindowTest, ClearingHotKeySevensNameDeletesItAndPublishesKindThree) {
  HotKeyTable[6] = Record(1, kDestinationRtu, 2, u"Fire");
  // Puts the record on disk first, so the reload further down proves that the deletion was
  // written.
  ASSERT_TRUE(WriteHotKeyTable());
  HotKeysWindow& w = Open();
  EXPECT_EQ(w.HotKeyButton(7)->text(), "Fire");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  w.ProgramModeBox()->click();
  // A name made only of spaces counts as empty and deletes the key.
  SaveInEditor(u"  ");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Click(kHotKeyFirstId + 6);
  // Kind 3 with an empty name, where the stored edit in the test above published kind 2.
  EXPECT_EQ(Calls("PublishHotkeyChange"), std::vector<std::string>{"PublishHotkeyChange(,3)"});
  EXPECT_TRUE(w.HotKeyButton(7)->text().isEmpty());
  // Reads the file again, so the checks below are about what was saved, not about memory.
  ASSERT_TRUE(LoadHotKeyTable());
  EXPECT_TRUE(ActivationName(HotKeyTable[6]).empty());
  // A cleared key keeps its own number.
  EXPECT_EQ(HotKeyTable[6].hotKey, 7);
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedHotKeys, kChangedHotKeys);
}

TEST_F(HotKeysWindowTest, AFailedSaveShowsTheOldNameAgain) {
  HotKeyTable[6] = Record(1, kDestinationRtu, 2, u"Fire");
  HotKeysWindow& w = Open();
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  w.ProgramModeBox()->click();
  // A folder that bears the file's name, with a file inside so that it is not empty, makes the
  // write fail.
  ASSERT_TRUE(platform::CreateFolder(data_.File("hotkey.dat")));  // cannot be replaced
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("hotkey.dat") + "/x", "x"));
  SaveInEditor(u"Flood");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Click(kHotKeyFirstId + 6);
  EXPECT_EQ(ui_.Questions().back().text, u"Error writing file");
  EXPECT_EQ(w.HotKeyButton(7)->text(), "Fire");
  // The table must be back at the old record, and with nothing saved neither a publication nor a
  // change bit may follow.
  EXPECT_EQ(ActivationName(HotKeyTable[6]), u"Fire");
  EXPECT_TRUE(Calls("PublishHotkeyChange").empty());
  EXPECT_EQ(ClientChangeWord[0].load(), 0);
}

TEST_F(HotKeysWindowTest, TheLinksLinesGoToListTwelveTwelveAndExitClosesTheWindow) {
  HotKeysWindow& w = Open();
  AppendProgressLine(LinkWindow::kHotKeys, u"Function 1 Sent 002");
  AppendProgressLine(LinkWindow::kHotKeys, u"Acked");
  ASSERT_EQ(w.ProgressList()->count(), 2);
  // The newest line is the current one: row 1 of two.
  EXPECT_EQ(w.ProgressList()->currentRow(), 1);
  EXPECT_EQ(w.ProgressList()->item(1)->text(), "Acked");
  Click(kHotKeyRestore);  // 1441: nothing but the restore
  EXPECT_EQ(w.ProgressList()->count(), 2);
  Click(kHotKeyExit);
  // Exit only posts its close, so the queue has to be pumped before the window is withdrawn.
  platform::PumpMessages();
  EXPECT_EQ(StationWindowHandle(StationWindow::kHotKeys), nullptr);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kHotKeys), nullptr);
  EXPECT_EQ(OpenHotKeysWindow(), nullptr);
  window_.release();  // Exit deletes the window
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(HotKeysWindowTest, TheMenuAndSideButtonsFollowTheUsersRights) {
  // Static, so that the lambda below can count without capturing; it is set back to 0 in case the
  // test runs more than once in a process.
  static int fetched = 0;
  fetched = 0;
  MassNotificationWindows().fetchRecipients = [] {
    ++fetched;
    // Any result but 1 keeps the window open, which the later clicks need.
    return 0;
  };
  CurrentUser.rights[kUserGlobalAdministrator] = 0;
  Open();
  for (int id : {kHotKeyManualActivation, kHotKeyPaId, kHotKeyPlexnoteId}) Click(id);
  // One refusal for each of the three commands, with none of them carried out.
  EXPECT_EQ(ui_.Questions().size(), 3u);
  for (const auto& q : ui_.Questions()) EXPECT_EQ(q.caption, u"Error");
  EXPECT_TRUE(Calls("ShowManualActivation").empty());
  CurrentUser.rights[kUserGlobalAdministrator] = 1;
  bool manualOpened = false;
  // The dialog is modal, so it has to quit by itself or the click would never return.
  WhenModalOpen<ManualActivationDialog>([&](ManualActivationDialog& d) {
    manualOpened = true;
    d.Quit();
  });
  // The same three commands again in the same window: these rights are checked at the click, not
  // when the window opens.
  for (int id : {kHotKeyManualActivation, kHotKeyPaId, kHotKeyPlexnoteId}) Click(id);
  EXPECT_TRUE(manualOpened);
  EXPECT_EQ(Calls("OpenPublicAddressDialog()").size(), 1u);
  EXPECT_EQ(fetched, 1);
}

TEST_F(HotKeysWindowTest, CancelAllSendsCancelToEveryRtuAndStopsTheBlink) {
  HotKeyTable[0] = Record(1, kDestinationRtu, 2, u"Fire");
  // Thirty seconds, so the blink is surely still running when Cancel All is pressed.
  SetTiming(1, 30, 0);
  SaveSettings();
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  HotKeysWindow& w = Open();
  Click(kHotKeyFirstId);
  EXPECT_EQ(w.BlinkSeconds(), 30u);
  Click(kHotKeyCancelAllId);
  // Stopped at once, without a tick in between.
  EXPECT_EQ(w.BlinkSeconds(), 0u);
  EXPECT_TRUE(w.StatusLine()->text().isEmpty());
  EXPECT_FALSE(w.ActivePictureShown());
  ASSERT_EQ(Frames().size(), 1u);  // the queue was cleared before the Cancel
  EXPECT_EQ(Frames()[0].function, 253);
  EXPECT_EQ(Calls("DriveHotkeyRelays(-1)").size(), 1u);
}

// The picture of the documentation: OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(HotKeysWindowTest, DrawsOffscreenWithNamedColouredKeys) {
  const char16_t* names[] = {u"Fire Alert", u"Flood Warning", u"Tsunami", u"All Clear", u"Quiet Test",
                             u"Attack", u"Shelter", u"Chemical", u"Wail Test", u"Cancel Zone 2"};
  const char16_t* colours[] = {u"_RED", u"_BLUE", u"_DKBLUE", u"_DKGREEN", u"_YELLOW",
                               u"_DKRED", u"_ORANGE", u"_DKMAGENTA", u"_DKYELLOW", u"_DKGRAY"};
  for (uint32_t i = 0; i < 10; ++i) {
    SetActivationName(HotKeyTable[i], names[i]);
    Screen(platform::Utf8ToU16("ButtonColor" + std::to_string(i + 1)).c_str(), colours[i]);
    // Fills the second group, keys 11 to 20, with "Zone 1 Alert" to "Zone 10 Alert"; they keep
    // their default colours.
    SetActivationName(HotKeyTable[10 + i], platform::FormatW(u"Zone %d Alert", i + 1));
  }
  Screen(u"Group1", u"Emergency");
  Screen(u"Group2", u"Zones");
  Screen(u"BackgroundColor", u"_DKCYAN");
  HotKeysWindow& w = Open();
  AppendProgressLine(LinkWindow::kHotKeys, u"Fire Alert Sent 001");
  AppendProgressLine(LinkWindow::kHotKeys, u"Acked");
  w.resize(1100, 560);
  // Renders the widget into a pixmap without showing it on a screen.
  const QPixmap picture = w.grab();
  EXPECT_FALSE(picture.isNull());
  // The picture is always drawn and checked, but a file is written only when the variable is set.
  if (const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS")) {
    EXPECT_TRUE(picture.save(QString::fromUtf8(folder) + "/hot-keys.png"));
  }
}

}  // namespace
}  // namespace activation_test
