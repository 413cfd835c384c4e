#include "station/integrations/ui/mass_notification_setup_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/main_window_controls.h"
#include "station/core/mass_notification_request.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/logs/event_filter.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/system_alarm_records.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace plexnote_setup;

// Edits to base_ reach the dialog only after WriteBase, so a test that changes a group must write
// before it calls Open.
class PlexnoteSetupDialogTest : public LogsTest {
 protected:
  void SetUp() override {
    LogsTest::SetUp();
    EnsureQtApplication();
    platform::SetUiThread();
    ProtectStoredSecrets();
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    // A nonzero kind keeps the compose command enabled on save; the transport test sets it to 0 to
    // see the opposite.
    base_->ipServerKind = 1;
    platform::CopyToField(base_->massNotificationUser, 256, "station");
    platform::CopyToField(base_->stationName, 50, "North");
    WriteBase();
    // Three alarms follow the 48 fixed filter items, so their rows are 48, 49 and 50.
    WriteAlarms(3);
    ops_.clear();
    responses_ = "Yes;No;";
    chooseResult_ = 1;
    SetMassNotificationSessionRunner(&Runner);
    // Only messages for command 138 are kept. Here true means enabled, while in hidden138_ true
    // means hidden, so one save should give opposite values in the two vectors.
    main_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kEnableMenuItemMessage && w == 138) menu138_.push_back(l != 0);
      return 0;
    });
    toolbar_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == TB_HIDEBUTTON && w == 138) hidden138_.push_back(l != 0);
      return 0;
    });
    MainWindow = main_;
    MainToolbar = toolbar_;
  }
  void TearDown() override {
    // The dialog goes first, while the runner and both windows still exist. The globals are
    // cleared before the handles are destroyed, so they never name a dead window.
    dialog_.reset();
    SetMassNotificationSessionRunner(nullptr);
    MainWindow = nullptr;
    MainToolbar = nullptr;
    platform::DestroyWindowHandle(main_);
    platform::DestroyWindowHandle(toolbar_);
    LogsTest::TearDown();
  }

  // Op 6 delivers responses_; op 1 gives two users and a group back.
  static int32_t Runner(HWND, MassNotificationRequest* r) {
    // Logged before any branch, so a failed choice is recorded too.
    ops_.push_back(r->op);
    if (r->op == kSessionFetchLists) {
      // Entries end with a semicolon: "Yes;No;" is two responses, which the dialog shows below an
      // empty first entry.
      platform::CopyToField(const_cast<char*>(r->customResponse), kMassNotificationListBuffer, responses_);
      platform::CopyToField(r->templatesOut, kMassNotificationListBuffer, "Evac;");
      return 1;
    }
    // With chooseResult_ at 0 or below the recipients are left untouched, as when the server gives
    // no answer.
    if (r->op == kSessionChoose && chooseResult_ > 0) {
      auto* list = const_cast<MassNotificationRecipient*>(r->recipients);
      // Clearing all 255 entries leaves empty names after the three written below. These are
      // deliberately out of order, so a test can see the dialog sort them.
      std::memset(list, 0, 255 * sizeof(MassNotificationRecipient));
      const char* names[] = {"bob", "ann", "crew"};
      for (int i = 0; i < 3; ++i) {
        platform::CopyToField(list[i].name, 256, names[i]);
        list[i].id = i < 2 ? kRecipientUser : kRecipientGroup;
      }
    }
    return chooseResult_;
  }

  // A fatal assertion in a helper returns only from the helper; the calling test goes on.
  void WriteBase() const {
    ASSERT_TRUE(platform::WriteFileAtomic(
        DataFile("base.dat"), std::string_view(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }
  std::unique_ptr<BaseRecord> StoredBase() const {
    auto rec = std::make_unique<BaseRecord>();
    const std::string bytes = Contents(DataFile("base.dat"));
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The copy below is
    // therefore bounded by the shorter size.
    EXPECT_EQ(bytes.size(), sizeof(BaseRecord));
    std::memcpy(rec.get(), bytes.data(), std::min(bytes.size(), sizeof(BaseRecord)));
    return rec;
  }
  void WriteAlarms(uint32_t n) const {
    // Zeroed records put no alarm in any group.
    std::string bytes(static_cast<size_t>(n) * kSystemAlarmDefinitionSize, '\0');
    ASSERT_TRUE(platform::WriteFileAtomic(SystemAlarmDefinitionsPath(), bytes));
  }
  // The group counts from 0 here and from 1 in the dialog's spin: AlarmBytes(3) reads what was
  // edited as group 4.
  std::vector<int> AlarmBytes(uint32_t group) const {
    const std::string bytes = Contents(SystemAlarmDefinitionsPath());
    std::vector<int> out;
    for (size_t at = 0; at + kSystemAlarmDefinitionSize <= bytes.size(); at += kSystemAlarmDefinitionSize) {
      // Each alarm record holds one membership byte per group, starting at offset 4480. The loop
      // bound skips an incomplete last record.
      out.push_back(static_cast<uint8_t>(bytes[at + 4480 + group]));
    }
    return out;
  }

  // The new dialog is built before the old one is destroyed, so a test that opens twice has both
  // alive for a moment.
  MassNotificationSetupDialog& Open() {
    dialog_ = std::make_unique<MassNotificationSetupDialog>();
    return *dialog_;
  }
  QTreeWidget* Filter() const { return dialog_->Control<QTreeWidget>(kFilter); }
  void Tick(int item, bool on) const {
    Filter()->topLevelItem(item)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  bool Ticked(int item) const { return Filter()->topLevelItem(item)->checkState(0) == Qt::Checked; }

  // Static because the runner is a plain function without access to the fixture object.
  static inline std::vector<uint8_t> ops_;
  static inline std::string responses_;
  static inline int32_t chooseResult_ = 1;
  std::unique_ptr<BaseRecord> base_;
  std::unique_ptr<MassNotificationSetupDialog> dialog_;
  testing_support::ScriptedUi ui_;
  HWND main_ = nullptr, toolbar_ = nullptr;
  std::vector<bool> menu138_, hidden138_;
};

TEST_F(PlexnoteSetupDialogTest, OpeningFetchesTheResponsesAndListsEveryFilterItem) {
  MassNotificationSetupDialog& d = Open();
  ASSERT_TRUE(d.Opened());
  EXPECT_EQ(d.windowTitle(), "Plexnote Setup");
  EXPECT_EQ(ops_, std::vector<uint8_t>{kSessionFetchLists});
  auto* responses = d.Control<QComboBox>(kResponse);
  ASSERT_EQ(responses->count(), 3);
  EXPECT_EQ(responses->itemText(0), "");
  EXPECT_EQ(responses->itemText(2), "No");
  // Row 50 is the third alarm: 48 fixed items, then alarms numbered from 1.
  EXPECT_EQ(Filter()->topLevelItemCount(), 48 + 3);
  EXPECT_EQ(Filter()->topLevelItem(0)->text(0), "System Message");
  EXPECT_EQ(Filter()->topLevelItem(50)->text(0), "System Alarm 3");
  EXPECT_EQ(d.Control<QLineEdit>(kGroupNumber)->text(), "1");
  EXPECT_TRUE(d.Control<QRadioButton>(kRepeat)->isChecked());
}

TEST_F(PlexnoteSetupDialogTest, AGroupKeepsItsChangesAcrossASwitchUntilQuit) {
  MassNotificationSetupDialog& d = Open();
  Tick(0, true);  // System Message, A16
  // Moving the spin stores group 1 into the working copy before group 2 is shown, so the tick
  // returns on the way back while base.dat still holds 0.
  d.Control<QScrollBar>(kGroupSpin)->setValue(2);
  EXPECT_EQ(CurrentNotificationGroup, 2);
  EXPECT_FALSE(Ticked(0));
  d.Control<QScrollBar>(kGroupSpin)->setValue(1);
  EXPECT_TRUE(Ticked(0));
  EXPECT_EQ(StoredBase()->massNotificationGroups[0].filterMaskA, 0u);  // not saved yet
  d.Quit();
  EXPECT_EQ(StoredBase()->massNotificationGroups[0].filterMaskA, 1u << 16);
}

TEST_F(PlexnoteSetupDialogTest, AStoredZeroLifetimeIsShownAndSavedAsOne) {
  base_->massNotificationGroups[0].lifetime = 0;
  base_->massNotificationGroups[0].priority = 'L';
  WriteBase();
  MassNotificationSetupDialog& d = Open();
  EXPECT_EQ(d.Control<QLineEdit>(kLifetime)->text(), "1");
  // The priority list has 'L' at index 2.
  EXPECT_EQ(d.Control<QComboBox>(kPriority)->currentIndex(), 2);
  d.Quit();
  EXPECT_EQ(StoredBase()->massNotificationGroups[0].lifetime, 1u);
  EXPECT_EQ(StoredBase()->massNotificationGroups[0].priority, 'L');
}

TEST_F(PlexnoteSetupDialogTest, AnEmptiedLifetimeIsSavedAsOneAndTheArrowsStepTheHours) {
  base_->massNotificationGroups[0].lifetime = 48;
  base_->massNotificationGroups[1].lifetime = 12;
  WriteBase();
  MassNotificationSetupDialog& d = Open();
  auto* hours = d.Control<QLineEdit>(kLifetime);
  auto* arrows = d.Control<QScrollBar>(kLifetimeSpin);
  EXPECT_EQ(hours->text(), "48");
  EXPECT_EQ(arrows->value(), 48);
  arrows->setValue(49);
  EXPECT_EQ(hours->text(), "49");
  // The emptied field is still being edited when the group changes, so the switch itself has to
  // turn the blank into 1.
  hours->setFocus();
  hours->clear();
  d.Control<QScrollBar>(kGroupSpin)->setValue(2);  // stores group 1 into the working copy
  EXPECT_EQ(hours->text(), "12");
  hours->setText("7");
  EXPECT_EQ(arrows->value(), 7);
  d.Quit();
  const auto stored = StoredBase();
  EXPECT_EQ(stored->massNotificationGroups[0].lifetime, 1u);
  EXPECT_EQ(stored->massNotificationGroups[1].lifetime, 7u);
}

TEST_F(PlexnoteSetupDialogTest, SelectAllSetsTheFortyEightBitsAndEveryAlarmsByte) {
  MassNotificationSetupDialog& d = Open();
  d.Control<QScrollBar>(kGroupSpin)->setValue(4);
  // The signal is emitted directly in place of a mouse click: section 0 ticks every item, section
  // 1 unticks every item.
  emit Filter()->header()->sectionClicked(0);
  d.Quit();
  const auto stored = StoredBase();
  const MassNotificationGroup& g = stored->massNotificationGroups[3];
  // 48 items do not fit one 32-bit mask, so the helper finds the right bit across A and B.
  for (size_t i = 0; i < 48; ++i) EXPECT_TRUE(EventFilterItemSet(g.filterMaskA, g.filterMaskB, i)) << i;
  EXPECT_EQ(AlarmBytes(3), (std::vector<int>{1, 1, 1}));
  // Another group's bytes must stay 0, since the save writes into records that all groups share.
  EXPECT_EQ(AlarmBytes(0), (std::vector<int>{0, 0, 0}));
  Open();
  dialog_->Control<QScrollBar>(kGroupSpin)->setValue(4);
  emit Filter()->header()->sectionClicked(1);
  EXPECT_FALSE(Ticked(50));
}

TEST_F(PlexnoteSetupDialogTest, TransportZeroGreysTheComposeCommandOnSave) {
  MassNotificationSetupDialog& d = Open();
  d.Update();
  // The kind is changed both on disk and in ActiveSettings, so the second save sees 0 wherever it
  // looks.
  base_->ipServerKind = 0;
  WriteBase();
  ActiveSettings->ipServerKind = 0;
  d.Quit();
  // Lets queued messages reach the fake windows before the vectors are compared. The first entry
  // comes from Update, the second from Quit.
  platform::PumpMessages();
  EXPECT_EQ(menu138_, (std::vector<bool>{true, false}));
  EXPECT_EQ(hidden138_, (std::vector<bool>{false, true}));
}

TEST_F(PlexnoteSetupDialogTest, AResponseNoLongerOfferedIsNotSelectedAndNotKept) {
  platform::CopyToField(base_->massNotificationGroups[0].customResponse, 256, "Gone");
  platform::CopyToField(base_->massNotificationGroups[1].customResponse, 256, "No");
  WriteBase();
  MassNotificationSetupDialog& d = Open();
  // "Gone" is not in the fetched list, so nothing is selected and the group switch stores an empty
  // response for group 1.
  EXPECT_EQ(d.Control<QComboBox>(kResponse)->currentIndex(), -1);
  d.Control<QScrollBar>(kGroupSpin)->setValue(2);
  EXPECT_EQ(d.Control<QComboBox>(kResponse)->currentText(), "No");
  d.Quit();
  EXPECT_STREQ(StoredBase()->massNotificationGroups[0].customResponse, "");
  EXPECT_STREQ(StoredBase()->massNotificationGroups[1].customResponse, "No");
}

TEST_F(PlexnoteSetupDialogTest, ToFillsTheRecipientsAndNoAnswerWarns) {
  MassNotificationSetupDialog& d = Open();
  d.ChooseRecipients();
  auto* list = d.Control<QListWidget>(kRecipients);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "ann");  // sorted
  EXPECT_TRUE(d.Control<QPushButton>(kTo)->isEnabled());
  chooseResult_ = -1;
  d.ChooseRecipients();
  // A failed choice keeps the earlier three recipients instead of emptying the list.
  EXPECT_EQ(list->count(), 3);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"No response from server");
  EXPECT_NE(ErrorLog().find("Plexnote no response from server"), std::string::npos);
  d.Quit();
  const auto stored = StoredBase();
  const MassNotificationGroup& g = stored->massNotificationGroups[0];
  EXPECT_STREQ(g.recipients[0].name, "ann");
  // "crew" was delivered last and also sorts last; its kind must still be group after sorting and
  // saving.
  EXPECT_EQ(g.recipients[2].id, kRecipientGroup);
}

TEST_F(PlexnoteSetupDialogTest, ThePasswordIsStoredSealedAndNeverInClear) {
  MassNotificationSetupDialog& d = Open();
  d.Control<QLineEdit>(kPassword)->setText("Pl3x!secret");
  d.Quit();
  const std::string stored = Contents(DataFile("base.dat"));
  // Searches the raw bytes of the whole file, so a clear copy in any field would be found.
  EXPECT_EQ(stored.find("Pl3x!secret"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(ReadSettingsSecret(*StoredBase(), SettingsSecret::kMassNotificationPassword, plain));
  EXPECT_EQ(plain, "Pl3x!secret");
  EXPECT_EQ(ErrorLog().find("Pl3x"), std::string::npos);
}

// Renders the dialog into plexnote_setup_dialog.png: into $OSSARY_SCREENSHOTS
// when set (docs/screenshots), else a temporary folder.
TEST_F(PlexnoteSetupDialogTest, Screenshot) {
  MassNotificationSetupDialog& d = Open();
  d.ChooseRecipients();
  Tick(0, true);
  Tick(1, true);
  d.resize(d.sizeHint());
  testing_support::TempFolder out;
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  // An empty variable counts as unset. The temporary folder is declared outside this choice so
  // that it outlives the save.
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const std::string path = platform::JoinPath(folder, "plexnote_setup_dialog.png");
  ASSERT_TRUE(d.grab().save(QString::fromStdString(path), "PNG"));
  // An unreadable file gives a null image of width 0, so this also proves that the PNG loads.
  EXPECT_EQ(QImage(QString::fromStdString(path)).width(), d.width());
}

}  // namespace
