/*
 * Runs both unit dialogs against records of a test station and reads the records back to see what
 * a save or a quit left there. The message box is answered by ui_, whose answers must be queued
 * before the call that raises the question. The cases cover the mapping between controls and
 * stored values, the window icon and picture id, closing without saving, and a unit that cannot be
 * read.
 */
#include "station/audio/ui/unit_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QRadioButton>

#include "platform/messages.h"
#include "station/audio/input_options_test_station.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

class UnitDialogsTest : public InputOptionsStation {
 protected:
  void SetUp() override {
    InputOptionsStation::SetUp();
    EnsureQtApplication();
  }
  // Changes two fields of the record as it stands and puts the whole record back, so the rest
  // keeps the station's values.
  void SetFields(uint32_t n, char listen, uint16_t fob) {
    auto rec = Rec(n);
    rec->listenOption = listen;
    rec->fobAddress = fob;
    Put(n, *rec);
  }
};

TEST_F(UnitDialogsTest, ListenOptionZeroShowsNoChoiceAndStaysZero) {
  SetFields(3, '\0', 0);
  {
    ListenOptionsDialog dialog(3);
    EXPECT_EQ(dialog.windowTitle(), "Orvalent Listen options");
    EXPECT_EQ(dialog.UnitNumber()->text(), "003");
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(dialog.Option(i)->isChecked());
    // Nothing is checked, so the save must write back the zero byte rather than one of the three
    // choices.
    dialog.Save();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(Rec(3)->listenOption, '\0');
  const struct {
    int choice;
    char stored;
  } cases[] = {{0, '1'}, {1, '2'}, {2, '3'}};
  for (const auto& c : cases) {
    ListenOptionsDialog dialog(3);
    dialog.Option(c.choice)->setChecked(true);
    dialog.Save();
    EXPECT_EQ(Rec(3)->listenOption, c.stored);
    // A second dialog starts from the stored record, which tests the way back from character to
    // button.
    ListenOptionsDialog again(3);
    EXPECT_TRUE(again.Option(c.choice)->isChecked());
  }
}

TEST_F(UnitDialogsTest, BothDialogsWearIcon463AndTheFobDialogAsksForBitmap304) {
  const QImage icon = StationIcon(463).pixmap(16).toImage();
  ASSERT_FALSE(icon.isNull());
  ListenOptionsDialog listen(3);
  EXPECT_EQ(listen.windowIcon().pixmap(16).toImage(), icon);
  FobAddressDialog fob(4);
  EXPECT_EQ(fob.windowIcon().pixmap(16).toImage(), icon);
  const QLabel* picture = fob.findChild<QLabel*>("1642");
  ASSERT_NE(picture, nullptr);
  // The test reads the property, not the pixels, because the property is set even if the bitmap
  // table has no such entry.
  EXPECT_EQ(picture->property("picture").toInt(), 304);
}

TEST_F(UnitDialogsTest, JumpersMakeTheAddressAndBitsAboveNineGoOnSave) {
  // The stored value is 0xFC02: bit 1, which has a box, and bits 10 to 15, which have none.
  SetFields(4, '1', 0xFC00 | 0x0002);
  FobAddressDialog dialog(4);
  EXPECT_EQ(dialog.windowTitle(), "FOB Address");
  EXPECT_TRUE(dialog.Jumper(1)->isChecked());
  EXPECT_FALSE(dialog.Jumper(0)->isChecked());
  dialog.Jumper(1)->setChecked(false);
  for (int j : {0, 3, 9}) dialog.Jumper(j)->setChecked(true);
  dialog.Save();
  // Boxes 0, 3 and 9 make 1 + 8 + 512 = 521; the upper six bits are gone.
  EXPECT_EQ(Rec(4)->fobAddress, 521);
  // The other dialog's field must come through the save unchanged.
  EXPECT_EQ(Rec(4)->listenOption, '1');
}

TEST_F(UnitDialogsTest, QuitThenOkLeavesTheRecordAndCancelKeepsTheDialog) {
  SetFields(5, '2', 7);
  FobAddressDialog fob(5);
  ListenOptionsDialog listen(5);
  // Both must be visible, because Qt turns close() into reject() only for a dialog that is
  // showing.
  fob.show();
  listen.show();
  fob.Jumper(5)->setChecked(true);
  listen.Option(2)->setChecked(true);
  // The question is asked inside close(), so its answer has to be waiting beforehand. Cancel must
  // leave the dialog open with its edits.
  ui_.Queue(ScriptedUi::Answer::Cancel());
  fob.close();
  EXPECT_TRUE(fob.isVisible());
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  fob.close();
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  listen.close();
  EXPECT_FALSE(fob.isVisible());
  EXPECT_FALSE(listen.isVisible());
  EXPECT_EQ(ui_.Questions()[0].text, u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Warning");
  // The extra jumper would have made 7 + 32 = 39; the record still holds 7.
  EXPECT_EQ(Rec(5)->fobAddress, 7);
  EXPECT_EQ(Rec(5)->listenOption, '2');
}

TEST_F(UnitDialogsTest, AnUnreadableRecordAsksToCloseAtOnce) {
  for (int kind = 0; kind < 2; ++kind) {
    SCOPED_TRACE(kind);
    std::unique_ptr<UnitFieldDialog> dialog;
    if (kind == 0) {
      // This number lies past the station's units, so the read fails.
      dialog = std::make_unique<ListenOptionsDialog>(kRtus + 3);
    } else {
      dialog = std::make_unique<FobAddressDialog>(kRtus + 3);
    }
    EXPECT_FALSE(dialog->Loaded());
    ui_.Queue(ScriptedUi::Answer::Button(IDOK));
    dialog->show();
    // The close request sits on a zero timer and runs only when events are processed.
    QApplication::processEvents();
    EXPECT_FALSE(dialog->isVisible());
    // ui_ serves both rounds of the loop, so the last question is the one from this round.
    EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  }
}

}  // namespace
