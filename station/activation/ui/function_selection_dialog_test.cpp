/*
 * Drives the dialog through Choose and Send without showing it, with scripted answers standing in
 * for the operator. The checks cover which functions a unit type offers, which number addresses
 * the RTU, and what the link frames or the queue hold afterwards. An answer has to be queued
 * before the call that asks for it.
 */
#include "station/activation/ui/function_selection_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "station/activation/activation_test_station.h"
#include "station/activation/function_codes.h"
#include "station/core/ui/widget_test_fixture.h"

namespace activation_test {
namespace {

// The Qt application must exist before a test constructs the dialog, since widgets cannot be
// created without one.
class FunctionSelectionDialogTest : public ActivationStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    SaveSettings();
  }
};

TEST_F(FunctionSelectionDialogTest, ASirenControllerOffersSixNamesAndSendsTheChosenFunction) {
  FunctionSelectionDialog dialog(3);
  EXPECT_EQ(dialog.Functions()->count(), 9);  // 6 names, Master Reset, Quiet Test, Cancel
  EXPECT_FALSE(dialog.SendButton()->isEnabled());
  dialog.Choose(8);  // Cancel
  EXPECT_TRUE(dialog.SendButton()->isEnabled());
  EXPECT_FALSE(dialog.TextField()->isEnabled());
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  dialog.Send();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(ui_.Questions().at(0).text, u"About to Activate: Cancel");
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 253, 3}}));
}

TEST_F(FunctionSelectionDialogTest, TheRtuIsReadByItsActualNumberAndAddressedByItsVirtualOne) {
  // The two sites swap numbers, so using the wrong one shows up: reading RTU 5 would find the
  // other unit type, while the frame must still end at actual number 12.
  WriteSiteMapping({{12, 5}, {5, 12}});
  SetUnitType(12, "KTW-5000");
  SetUnitType(5, "TVS-200");
  FunctionSelectionDialog dialog(12);
  EXPECT_EQ(dialog.VirtualNumber(), 5u);
  EXPECT_EQ(dialog.Functions()->count(), 9);  // RTU 12's type decides
  dialog.Choose(6);                            // Master Reset
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  dialog.Send();
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 254, 12}}));
}

TEST_F(FunctionSelectionDialogTest, TheWaveFileItemTakesTheChosenFile) {
  SetUnitType(3, "TVS-200");
  FunctionSelectionDialog dialog(3);
  ASSERT_EQ(dialog.Functions()->count(), 207);
  int wave = -1;
  for (int i = 0; i < dialog.Functions()->count(); ++i) {
    if (dialog.Functions()->itemText(i) == "PA Wave File") wave = i;
  }
  ASSERT_GE(wave, 0);
  ui_.Queue(testing_support::ScriptedUi::Answer::Path("/media/alert.wav"));
  dialog.Choose(wave);
  EXPECT_TRUE(dialog.TextField()->isEnabled());
  EXPECT_EQ(dialog.TextField()->text(), "/media/alert.wav");
  // Declining the confirmation leaves the queue empty, yet the dialog still ends with 1, because
  // Send closes it whatever the answer was.
  ui_.Queue(testing_support::ScriptedUi::Answer::Cancel());  // the confirmation
  dialog.Send();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(Count(), 0u);
}

}  // namespace
}  // namespace activation_test
