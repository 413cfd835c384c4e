/*
 * Drives the Email Setup dialog through its real controls and checks what reaches the disk. A test
 * seeds the base record, the alarm definitions and sometimes varnett.ini, opens the dialog, works
 * the controls by identifier, saves, and then reads the files again. The dialog loads its values
 * while it is constructed, so seeding has to come before Open(). Message boxes go to ScriptedUi,
 * which records them and gives the queued answers.
 */
#include "station/integrations/ui/email_setup_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QValidator>
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/system_alarm_records.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace email_setup;
using testing_support::ScriptedUi;

// Holds one dialog at a time together with base_, the in-memory record used for seeding. Changes
// to base_ mean nothing to the dialog until WriteBase() has put them on disk.
class EmailSetupDialogTest : public LogsTest {
 protected:
  // The base fixture comes first because the writes below need its data folder. The record is
  // zeroed, so a test starts with no recipients, an empty server and both event masks clear, plus
  // three alarm definitions.
  void SetUp() override {
    LogsTest::SetUp();
    EnsureQtApplication();
    platform::SetUiThread();
    ProtectStoredSecrets();
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    WriteBase();
    WriteAlarms(3);
  }
  // The dialog goes before the base fixture is torn down, so its destructor still runs in the
  // environment it was opened in.
  void TearDown() override {
    dialog_.reset();
    LogsTest::TearDown();
  }
  // Writes the record as its raw bytes, the same image StoredBase() reads. Call it again after
  // each change to base_.
  void WriteBase() const {
    ASSERT_TRUE(platform::WriteFileAtomic(
        DataFile("base.dat"), std::string_view(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }
  // Reads the file instead of base_, because a save by the dialog changes only the file. The copy
  // is bounded by the smaller size, so a short file fails the expectation without reading past its
  // end.
  std::unique_ptr<BaseRecord> StoredBase() const {
    auto rec = std::make_unique<BaseRecord>();
    const std::string bytes = Contents(DataFile("base.dat"));
    EXPECT_EQ(bytes.size(), sizeof(BaseRecord));
    std::memcpy(rec.get(), bytes.data(), std::min(bytes.size(), sizeof(BaseRecord)));
    return rec;
  }
  // Replaces the whole definitions file with n records. Bit 0x10 is set in each one as a marker: a
  // save that rewrote the full flag word instead of the mail bit would lose it. With flag = 1 a
  // record starts at 0x11.
  void WriteAlarms(uint32_t n, uint32_t flag = 0) const {
    std::string bytes(static_cast<size_t>(n) * kSystemAlarmDefinitionSize, '\0');
    for (uint32_t i = 0; i < n; ++i) {
      SystemAlarmDefinition def{};
      def.emailFlags = flag | 0x10;  // the other bits stay as they are
      std::memcpy(bytes.data() + static_cast<size_t>(i) * kSystemAlarmDefinitionSize, &def, sizeof def);
    }
    ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(), bytes));
  }
  // Steps through the file one record at a time and picks out emailFlags by its offset. The memcpy
  // avoids reading the integer through a pointer that may be misaligned.
  std::vector<uint32_t> AlarmFlags() const {
    const std::string bytes = Contents(SystemAlarmDefinitionsPath());
    std::vector<uint32_t> out;
    for (size_t at = 0; at + kSystemAlarmDefinitionSize <= bytes.size(); at += kSystemAlarmDefinitionSize) {
      uint32_t flags;
      std::memcpy(&flags, bytes.data() + at + offsetof(SystemAlarmDefinition, emailFlags), 4);
      out.push_back(flags);
    }
    return out;
  }
  // The "(none)" default tells a key that was never written from one holding an expected value.
  std::string Ini(const char* key) const { return platform::IniString("smtp", key, "(none)", DataFile("varnett.ini")); }

  // The new dialog is constructed before the assignment destroys the previous one, so both exist
  // for a moment. Control pointers taken from the earlier dialog are dangling afterwards; fetch
  // them again through C().
  EmailSetupDialog& Open() {
    dialog_ = std::make_unique<EmailSetupDialog>();
    return *dialog_;
  }
  // Looks the control up on each call and gives null when no child has both this identifier and
  // this type.
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  // Goes through the button's click(), so the connected slot runs before this returns; a disabled
  // button would ignore it.
  void Click(int id) const { C<QPushButton>(id)->click(); }
  void AddAddress(const std::string& address) const {
    C<QLineEdit>(kAddress)->setText(QString::fromStdString(address));
    Click(kAdd);
  }
  QStringList Listed() const {
    QStringList out;
    for (int i = 0; i < C<QListWidget>(kList)->count(); ++i) out << C<QListWidget>(kList)->item(i)->text();
    return out;
  }
  // Saves and checks that the dialog closed.
  void Save() {
    // A result of 1 marks a completed save; a refused one leaves the result at 0, as the missing
    // master key shows below.
    Click(kSave);
    EXPECT_EQ(dialog_->result(), 1);
  }

  // Members are destroyed in reverse order, so the dialog would go before the record and the
  // scripted answers even without TearDown().
  ScriptedUi ui_;
  std::unique_ptr<BaseRecord> base_;
  std::unique_ptr<EmailSetupDialog> dialog_;
};

TEST_F(EmailSetupDialogTest, ControlsByIdAndText) {
  EmailSetupDialog& d = Open();
  ASSERT_TRUE(d.Opened());
  EXPECT_EQ(d.windowTitle(), "Email Setup");
  const std::pair<int, const char*> labels[] = {
      {kListLabel, "Email List"},   {kAddressLabel, "Email Address"}, {kModeLabel, "Mode"},
      {kServerLabel, "SMTP Server"}, {kPortLabel, "Port Number"},     {kSecurityLabel, "Security"},
      {kUserLabel, "Username"},     {kPasswordLabel, "Password"},     {kFromLabel, "From Email"},
      {kFilterLabel, "Message Filter"}};
  for (const auto& [id, text] : labels) {
    ASSERT_NE(C<QLabel>(id), nullptr) << id;
    EXPECT_EQ(C<QLabel>(id)->text(), text);
  }
  const std::pair<int, const char*> buttons[] = {{kAdd, "Add"}, {kDelete, "Delete"}, {kSave, "Save"}, {kQuit, "Quit"}};
  for (const auto& [id, text] : buttons) EXPECT_EQ(C<QPushButton>(id)->text(), text);
  EXPECT_EQ(C<QGroupBox>(kSmtpGroup)->title(), "Outgoing Mail Settings (SMTP)");
  EXPECT_EQ(C<QCheckBox>(kAuthentication)->text(), "SMTP Authentication");
  EXPECT_EQ(C<QRadioButton>(kNoRepeat)->text(), "Do not repeat notifications for existing alarms");
  EXPECT_EQ(C<QRadioButton>(kRepeat)->text(), "Resend alarm notifications each time an alarm condition is reported");
  EXPECT_EQ(C<QComboBox>(kMode)->itemText(1), "MAPI (Outlook)");
  EXPECT_EQ(C<QComboBox>(kSecurity)->itemText(0), "None");
  EXPECT_EQ(C<QComboBox>(kSecurity)->itemText(2), "SSL");
  for (int id : {kList, kAddress, kServer, kPort, kUser, kPassword, kFrom, kFilter}) {
    EXPECT_NE(C<QWidget>(id), nullptr) << id;
  }
  // The two column headings double as buttons: clicking a section ticks or clears the whole list.
  QTreeWidget* filter = C<QTreeWidget>(kFilter);
  EXPECT_EQ(filter->headerItem()->text(0), "Select All");
  EXPECT_EQ(filter->headerItem()->text(1), "Clear All");
  EXPECT_EQ(filter->columnWidth(0), 150);
  // 48 fixed items come first, then one per alarm record. With three alarms the last index is 48 +
  // 3 - 1 = 50, which is System Alarm 3.
  ASSERT_EQ(filter->topLevelItemCount(), 48 + 3);
  EXPECT_EQ(filter->topLevelItem(36)->text(0), "Input 5 / Rear Input");
  EXPECT_EQ(filter->topLevelItem(50)->text(0), "System Alarm 3");
  EXPECT_EQ(filter->topLevelItem(0)->foreground(0).color(), QColor(65, 112, 190));
  EXPECT_EQ(C<QLineEdit>(kPort)->text(), "25");
  EXPECT_TRUE(C<QCheckBox>(kAuthentication)->isChecked());
  EXPECT_EQ(C<QLineEdit>(kPassword)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(C<QLineEdit>(kPassword)->maxLength(), 32);
}

TEST_F(EmailSetupDialogTest, AddressesAreListedWithoutRegardToCaseAndSavedInThatOrder) {
  Open();
  AddAddress("bob@x.org");
  AddAddress("Alice@x.org");
  EXPECT_EQ(Listed(), (QStringList{"Alice@x.org", "bob@x.org"}));
  // One address for each rule: no full stop after the @, no @ at all, a space, angle brackets, and
  // a tab.
  for (const char* bad : {"no-full-stop@x", "nobody.x.org", "a b@x.org", "<a@x.org>", "a\t@x.org"}) {
    AddAddress(bad);
    ASSERT_FALSE(ui_.Questions().empty());
    EXPECT_EQ(ui_.Questions().back().text, u"Invalid email address") << bad;
    EXPECT_EQ(ui_.Questions().back().caption, u"Error");
    EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  }
  // 248 letters and the six characters of "@x.org" make 254, which leaves one byte for the
  // terminator in a 255-byte recipient field.
  const std::string longest = std::string(254 - 6, 'l') + "@x.org";
  AddAddress(longest);
  for (int i = 3; i <= 20; ++i) AddAddress("m" + std::to_string(100 + i) + "@x.org");
  ASSERT_EQ(C<QListWidget>(kList)->count(), 20);
  AddAddress("twenty-first@x.org");
  EXPECT_EQ(ui_.Questions().back().text, u"Maximum exceeded!");
  EXPECT_EQ(C<QListWidget>(kList)->count(), 20);
  // Delete without a selection does nothing; a double-click deletes.
  Click(kDelete);
  EXPECT_EQ(C<QListWidget>(kList)->count(), 20);
  // The signal is emitted by hand, without a mouse event to move the selection, so the current row
  // is set first.
  C<QListWidget>(kList)->setCurrentRow(3);
  emit C<QListWidget>(kList)->itemDoubleClicked(C<QListWidget>(kList)->item(3));
  EXPECT_EQ(C<QListWidget>(kList)->count(), 19);
  Save();
  const auto stored = StoredBase();
  // Recipients are stored from slot 0 in list order. One of the 20 was deleted, so slot 18 is the
  // last in use and slot 19 must start with a zero byte.
  EXPECT_EQ(platform::FieldText(stored->emailRecipients[0], 255), "Alice@x.org");
  EXPECT_EQ(platform::FieldText(stored->emailRecipients[1], 255), "bob@x.org");
  EXPECT_EQ(platform::FieldText(stored->emailRecipients[18], 255).size() > 0, true);
  EXPECT_EQ(stored->emailRecipients[19][0], 0);
  // Read back whole.
  Open();
  EXPECT_TRUE(Listed().contains(QString::fromStdString(longest)));
}

// MAPI mode disables the SMTP controls but must not empty them: the server and sender seeded here
// have to survive the save, and the mode has to grey them again on the next opening.
TEST_F(EmailSetupDialogTest, MapiGreysTheSmtpFieldsAndKeepsThem) {
  platform::CopyToField(base_->smtpServer, 256, "mail.x.org");
  platform::CopyToField(base_->emailFrom, 256, "station@x.org");
  WriteBase();
  Open();
  C<QComboBox>(kMode)->setCurrentIndex(1);
  for (int id : {kServer, kServerLabel, kPort, kSecurity, kAuthentication, kUser, kPassword, kFrom, kFromLabel}) {
    EXPECT_FALSE(C<QWidget>(id)->isEnabled()) << id;
  }
  EXPECT_TRUE(C<QWidget>(kList)->isEnabled());
  EXPECT_TRUE(C<QWidget>(kFilter)->isEnabled());
  // setText() works on a disabled field, which lets the test prove that the port is collected in
  // MAPI mode too.
  C<QLineEdit>(kPort)->setText("587");
  Save();
  EXPECT_EQ(Ini("mode"), "mapi");
  EXPECT_EQ(Ini("port"), "587");
  EXPECT_EQ(platform::FieldText(StoredBase()->smtpServer, 256), "mail.x.org");
  EXPECT_EQ(platform::FieldText(StoredBase()->emailFrom, 256), "station@x.org");
  Open();
  EXPECT_EQ(C<QComboBox>(kMode)->currentIndex(), 1);
  EXPECT_FALSE(C<QWidget>(kServer)->isEnabled());
  // Digits only, at most five.
  QString typed = "5a8";
  // validate() takes both arguments by non-const reference, hence the named variables.
  int at = 0;
  EXPECT_EQ(C<QLineEdit>(kPort)->validator()->validate(typed, at), QValidator::Invalid);
  EXPECT_EQ(C<QLineEdit>(kPort)->maxLength(), 5);
}

// Uses 200 alarms so that the header clicks must reach far beyond the fixed items: 48 + 200 = 248
// rows.
TEST_F(EmailSetupDialogTest, SelectAllAndClearAllReachEveryBitAndAlarm) {
  WriteAlarms(200);
  Open();
  QTreeWidget* filter = C<QTreeWidget>(kFilter);
  ASSERT_EQ(filter->topLevelItemCount(), 248);
  EXPECT_EQ(filter->topLevelItem(247)->text(0), "System Alarm 200");
  emit filter->header()->sectionClicked(0);
  Save();
  // The 48 fixed items fill 32 bits of the first mask and 16 of the second, so the upper half of
  // the second stays zero.
  EXPECT_EQ(StoredBase()->emailEventMask1, 0xFFFFFFFFu);
  EXPECT_EQ(StoredBase()->emailEventMask2, 0x0000FFFFu);
  std::vector<uint32_t> flags = AlarmFlags();
  ASSERT_EQ(flags.size(), 200u);
  // Bit 0 is the mail choice: ticking turns the seeded 0x10 into 0x11, and clearing brings back
  // 0x10.
  for (uint32_t f : flags) EXPECT_EQ(f, 0x11u);
  Open();
  emit C<QTreeWidget>(kFilter)->header()->sectionClicked(1);
  Save();
  EXPECT_EQ(StoredBase()->emailEventMask1 | StoredBase()->emailEventMask2, 0u);
  for (uint32_t f : AlarmFlags()) EXPECT_EQ(f, 0x10u);
}

TEST_F(EmailSetupDialogTest, ThePasswordIsSealedAndShownAgain) {
  Open();
  C<QLineEdit>(kUser)->setText("mailer");
  C<QLineEdit>(kPassword)->setText("Pa55-w0rd!");
  C<QRadioButton>(kNoRepeat)->setChecked(true);
  Save();
  const auto stored = StoredBase();
  // The string is built with the full field size, so the search also covers bytes behind an
  // embedded zero.
  EXPECT_EQ(std::string(stored->smtpPassword, sizeof stored->smtpPassword).find("Pa55"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(ReadSettingsSecret(*stored, SettingsSecret::kSmtpPassword, plain));
  EXPECT_EQ(plain, "Pa55-w0rd!");
  EXPECT_EQ(stored->emailNoRepeat, 1);
  Open();
  EXPECT_EQ(C<QLineEdit>(kPassword)->text(), "Pa55-w0rd!");
  EXPECT_TRUE(C<QRadioButton>(kNoRepeat)->isChecked());

  // Without the master key nothing is saved and the dialog stays open.
  ASSERT_TRUE(platform::DeleteFile(DataFile(kMasterKeyFileName)));
  C<QLineEdit>(kPassword)->setText("another");
  C<QLineEdit>(kServer)->setText("changed.x.org");
  Click(kSave);
  EXPECT_EQ(dialog_->result(), 0);
  EXPECT_EQ(ui_.Questions().back().caption, u"Error");
  // The first save stored an empty server, so finding it still empty shows that the failed save
  // did not write the record.
  EXPECT_EQ(platform::FieldText(StoredBase()->smtpServer, 256), "");
  EXPECT_EQ(Ini("port"), "25");
}

TEST_F(EmailSetupDialogTest, AnUnopenableAlarmFileIsAFileErrorAndTheDialogCloses) {
  // A folder takes the file's name, so the path exists but cannot be opened as a file.
  ASSERT_TRUE(platform::DeleteFile(SystemAlarmDefinitionsPath()));
  ASSERT_TRUE(platform::CreateFolder(SystemAlarmDefinitionsPath()));
  EXPECT_FALSE(Open().Opened());
  EXPECT_NE(ErrorLog().find("File error"), std::string::npos);
}

TEST_F(EmailSetupDialogTest, QuitAsksFirst) {
  Open();
  // The answer is queued before the click because the message box is asked for, and answered,
  // inside click().
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  Click(kQuit);
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions().back().caption, u"Warning");
  EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
  EXPECT_EQ(dialog_->result(), 0);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Click(kQuit);
  EXPECT_FALSE(dialog_->isVisible());
}

// The picture of the documentation: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots/email_setup_dialog.png), else a temporary folder.
TEST_F(EmailSetupDialogTest, RendersTheDialog) {
  const char* recipients[] = {"duty.officer@north.example", "Control.Room@north.example", "ops@county.example"};
  for (size_t i = 0; i < 3; ++i) platform::CopyToField(base_->emailRecipients[i], 255, recipients[i]);
  platform::CopyToField(base_->smtpServer, 256, "mail.north.example");
  platform::CopyToField(base_->smtpUser, 256, "station");
  platform::CopyToField(base_->emailFrom, 256, "station@north.example");
  // Six bits in the first mask and one in the second give the picture a mix of ticked and unticked
  // items; the four alarms below are all ticked.
  base_->emailEventMask1 = 0x0000'0F03;
  base_->emailEventMask2 = 0x0000'0001;
  WriteBase();
  WriteAlarms(4, 1);
  // Port and security live in varnett.ini, not in the base record, so they are seeded separately.
  ASSERT_TRUE(platform::WriteIniString("smtp", "port", "587", DataFile("varnett.ini")));
  ASSERT_TRUE(platform::WriteIniString("smtp", "security", "1", DataFile("varnett.ini")));
  EmailSetupDialog& d = Open();
  ASSERT_TRUE(d.Opened());
  d.show();
  for (int id : {kServer, kFrom}) C<QLineEdit>(id)->setCursorPosition(0);  // the texts from their start
  // Lets the pending show and layout events run before the window is grabbed.
  QCoreApplication::processEvents();
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder out;
  // An empty variable counts as unset. The temporary folder is created in either case and lives to
  // the end of the test, so the path stays valid while the file is checked.
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const std::string png = platform::JoinPath(folder, "email_setup_dialog.png");
  ASSERT_TRUE(d.grab().save(QString::fromStdString(png)));
  EXPECT_GT(platform::FileSize(png), 0);
  d.hide();
}

}  // namespace
