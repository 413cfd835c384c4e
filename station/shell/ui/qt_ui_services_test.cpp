/*
 * Opens real message boxes and answers them from timers, since MessageBox blocks until a button is
 * clicked. The timer callback looks up the active modal box, records what it shows and clicks. One
 * table covers the flag combinations, a worker thread checks the hand-over to the Qt thread, and
 * the filter conversion is tested as plain text.
 */
#include "station/shell/ui/qt_ui_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <thread>

#include "station/shell/ui/shell_test_station.h"

namespace {

struct BoxCase {
  const char* name;
  UINT flags;
  QMessageBox::Icon icon;
  int buttons;
  QMessageBox::StandardButton defaultButton;
  // Differs from defaultButton in the cases with several buttons, so the result proves that the
  // click counted and not the default.
  QMessageBox::StandardButton press;
  int result;
};

class QtMessageBoxTest : public ::testing::TestWithParam<BoxCase> {
 protected:
  QtMessageBoxTest() { shell_testing::EnsureQApplication(); }
};

TEST_P(QtMessageBoxTest, ShowsTheIconButtonsAndDefaultTheFlagsAskFor) {
  const BoxCase& c = GetParam();
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  int buttons = 0;
  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
  Qt::WindowModality modality = Qt::NonModal;
  // Queued before the call below and run by the box's own event loop. The values are copied out
  // because the box is gone once MessageBox returns.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    buttons = static_cast<int>(box->buttons().size());
    defaultButton = box->standardButton(box->defaultButton());
    modality = box->windowModality();
    // Comes last, as the click ends the box.
    box->button(c.press)->click();
  });
  shell::QtUiServices ui;
  EXPECT_EQ(ui.MessageBox(nullptr, u"Text", u"Caption", c.flags), c.result);
  EXPECT_EQ(icon, c.icon);
  EXPECT_EQ(buttons, c.buttons);
  EXPECT_EQ(defaultButton, c.defaultButton);
  // The null owner leaves the box without a parent, which makes it application modal whatever the
  // flags say.
  EXPECT_EQ(modality, Qt::ApplicationModal);
}

// MB_DEFBUTTON2 means index 1, Cancel in an OK/Cancel box; MB_DEFBUTTON3 means index 2, Cancel in
// a Yes/No/Cancel box. Without such a flag the first button is the default.
INSTANTIATE_TEST_SUITE_P(
    Boxes, QtMessageBoxTest,
    ::testing::Values(
        BoxCase{"ok_stop", MB_OK | MB_ICONSTOP, QMessageBox::Critical, 1, QMessageBox::Ok, QMessageBox::Ok, IDOK},
        BoxCase{"okcancel_warning_cancel_default", MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2,
                QMessageBox::Warning, 2, QMessageBox::Cancel, QMessageBox::Ok, IDOK},
        BoxCase{"yesnocancel_question", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3, QMessageBox::Question, 3,
                QMessageBox::Cancel, QMessageBox::No, IDNO},
        BoxCase{"retrycancel_information", MB_RETRYCANCEL | MB_ICONINFORMATION, QMessageBox::Information, 2,
                QMessageBox::Retry, QMessageBox::Cancel, IDCANCEL},
        BoxCase{"abortretryignore", MB_ABORTRETRYIGNORE, QMessageBox::NoIcon, 3, QMessageBox::Abort,
                QMessageBox::Ignore, IDIGNORE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtUiServicesTest, QuestionFromAnotherThreadIsAskedOnTheQtThread) {
  shell_testing::EnsureQApplication();
  shell::QtUiServices ui;
  int answer = 0;
  bool onQtThread = false;
  QTimer clicker;  // answers the box once it is up
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The timer may fire before the worker's box is up; the next tick tries again.
    if (box == nullptr) return;
    onQtThread = box->thread() == qApp->thread();
    box->button(QMessageBox::Yes)->click();
  });
  clicker.start(0);
  // The worker's question is served only by the loop started below. Its exit request is queued
  // after the answer, so the loop cannot end too early.
  std::thread worker([&] {
    answer = ui.MessageBox(nullptr, u"From a worker", u"Caption", MB_YESNO);
    QMetaObject::invokeMethod(qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
  });
  QApplication::exec();
  // Joining first makes the worker's write to answer visible here.
  worker.join();
  EXPECT_EQ(answer, IDYES);
  EXPECT_TRUE(onQtThread);
}

TEST(QtFileFilterTest, ConvertsTheStationsFiltersToQts) {
  EXPECT_EQ(shell::QtFileFilter(u"Text (*.txt)|*.txt|All (*.*)|*.*"), u"Text (*.txt);;All (*.*)");
  EXPECT_EQ(shell::QtFileFilter(u"WAV Files|*.WAV"), u"WAV Files (*.WAV)");
  // Covers both the semicolon turned into a space and the trailing bar, which must add no further
  // entry.
  EXPECT_EQ(shell::QtFileFilter(u"Pictures|*.bmp;*.png|"), u"Pictures (*.bmp *.png)");
  EXPECT_EQ(shell::QtFileFilter(u""), u"");
}

}  // namespace
