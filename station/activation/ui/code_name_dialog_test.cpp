/*
 * Drives the code-name dialog without an operator: ScriptedUi records the message boxes and
 * supplies the queued answers. The tests cover the time checks in TakeRow(), the keyboard path to
 * accept(), and the question reject() asks before closing.
 */
#include "station/activation/ui/code_name_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "station/core/ui/owner_drawn.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "tests/support/scripted_ui.h"

namespace {

TEST(CodeNameDialog, ShowsTheRowAndRefusesTimesItCannotStore) {
  EnsureQtApplication();
  LoadDefaultStrings();
  testing_support::ScriptedUi ui;
  CodeNameDialog dialog({u"05", u"Wail", u"1.50", u""});
  EXPECT_EQ(dialog.NameEdit()->text(), "Wail");
  EXPECT_EQ(dialog.DurationEdit()->text(), "1.50");
  EXPECT_EQ(dialog.IntervalEdit()->maxLength(), 6);

  // The two refusals come from different rules: 0.33 is not above the lower limit for an interval,
  // and 2 is longer than the duration of 1.50.
  dialog.IntervalEdit()->setText("0.33");
  EXPECT_FALSE(dialog.TakeRow());
  dialog.IntervalEdit()->setText("2");
  EXPECT_FALSE(dialog.TakeRow());
  const auto q = ui.Questions();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].text, u"Reactivation Interval must be greater than 0.33 minutes.");
  EXPECT_EQ(q[1].text, u"Duration must be greater than Reactivation Interval.");

  // An interval equal to the duration passes, here 1.5 against 1.50, and it is stored as typed
  // rather than reformatted.
  dialog.IntervalEdit()->setText("1.5");
  dialog.NameEdit()->setText("Wail long");
  EXPECT_TRUE(dialog.TakeRow());
  EXPECT_EQ(dialog.Row().name, u"Wail long");
  EXPECT_EQ(dialog.Row().interval, u"1.5");
  // The number has no edit, so it must come through TakeRow() unchanged.
  EXPECT_EQ(dialog.Row().number, u"05");
}

// Sends press and release straight to the target, so the result does not depend on which window
// the desktop has made active.
void PressKey(QWidget* target, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &release);
}

TEST(CodeNameDialog, EnterTakesTheRowLikeOkWhileTheButtonIgnoresItsOwnKeys) {
  EnsureQtApplication();
  LoadDefaultStrings();
  SubclassButtons();  // as the station runs every dialog
  testing_support::ScriptedUi ui;
  CodeNameDialog dialog({u"05", u"Wail", u"", u""});
  dialog.show();
  auto* ok = dialog.findChild<QPushButton*>();
  ASSERT_NE(ok, nullptr);

  ok->setFocus();
  PressKey(ok, Qt::Key_Space);  // a focused button is not pushed by its own key
  PressKey(ok, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());

  // The same Return key sent to a line edit reaches the dialog's default button and so accept().
  // Both times are empty here, and the empty question list shows that they pass the check.
  dialog.NameEdit()->setFocus();
  dialog.NameEdit()->setText("Wail long");
  PressKey(dialog.NameEdit(), Qt::Key_Return);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Row().name, u"Wail long");
  EXPECT_TRUE(ui.Questions().empty());
}

TEST(CodeNameDialog, TheCloseBoxAsksBeforeItDropsTheChanges) {
  EnsureQtApplication();
  LoadDefaultStrings();
  testing_support::ScriptedUi ui;
  CodeNameDialog dialog({u"05", u"Wail", u"", u""});
  dialog.show();
  dialog.NameEdit()->setText("Changed");
  // The answer has to be queued before close(), because reject() asks for it inside that call.
  // Cancel leaves the dialog visible, and close() then returns false.
  ui.Queue(testing_support::ScriptedUi::Answer::Cancel());
  EXPECT_FALSE(dialog.close());
  EXPECT_TRUE(dialog.isVisible());
  ui.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  EXPECT_TRUE(dialog.close());
  ASSERT_EQ(ui.Questions().size(), 2u);
  EXPECT_EQ(ui.Questions()[0].text, u"Changes will not be saved");
  EXPECT_EQ(ui.Questions()[0].caption, u"Warning");
  // The typed "Changed" stayed in the edit: reject() does not call TakeRow().
  EXPECT_EQ(dialog.Row().name, u"Wail");
}

}  // namespace
