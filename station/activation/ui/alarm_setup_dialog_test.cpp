/*
 * Drives the alarm setup dialog through its real controls, looked up by identifier, and checks
 * what reaches the screen, the working copy, alarms.dat and the live AlarmTable. A test fills
 * file_, writes it out, and only then builds the dialog, since later edits to file_ do not reach
 * the file by themselves. Message box and file chooser answers come from a scripted queue, so an
 * answer has to be queued before the action that asks. After a save, the tests also look at the
 * client change word and the recorded link commands.
 */
#include "station/activation/ui/alarm_setup_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/core/station_globals.h"
#include "station/core/system_log_record.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/link_command_recorder.h"

namespace activation_test {
namespace {

class AlarmSetupDialogTest : public ActivationStation {
 protected:
  // The Qt application has to exist before a test builds a widget. The alarm tables and change
  // words are process-wide, so they are zeroed here to keep one test's alarms, fired marks and
  // change bits out of the next.
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    std::memset(&AlarmTable, 0, sizeof AlarmTable);
    std::memset(AlarmFiredToday, 0, sizeof AlarmFiredToday);
    std::memset(HolidayFired, 0, sizeof HolidayFired);
    SunDay = 0;
    file_ = std::make_unique<AlarmFile>();
    std::memset(file_.get(), 0, sizeof(AlarmFile));
    for (auto& word : ClientChangeWord) word.store(0);
    platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));
  }
  void TearDown() override {
    std::memset(&AlarmTable, 0, sizeof AlarmTable);
    ActivationStation::TearDown();
  }
  // Writes the raw bytes of file_, so the file has exactly the in-memory layout. Call it before
  // constructing the dialog. The assertion ends only this helper on failure, not the calling test.
  void WriteAlarms() {
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarms.dat"),
                                          std::string(reinterpret_cast<const char*>(file_.get()), sizeof(AlarmFile))));
  }
  std::string FileBytes() {
    std::string bytes;
    platform::ReadWholeFile(data_.File("alarms.dat"), bytes);
    return bytes;
  }
  // The live table as a byte string, so one comparison with FileBytes() or with an earlier
  // snapshot covers every field.
  static std::string TableBytes() { return std::string(reinterpret_cast<const char*>(&AlarmTable), sizeof AlarmTable); }
  // Counts the alarm log records whose text is string 953 followed by n, where n is the slot
  // number counted from 1. The whole text is compared, so 1 does not also match 10 or 12.
  size_t Firings(uint32_t n) {
    std::string bytes;
    platform::ReadWholeFile(data_.File("alarmlog.dat"), bytes);
    const std::u16string line = std::u16string(u_strings[953]) + platform::FormatW(u"%u", n);
    size_t count = 0;
    // Steps by whole records; a shorter remainder at the end of the file is not read.
    for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      count += platform::FieldTextU16(rec.text, 50) == line ? 1 : 0;
    }
    return count;
  }
  // Picks an entry by its action number rather than its position. Qt emits activated only for a
  // user's choice, not for setCurrentIndex, so the signal is emitted by hand to run the dialog's
  // handler.
  static void Select(AlarmSetupDialog& d, int list, uint32_t action) {
    QComboBox* box = d.Control<QComboBox>(list);
    box->setCurrentIndex(box->findData(action));
    emit box->activated(box->currentIndex());
  }

  std::unique_ptr<AlarmFile> file_;
};

TEST_F(AlarmSetupDialogTest, OpeningShowsSlotOneWithItsPageListsAndIndicators) {
  AlarmSlot& s = file_->alarms[0];
  s.recurrence = 2;
  // Bits 0 and 6, which should check the first and last of the seven day boxes: 36087 + 0 and
  // 36087 + 6.
  s.weekdays = 0x41;
  s.recurringAction = kAlarmPaWave;
  s.holidayAction = 10003;
  s.destinationKind = 1;
  std::strcpy(s.destinationNumber, "12");
  s.timeKind = 2;
  s.offsetSign = 1;
  // SYSTEMTIME order is year, month, day of week, day, hour, minute, so this is 01:30 on the 15th.
  s.time = {2026, 3, 0, 15, 1, 30, 0, 0};
  std::strcpy(file_->recurringWave[0], "/media/siren.wav");
  // Slot 1 is left disabled, so its indicator 32001 can be lit only by this mask; slot 5 below is
  // the opposite case, enabled with no mask.
  file_->holidayMask[0] = 1u << 2;
  file_->alarms[4].enabled = 1;
  file_->holidays[3].date = {2026, 7, 0, 4, 9, 15, 0, 0};
  WriteAlarms();
  SetActivationName(HotKeyTable[2], u"Flood");
  // Names and templates are set up before the dialog is built because its action lists are checked
  // straight after construction. The second template, index 1, should read as number 02, just as
  // hot key index 2 reads as 03.
  for (uint32_t i = 0; i < 2; ++i) {
    ActivationRecord rec = Record(3, kDestinationRtu, 4, i == 0 ? u"Noon test" : u"Tornado");
    std::strcpy(rec.marker, kTemplateMarker);
    ASSERT_TRUE(AppendTemplate(rec));
  }

  AlarmSetupDialog d;
  ASSERT_TRUE(d.Opened());
  EXPECT_EQ(d.windowTitle(), QString::fromUtf16(u_strings[103]));
  QComboBox* recurring = d.Control<QComboBox>(1578);
  // 261 entries in all; the closing 2 are the templates appended above.
  EXPECT_EQ(recurring->count(), 1 + 200 + 1 + 5 + 1 + 50 + 1 + 2);
  EXPECT_EQ(recurring->currentData().toUInt(), kAlarmPaWave);
  EXPECT_EQ(d.Control<QComboBox>(1579)->currentData().toUInt(), 10003u);
  EXPECT_EQ(recurring->itemText(recurring->findData(10003u)), "Hotkey 03: Flood");
  EXPECT_EQ(recurring->itemText(recurring->findData(kAlarmTemplateBase + 1)), "Template 02: Tornado");
  EXPECT_EQ(d.Control<QLineEdit>(1584)->text(), "/media/siren.wav");
  EXPECT_TRUE(d.Control<QRadioButton>(1230)->isChecked());
  // The dialog is not shown here, so isVisible() would be false for every page; isVisibleTo()
  // tells whether the page would appear with the dialog.
  EXPECT_TRUE(d.Control<QWidget>(404)->isVisibleTo(&d));
  EXPECT_FALSE(d.Control<QWidget>(32209)->isVisibleTo(&d));
  EXPECT_EQ(d.Control<QWidget>(404)->pos(), QPoint(90, 30));
  EXPECT_EQ(d.Control<QWidget>(404)->parentWidget(), d.Control<QGroupBox>(1390));
  EXPECT_TRUE(d.Control<QCheckBox>(36087)->isChecked());
  EXPECT_TRUE(d.Control<QCheckBox>(36093)->isChecked());
  EXPECT_FALSE(d.Control<QCheckBox>(36088)->isChecked());
  EXPECT_TRUE(d.Control<QRadioButton>(1234)->isChecked());
  EXPECT_TRUE(d.Control<QRadioButton>(1236)->isChecked());
  EXPECT_TRUE(d.Control<QWidget>(1235)->isEnabled());
  EXPECT_EQ(d.Control<QTimeEdit>(1572)->time(), QTime(1, 30, 0));
  EXPECT_EQ(d.Control<QLineEdit>(1573)->text(), QString::fromUtf16(u_strings[32]));  // no position: 'Error'
  EXPECT_EQ(d.Control<QLineEdit>(1243)->text(), "12");
  EXPECT_TRUE(d.Control<QRadioButton>(1240)->isChecked());
  EXPECT_TRUE(d.Control<QCheckBox>(36103)->isChecked());
  EXPECT_EQ(d.Control<QDateEdit>(1555)->date(), QDate(2026, 7, 4));
  EXPECT_EQ(d.Control<QTimeEdit>(36124)->time(), QTime(9, 15, 0));
  EXPECT_TRUE(d.Control<QCheckBox>(32001)->isChecked());  // a holiday bit
  EXPECT_FALSE(d.Control<QCheckBox>(32002)->isChecked());
  EXPECT_TRUE(d.Control<QCheckBox>(32005)->isChecked());  // enabled
  EXPECT_FALSE(d.Control<QCheckBox>(32005)->isEnabled());
  EXPECT_TRUE(d.Control<QWidget>(1323)->isEnabled());  // a function is chosen (1004)
}

TEST_F(AlarmSetupDialogTest, DestinationControlsFollowTheChosenActions) {
  file_->alarms[0].destinationKind = 2;
  std::strcpy(file_->alarms[0].destinationNumber, "007");
  WriteAlarms();
  AlarmSetupDialog d;
  struct Case {
    uint32_t recurring, holiday;
    bool radios;
  };
  // The two actions count together: the destination controls are enabled if either one needs them.
  // 10001 with 0 leaves them off, while 5 with 10002 turns them on through the recurring action
  // alone. Both lists are set before checking, because the previous case's choice is still in the
  // other list.
  for (const Case c : {Case{10001, 0, false}, Case{0, 1005, true}, Case{5, 10002, true}, Case{kAlarmTemplateBase, 0, false}}) {
    Select(d, 1578, c.recurring);
    Select(d, 1579, c.holiday);
    EXPECT_EQ(d.Control<QWidget>(1239)->isEnabled(), c.radios) << c.recurring;
    EXPECT_EQ(d.Control<QWidget>(1323)->isEnabled(), c.radios);
    EXPECT_EQ(d.Control<QWidget>(1243)->isEnabled(), c.radios);  // stored kind 2
  }
  // A non-PA holiday choice leaves the recurring wave file shown.
  const std::string savedMedia = MediaFolder;
  MediaFolder = "/station/media";
  // Queued first, because choosing the PA wave action asks for the file at once.
  ui_.Queue(testing_support::ScriptedUi::Answer::Path("/media/a.wav"));
  Select(d, 1578, kAlarmPaWave);
  EXPECT_EQ(d.Control<QLineEdit>(1584)->text(), "/media/a.wav");
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().start, "/station/media");  // the wave file is chosen from the media folder
  MediaFolder = savedMedia;
  Select(d, 1579, 3);
  EXPECT_EQ(d.Control<QLineEdit>(1584)->text(), "/media/a.wav");
  d.Control<QRadioButton>(1241)->click();  // All Call empties and disables the number
  EXPECT_TRUE(d.Control<QLineEdit>(1243)->text().isEmpty());
  EXPECT_FALSE(d.Control<QLineEdit>(1243)->isEnabled());
  d.Control<QPushButton>(1244)->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_STREQ(AlarmTable.recurringWave[0], "/media/a.wav");
  EXPECT_EQ(AlarmTable.alarms[0].destinationKind, 0);
  EXPECT_EQ(AlarmTable.alarms[0].recurrence, 1);  // none checked stores daily
}

// Each case tries to leave slot 1 with one destination number. A refusal must keep the dialog on
// that slot with its working copy untouched; an accepted number is stored in the working copy
// only.
TEST_F(AlarmSetupDialogTest, InvalidNumbersRefuseTheSlotAndChangeNothing) {
  WriteAlarms();
  WriteSiteMapping({{41, 999}});  // nobody shows as 041
  struct Case {
    int radio;
    const char* number;
    int text;  // the refusal's UI text, 0 when stored
    uint8_t dynamicZoning = 0;
  };
  // Zones 1 to 16, or 1 to 99 under Dynamic Zoning.
  const Case cases[] = {{1240, "0", 164},       {1240, "17", 164},        {1240, "99", 164},
                        {1240, "16", 0},        {1240, "x", 164},         {1240, "99", 0, 1},
                        {1240, "100", 164, 1},  {1239, "041", 165},       {1239, "", 165},
                        {1239, "7", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.number << " dynamic zoning " << int(c.dynamicZoning));
    base_->dynamicZoning = c.dynamicZoning;
    AlarmSetupDialog d;
    const std::string before = FileBytes();
    // Gives the slot a visible change, so a refusal that had stored part of the page would show up
    // as recurringAction 3 instead of 0.
    Select(d, 1578, 3);
    d.Control<QRadioButton>(c.radio)->click();
    d.Control<QLineEdit>(1243)->setText(c.number);
    // The spin box counts from 1 and CurrentSlot() from 0, so value 2 means index 1. A refusal
    // puts the box back to 1.
    d.Control<QSpinBox>(1385)->setValue(2);  // a slot change saves the slot first
    if (c.text != 0) {
      EXPECT_EQ(d.CurrentSlot(), 0u) << c.number;
      EXPECT_EQ(d.Control<QSpinBox>(1385)->value(), 1);
      ASSERT_FALSE(ui_.Questions().empty());
      EXPECT_EQ(ui_.Questions().back().text, u_strings[c.text]) << c.number;
      EXPECT_EQ(ui_.Questions().back().caption, u_strings[32]);
      // Save stores the slot through the same check, so it must refuse as well and leave the
      // dialog unaccepted.
      d.Save();
      EXPECT_NE(d.result(), QDialog::Accepted);
      EXPECT_EQ(d.Working().alarms[0].recurringAction, 0u);  // a refused slot is not stored
    } else {
      EXPECT_EQ(d.CurrentSlot(), 1u) << c.number;
      EXPECT_EQ(d.Working().alarms[0].destinationKind, c.radio == 1240 ? 1 : 2);
      if (c.radio == 1239) {
        // A short RTU number is padded to three digits: "7" becomes "007".
        EXPECT_STREQ(d.Working().alarms[0].destinationNumber, "007");
      }
    }
    // Holds for accepted numbers too, since changing slots does not write the file.
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(AlarmTable.alarms[0].recurringAction, 0u);
  }
}

// Two identical 08:00 alarms fire, then only slot 2 is edited and saved within the same minute.
// Slot 1 must not fire again, while the changed slot 2 must.
TEST_F(AlarmSetupDialogTest, SavingAtTenPastKeepsAnUnchangedAlarmFired) {
  file_->alarms[0] = {};
  AlarmSlot& s = file_->alarms[0];
  s.recurrence = 1;
  s.recurringAction = 1;
  s.enabled = 1;
  s.time = {2026, 3, 0, 16, 8, 0, 0, 0};
  file_->alarms[1] = s;
  WriteAlarms();
  LoadAlarms(1);
  SaveSettings();
  SetTimer(mainWindow_, 9, 25, AlarmTimerProc);
  clock_.SetLocal(2026, 3, 16, 7, 59, 55);
  Run(15000);  // 08:00:10
  ASSERT_EQ(Firings(1), 1u);
  {
    AlarmSetupDialog d;
    // Moving to slot 2 also stores slot 1 back from its controls, so this checks that an untouched
    // slot survives the round trip without counting as changed.
    d.Control<QSpinBox>(1385)->setValue(2);
    Select(d, 1578, 2);  // slot 2 changes its function
    d.Save();
    EXPECT_EQ(d.result(), QDialog::Accepted);
  }
  EXPECT_EQ(FileBytes(), TableBytes());
  EXPECT_EQ(AlarmTable.alarms[1].recurringAction, 2u);
  EXPECT_NE(ClientChangeWord[0].load() & kChangedAlarms, 0);
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
  // Another 30 seconds from 08:00:10 stays inside the 08:00 minute, so an alarm whose fired mark
  // was cleared is still due.
  Run(30000);
  KillTimer(mainWindow_, 9);
  EXPECT_EQ(Firings(1), 1u);
  EXPECT_EQ(Firings(2), 2u);
}

// The counterpart of the save above: a client station sends alarms.dat over the link and leaves
// the change bit clear, whereas the other station sets the bit and sends nothing.
TEST_F(AlarmSetupDialogTest, AClientStationSendsTheFileToItsServer) {
  WriteAlarms();
  IsClientStation = 1;
  AlarmSetupDialog d;
  d.Control<QCheckBox>(1361)->setChecked(true);
  d.Save();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(AlarmTable.alarms[0].enabled, 1);
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, kLinkSendFile);
  EXPECT_EQ(sent[0].argument, "alarms.dat");
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedAlarms, 0);
}

TEST_F(AlarmSetupDialogTest, AFailedSaveSaysSoAndChangesNothing) {
  WriteAlarms();
  // The file holds 0 here, so a live table wrongly replaced by the dialog's copy would differ from
  // the snapshot.
  AlarmTable.alarms[0].recurringAction = 7;
  AlarmFiredToday[0] = 20260316;
  const std::string table = TableBytes();
  // Opened while the file is still readable and in place, so that only the save meets the failure.
  AlarmSetupDialog d;
  // A read-only data folder and file; the super-user writes through modes,
  // so there the file is also replaced by a folder of its name.
  ASSERT_EQ(::chmod(data_.File("alarms.dat").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(DataFolder.c_str(), 0555), 0);
  if (::geteuid() == 0) {
    std::filesystem::remove(data_.File("alarms.dat"));
    std::filesystem::create_directory(data_.File("alarms.dat"));
  }
  d.Control<QCheckBox>(1361)->setChecked(true);
  d.Save();
  ::chmod(DataFolder.c_str(), 0755);
  // The folder is writable again before this first assertion that can end the test, so a failure
  // here does not leave it locked.
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().text, u_strings[564]);
  EXPECT_EQ(ui_.Questions().back().caption, u_strings[32]);
  EXPECT_NE(d.result(), QDialog::Accepted);
  EXPECT_EQ(TableBytes(), table);
  EXPECT_EQ(AlarmFiredToday[0], 20260316u);
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedAlarms, 0);
  EXPECT_TRUE(TakeLinkCommandRequests().empty());
  // Removes either the read-only file or the empty folder that took its name.
  std::filesystem::remove(data_.File("alarms.dat"));
}

TEST_F(AlarmSetupDialogTest, ClosingAsksAndOkClosesWithoutSaving) {
  WriteAlarms();
  const std::string before = FileBytes();
  AlarmSetupDialog d;
  // Shown because the test judges closing by isVisible(), which would be false from the start
  // otherwise.
  d.show();
  d.Control<QCheckBox>(1361)->setChecked(true);
  // Cancel must keep the dialog open with its edit; the second close answers OK and drops it.
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDCANCEL));
  d.close();
  EXPECT_TRUE(d.isVisible());
  ASSERT_FALSE(ui_.Questions().empty());
  EXPECT_EQ(ui_.Questions().back().text, u_strings[114]);
  EXPECT_EQ(ui_.Questions().back().caption, u_strings[30]);
  EXPECT_EQ(ui_.Questions().back().flags, MB_OKCANCEL | MB_ICONEXCLAMATION);
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  d.close();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(AlarmTable.alarms[0].enabled, 0);
}

// Fills a monthly slot, holidays and several indicators, then renders the dialog off screen. It
// asserts only that an image results; setting the environment variable below also saves it for
// viewing.
TEST_F(AlarmSetupDialogTest, RendersWithSampleAlarms) {
  const char16_t* names[] = {u"01 Wail", u"02 Fire-Alert", u"03 Attack", u"04 Hi-Lo", u"05 Whelp"};
  for (uint32_t i = 0; i < 5; ++i) platform::CopyU16(base_->functionNames[i], sizeof base_->functionNames[i], names[i]);
  SetActivationName(HotKeyTable[0], u"Flood Warning");
  const std::string ini = platform::ResolveDataPath(DataFolder, "varnett.ini");
  // With a position set, the sun time can be worked out, unlike the opening test, where field 1573
  // shows the error text.
  ASSERT_TRUE(platform::WriteIniString("system", "latitude", "40.7128", ini));
  ASSERT_TRUE(platform::WriteIniString("system", "longitude", "-74.0060", ini));
  AlarmSlot& s = file_->alarms[0];
  s.recurrence = 3;
  s.weekdays = 5;
  s.week = 4;
  s.recurringAction = 1;
  s.holidayAction = 1002;
  s.destinationKind = 1;
  std::strcpy(s.destinationNumber, "3");
  s.timeKind = 2;
  s.time = {2026, 3, 0, 15, 0, 30, 0, 0};
  s.enabled = 1;
  // Bits 0 and 2, matching the two holidays dated below.
  file_->holidayMask[0] = 0x5;
  file_->alarms[1].enabled = 1;
  file_->alarms[6].enabled = 1;
  file_->holidays[0].date = {2026, 7, 6, 4, 12, 0, 0, 0};
  file_->holidays[2].date = {2026, 12, 5, 25, 12, 0, 0, 0};
  WriteAlarms();
  clock_.SetLocalOffset(-4 * 3600);
  clock_.SetLocal(2026, 6, 12, 9, 30, 0);
  AlarmSetupDialog d;
  d.resize(1200, 760);
  const QPixmap shot = d.grab();
  EXPECT_FALSE(shot.isNull());
  if (const char* path = std::getenv("OSSARY_ALARM_SETUP_PNG")) {
    EXPECT_TRUE(shot.save(path));
  }
}

}  // namespace
}  // namespace activation_test
