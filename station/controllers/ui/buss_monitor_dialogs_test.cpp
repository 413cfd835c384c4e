/*
 * Checks the two monitor dialogs against a record filled with fixed battery and charger bytes.
 * Most tests build a dialog directly and read its list, comparing cell texts, widths and the
 * colours that the list's delegate would use. The modal test instead goes through the two dialog
 * functions and closes each dialog from a timer, since exec does not return before that. The last
 * test renders both dialogs and can save the pictures.
 */
#include "station/controllers/ui/buss_monitor_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "station/controllers/decoder_helpers.h"
#include "station/controllers/ui/voice_siren_ui_test.h"
#include "station/core/ui/status_list_colors.h"
#include "station/core/ui_strings.h"

namespace {

// The record rec_ comes from the base class. A test calls Fixture before it builds a dialog,
// because the dialog copies the record in its constructor and sees no later change.
class BussMonitorDialogTest : public VoiceSirenUiTest {
 protected:
  void SetUp() override {
    VoiceSirenUiTest::SetUp();
  }
  // Gives the record as raw bytes, so that blocks can be written at their offsets.
  uint8_t* Bytes() { return RecordBytes(*rec_); }
  // Battery blocks and the charger block as a unit reports them.
  void Fixture() {
    Bytes()[kBatteryFlagsAt] = 0x03;
    Bytes()[kBatteryCountAt] = 2;
    // The fields are year, month, weekday, day, hour and minute: Tuesday, March 17, 2026, 08:45,
    // which row 0 of the battery list shows as "03/17/2026 08:45".
    StoreRecordTime(*rec_, kBatteryPassTimeAt, SYSTEMTIME{2026, 3, 2, 17, 8, 45, 0, 0});
    const uint8_t first[12] = {0x80, 0, 0x20, 87, 98, 0xE0, 0x33, 0x9C, 0x01, 21, 0xF6, 0xFF};
    const uint8_t second[12] = {0, 0, 0, 91, 97, 0x10, 0x34, 0x90, 0x01, 22, 0x0C, 0x00};
    std::memcpy(Bytes() + kBatteryBlockAt, first, 12);
    // The battery blocks lie back to back, 12 bytes each, so the second starts 12 bytes after the
    // first.
    std::memcpy(Bytes() + kBatteryBlockAt + 12, second, 12);
    Bytes()[kChargerFlagsAt] = 0x03;
    StoreRecordTime(*rec_, kChargerPassTimeAt, SYSTEMTIME{2026, 3, 2, 17, 8, 45, 0, 0});
    const uint8_t charger[21] = {0x34, 0x12, 0x00, 0x45, 0x80, 0x4A, 0x00, 0x4E, 0x66, 0x4A, 0x00,
                                 0x3C, 0x00, 0x42, 0x40, 0x51, 0x80, 0x4D, 7,    0x81, 0x00};
    std::memcpy(Bytes() + kChargerBlockAt, charger, 21);
  }
  // The text colour the list's delegate gives a cell: its row's item data through the station's colours.
  static QColor TextColour(QTreeWidget* list, int row, int column) {
    // Without this delegate the item data would have no effect on what is drawn, so the colour
    // computed below would prove nothing.
    EXPECT_NE(dynamic_cast<StatusListDelegate*>(list->itemDelegate()), nullptr);
    const uint32_t rgb =
        DrawStatusListColors(list->topLevelItem(row)->data(0, kStatusItemDataRole).toUInt(), column).text;
    // Splits 0xRRGGBB into its parts: 0x49C806 gives 73, 200, 6, the green expected for "Pass".
    // The shift binds tighter than the mask, so no brackets are needed.
    return QColor(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
  }

};

TEST_F(BussMonitorDialogTest, TheBatteryDialogShowsTheRowsInColourAndKeepsItsCopy) {
  Fixture();
  BussMonitorDialog dialog(BussMonitorDialog::Kind::kBattery, *rec_);
  EXPECT_EQ(dialog.windowTitle(), "Battery Buss Monitor");
  EXPECT_FALSE(dialog.windowIcon().isNull());
  QTreeWidget* list = dialog.findChild<QTreeWidget*>("1869");
  // Ties the accessor to the object name, by which other code can find the same widget.
  ASSERT_EQ(list, dialog.List());
  ASSERT_EQ(list->columnCount(), 3);
  EXPECT_EQ(list->headerItem()->text(0), "Name");
  EXPECT_EQ(list->headerItem()->text(2), "Battery 2");
  EXPECT_EQ(list->header()->sectionSize(0), 240);
  EXPECT_EQ(list->header()->sectionSize(1), 110);
  EXPECT_EQ(list->topLevelItem(0)->textAlignment(0), int(Qt::AlignCenter));
  EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
  ASSERT_EQ(list->topLevelItemCount(), 18);
  EXPECT_EQ(list->topLevelItem(0)->text(1), "03/17/2026 08:45");
  EXPECT_EQ(list->topLevelItem(5)->text(1), "13280 mV");
  EXPECT_EQ(list->topLevelItem(8)->text(1), "-1.0 A");
  EXPECT_EQ(list->topLevelItem(8)->text(2), "1.2 A");
  EXPECT_EQ(list->topLevelItem(9)->text(1), "Fail");
  EXPECT_EQ(list->topLevelItem(9)->text(2), "Pass");
  EXPECT_EQ(list->topLevelItem(17)->text(1), "On");
  // In one row the failed battery is red, the passed one green and the name black, so the colour
  // is chosen per cell and not per row.
  EXPECT_EQ(TextColour(list, 9, 1), QColor(178, 34, 34));
  EXPECT_EQ(TextColour(list, 9, 2), QColor(73, 200, 6));
  EXPECT_EQ(TextColour(list, 9, 0), QColor(0, 0, 0));
  EXPECT_EQ(TextColour(list, 3, 1), QColor(0, 0, 0));
  EXPECT_EQ(dialog.QuitButton()->text(), "Quit");
  // A snapshot: a later change of the caller's record does not reach it.
  Bytes()[kBatteryCountAt] = 0;
  EXPECT_EQ(dialog.Record().chargerData[0], rec_->chargerData[0]);
  // RecordBytes takes a non-const record, hence the cast; the copy is only read. It still has 2
  // batteries after the caller's count became 0.
  EXPECT_EQ(RecordBytes(const_cast<RtuRecord&>(dialog.Record()))[kBatteryCountAt], 2);
}

TEST_F(BussMonitorDialogTest, TheChargerDialogHasTwoColumns) {
  Fixture();
  BussMonitorDialog dialog(BussMonitorDialog::Kind::kCharger, *rec_);
  EXPECT_EQ(dialog.windowTitle(), "Charger Buss Monitor");
  QTreeWidget* list = dialog.List();
  ASSERT_EQ(list->columnCount(), 2);
  EXPECT_EQ(list->headerItem()->text(1), "Value");
  EXPECT_EQ(list->header()->sectionSize(1), 150);
  // The row count is fixed here, so a row added or moved in the charger table also shifts the
  // indices checked below.
  ASSERT_EQ(list->topLevelItemCount(), 25);
  EXPECT_EQ(list->topLevelItem(3)->text(1), "1234");
  EXPECT_EQ(list->topLevelItem(4)->text(1), "24.00");
  EXPECT_EQ(list->topLevelItem(12)->text(1), "Float");
  EXPECT_EQ(list->topLevelItem(13)->text(1), "Fail");
  EXPECT_EQ(TextColour(list, 13, 1), QColor(178, 34, 34));
  EXPECT_EQ(TextColour(list, 14, 1), QColor(73, 200, 6));
  EXPECT_EQ(list->topLevelItem(20)->text(1), "Fail");
}

// Needs no Fixture call, since it looks at window flags and state and not at the list.
TEST_F(BussMonitorDialogTest, NeitherMinimisesNorOffersTheCaptionButtons) {
  BussMonitorDialog dialog(BussMonitorDialog::Kind::kCharger, *rec_);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  dialog.show();
  // Qt sends the state change event within this call, so changeEvent has already cleared the bit
  // when the next line reads it.
  dialog.setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(dialog.windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(dialog.isVisible());
}

TEST_F(BussMonitorDialogTest, TheModalDialogsEndWithQuitAndTheCloseBox) {
  Fixture();
  // Queued before the dialog opens, because exec blocks; the timer fires in the dialog's own event
  // loop, when it is the active modal widget.
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<BussMonitorDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "32212");
    dialog->findChild<QPushButton*>("1211")->click();
  });
  EXPECT_EQ(BatteryBussDialogProc(nullptr, *rec_), 0);
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<BussMonitorDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "36146");
    // Must give the same result as Quit, so both ways out are expected to return 0.
    dialog->close();  // the close box
  });
  EXPECT_EQ(ChargerBussDialogProc(nullptr, *rec_), 0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The pictures of the documentation: OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(BussMonitorDialogTest, DialogsDrawOffscreen) {
  Fixture();
  // Without the variable the dialogs are still drawn and checked, but nothing is written. With it
  // the folder must exist, because save does not create it and the test would fail.
  const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS");
  BussMonitorDialog battery(BussMonitorDialog::Kind::kBattery, *rec_);
  BussMonitorDialog charger(BussMonitorDialog::Kind::kCharger, *rec_);
  battery.show();
  charger.show();
  const QPixmap batteryPicture = battery.grab();
  const QPixmap chargerPicture = charger.grab();
  EXPECT_FALSE(batteryPicture.isNull());
  EXPECT_FALSE(chargerPicture.isNull());
  if (folder != nullptr) {
    EXPECT_TRUE(batteryPicture.save(QString::fromUtf8(folder) + "/battery-buss-monitor.png"));
    EXPECT_TRUE(chargerPicture.save(QString::fromUtf8(folder) + "/charger-buss-monitor.png"));
  }
}

}  // namespace
