#include "station/activation/ui/operator_code_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/activation_test_station.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/users_test_records.h"

namespace activation_test {
namespace {

class OperatorCodeDialogTest : public ActivationStation {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    ActivationStation::SetUp();
    ASSERT_TRUE(users_testing::WriteUsers({users_testing::Account(u"Ann", u"secret")}));
    platform::CopyU16(CurrentUser.name, sizeof CurrentUser.name, u"Ann");
  }
  void TearDown() override {
    SetOperatorCodeDialog(nullptr);
    ActivationStation::TearDown();
  }
};

TEST_F(OperatorCodeDialogTest, OkChecksTheUsersPasswordAndCancelOrEscapeCancels) {
  enum class Act { kOk, kCancel, kEscape };
  const struct {
    const char* what;
    const char* typed;
    Act act;
    int32_t answer;
  } cases[] = {
      {"right password", "secret", Act::kOk, 0},
      {"wrong password", "Secret", Act::kOk, 2},
      {"Cancel", "secret", Act::kCancel, 1},
      {"Escape", "secret", Act::kEscape, 1},
  };
  for (const auto& c : cases) {
    OperatorCodeDialog dialog(0);
    dialog.Password()->setText(QString::fromLatin1(c.typed));
    if (c.act == Act::kOk) dialog.findChild<QPushButton*>(QStringLiteral("1449"))->click();
    if (c.act == Act::kCancel) dialog.findChild<QPushButton*>(QStringLiteral("45"))->click();
    if (c.act == Act::kEscape) dialog.reject();
    EXPECT_EQ(dialog.Answer(), c.answer) << c.what;
  }
}

TEST_F(OperatorCodeDialogTest, ItsFootIsDarkBlueInDemoModeAndDarkRedOtherwise) {
  for (const uint32_t demo : {1u, 0u}) {
    OperatorCodeDialog dialog(demo);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Activation Password"));
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(dialog.Password()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.Password()->maxLength(), 256);
    const QImage image = dialog.grab().toImage();
    const QColor foot = image.pixelColor(image.width() / 2, image.height() - 10);
    EXPECT_EQ(foot, demo == 1 ? QColor(0, 0, 128) : QColor(128, 0, 0)) << demo;
    EXPECT_EQ(dialog.BandColour(), foot);
  }
}

TEST_F(OperatorCodeDialogTest, TheActivationAsksThroughItOnceRegistered) {
  RegisterOperatorCodeDialog();
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<OperatorCodeDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->Password()->setText(QStringLiteral("secret"));
    dialog->Check();
  });
  EXPECT_EQ(RunOperatorCodeDialog(nullptr, 1), 0);
}

}  // namespace
}  // namespace activation_test
