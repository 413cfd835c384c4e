/*
 * Drives the real dialog against a test station: Unit prepares the record, controls are found by
 * id, and input arrives as clicks, menu actions, spin steps and window messages. Expectations
 * cover both ends, the texts on the form and the record or link data behind it. The station's
 * record and the link's window handle are shared state, so the fixture resets the handle after
 * each test. Questions the dialog asks go to ScriptedUi.
 */
#include "station/rtuconfig/ui/siren_program_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "station/core/rtu_record.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "station/link/link_test_station.h"
#include "station/rtuconfig/ui/activation_code_dialog.h"
#include "platform/files.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"


namespace {

using testing_support::ScriptedUi;


class SirenProgramDialogTest : public link_test::LinkStation {
 protected:
  static constexpr uint32_t kUnit = 3;

  void SetUp() override {
    // Widgets cannot be constructed before a QApplication exists.
    EnsureQtApplication();
    LinkStation::SetUp();
  }
  void TearDown() override {
    // Cleared before the base tears down, so that the link does not keep the handle of a dialog
    // that is gone.
    SetLinkWindowHandle(LinkWindow::kProgram, nullptr);
    LinkStation::TearDown();
  }
  void Unit(const char* type) {
    EditRecord(kUnit, [&](RtuRecord& r) {
      // Zeroed first, so that no tail of a longer earlier type stays behind the new text.
      std::memset(r.unitType, 0, sizeof r.unitType);
      std::strcpy(r.unitType, type);
      std::strcpy(r.sirenEntries[0].dtmf, "12a");
      std::strcpy(r.sirenEntries[0].sirenFunction, "STEADY");
      // One byte per slot starts at offset 28040; + 2 is the third slot, which the Whelen test
      // reaches with two spin steps and expects to show as DV24.
      reinterpret_cast<uint8_t*>(&r)[28040 + 2] = 45;
    });
  }
  template <typename W>
  static W* Find(QWidget* dialog, int id) {
    return dialog->findChild<W*>(QString::number(id));
  }
  static QAction* Menu(QWidget* dialog, int id) { return dialog->findChild<QAction*>(QString::number(id)); }
  // Same formula as the dialog's Build: relay 1, column 2 is 9100 + 10 + 2 = 9112.
  static QLineEdit* Relay(QWidget* d, size_t relay, size_t column) {
    return Find<QLineEdit>(d, kSirenRelayFirst + static_cast<int>(10 * relay + column));
  }

  ScriptedUi ui_;
};

TEST_F(SirenProgramDialogTest, AWhelenRotatorShowsItsFunctionAndTheSlotsTexts) {
  Unit("YLT Whelen\xAE Rot");
  SirenProgramDialog d(kUnit);
  ASSERT_TRUE(d.opened());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Program"));
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgram), d.handle());
  // The stored "12a" is shown as "12'A"; the save test checks that it goes back to the record as
  // "12a".
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("12'A"));
  EXPECT_EQ(Find<QLabel>(&d, kSirenFunctionEntries)->text(), QStringLiteral("6"));
  EXPECT_EQ(Find<QLabel>(&d, kSirenUnitAddress)->text(), QStringLiteral("003"));
  EXPECT_EQ(Find<QLineEdit>(&d, kSirenFunctionField)->text(), QStringLiteral("Not Applicable"));
  EXPECT_FALSE(Find<QLineEdit>(&d, kSirenFunctionField)->isEnabled());
  EXPECT_TRUE(Find<QComboBox>(&d, kSirenPriorityList)->isHidden());
  EXPECT_FALSE(Find<QComboBox>(&d, kSirenWhelenList)->isHidden());
  EXPECT_EQ(Find<QComboBox>(&d, kSirenWhelenList)->count(), static_cast<int>(kWhelenFunctionCount));
  auto* spin = Find<SirenSlotSpin>(&d, kSirenSpin);
  // The second step reaches 2 only because the first one wrote 1 back into the spin; otherwise
  // both would ask for slot 1.
  spin->stepBy(1);
  spin->stepBy(1);
  EXPECT_EQ(spin->value(), 2);
  EXPECT_EQ(Find<QComboBox>(&d, kSirenWhelenList)->currentText(), QStringLiteral("DV24"));

  // Queued beforehand, because the quit command asks its question before it returns.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  d.Command(kCodeEditorQuit);
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgram), nullptr);
}

TEST_F(SirenProgramDialogTest, AnElectronicSirenStepsItsFunctionAndSaveRefusesInvalidTimes) {
  Unit("KTW Electronic");
  SirenProgramDialog d(kUnit);
  std::vector<std::string> sounds;
  d.model().playSound = [&](const char* s) {
    sounds.push_back(s);
    return 1;
  };
  EXPECT_TRUE(Find<QComboBox>(&d, kSirenWhelenList)->isHidden());
  EXPECT_EQ(Find<QLineEdit>(&d, kSirenFunctionField)->text(), QStringLiteral("STEADY"));
  Find<QPushButton>(&d, kSirenStep)->click();
  EXPECT_EQ(Find<QLineEdit>(&d, kSirenFunctionField)->text(), QStringLiteral("PULSED STEADY"));
  // The target is clamp(0 - 1) = 0, so the model is asked for the slot it is already on and
  // answers with the sound.
  Find<SirenSlotSpin>(&d, kSirenSpin)->stepBy(-1);  // already at slot 1
  EXPECT_EQ(sounds, std::vector<std::string>{"invalid"});

  // 128 is one above the limit for On, while 32767 is the highest Initial On. The refused save
  // must empty the first and keep the second.
  Relay(&d, 1, kOn)->setText(QStringLiteral("128"));
  Relay(&d, 0, kInitialOn)->setText(QStringLiteral("32767"));
  Menu(&d, kCodeEditorSave)->trigger();
  EXPECT_EQ(ui_.Questions().back().text, u"Invalid relay times!");
  EXPECT_EQ(Relay(&d, 1, kOn)->text(), QString());
  EXPECT_EQ(Relay(&d, 0, kInitialOn)->text(), QStringLiteral("32767"));
  EXPECT_EQ(d.result(), 0);
  // A dialog that was quit would also have result 0; the handle still being registered shows that
  // this one stays open.
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kProgram), d.handle());

  Relay(&d, 1, kOn)->setText(QStringLiteral("0.5"));
  Menu(&d, kCodeEditorSave)->trigger();
  EXPECT_EQ(d.result(), 1);
  const RtuRecord rec = Record(kUnit);
  EXPECT_EQ(platform::FieldText(rec.sirenEntries[0].sirenFunction, 20), "PULSED STEADY");
  // The On times lie in a row of 6-byte fields, so + 6 is relay index 1, the one edited above.
  EXPECT_EQ(platform::FieldText(rec.sirenEntries[0].on + 6, 6), "0.5");
  EXPECT_EQ(platform::FieldText(rec.sirenEntries[0].initialOn, 7), "32767");
  EXPECT_EQ(platform::FieldText(rec.sirenEntries[0].dtmf, 13), "12a");
}

TEST_F(SirenProgramDialogTest, ADownloadTakesTheReadBackAndAnUnaskedOneChangesNothing) {
  Unit("KTW 3917");
  SirenProgramDialog d(kUnit);
  SirenSlot readBack[kSirenSlots] = {};
  std::strcpy(readBack[0].dtmf, "777");
  std::strcpy(readBack[0].total[2], "90");
  // The same slots are sent twice: refused here because no download was asked for, accepted after
  // the menu command.
  EXPECT_EQ(SendMessage(d.handle(), kReadBackMessage, 0, reinterpret_cast<LPARAM>(readBack)), 0);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("12'A"));
  Menu(&d, kCodeEditorDownload)->trigger();
  // The request empties the form at once, before any answer has come.
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QString());
  ASSERT_EQ(Count(), 1u);
  EXPECT_EQ(Info(0), (std::vector<uint8_t>{6, 'U'}));
  EXPECT_EQ(SendMessage(d.handle(), kReadBackMessage, 0, reinterpret_cast<LPARAM>(readBack)), 1);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("777"));
  EXPECT_EQ(Relay(&d, 2, kTotal)->text(), QStringLiteral("90"));

  // WM_USER+1 reloads the record: the downloaded readBack were not saved.
  SendMessage(d.handle(), WM_USER + 1, 0, 0);
  EXPECT_EQ(Find<QLineEdit>(&d, 5010)->text(), QStringLiteral("12'A"));
}

TEST_F(SirenProgramDialogTest, RendersScreenshot) {
  Unit("YLT Whelen\xAE Rot");
  EditRecord(kUnit, [](RtuRecord& r) {
    std::strcpy(r.sirenEntries[0].toneA, "1000");
    std::strcpy(r.sirenEntries[0].toneB, "1500");
    std::strcpy(r.sirenEntries[0].initialOn, "2");
    std::strcpy(r.sirenEntries[0].on, "0.5");
    std::strcpy(r.sirenEntries[0].off, "0.5");
    std::strcpy(r.sirenEntries[0].total, "180");
    reinterpret_cast<uint8_t*>(&r)[28040] = 1;
  });
  SirenProgramDialog d(kUnit);
  d.resize(640, 620);
  d.show();
  QApplication::processEvents();
  // An unset or empty variable sends the picture to a temporary folder, so the test also runs
  // without it.
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder shots;
  const std::string path = (env != nullptr && *env != '\0' ? std::string(env) : shots.path()) + "/siren_program.png";
  ASSERT_TRUE(d.grab().save(QString::fromStdString(path), "PNG"));
  EXPECT_GT(platform::FileSize(path), 0);
  d.hide();
}

}  // namespace
