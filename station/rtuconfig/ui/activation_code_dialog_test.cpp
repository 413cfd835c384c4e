/*
 * Drives the activation-code editor the way an operator and the link would: through its widgets,
 * found by control id, and through window messages sent to its handle. The fixture prepares a
 * station whose unit has known codes, function names and ini sections, so the expected texts can
 * be traced back to it. Two tests follow the data from ini file and record into the form and out
 * again, one by saving, the other by read-back, reload and quitting; the third draws the dialog to
 * a picture.
 */
#include "station/rtuconfig/ui/activation_code_dialog.h"
#include "station/rtuconfig/ui/parameter_dialogs.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/rtuconfig/code_editor_test_station.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

// fontconfig keeps a cache for the life of the process.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace code_editor_test {
namespace {

using testing_support::ScriptedUi;

// QApplication keeps references to argc and argv, so they are static and outlive it. The
// application is created once and shared by the tests in the process.
void EnsureQtApplication() {
  static int argc = 1;
  static char name[] = "rtuconfig_ui_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

class ActivationCodeDialogTest : public CodeEditorStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    CodeEditorStation::SetUp();
    const char16_t* names[] = {u"01 WAIL-3 MIN", u"02 TORNADO", u"03 FIRE", u"04 TEST-QUIET", u"05 ALL CLEAR"};
    for (size_t i = 0; i < 5; ++i) {
      std::u16string n(names[i]);
      // Copies the UTF-16 characters, two bytes each and without a terminator: "03 FIRE" has 7
      // characters and so takes 14 bytes.
      std::memcpy(base_->functionNames[i], n.data(), n.size() * 2);
    }
    SetUnit("YDNT-B", 6, 3);
    // The code at offset 4 of the head shows up in edit 5010 and the text at offset 17 in edit
    // 609. Function 2 gets a different code, which tells the two apart when the spin box moves.
    EditRecord(kUnit, [](RtuRecord& r) {
      std::strcpy(r.functions[0].head + 4, "1234");
      std::strcpy(r.functions[0].head + 17, "800");
      std::strcpy(r.functions[0].head + 24, "1200");
      std::strcpy(r.functions[1].head + 4, "5678#");
    });
    SetIni("system", "priority", "1");
    // Code01 has three commands and a priority, Code02 two commands and no priority. RTU 005 is
    // there to show that saving one section leaves its neighbour alone.
    WriteRtuIni("[RTU 004]\r\nName=North\r\n"
                "Code01_Opcode01=02\r\nCode01_String01=Wail\r\nCode01_Opcode02=23\r\n"
                "Code01_String02=Delay-180\r\nCode01_Opcode03=14\r\nCode01_String03=Cancel\r\n"
                "Code01_Priority=2\r\n"
                "Code02_Opcode01=09\r\nCode02_String01=Digital Voice-017\r\n"
                "Code02_Opcode02=22\r\nCode02_String02=Power Attenuation-06 db\r\n"
                "[RTU 005]\r\nName=South\r\n");
  }
  void TearDown() override {
    // Clears the registration before the station is torn down, so that a test which stopped early
    // leaves no handle of a destroyed dialog to the next one.
    SetLinkWindowHandle(LinkWindow::kProgramEntry, nullptr);
    CodeEditorStation::TearDown();
  }
  template <typename W>
  static W* Find(QWidget* dialog, int id) {
    return dialog->findChild<W*>(QString::number(id));
  }
  static QAction* Menu(QWidget* dialog, int id) { return dialog->findChild<QAction*>(QString::number(id)); }
  static std::vector<QString> Items(QListWidget* list) {
    std::vector<QString> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text());
    return out;
  }
  // Gives null when the command is not offered, so it serves both as a presence check and to pick
  // an item.
  static QListWidgetItem* Offered(QWidget* d, const QString& name) {
    auto* list = Find<QListWidget>(d, 5014);
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->text() == name) return list->item(i);
    }
    return nullptr;
  }
  std::string ShotFolder() {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : shots_.path();
  }

  ScriptedUi ui_;
  testing_support::TempFolder shots_;
};

TEST_F(ActivationCodeDialogTest, OpensLoadsEditsSavesAndCloses) {
  // SelectedRtu counts from 0 and the dialog's RTU number from 1.
  SelectedRtu = kUnit - 1;
  ActivationCodeDialog d(kUnit);
  ASSERT_TRUE(d.opened());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Program"));
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), d.handle());
  EXPECT_EQ(Find<QLabel>(&d, 5006)->text(), QStringLiteral("YDNT-B"));
  EXPECT_EQ(Find<QLabel>(&d, 5007)->text(), QStringLiteral("004"));
  // The stored name is 01 WAIL-3 MIN; the label is expected to show the part before the hyphen.
  EXPECT_EQ(Find<QLabel>(&d, 5008)->text(), QStringLiteral("01 WAIL"));
  EXPECT_EQ(Find<QLabel>(&d, 5009)->text(), QStringLiteral("2"));
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 2);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("1234"));
  EXPECT_EQ(Find<QLineEdit>(&d, 609)->text(), QStringLiteral("800"));
  EXPECT_EQ(Find<QComboBox>(&d, 1728)->currentText(), QStringLiteral("02"));
  EXPECT_EQ(Find<QComboBox>(&d, 1728)->count(), 200);
  EXPECT_EQ(Find<QComboBox>(&d, 1377)->count(), 53);
  EXPECT_EQ(Find<QComboBox>(&d, 1377)->itemText(0), QStringLiteral("EAN - Emergency Action Notification"));
  EXPECT_EQ(Items(Find<QListWidget>(&d, 5013)),
            (std::vector<QString>{QStringLiteral("Wail"), QStringLiteral("Delay-180"), QStringLiteral("Cancel")}));
  // A YDNT-B unit: Multiple Block, radios fixed, the ambient command offered.
  EXPECT_TRUE(Find<QRadioButton>(&d, 1672)->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(&d, 1671)->isEnabled());
  EXPECT_FALSE(Find<QComboBox>(&d, 1728)->isHidden());
  EXPECT_NE(Offered(&d, QStringLiteral("Ambient Attenuation")), nullptr);
  EXPECT_NE(Offered(&d, QStringLiteral("Relay 1 Cycle")), nullptr);
  EXPECT_TRUE(Menu(&d, kCodeEditorDownload)->isEnabled());

  // Function 2, then back: shown again as stored.
  Find<QSpinBox>(&d, 1447)->setValue(1);
  // The spin box counts from 0, so value 1 shows functions[1] and the Code02 keys.
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("5678#"));
  EXPECT_EQ(Items(Find<QListWidget>(&d, 5013)),
            (std::vector<QString>{QStringLiteral("Digital Voice-017"), QStringLiteral("Power Attenuation-06 db")}));
  // Add a delay after the first command; remove the second.
  auto* selected = Find<QListWidget>(&d, 5013);
  // The new command goes in below the current row, so row 0 puts it between the two existing ones.
  selected->setCurrentRow(0);
  Find<QListWidget>(&d, 5014)->setCurrentItem(Offered(&d, QStringLiteral("Delay")));
  // The delay's number entry dialog answers 30.
  QTimer::singleShot(0, [] {
    // The timer is started before the click because click() does not return until the modal number
    // dialog closes; the timer fires inside that dialog's own event loop.
    if (auto* entry = dynamic_cast<rtu_dialogs::NumberEntryDialog*>(QApplication::activeModalWidget())) {
      entry->Edit()->setText(QStringLiteral("30"));
      entry->Ok();
    }
  });
  Find<QPushButton>(&d, 31159)->click();
  EXPECT_EQ(Items(selected), (std::vector<QString>{QStringLiteral("Digital Voice-017"), QStringLiteral("Delay-30"),
                                                    QStringLiteral("Power Attenuation-06 db")}));
  selected->setCurrentRow(2);
  Find<QPushButton>(&d, 31160)->click();
  EXPECT_EQ(selected->count(), 2);
  // Nothing selected in the command list.
  Find<QListWidget>(&d, 5014)->setCurrentItem(nullptr);
  Find<QPushButton>(&d, 31159)->click();
  EXPECT_EQ(ui_.Questions().back().text, u"Nothing Selected!");
  // Index 9 is priority 10, as the entries start at 01; the saved key is checked for 10 below.
  Find<QComboBox>(&d, 1728)->setCurrentIndex(9);

  Menu(&d, kCodeEditorSave)->trigger();
  // Saving closes the dialog with result 1, withdraws its handle and leaves no staging file (size
  // -1).
  EXPECT_EQ(d.result(), 1);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), nullptr);
  EXPECT_EQ(platform::FileSize(RtuStagingPath()), -1);
  EXPECT_EQ(platform::IniStringU16(u"RTU 004", u"Code02_String02", u"", RtuIniPath()), u"Delay-30");
  // With two commands left there may be no third key; the default coming back proves it is absent.
  EXPECT_EQ(platform::IniStringU16(u"RTU 004", u"Code02_Opcode03", u"<none>", RtuIniPath()), u"<none>");
  EXPECT_EQ(platform::IniStringU16(u"RTU 004", u"Code02_Priority", u"", RtuIniPath()), u"10");
  EXPECT_EQ(platform::IniStringU16(u"RTU 005", u"Name", u"", RtuIniPath()), u"South");
  EXPECT_STREQ(Record(kUnit).functions[1].head + 4, "5678#");
}

TEST_F(ActivationCodeDialogTest, ReadBackReloadAndQuit) {
  ActivationCodeDialog d(kUnit);
  ASSERT_TRUE(d.opened());
  // The message carries a bare pointer without a length, so the table has the full number of
  // entries.
  std::vector<ProgramEntry> table(kProgramEntries);
  std::strcpy(table[0].dtmf, "4444");
  // A table that answers no download of this editor is not shown.
  EXPECT_EQ(SendMessage(d.handle(), kReadBackMessage, kUnit, reinterpret_cast<LPARAM>(table.data())), 0);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("1234"));
  Menu(&d, kCodeEditorDownload)->trigger();
  EXPECT_EQ(Info(0), (std::vector<uint8_t>{6, 'U'}));
  EXPECT_EQ(Find<QLabel>(&d, 5008)->text(), QStringLiteral("0"));
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 0);
  EXPECT_EQ(Find<QListWidget>(&d, 5013)->count(), 0);
  // The decoder writes the section, then hands the table over.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"Code03_Opcode01", u"05", RtuStagingPath()));
  // Nor is another RTU's table, while the download waits.
  EXPECT_EQ(SendMessage(d.handle(), kReadBackMessage, kUnit + 1, reinterpret_cast<LPARAM>(table.data())), 0);
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 0);
  // The table brings the code 4444 while the command list comes from the staging file, so that
  // file has to be written before the message is sent.
  EXPECT_EQ(SendMessage(d.handle(), kReadBackMessage, kUnit, reinterpret_cast<LPARAM>(table.data())), 1);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("4444"));
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 3);
  // WM_USER+1 reloads from rtu.ini, dropping the upload.
  SendMessage(d.handle(), WM_USER + 1, 0, 0);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("1234"));
  EXPECT_EQ(Find<QComboBox>(&d, 1656)->count(), 2);
  // Quit asks; Cancel keeps the editor, OK closes it without saving.
  std::string before;
  // Kept to compare the file byte for byte after quitting.
  ASSERT_TRUE(platform::ReadWholeFile(RtuIniPath(), before));
  // The answer is queued first because the question is asked and answered inside SendMessage.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  SendMessage(d.handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), d.handle());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Menu(&d, kCodeEditorQuit)->trigger();
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgramEntry), nullptr);
  EXPECT_EQ(platform::FileSize(RtuStagingPath()), -1);
  std::string after;
  ASSERT_TRUE(platform::ReadWholeFile(RtuIniPath(), after));
  EXPECT_EQ(after, before);
}

TEST_F(ActivationCodeDialogTest, RendersScreenshot) {
  ActivationCodeDialog d(kUnit);
  d.resize(760, 640);
  d.show();
  // Lets the queued show and layout events run before the picture is taken.
  QApplication::processEvents();
  const std::string path = ShotFolder() + "/activation_codes.png";
  ASSERT_TRUE(d.grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_GT(platform::FileSize(path), 0);
  d.hide();
}

}  // namespace
}  // namespace code_editor_test
