/*
 * Exercises the three control groups on a plain widget, with no status window or formatter around
 * them. The fixture stacks the groups in one parent, and the tests look controls up by number
 * beneath it. They edit the fixture's record and apply the rules again to the same widgets, so a
 * change from one unit to another is covered as well as the first state.
 */
#include "station/controllers/ui/dunmeric_status_panels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

#include "station/controllers/ui/voice_siren_ui_test.h"
#include "station/core/rtu_record.h"
#include "station/core/ui_strings.h"

namespace {

class DunmericPanelsTest : public VoiceSirenUiTest {
 protected:
  void SetUp() override {
    VoiceSirenUiTest::SetUp();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->addWidget(dunmeric_ui::BuildAmplifierGroup(window_.get()));
    layout->addWidget(dunmeric_ui::BuildBatteryGroup(window_.get()));
    layout->addWidget(dunmeric_ui::BuildAmbientGroup(window_.get()));
    // Sized and shown so that the layout gives list 1697 a width before its columns are compared
    // with it.
    window_->resize(420, 500);
    window_->show();
  }
  void Type(const char* type) {
    // strncpy stops one byte short of the field, so clearing the field first keeps its last byte
    // zero and even a type that fills it stays terminated.
    std::memset(rec_->unitType, 0, sizeof rec_->unitType);
    std::strncpy(rec_->unitType, type, sizeof rec_->unitType - 1);
  }
  template <typename T>
  T* Find(int id) {
    return window_->findChild<T*>(QString::number(id));
  }

  std::unique_ptr<QWidget> window_;
};

TEST_F(DunmericPanelsTest, TheControlsExistWithTheirTextsAndRanges) {
  EXPECT_EQ(Find<QGroupBox>(31074)->title(), "Amplifier");
  EXPECT_EQ(Find<QGroupBox>(31077)->title(), "Battery");
  EXPECT_EQ(Find<QLabel>(1795)->text(), "Voltage");
  // The bar numbers are not consecutive, so captions and bars pair by position: k = 3 joins 1798,
  // "State of Charge 4", with bar 32217.
  const int captions[] = {1794, 1796, 1797, 1798};
  const int bars[] = {32212, 32213, 32214, 32217};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(Find<QLabel>(captions[k])->text(), QString("State of Charge %1").arg(k + 1));
    EXPECT_EQ(Find<QProgressBar>(bars[k])->minimum(), 0);
    EXPECT_EQ(Find<QProgressBar>(bars[k])->maximum(), 100);
  }
  EXPECT_EQ(Find<QProgressBar>(1787)->minimum(), 40);
  EXPECT_EQ(Find<QProgressBar>(1787)->maximum(), 80);
  EXPECT_EQ(Find<QLabel>(32215)->text(), "40");
  EXPECT_EQ(Find<QLabel>(32216)->text(), "80");
  for (int id : {1194, 1195, 1196, 1197, 1198, 1791}) {
    EXPECT_EQ(Find<QLabel>(id)->palette().color(QPalette::WindowText), QColor(46, 65, 233)) << id;
  }
}

TEST_F(DunmericPanelsTest, AYdntBEnablesTheAmbientLevelAndTheShortVoltageScale) {
  Type("YDNT-B");
  dunmeric_ui::ApplyDunmericRules(window_.get(), *rec_);
  EXPECT_EQ(Find<QProgressBar>(32211)->maximum(), 1500);
  for (int id : {36043, 1787, 32215, 32216, 1791}) EXPECT_TRUE(Find<QWidget>(id)->isEnabled()) << id;

  // A reading is put in first, so the change to a YD-8 has something to clear.
  Find<QLabel>(1791)->setText("55 dB");
  Find<QProgressBar>(1787)->setValue(55);
  Type("YD-8");
  dunmeric_ui::ApplyDunmericRules(window_.get(), *rec_);
  EXPECT_EQ(Find<QProgressBar>(32211)->maximum(), 3500);
  for (int id : {36043, 1787, 32215, 32216, 1791}) EXPECT_FALSE(Find<QWidget>(id)->isEnabled()) << id;
  EXPECT_EQ(Find<QLabel>(1791)->text(), "00 dB");
  EXPECT_LT(Find<QProgressBar>(1787)->value(), 40);  // empty
}

TEST_F(DunmericPanelsTest, TheAmplifierListHasTwoOrFourColumns) {
  auto* list = Find<QTreeWidget>(1697);
  rec_->optionBits = 1;
  dunmeric_ui::ApplyDunmericRules(window_.get(), *rec_);
  ASSERT_EQ(list->columnCount(), 2);
  EXPECT_EQ(list->headerItem()->text(0), "Number");
  EXPECT_EQ(list->headerItem()->text(1), "Status");
  EXPECT_EQ(list->header()->sectionSize(0), 75);
  // The last column takes what the others leave, less 5 pixels: 75 + 5 = 80 here, and 3 x 75 + 5 =
  // 230 with four columns.
  EXPECT_EQ(list->header()->sectionSize(1), list->width() - 80);
  rec_->optionBits = 0;
  dunmeric_ui::ApplyDunmericRules(window_.get(), *rec_);
  ASSERT_EQ(list->columnCount(), 4);
  EXPECT_EQ(list->headerItem()->text(2), "Voltage");
  EXPECT_EQ(list->headerItem()->text(3), "Current");
  EXPECT_EQ(list->header()->sectionSize(2), 75);
  EXPECT_EQ(list->header()->sectionSize(3), list->width() - 230);
}

}  // namespace
