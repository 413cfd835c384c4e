/*
 * Tests the coloured message box, the centring helpers and the About dialog. The band test uses
 * the real Qt services: a queued timer finds the open box, samples a pixel near its bottom edge
 * and presses a button, since the asking call blocks until then. The other box tests use scripted
 * services, which record the questions and return queued answers.
 */
#include "station/shell/ui/message_helpers.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "station/core/program_version.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/shell/ui/qt_ui_services.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

class MessageHelpersTest : public MainWindowTest {
 protected:
  void TearDown() override {
    // The presenter is global, so it is taken out again to keep later tests from asking through
    // it.
    SetColoredBoxPresenter(nullptr);
    MainWindowTest::TearDown();
  }
};

// What the coloured box showed, and the button the test pressed.
struct Seen {
  QString caption;
  QRgb band = 0;
  bool found = false;
};

// Presses the given button of the coloured box once it is up.
void AnswerColoredBox(QMessageBox::StandardButton press, Seen* seen) {
  // The timer must be queued before the box is asked: the call then blocks in the box's own event
  // loop, where the timer fires. seen has to outlive that call.
  QTimer::singleShot(0, [press, seen] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      seen->found = true;
      seen->caption = box->windowTitle();
      const QImage image = box->grab().toImage();
      // One pixel in from the left and on the second row from the bottom, this lies inside the
      // 50-pixel band and clear of its outer edge.
      seen->band = image.pixel(1, image.height() - 2);
      // The click closes the box, so the picture has to be taken before it.
      box->button(press)->click();
      return;
    }
  });
}

TEST_F(MessageHelpersTest, ColoredBoxPaintsItsBandAndReturnsTheButton) {
  shell::QtUiServices services;
  platform::InstallUiServices(&services);
  InstallColoredMessageBox();
  const UINT style = MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_TASKMODAL | MB_TOPMOST;

  Seen first;
  AnswerColoredBox(QMessageBox::Cancel, &first);
  EXPECT_EQ(ColoredMessageBox(nullptr, u"Activate all sirens?", style, 0), IDCANCEL);
  ASSERT_TRUE(first.found);
  EXPECT_EQ(first.caption, QStringLiteral("Warning"));
  EXPECT_EQ(first.band & 0xFFFFFF, 0x800000u);  // dark red (128, 0, 0) as ARGB

  // The next box on the same thread is coloured again, by its own kind.
  Seen second;
  AnswerColoredBox(QMessageBox::Ok, &second);
  EXPECT_EQ(ColoredMessageBox(handle_, u"Activate all sirens?", style, 1), IDOK);
  ASSERT_TRUE(second.found);
  EXPECT_EQ(second.caption, QStringLiteral("Demo Mode"));
  EXPECT_EQ(second.band & 0xFFFFFF, 0x000080u);  // navy (0, 0, 128) as ARGB

  // Any other box of the services stays plain.
  Seen plain;
  AnswerColoredBox(QMessageBox::Ok, &plain);
  // Same caption and text as the first coloured box, so this would be coloured if its entry were
  // still armed.
  EXPECT_EQ(platform::MessageBoxU16(nullptr, u"Activate all sirens?", u"Warning", MB_OK), IDOK);
  ASSERT_TRUE(plain.found);
  EXPECT_NE(plain.band & 0xFFFFFF, 0x800000u);
  EXPECT_NE(plain.band & 0xFFFFFF, 0x000080u);
  // The services object is local to this test and must not stay installed after it ends.
  platform::InstallUiServices(nullptr);
}

TEST_F(MessageHelpersTest, TheBoxIsAskedThroughTheUiServices) {
  InstallColoredMessageBox();
  EXPECT_EQ(ColoredMessageBox(nullptr, u"Activate?", MB_OKCANCEL | MB_DEFBUTTON2, 1), IDCANCEL);  // headless
  ScriptedUi ui;
  // The answer is queued ahead because the box is asked and answered within a single call.
  ui.Queue(ScriptedUi::Answer::Button(IDOK));
  EXPECT_EQ(ColoredMessageBox(nullptr, u"Activate?", MB_OKCANCEL, 1), IDOK);
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].caption, u"Demo Mode");
}

TEST_F(MessageHelpersTest, CenterOnMainWindowPlacesTheWindowOverTheClientCentre) {
  window_->setGeometry(0, 50, 800, 600);
  QWidget dialog;
  dialog.resize(200, 100);
  CenterOnMainWindow(&dialog, 40);
  // Across, (800 - 200) / 2 = 300. Down, the window's top at 50 plus (600 - 100) / 2 = 250 plus
  // the offset of 40 makes 340.
  EXPECT_EQ(dialog.pos(), QPoint(300, 340));
  EXPECT_EQ(dialog.size(), QSize(200, 100));
  CenterOnMainWindow(&dialog, 0);
  EXPECT_EQ(dialog.pos(), QPoint(300, 300));
}

TEST_F(MessageHelpersTest, CenterOnParentUsesTheParentsClientCoordinates) {
  QWidget parent;
  parent.setGeometry(120, 80, 800, 600);
  QWidget child(&parent);
  child.resize(200, 100);
  CenterOnParent(&child, 10);
  // The parent's own position of 120, 80 does not count for a child: (800 - 200) / 2 = 300 and
  // (600 - 100) / 2 + 10 = 260.
  EXPECT_EQ(child.pos(), QPoint(300, 260));
  CenterOnParent(static_cast<QWidget*>(nullptr), 10);  // nothing to move
}

TEST_F(MessageHelpersTest, AboutDialogShowsBuildVersionAndNotices) {
  char version[64] = {};
  GetOwnFileVersion(version, sizeof(version));
  AboutDialog dialog;
  // The labels are found by object name, which the dialog sets to the control's number.
  const auto text = [&](const char* id) { return dialog.findChild<QLabel*>(QString::fromLatin1(id))->text(); };
  EXPECT_EQ(text("1549"), QStringLiteral("Version: ") + QString::fromLatin1(version));
  EXPECT_TRUE(text("1574").startsWith(QStringLiteral("Created: ")));
  EXPECT_TRUE(text("1574").contains(QStringLiteral(" at ")));
  EXPECT_EQ(text("36025"), QString::fromUtf16(u_strings[851]));
  EXPECT_EQ(text("1481"), QString::fromUtf16(u_strings[852]));
  EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("1"))->text(), QStringLiteral("OK"));
  EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("33001"))->text(), QStringLiteral("System Info"));
  dialog.show();
  // The title is checked after show() because showEvent sets it.
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Calvorn Varnett"));

  ScriptedUi ui;
  dialog.findChild<QPushButton*>(QStringLiteral("33001"))->click();
  // The scripted services take the information box, so the click returns without a real box to
  // answer.
  EXPECT_EQ(ui.Questions().size(), 1u);
  EXPECT_TRUE(dialog.isVisible());  // System Info leaves the dialog open
  dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
  EXPECT_FALSE(dialog.isVisible());
}

TEST(VersionText, IsCutToTheDialogsLimit) {
  // The 9 characters of the prefix and at most 246 of the version make 255.
  EXPECT_LE(VersionText().size(), 255);
  EXPECT_TRUE(VersionText().startsWith(QStringLiteral("Version: ")));
  // The build date is the compiler's: "Mmm dd yyyy" and "hh:mm:ss".
  const QString created = BuildCreatedText();
  // The compiler pads a one-digit day with a space, as in the sample, so the length is the same on
  // each date.
  EXPECT_EQ(created.size(), QStringLiteral("Created: Jan  1 2000 at 00:00:00").size());
}

}  // namespace
