/*
 * Tests both dialogs against a temporary station, with message boxes answered and recorded by a
 * scripted UI. Most tests write a mapping file, drive the dialog through its buttons or methods,
 * and then compare row texts, the result code and the bytes on disk. Where a call blocks in a
 * modal loop, a zero timer is set beforehand to act from inside that loop. A derived fixture
 * repeats the setup as a client station.
 */
#include "station/shell/ui/site_mapping_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "station/core/station_globals.h"
#include "station/shell/default_files.h"
#include "station/shell/ui/shell_test_station.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

// mapping.dfl ("001002...512") with some entries changed.
std::string Mapping(std::initializer_list<std::pair<int, const char*>> changes = {}) {
  std::string bytes = DefaultMappingContents();
  // Entries are three bytes each with no separator, so site 5 starts at byte 12. Each number must
  // have exactly three characters, or the entries after it would shift.
  for (const auto& [actual, number] : changes) bytes.replace(3 * (actual - 1), 3, number);
  return bytes;
}

class SiteMappingDialogTest : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is made, so it is ensured here and not
  // in each test.
  explicit SiteMappingDialogTest(bool client = false) : station_(client) { shell_testing::EnsureQApplication(); }

  std::string MappingFile() const { return platform::ResolveDataPath(DataFolder, "mapping.dat"); }
  void MakeMapping(const std::string& bytes) const { ASSERT_TRUE(platform::WriteFileAtomic(MappingFile(), bytes)); }
  std::string FileBytes() const {
    std::string bytes;
    platform::ReadWholeFile(MappingFile(), bytes);
    return bytes;
  }
  static std::string Row(const SiteMappingDialog& dialog, int index) {
    return dialog.Rows()->item(index)->text().toStdString();
  }
  // Double-clicks row index and answers "Enter Virtual Site Number" with text
  // (OK) or cancels it.
  static void EnterNumber(SiteMappingDialog& dialog, int index, const QString& text, bool ok = true) {
    // Must be set before the signal is emitted: the emit runs EditRow directly and blocks in the
    // prompt's exec(), whose event loop then fires this timer. The prompt can be found as a child
    // because EditRow passes the dialog as its parent.
    QTimer::singleShot(0, &dialog, [&dialog, text, ok] {
      auto* prompt = dynamic_cast<VirtualSiteNumberDialog*>(dialog.findChild<QDialog*>());
      ASSERT_NE(prompt, nullptr);
      prompt->NumberEdit()->setText(text);
      if (ok) {
        prompt->accept();
      } else {
        prompt->reject();
      }
    });
    emit dialog.Rows()->itemDoubleClicked(dialog.Rows()->item(index));
  }

  shell_testing::TempShellStation station_;
  ScriptedUi ui_;
};

TEST_F(SiteMappingDialogTest, ShowsTheTableAndLoadDefaultThenSaveWritesTheIdentity) {
  MakeMapping(Mapping({{5, "100"}, {512, "777"}}));
  SiteMappingDialog dialog;
  ASSERT_TRUE(dialog.Loaded());
  EXPECT_EQ(dialog.windowTitle(), "Site Number Mapping");
  EXPECT_EQ(dialog.SaveButton()->text(), "Save");
  EXPECT_EQ(dialog.LoadDefaultButton()->text(), "Load Default");
  EXPECT_EQ(dialog.Hint()->text(), "Double click site to change mapping");
  ASSERT_EQ(dialog.Rows()->count(), 512);
  EXPECT_EQ(Row(dialog, 0), "001     001");
  EXPECT_EQ(Row(dialog, 4), "005     100");
  EXPECT_EQ(Row(dialog, 511), "512     777");

  dialog.LoadDefaultButton()->click();
  EXPECT_EQ(Row(dialog, 4), "005     005");
  EXPECT_EQ(Row(dialog, 511), "512     512");
  // Load Default changes the table in memory and the rows, so the file still holds 100 and 777.
  EXPECT_EQ(FileBytes(), Mapping({{5, "100"}, {512, "777"}}));  // nothing written before Save

  dialog.SaveButton()->click();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(FileBytes(), Mapping());  // "001" .. "512"
  // Save ends the dialog without going through reject(), so the question about unsaved changes
  // must not appear.
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(SiteMappingDialogTest, ADoubleClickChangesTheRowOnlyForANumberOtherThanZero) {
  struct Case {
    const char* typed;
    bool ok;
    const char* row;
  };
  const Case cases[] = {
      {"7", true, "003     007"},    // two leading zeros
      {"600", true, "003     600"},  // above 512: accepted
      {"004", true, "003     004"},  // the number of another site: accepted
      {"", true, "003     003"},
      {"0", true, "003     003"},
      {"1x", true, "003     003"},  // not a number
      {"-5", true, "003     003"},
      {"9", false, "003     003"},  // cancelled
  };
  MakeMapping(Mapping());
  for (const Case& c : cases) {
    // Each case gets a fresh dialog. None of them saves, so the file stays the identity and row 2
    // starts at "003     003" again.
    SiteMappingDialog dialog;
    EnterNumber(dialog, 2, c.typed, c.ok);
    EXPECT_EQ(Row(dialog, 2), c.row) << c.typed;
    // The neighbouring row shows that the edit hit the right entry and no other.
    EXPECT_EQ(Row(dialog, 1), "002     002") << c.typed;
  }

  SiteMappingDialog dialog;
  EnterNumber(dialog, 2, "4");
  EnterNumber(dialog, 0, "600");
  dialog.Save();
  // The typed "4" is stored as "004", which keeps the entry three bytes wide.
  EXPECT_EQ(FileBytes(), Mapping({{1, "600"}, {3, "004"}}));
  EXPECT_EQ(dialog.result(), 1);
}

TEST_F(SiteMappingDialogTest, TheInputDialogShowsTheSiteAndTakesThreeCharacters) {
  VirtualSiteNumberDialog prompt(4);
  EXPECT_EQ(prompt.windowTitle(), "Enter Virtual Site Number");
  EXPECT_EQ(prompt.SiteLabel()->text(), "Actual Site: 005");
  EXPECT_EQ(prompt.NumberEdit()->maxLength(), 3);
  // The space counts toward the limit of three, so this text just fits and is trimmed to 42.
  prompt.NumberEdit()->setText(" 42");
  EXPECT_EQ(prompt.Number(), 42);
  prompt.accept();
  EXPECT_EQ(prompt.result(), 42);
  prompt.NumberEdit()->setText("42");
  // The edit still holds 42, so the 0 shows that reject() ignores the text.
  prompt.reject();
  EXPECT_EQ(prompt.result(), 0);
}

TEST_F(SiteMappingDialogTest, WithoutMappingDatTheDialogEndsOnOpening) {
  EXPECT_EQ(SiteMappingDialogProc(nullptr, nullptr), 0);
  const auto q = ui_.Questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text, u"Error reading file");
  EXPECT_EQ(q[0].caption, u"Warning");
  // A failed read reports the error and doesn't create a default file in its place.
  EXPECT_FALSE(platform::FileExists(MappingFile()));
}

TEST_F(SiteMappingDialogTest, ASaveThatCannotWriteEndsWithZeroAndCreatesNothing) {
  MakeMapping(Mapping({{5, "100"}}));
  SiteMappingDialog dialog;
  // Deleted after the constructor has read it, so the dialog counts as loaded and Save gets as far
  // as the write, which fails without an existing file.
  ASSERT_TRUE(platform::DeleteFile(MappingFile()));
  dialog.LoadDefault();
  dialog.Save();
  // A new QDialog also has the result 0, so the recorded message below is what proves that the
  // error path ran.
  EXPECT_EQ(dialog.result(), 0);
  const auto q = ui_.Questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text, u"Error writing file");
  EXPECT_FALSE(platform::FileExists(MappingFile()));
}

TEST_F(SiteMappingDialogTest, QuitAsksAndWritesNothing) {
  MakeMapping(Mapping({{5, "100"}}));
  SiteMappingDialog dialog;
  // The dialog must be visible, because Qt passes the close box on to reject() only for a visible
  // dialog.
  dialog.show();
  dialog.LoadDefault();
  // Answers are queued ahead of the click, since the question is asked and answered inside it.
  // Cancel keeps the dialog open, and the OK queued later lets it close.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  dialog.findChild<QPushButton*>("25004")->click();
  EXPECT_TRUE(dialog.isVisible());  // stays open with its rows
  EXPECT_EQ(Row(dialog, 4), "005     005");
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  dialog.close();  // the close box
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  const auto q = ui_.Questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].text, u"Changes will not be saved");
  EXPECT_EQ(q[1].caption, u"Warning");
  EXPECT_EQ(FileBytes(), Mapping({{5, "100"}}));
}

TEST_F(SiteMappingDialogTest, TheModalRunEndsWithOneAfterSave) {
  MakeMapping(Mapping({{5, "100"}}));
  QTimer::singleShot(0, [] {
    // The dialog is a local of SiteMappingDialogProc, so the timer has to reach it as the active
    // modal widget.
    auto* dialog = dynamic_cast<SiteMappingDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->LoadDefaultButton()->click();
    dialog->SaveButton()->click();
  });
  EXPECT_EQ(SiteMappingDialogProc(nullptr, nullptr), 1);
  EXPECT_EQ(FileBytes(), Mapping());
}

class ClientSiteMappingDialogTest : public SiteMappingDialogTest {
 protected:
  // TEST_F builds its fixture without arguments, so the client flag needs a class of its own.
  ClientSiteMappingDialogTest() : SiteMappingDialogTest(true) {}
};

TEST_F(ClientSiteMappingDialogTest, ShowsTheServerTableAndChangesNothing) {
  // The mirror is a global that outlives this test, so it is put back at the end to keep "321" out
  // of later tests.
  const auto saved = SiteMappingMirror;
  // Byte 12 is the entry of site 5. It must be set before the dialog is built, because the
  // constructor copies the mirror.
  std::memcpy(&SiteMappingMirror[3 * 4], "321", 3);
  {
    SiteMappingDialog dialog;
    dialog.show();
    ASSERT_TRUE(dialog.Loaded());
    EXPECT_EQ(Row(dialog, 4), "005     321");
    EXPECT_FALSE(dialog.SaveButton()->isEnabled());
    EXPECT_FALSE(dialog.LoadDefaultButton()->isEnabled());
    EXPECT_TRUE(dialog.Hint()->text().isEmpty());
    // Calls the methods directly, since the disabled buttons alone wouldn't show that the methods
    // refuse too. An input dialog opening here would block the test, as no timer is set to answer
    // it.
    dialog.EditRow(4);  // no input dialog opens
    dialog.LoadDefault();
    EXPECT_EQ(Row(dialog, 4), "005     321");
    dialog.findChild<QPushButton*>("25004")->click();  // ends at once
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
  }
  EXPECT_TRUE(ui_.Questions().empty());
  EXPECT_FALSE(platform::FileExists(MappingFile()));
  SiteMappingMirror = saved;
}

}  // namespace
