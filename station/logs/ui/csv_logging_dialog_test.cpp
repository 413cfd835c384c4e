/*
 * Tests the CSV Logging Setup dialog against a real varnett.ini in the fixture's data folder. Open
 * shows the dialog without running it modally, so a test can set controls, click, and still read
 * the result afterwards. Message boxes and folder prompts go to a scripted UI, which gives queued
 * answers and records each question. A rename watch counts how often the settings file is
 * replaced, which separates a single complete save from no write at all.
 */
#include "station/logs/ui/csv_logging_dialog.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "station/logs/ui/log_windows_test_fixture.h"
#include "tests/support/rename_watch.h"
#include "tests/support/temp_folder.h"

namespace logs_ui_test {
namespace {

using namespace csv_logging;
using testing_support::ScriptedUi;

// In CsvLog order, so one index picks a log's key here and its controls in kGroups and
// kModeButtons.
constexpr const char* kModeKeys[kCsvLogCount] = {"rtu_mode", "system_mode", "battery_mode", "charger_mode"};

class CsvLoggingDialogTest : public LogWindowsTest {
 protected:
  // The dialog must be destroyed before the base class takes down the fixture it was opened in.
  void TearDown() override {
    dialog_.reset();
    LogWindowsTest::TearDown();
  }
  CsvLoggingDialog& Open() {
    // A second call replaces the dialog: the new one is constructed first, then the old one is
    // destroyed. References and control pointers from an earlier Open are invalid afterwards.
    dialog_ = std::make_unique<CsvLoggingDialog>();
    dialog_->show();
    return *dialog_;
  }
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  // Takes the log as CsvLog's number and the button as its position, so Radio(1, 2) is Monthly of
  // the System Log.
  QRadioButton* Radio(size_t log, size_t button) const { return C<QRadioButton>(kModeButtons[log][button]); }
  // The index (0 Disabled .. 3 Yearly) of the checked button of a group; -1 for none.
  int Checked(size_t log) const {
    for (int b = 0; b < 4; ++b) {
      if (Radio(log, static_cast<size_t>(b))->isChecked()) return b;
    }
    return -1;
  }
  std::string Ini() const { return Contents(DataFile("varnett.ini")); }
  // The default "<absent>" tells a missing key from one that is present with an empty value.
  std::string Stored(const char* key) const {
    return platform::IniString("logging", key, "<absent>", DataFile("varnett.ini"));
  }
  // The keys of a section, in file order.
  std::vector<std::string> Keys(const char* section) const {
    char list[2048] = {};
    // A null key asks for the names of all keys in the section. They come back one after another,
    // each ended by a NUL, with a further NUL after the last.
    platform::GetIniString(section, nullptr, "", list, sizeof list, DataFile("varnett.ini"));
    std::vector<std::string> keys;
    // Steps over each name and its NUL: after "rtu_mode", 8 characters long, the next name starts
    // 9 bytes on. The empty name at the end stops the loop.
    for (const char* p = list; *p != '\0'; p += std::strlen(p) + 1) keys.emplace_back(p);
    return keys;
  }
  // Keeps the message boxes only, in the order they were shown, and leaves out folder prompts.
  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> texts;
    for (const auto& q : ui_.Questions()) {
      if (q.kind == ScriptedUi::Kind::kMessageBox) texts.push_back(q.text);
    }
    return texts;
  }

  std::unique_ptr<CsvLoggingDialog> dialog_;
};

TEST_F(CsvLoggingDialogTest, OpensWithItsTextsAndTips) {
  CsvLoggingDialog& d = Open();
  EXPECT_EQ(d.objectName(), "362");
  EXPECT_EQ(d.windowTitle(), "CSV Logging Setup");
  EXPECT_FALSE(d.windowIcon().isNull());
  EXPECT_EQ(C<QLabel>(kLocationLabel)->text(), "Location");
  EXPECT_EQ(C<QPushButton>(kSelect)->text(), "Select");
  EXPECT_EQ(C<QPushButton>(kSave)->text(), "Save");
  EXPECT_EQ(C<QPushButton>(kQuit)->text(), "Quit");
  const char* groups[] = {"RTU", "System Log", "Battery Buss Monitor", "Charger Buss Monitor"};
  const char* texts[] = {"Disabled", "Single File", "Monthly", "Yearly"};
  const char* tips[] = {"Disabled", "Create a single file (rtu_kt.csv)",
                        "Create a new file each month (rtu_kt_yyyy-mm.csv)",
                        "Create a new file each year (rtu_kt_yyyy.csv)"};
  for (size_t log = 0; log < kCsvLogCount; ++log) {
    EXPECT_EQ(C<QGroupBox>(kGroups[log])->title(), groups[log]);
    for (size_t b = 0; b < 4; ++b) {
      EXPECT_EQ(Radio(log, b)->text(), texts[b]) << log << " " << b;
      EXPECT_EQ(Radio(log, b)->toolTip(), tips[b]) << log << " " << b;
      // The parent check ties every button to the box of its own log, which the texts cannot do
      // because they are the same in each group.
      EXPECT_EQ(Radio(log, b)->parent(), C<QGroupBox>(kGroups[log]));
    }
  }
}

// Each stored mode checks its button in every group; one the dialog does not offer checks none.
TEST_F(CsvLoggingDialogTest, LoadsTheStoredSettings) {
  struct Case {
    const char* stored;  // null: the key is absent
    int checked;
  };
  // An absent key counts as disabled, while an empty or unknown value checks nothing. Case is
  // ignored. The stored word for Single File is "indefinite", so "single" is unknown too.
  const Case cases[] = {{nullptr, 0},  {"disabled", 0}, {"DISABLED", 0}, {"indefinite", 1}, {"Monthly", 2},
                        {"yearly", 3}, {"daily", -1},   {"single", -1},  {"", -1}};
  for (const Case& c : cases) {
    // Clears the keys of the previous case; without this the case with a null value would find old
    // ones.
    platform::DeleteFile(DataFile("varnett.ini"));
    if (c.stored != nullptr) {
      for (const char* key : kModeKeys) SetIni("logging", key, c.stored);
    }
    Open();
    for (size_t log = 0; log < kCsvLogCount; ++log) {
      EXPECT_EQ(Checked(log), c.checked) << (c.stored != nullptr ? c.stored : "(absent)") << " " << kModeKeys[log];
    }
    // No location is stored in these cases, so the field shows the default, the fixture's log
    // folder.
    EXPECT_EQ(C<QLineEdit>(kLocation)->text().toStdString(), logs_);
  }
  SetIni("logging", "location", "/srv/csv");
  Open();
  EXPECT_EQ(C<QLineEdit>(kLocation)->text(), "/srv/csv");
}

TEST_F(CsvLoggingDialogTest, SaveWritesTheLoggingKeysInOneRewrite) {
  SetIni("system", "Watchdog", "1");
  // This key exists before the save and so stays first in its section; the key order checked below
  // has the new ones following it.
  SetIni("logging", "rtu_mode", "disabled");
  // The literal is split because a hex escape takes in every hex digit after it: the "be" of the
  // next part would otherwise belong to \x9C.
  const std::string folder = LogFile("\xC3\x9C" "berwachung");  // UTF-8 "Ueberwachung" with an umlaut
  ASSERT_TRUE(platform::CreateFolder(folder));
  Open();
  C<QLineEdit>(kLocation)->setText(QString::fromUtf8(folder.c_str()));
  // Button positions by log: Single File, Monthly, Yearly, Disabled. Each log gets a different
  // one, so a mix-up between groups would show in the stored values.
  const size_t chosen[kCsvLogCount] = {1, 2, 3, 0};
  for (size_t log = 0; log < kCsvLogCount; ++log) Radio(log, chosen[log])->click();
  // Started after the set-up writes, so only the save is counted. Five keys in one rename means
  // that no half-written set of settings can be seen.
  testing_support::RenameWatch watch(data_);
  C<QPushButton>(kSave)->click();
  EXPECT_EQ(watch.Count("varnett.ini"), 1);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Keys("logging"),
            (std::vector<std::string>{"rtu_mode", "location", "system_mode", "battery_mode", "charger_mode"}));
  EXPECT_EQ(Stored("location"), folder);
  EXPECT_EQ(Stored("rtu_mode"), "indefinite");
  EXPECT_EQ(Stored("system_mode"), "monthly");
  EXPECT_EQ(Stored("battery_mode"), "yearly");
  EXPECT_EQ(Stored("charger_mode"), "disabled");
  // Saving must leave the other sections of the shared file as they were.
  EXPECT_EQ(Keys("system"), std::vector<std::string>{"Watchdog"});
  EXPECT_TRUE(TakeLinkCommandRequests().empty());  // a server station keeps its own file
}

// A mode written by other means that the dialog does not offer ("daily") stays
// as it was, and a location left as shown keeps its stored bytes.
TEST_F(CsvLoggingDialogTest, SaveKeepsWhatTheOperatorDidNotChange) {
  const std::string folder = LogFile("Caf\xE9");  // a Windows-1252 byte, no UTF-8
  ASSERT_TRUE(platform::CreateFolder(folder));
  SetIni("logging", "location", folder.c_str());
  SetIni("logging", "system_mode", "daily");
  SetIni("logging", "rtu_mode", "monthly");
  Open();
  // Index 1 is the System Log, whose stored "daily" has no button.
  EXPECT_EQ(Checked(1), -1);
  C<QPushButton>(kSave)->click();
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(Stored("location"), folder);
  EXPECT_EQ(Stored("system_mode"), "daily");
  EXPECT_EQ(Stored("rtu_mode"), "monthly");
  // This key was absent before. The dialog showed it as Disabled, and the save writes that out.
  EXPECT_EQ(Stored("battery_mode"), "disabled");
}

TEST_F(CsvLoggingDialogTest, AClientStationSendsTheFileToItsServer) {
  IsClientStation = 1;
  Open();
  Radio(0, 2)->click();
  C<QPushButton>(kSave)->click();
  // Taken once into a variable, since both the count and the contents are checked.
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, kLinkSendFile);
  EXPECT_EQ(requests[0].argument, "varnett.ini");
  // The client's own file is written as well, not just sent.
  EXPECT_EQ(Stored("rtu_mode"), "monthly");
}

// A location the writers could not use is refused: the dialog stays open with
// what was entered and the file is not touched.
TEST_F(CsvLoggingDialogTest, RefusesAnUnusableLocation) {
  ASSERT_TRUE(platform::WriteFileAtomic(LogFile("plain.txt"), "x"));
  SetIni("logging", "rtu_mode", "yearly");
  // The raw bytes of the file, compared after each refusal to show that nothing in it changed.
  const std::string before = Ini();
  struct Case {
    std::string text;
    std::u16string box;
  };
  // Spaces alone get the same message as an empty field. A relative name, a missing folder and a
  // plain file are all reported as no folder. The last path has 301 bytes, above the limit of 259.
  const Case cases[] = {
      {"", u"Location: enter or select the folder of the CSV logs."},
      {"   ", u"Location: enter or select the folder of the CSV logs."},
      {"logs", u"Location: there is no folder logs (give its full path)."},
      {"/no/such/folder", u"Location: there is no folder /no/such/folder (give its full path)."},
      {LogFile("plain.txt"), u"Location: there is no folder " + platform::Utf8ToU16(LogFile("plain.txt")) +
                                 u" (give its full path)."},
      {"/" + std::string(300, 'a'), u"Location: the folder's path is too long (at most 259 bytes)."},
  };
  for (const Case& c : cases) {
    // A new script for each case, so the count of questions below covers this case alone.
    ScriptedUi ui;
    Open();
    // Differs from the stored yearly mode, so the checks below can tell that the choice survives
    // the refusal and yet is not written.
    Radio(0, 0)->click();
    C<QLineEdit>(kLocation)->setText(QString::fromStdString(c.text));
    testing_support::RenameWatch watch(data_);
    C<QPushButton>(kSave)->click();
    const auto questions = ui.Questions();
    ASSERT_EQ(questions.size(), 1u) << c.text;
    EXPECT_EQ(questions[0].text, c.box);
    EXPECT_EQ(questions[0].caption, u"Error");
    EXPECT_TRUE(dialog_->isVisible()) << c.text;
    // The field keeps the text as typed: the case of three spaces still shows three, although the
    // check worked on the trimmed text.
    EXPECT_EQ(C<QLineEdit>(kLocation)->text().toStdString(), c.text);
    EXPECT_TRUE(Radio(0, 0)->isChecked());
    EXPECT_EQ(watch.Count("varnett.ini"), 0);
    EXPECT_EQ(Ini(), before);
  }
}

TEST_F(CsvLoggingDialogTest, AFileThatCannotBeWrittenIsSaidAndTheDialogStays) {
  ASSERT_TRUE(platform::CreateFolder(DataFile("varnett.ini")));  // not a file: neither read nor replaced
  Open();
  C<QPushButton>(kSave)->click();
  // Exactly one box, and not one about the location: the default folder passes the check, so the
  // failure comes from the write.
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"The settings could not be written: nothing was saved."});
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_TRUE(platform::FolderExists(DataFile("varnett.ini")));
}

TEST_F(CsvLoggingDialogTest, SelectPutsTheChosenFolderIntoTheLocation) {
  Open();
  // Answers are queued before the click, because the prompt is answered while the click is still
  // being handled.
  ui_.Queue(ScriptedUi::Answer::Cancel());
  C<QPushButton>(kSelect)->click();
  EXPECT_EQ(C<QLineEdit>(kLocation)->text().toStdString(), logs_);
  const std::string chosen = LogFile("chosen");
  ASSERT_TRUE(platform::CreateFolder(chosen));
  ui_.Queue(ScriptedUi::Answer::Path(chosen));
  // Goes through the handle this time, so both the button and the WM_COMMAND route to Select are
  // covered.
  SendMessage(dialog_->Handle(), WM_COMMAND, kSelect, 0);
  EXPECT_EQ(C<QLineEdit>(kLocation)->text().toStdString(), chosen);
  const auto questions = ui_.Questions();
  // The cancelled prompt counts too, which makes the second question the one that chose the
  // folder.
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1].kind, ScriptedUi::Kind::kChooseFolder);
  EXPECT_EQ(questions[1].caption, u"Select logging folder");
  C<QPushButton>(kSave)->click();
  EXPECT_EQ(Stored("location"), chosen);
}

// Every way out but Save asks first; Cancel keeps the dialog open, OK closes
// it; neither writes anything.
TEST_F(CsvLoggingDialogTest, LeavingWithoutSaveWritesNothing) {
  SetIni("logging", "system_mode", "yearly");
  const std::string before = Ini();
  // Each way must end in the same question. The Escape entry calls reject, which is what QDialog
  // does for that key.
  const std::pair<const char*, std::function<void(CsvLoggingDialog&)>> ways[] = {
      {"Quit", [](CsvLoggingDialog& d) { d.Control<QPushButton>(kQuit)->click(); }},
      {"WM_CLOSE", [](CsvLoggingDialog& d) { LoggingSetupDialogProc(d.Handle(), WM_CLOSE, 0, 0); }},
      {"WM_COMMAND Quit", [](CsvLoggingDialog& d) { SendMessage(d.Handle(), WM_COMMAND, kQuit, 0); }},
      {"close box", [](CsvLoggingDialog& d) { d.close(); }},
      {"Escape", [](CsvLoggingDialog& d) { static_cast<QDialog&>(d).reject(); }},
  };
  for (const auto& [name, leave] : ways) {
    for (int answer : {IDCANCEL, IDOK}) {
      ScriptedUi ui;
      ui.Queue(ScriptedUi::Answer::Button(answer));
      // Replaces the dialog that a Cancel left open. Destroying it asks nothing, so the one
      // question counted below comes from leave.
      CsvLoggingDialog& d = Open();
      // Edits both a mode and the location, so there are changes that a wrong write would put into
      // the file.
      Radio(1, 0)->click();
      C<QLineEdit>(kLocation)->setText("/elsewhere");
      testing_support::RenameWatch watch(data_);
      leave(d);
      const auto questions = ui.Questions();
      ASSERT_EQ(questions.size(), 1u) << name;
      EXPECT_EQ(questions[0].text, u"Changes will not be saved");
      EXPECT_EQ(questions[0].caption, u"Warning");
      // The low four bits hold the button set and the icon lies above them: MB_OKCANCEL |
      // MB_ICONWARNING is 0x31, and masking leaves 1.
      EXPECT_EQ(questions[0].flags & 0xF, static_cast<UINT>(MB_OKCANCEL));
      EXPECT_EQ(d.isVisible(), answer == IDCANCEL) << name;
      EXPECT_EQ(watch.Count("varnett.ini"), 0) << name;
      EXPECT_EQ(Ini(), before) << name;
    }
  }
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
}

// Renders the dialog into $OSSARY_SCREENSHOTS/csv_logging_dialog.png when
// set (docs/screenshots), else into a temporary folder.
TEST_F(CsvLoggingDialogTest, Screenshot) {
  // The folder need not exist, since only Save checks it and this test never saves.
  SetIni("logging", "location", "/var/lib/ossary/logs");
  SetIni("logging", "rtu_mode", "monthly");
  SetIni("logging", "system_mode", "indefinite");
  SetIni("logging", "battery_mode", "yearly");
  testing_support::TempFolder out;
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  // An empty variable counts as unset. The temporary folder is a local of the test, so it outlasts
  // the grab and the read back.
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  CsvLoggingDialog& d = Open();
  // Sizing the dialog and handling pending events first lets the layout settle before the picture
  // is taken.
  d.adjustSize();
  QCoreApplication::processEvents();
  const std::string path = platform::JoinPath(folder, "csv_logging_dialog.png");
  ASSERT_TRUE(d.grab().save(QString::fromStdString(path), "PNG")) << path;
  // Reading the file back shows that a valid image was written, not merely that save reported
  // success.
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

}  // namespace
}  // namespace logs_ui_test
