/*
 * Checks the message box helpers against a scripted UI that answers boxes from a queue and records
 * what was asked. The tests cover the caption and band of each kind, the hand-over to a presenter,
 * the box and close message at start-up, and the text of an errno value. The presenter and its
 * recorded call are process-wide, so the test that installs a presenter also removes it.
 */
#include "station/core/window_helpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/messages.h"
#include "station/core/ui_strings.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

TEST(ColoredMessageBox, CaptionAndBandFollowTheKind) {
  LoadDefaultStrings();
  ScriptedUi ui;
  // One answer for each of the three boxes below, used in order. The first differs from the
  // others, which shows that the button pressed comes back to the caller.
  ui.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  ui.Queue(ScriptedUi::Answer::Button(IDOK));
  ui.Queue(ScriptedUi::Answer::Button(IDOK));
  const UINT style = MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_TASKMODAL | MB_TOPMOST;
  EXPECT_EQ(ColoredMessageBox(nullptr, u"Activate?", style, 0), IDCANCEL);
  EXPECT_EQ(ColoredMessageBox(nullptr, u"Activate?", style, 1), IDOK);
  // Kind 2 has no case of its own and has to fall to the warning side, just as 0 does.
  EXPECT_EQ(ColoredMessageBox(nullptr, u"Activate?", style, 2), IDOK);
  const auto questions = ui.Questions();
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0].caption, u"Warning");
  EXPECT_EQ(questions[1].caption, u"Demo Mode");
  EXPECT_EQ(questions[2].caption, u"Warning");
  EXPECT_EQ(questions[0].text, u"Activate?");
  EXPECT_EQ(questions[0].flags, style);

  EXPECT_EQ(ColoredBoxBandColour(1), 0x800000u);  // RGB(0, 0, 128)
  EXPECT_EQ(ColoredBoxBandColour(0), 0x000080u);  // RGB(128, 0, 0)
  EXPECT_EQ(ColoredBoxBandColour(2), 0x000080u);
}

struct PresenterCall {
  // Owns its text: the caption view handed to a presenter points at a string local to
  // ColoredMessageBox, which is gone when that call returns.
  std::u16string caption;
  int kind = -1;
  UINT style = 0;
};
// A presenter is a plain function pointer and cannot capture, so it leaves its arguments here for
// the test.
PresenterCall g_call;

int RecordingPresenter(HWND, std::u16string_view, std::u16string_view caption, UINT style, int kind) {
  g_call = {std::u16string(caption), kind, style};
  return IDYES;
}

TEST(ColoredMessageBox, AnInstalledPresenterShowsTheBox) {
  LoadDefaultStrings();
  ScriptedUi ui;
  SetColoredBoxPresenter(&RecordingPresenter);
  EXPECT_EQ(ColoredMessageBox(nullptr, u"text", MB_YESNO, 1), IDYES);
  // Removed before the checks, because the pointer outlives this test and would divert the boxes
  // of later ones.
  SetColoredBoxPresenter(nullptr);
  EXPECT_EQ(g_call.caption, u"Demo Mode");
  EXPECT_EQ(g_call.kind, 1);
  EXPECT_EQ(g_call.style, MB_YESNO);
  // No question reached the UI services: the presenter replaces the plain box and does not run
  // beside it.
  EXPECT_TRUE(ui.Questions().empty());
}

TEST(ShowStartupAllocError, ShowsTheBoxThenAsksTheWindowToClose) {
  platform::SetUiThread();
  ScriptedUi ui;
  int closes = 0;
  HWND window = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_CLOSE) ++closes;
    return 0;
  });
  ShowStartupAllocError(window);
  EXPECT_EQ(closes, 0);  // posted, not sent: the caller goes on first
  // Delivers the queued WM_CLOSE, which takes the count from 0 to 1.
  platform::PumpMessages();
  EXPECT_EQ(closes, 1);
  ShowStartupAllocError(nullptr);  // the box alone
  platform::DestroyWindowHandle(window);

  const auto questions = ui.Questions();
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].text, u"Startup Memory Allocation Error - Restart Varnett");
  EXPECT_EQ(questions[0].caption, u"Varnett");
  EXPECT_EQ(questions[0].flags & MB_SYSTEMMODAL, MB_SYSTEMMODAL);
}

TEST(ShowLastError, ShowsTheEnglishTextOfErrno) {
  ScriptedUi ui;
  // Set directly before the call, since a library call in between could overwrite errno.
  errno = ENOENT;
  ShowLastError();
  const auto questions = ui.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, u"No such file or directory");
  EXPECT_EQ(questions[0].caption, u"Error");
  EXPECT_EQ(questions[0].flags, MB_OK | MB_ICONINFORMATION);
}

}  // namespace
