/*
 * Drives the setup dialog through its own controls and its message handle, then checks the
 * controls, the stored records, the published notices, the client change words and the link
 * requests. Tests that need existing alarms install them before Open(), and so are the station
 * options set. TakeNoticeCalls and TakeLinkCommandRequests hand over what has been recorded and
 * start afresh, so a call whose result is dropped clears the noise of the setup before the step
 * under test.
 */
#include "station/logs/ui/system_alarm_setup_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <memory>

#include "station/logs/ui/system_alarm_ui_test_fixture.h"
#include "tests/support/link_command_recorder.h"

namespace {

using namespace alarm_setup;
using testing_support::ScriptedUi;

// Gives every test twelve sites, of which 4 and 6 have a model of their own. Site numbers start at
// 1 and list rows at 0, so site 4 is row 3 and site 6 is row 5. The helpers below read through
// dialog_ and need Open() to have run.
class SystemAlarmSetupDialogTest : public SystemAlarmUiTest {
 protected:
  void SetUp() override {
    SystemAlarmUiTest::SetUp();
    RtuCount = 12;
    WriteRtus(12, {{4, "Orvalent-NX"}, {6, "KTW Repeater"}});
  }
  SystemAlarmSetupDialog& Open() {
    dialog_ = std::make_unique<SystemAlarmSetupDialog>();
    return *dialog_;
  }
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  QString Text(int id) const { return C<QLineEdit>(id)->text(); }
  // Qt ignores click() on a disabled button, so a click that should have an effect also shows that
  // the button was enabled.
  void Click(int id) const { C<QAbstractButton>(id)->click(); }
  void Step(int delta) const { dialog_->Spin(kNumberSpin, delta); }
  bool Editable() const { return C<QLineEdit>(kNameEdit)->isEnabled(); }
  // Takes all recorded notices and counts those of one kind, so a second call sees only what came
  // after the first. In these tests 1 is an add, 2 an edit, 3 a delete and 4 a delete of all.
  uint32_t Published(uint32_t change) {
    uint32_t n = 0;
    for (const auto& p : TakeNoticeCalls().publishes) n += p.change == change ? 1 : 0;
    return n;
  }
  // The index is that of the record in the file, one below the alarm number: alarm 1 is Stored(0).
  // A failed read marks the test as failed but still returns the zeroed definition, so callers
  // need no null check.
  std::unique_ptr<SystemAlarmDefinition> Stored(uint32_t index) const {
    auto def = std::make_unique<SystemAlarmDefinition>();
    EXPECT_TRUE(ReadAlarmRecord(SystemAlarmDefinitionsPath(), index, def.get(), kSystemAlarmDefinitionSize));
    return def;
  }

  std::unique_ptr<SystemAlarmSetupDialog> dialog_;
};

TEST_F(SystemAlarmSetupDialogTest, WithoutAlarmsNothingIsEditableUntilAnAlarmIsAdded) {
  SystemAlarmSetupDialog& d = Open();
  EXPECT_EQ(Text(kCountEdit), "0");
  EXPECT_EQ(Text(kNumberEdit), "0");
  EXPECT_FALSE(Editable());
  EXPECT_FALSE(C<QTreeWidget>(kFilterList)->isEnabled());
  EXPECT_FALSE(C<QPushButton>(kDeleteAlarm)->isEnabled());
  EXPECT_FALSE(C<QPushButton>(kDeleteAll)->isEnabled());
  EXPECT_TRUE(C<QCheckBox>(kOutOfServiceBox)->isEnabled());  // stays as it is
  int lower = -1, upper = -1;
  // With no alarm the range shrinks to 0..0, so the spin cannot reach a number without a record;
  // after the first add it is 1..1.
  d.SpinRange(kNumberSpin, lower, upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 0);
  EXPECT_EQ(C<QTreeWidget>(kFilterList)->topLevelItemCount(), 97);
  EXPECT_EQ(C<QListWidget>(kSourceList)->count(), 12);
  // The priority list starts at 1, so row 9 reads 10.
  EXPECT_EQ(C<QComboBox>(kPriorityCombo)->itemText(9), "10");

  TakeNoticeCalls();
  Click(kAddAlarm);
  EXPECT_EQ(SystemAlarmCount.load(), 1);
  EXPECT_EQ(d.CurrentNumber(), 1u);
  EXPECT_EQ(Text(kNumberEdit), "1");
  EXPECT_EQ(Text(kCountEdit), "1");
  EXPECT_TRUE(Editable());
  EXPECT_TRUE(C<QPushButton>(kDeleteAlarm)->isEnabled());
  d.SpinRange(kNumberSpin, lower, upper);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 1);
  // The new alarm is published once, as an add.
  const NoticeCalls calls = TakeNoticeCalls();
  // Stops the test here if the count is wrong, because the first notice is indexed next.
  ASSERT_EQ(calls.publishes.size(), 1u);
  EXPECT_EQ(calls.publishes[0].change, 1u);
  EXPECT_EQ(calls.publishes[0].eventId, platform::FieldText(Stored(0)->eventId, 40));
}

TEST_F(SystemAlarmSetupDialogTest, SteppingSavesTheShownAlarmAndQuitMarksTheFileForTheClients) {
  auto a = Definition(u"One"), b = Definition(u"Two");
  Install({a.get(), b.get()});
  Open();
  EXPECT_EQ(Text(kNameEdit), "One");
  EXPECT_FALSE(C<QPushButton>(kDeleteAlarm)->isEnabled());  // only on the last alarm
  TakeNoticeCalls();
  C<QLineEdit>(kNameEdit)->setText("One edited");
  // The first filter row stands for kFaultPower, which is expected below as the whole fault mask.
  C<QTreeWidget>(kFilterList)->topLevelItem(0)->setCheckState(0, Qt::Checked);
  Step(+1);
  EXPECT_EQ(dialog_->CurrentNumber(), 2u);
  EXPECT_EQ(Text(kNameEdit), "Two");
  EXPECT_TRUE(C<QPushButton>(kDeleteAlarm)->isEnabled());
  // The step has to write record 0 before it loads alarm 2 into the same controls, otherwise the
  // edit would be lost.
  EXPECT_EQ(platform::FieldTextU16(Stored(0)->name, 128), u"One edited");
  EXPECT_EQ(Stored(0)->faultMask, kFaultPower);
  EXPECT_EQ(Published(2), 1u);

  Step(+1);  // beyond the last: stays
  EXPECT_EQ(dialog_->CurrentNumber(), 2u);
  Click(kQuit);
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(TakeNoticeCalls().publishes.size(), 0u);  // nothing edited on alarm 2
  // Only the system-alarm bit is compared, so other change bits in a word do not matter.
  for (const auto& word : ClientChangeWord) EXPECT_EQ(word.load() & kChangedSystemAlarms, kChangedSystemAlarms);
}

TEST_F(SystemAlarmSetupDialogTest, ARefusedSaveKeepsTheDialogOnTheAlarm) {
  auto a = Definition(u"One"), b = Definition(u"Two");
  Install({a.get(), b.get()});
  Open();
  // Every refusal below raises a message box; a default answer serves them all without queueing
  // one for each.
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  Click(kTimedRadio);
  EXPECT_TRUE(C<QLineEdit>(kMinutesEdit)->isEnabled());
  Step(+1);
  EXPECT_EQ(dialog_->CurrentNumber(), 1u);
  // The number edit must go back to 1 too, or it would name an alarm other than the one in the
  // controls.
  EXPECT_EQ(Text(kNumberEdit), "1");
  EXPECT_EQ(ui_.Questions().back().text, u"Reset time must be 1 or greater");
  Click(kQuit);
  EXPECT_EQ(dialog_->result(), 0);  // still open
  EXPECT_EQ(Stored(0)->resetMinutes, 0u);

  // Cures the first refusal so that the save gets as far as the threshold check: 3 sites are asked
  // for and 0 are selected.
  C<QLineEdit>(kMinutesEdit)->setText("5");
  C<QLineEdit>(kThresholdEdit)->setText("3");  // with no site selected
  Click(kQuit);
  EXPECT_EQ(dialog_->result(), 0);
  EXPECT_EQ(ui_.Questions().back().text, u"Number of sites for alarm greater than selected RTUs");
  C<QListWidget>(kSourceList)->item(3)->setSelected(true);
  C<QListWidget>(kSourceList)->item(5)->setSelected(true);
  C<QListWidget>(kSourceList)->item(7)->setSelected(true);
  Click(kAddSites);
  Click(kQuit);
  EXPECT_EQ(dialog_->result(), 1);
  const auto saved = Stored(0);
  EXPECT_EQ(saved->resetMinutes, 5u);
  EXPECT_EQ(saved->siteThreshold, 3u);
  // Source rows 3, 5 and 7 are stored under the same indices, so three flags of 1 add up to 3,
  // which just meets the threshold.
  EXPECT_EQ(saved->rtuSelection[3][0] + saved->rtuSelection[5][0] + saved->rtuSelection[7][0], 3);
}

TEST_F(SystemAlarmSetupDialogTest, TheSiteListsMoveColouredEntries) {
  auto a = Definition(u"One");
  Install({a.get()});
  Open();
  auto* source = C<QListWidget>(kSourceList);
  auto* selected = C<QListWidget>(kSelectedList);
  EXPECT_EQ(source->item(3)->text(), "004  RTU 004 Name,  Orvalent-NX");
  // Site 6 carries a colour value different from that of site 1; the move to the other list has to
  // take it along.
  EXPECT_EQ(source->item(5)->data(Qt::UserRole).toUInt(), 0x0000FFu);
  EXPECT_EQ(source->item(0)->data(Qt::UserRole).toUInt(), 0x06BE50u);

  source->setCurrentRow(5);
  // The control id sits in the low word and the notification in the high word: 1707 | (2 << 16) is
  // 132779. The double click acts on the current row, hence setCurrentRow first.
  SendMessage(dialog_->Handle(), WM_COMMAND, kSourceList | (kListDoubleClick << 16), 0);
  SendMessage(dialog_->Handle(), WM_COMMAND, kSourceList | (kListDoubleClick << 16), 0);  // already there
  ASSERT_EQ(selected->count(), 1);
  EXPECT_EQ(selected->item(0)->data(Qt::UserRole).toUInt(), 0x0000FFu);
  // Site 6 is already selected and must not appear twice, so the count is 12 and not 13.
  Click(kAddAllSites);
  EXPECT_EQ(selected->count(), 12);
  selected->item(0)->setSelected(true);
  selected->item(1)->setSelected(true);
  Click(kRemoveSites);
  EXPECT_EQ(selected->count(), 10);
  // Proves that the selected list is in site order. Had site 6 stayed in front because it was
  // added first, removing two rows would have taken 006 and 001 and left 002 on top.
  EXPECT_EQ(selected->item(0)->text().left(3), "003");
  selected->setCurrentRow(0);
  SendMessage(dialog_->Handle(), WM_COMMAND, kSelectedList | (kListDoubleClick << 16), 0);
  EXPECT_EQ(selected->count(), 9);
  Click(kRemoveAllSites);
  EXPECT_EQ(selected->count(), 0);

  // The filter's headers check and clear every item.
  auto* filter = C<QTreeWidget>(kFilterList);
  SendMessage(dialog_->Handle(), WM_NOTIFY, kFilterList, 0);
  for (int i = 0; i < 97; ++i) EXPECT_EQ(filter->topLevelItem(i)->checkState(0), Qt::Checked) << i;
  SendMessage(dialog_->Handle(), WM_NOTIFY, kFilterList, 1);
  for (int i = 0; i < 97; ++i) EXPECT_EQ(filter->topLevelItem(i)->checkState(0), Qt::Unchecked) << i;
}

TEST_F(SystemAlarmSetupDialogTest, OutOfServiceLocksTheSettingsAndRelay8StaysWithASupervisedBoard) {
  auto a = Definition(u"One");
  // Relay indices start at 0, so OptionRelay(7) belongs to the eighth box. It is set in the stored
  // definition on purpose: the box must show unchecked all the same.
  a->options = OptionRelay(7) | OptionRelay(2);
  Install({a.get()});
  IoBoardSelfMonitoringOption = true;
  Open();
  auto* relay8 = C<QCheckBox>(kFirstRelayBox + 7);
  EXPECT_FALSE(relay8->isChecked());
  EXPECT_FALSE(relay8->isEnabled());
  EXPECT_TRUE(C<QCheckBox>(kFirstRelayBox + 2)->isChecked());
  Click(kOutOfServiceBox);
  EXPECT_FALSE(Editable());
  EXPECT_FALSE(C<QCheckBox>(kFirstRelayBox + 2)->isEnabled());
  EXPECT_TRUE(C<QComboBox>(kPriorityCombo)->isEnabled());
  // The second click puts the alarm back in service. Unlocking must not enable everything blindly:
  // relay 8 stays off because of the board option, and the minutes because the reset mode is
  // Manual.
  Click(kOutOfServiceBox);
  EXPECT_TRUE(Editable());
  EXPECT_TRUE(C<QCheckBox>(kFirstRelayBox + 2)->isEnabled());
  EXPECT_FALSE(relay8->isEnabled());
  EXPECT_FALSE(C<QLineEdit>(kMinutesEdit)->isEnabled());  // Manual
}

TEST_F(SystemAlarmSetupDialogTest, DeleteTakesTheLastAlarmAndDeleteAllAsksFirst) {
  auto a = Definition(u"One"), b = Definition(u"Two"), c = Definition(u"Three");
  Install({a.get(), b.get(), c.get()});
  Open();
  // Delete is offered on the last alarm only, so the test walks from 1 to 3 first.
  Step(+1);
  Step(+1);
  ASSERT_EQ(dialog_->CurrentNumber(), 3u);
  TakeNoticeCalls();
  Click(kDeleteAlarm);
  EXPECT_EQ(SystemAlarmCount.load(), 2);
  EXPECT_EQ(dialog_->CurrentNumber(), 2u);
  EXPECT_EQ(Text(kNameEdit), "Two");
  EXPECT_EQ(Text(kCountEdit), "2");
  // The file shrinks by exactly one record of 4504 bytes, from 13512 to 9008.
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 2 * 4504);
  EXPECT_EQ(Published(3), 1u);

  // The answer is queued before the click, because the question is asked and answered inside it.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  Click(kDeleteAll);
  EXPECT_EQ(ui_.Questions().back().text, u"About to delete all alarms");
  EXPECT_EQ(SystemAlarmCount.load(), 2);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Click(kDeleteAll);
  EXPECT_EQ(SystemAlarmCount.load(), 0);
  EXPECT_EQ(platform::FileSize(SystemAlarmDefinitionsPath()), 0);
  EXPECT_EQ(Text(kNumberEdit), "0");
  EXPECT_TRUE(Text(kNameEdit).isEmpty());
  EXPECT_FALSE(Editable());
  EXPECT_FALSE(C<QPushButton>(kDeleteAll)->isEnabled());
  EXPECT_EQ(Published(4), 1u);

  // The first alarm after Delete All is number 1 with a new id.
  Click(kAddAlarm);
  EXPECT_EQ(dialog_->CurrentNumber(), 1u);
  EXPECT_EQ(platform::FieldText(Stored(0)->eventId, 40).size(), 36u);
}

TEST_F(SystemAlarmSetupDialogTest, The256thAlarmIsRefused) {
  auto a = Definition(u"Any");
  // All 255 entries point to the same definition; only the number of records matters here.
  std::vector<const SystemAlarmDefinition*> all(255, a.get());
  Install(all);
  Open();
  Click(kAddAlarm);
  EXPECT_EQ(ui_.Questions().back().text, u"Maximum exceeded!");
  EXPECT_EQ(ui_.Questions().back().caption, u"Warning");
  // 255 is the highest count allowed, and the refused add leaves it unchanged.
  EXPECT_EQ(SystemAlarmCount.load(), 255);
}

TEST_F(SystemAlarmSetupDialogTest, AClientStationFetchesAndSendsTheDefinitions) {
  auto a = Definition(u"One");
  Install({a.get()});
  IsClientStation = 1;
  // Drops earlier requests so that the first one seen comes from opening the dialog.
  TakeLinkCommandRequests();
  Open();
  auto requests = TakeLinkCommandRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].command, kLinkGetFile);
  EXPECT_EQ(requests[0].argument, "SystemAlarm.dat");
  Click(kQuit);
  requests = TakeLinkCommandRequests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, kLinkSendFile);
  EXPECT_EQ(requests[0].argument, "SystemAlarm.dat");
  // A client hands its edits over by sending the file; it leaves the change words alone, unlike
  // the server station in the stepping test.
  for (const auto& word : ClientChangeWord) EXPECT_EQ(word.load(), 0);
}

}  // namespace
