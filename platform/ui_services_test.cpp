/*
 * Checks the question functions in both states: headless, where a question gets its default answer
 * and one log line, and with a ScriptedUi, where answers come from a queue. The fixture sends the
 * platform log into g_logged before a test and restores the default sink afterwards. The sink and
 * the installed implementation are process-wide, so a test that left either behind would affect
 * the next one.
 */
#include "platform/ui_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;

// A global, because the sink is a plain function pointer and can carry no state of its own.
std::vector<std::string> g_logged;
void Capture(const char* line) { g_logged.emplace_back(line); }

class UiServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_logged.clear();
    platform::SetPlatformLogSink(&Capture);
  }
  void TearDown() override { platform::SetPlatformLogSink(nullptr); }
};

TEST_F(UiServicesTest, HeadlessBoxesGetTheSafeAnswerAndAreLogged) {
  ASSERT_EQ(platform::CurrentUiServices(), nullptr);
  struct Case {
    UINT flags;
    int answer;
  };
  // The icon, default-button and modality bits must not change the answer. The third row adds up
  // to 0x42131; its low four bits are 1, MB_OKCANCEL, hence Cancel.
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR | MB_SYSTEMMODAL, IDOK},
      {MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_TASKMODAL | MB_TOPMOST, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON1, IDNO},
      {MB_RETRYCANCEL | MB_SETFOREGROUND, IDCANCEL},
  };
  for (const auto& c : cases) {
    g_logged.clear();
    EXPECT_EQ(platform::MessageBoxU16(nullptr, u"Exit Varnett?\r\nAll links stop.", u"Warning", c.flags), c.answer)
        << c.flags;
    ASSERT_EQ(g_logged.size(), 1u);
    // The carriage return and the line feed each become one space, so two spaces stand between the
    // sentences.
    EXPECT_NE(g_logged[0].find("\"Warning\": Exit Varnett?  All links stop."), std::string::npos) << g_logged[0];
  }
  // The log is cleared at the start of a round, so the entry of the last case, Retry/Cancel, is
  // still here.
  EXPECT_NE(g_logged[0].find("-> Cancel"), std::string::npos) << g_logged[0];
}

// A cancelled question must leave the caller's output as it was, which the preset values show.
TEST_F(UiServicesTest, HeadlessPromptsAndChoicesAreCancelled) {
  std::u16string answer = u"kept";
  std::string path = "kept";
  EXPECT_FALSE(platform::PromptText(nullptr, u"Password:", u"Confirm", true, answer));
  EXPECT_FALSE(platform::ChooseFile(nullptr, false, u"Open", u"All (*.*)|*.*", path));
  EXPECT_FALSE(platform::ChooseFolder(nullptr, u"Export to", path));
  EXPECT_EQ(answer, u"kept");
  EXPECT_EQ(path, "kept");
  EXPECT_EQ(g_logged.size(), 3u);
}

TEST_F(UiServicesTest, ScriptedUiAnswersInOrderAndRecordsQuestions) {
  HWND owner = reinterpret_cast<HWND>(0x1234);
  {
    // Installed only while it lives: the inner scope ends it so that the uninstall can be checked
    // below.
    ScriptedUi ui;
    EXPECT_EQ(platform::CurrentUiServices(), &ui);
    ui.Queue(ScriptedUi::Answer::Button(IDYES));
    ui.Queue(ScriptedUi::Answer::Text(u"secret"));
    ui.Queue(ScriptedUi::Answer::Path("/tmp/export.csv"));

    EXPECT_EQ(platform::MessageBoxU16(owner, u"Activate?", u"Demo Mode", MB_YESNO | MB_ICONQUESTION), IDYES);
    std::u16string text;
    EXPECT_TRUE(platform::PromptText(owner, u"Password:", u"Confirm", true, text));
    EXPECT_EQ(text, u"secret");
    std::string path;
    EXPECT_TRUE(platform::ChooseFile(owner, true, u"Save", u"CSV (*.csv)|*.csv", path));
    EXPECT_EQ(path, "/tmp/export.csv");
    // Queue empty: the default answer, at first the safe one.
    EXPECT_EQ(platform::MessageBoxU16(nullptr, u"Retry?", u"Error", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_FALSE(platform::ChooseFolder(nullptr, u"Folder", path));
    ui.SetDefault(ScriptedUi::Answer::Button(IDOK));
    EXPECT_EQ(platform::MessageBoxU16(nullptr, u"Saved", u"Info", MB_OKCANCEL), IDOK);

    const auto questions = ui.Questions();
    // Three questions took queued answers and three the default; all six are recorded in the order
    // asked.
    ASSERT_EQ(questions.size(), 6u);
    EXPECT_EQ(questions[0].kind, ScriptedUi::Kind::kMessageBox);
    EXPECT_EQ(questions[0].owner, owner);
    EXPECT_EQ(questions[0].text, u"Activate?");
    EXPECT_EQ(questions[0].caption, u"Demo Mode");
    EXPECT_EQ(questions[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(questions[1].kind, ScriptedUi::Kind::kPrompt);
    EXPECT_TRUE(questions[1].password);
    EXPECT_EQ(questions[2].kind, ScriptedUi::Kind::kChooseFile);
    EXPECT_TRUE(questions[2].save);
    // For a file choice the recorded text is the filter, not the title.
    EXPECT_EQ(questions[2].text, u"CSV (*.csv)|*.csv");
    EXPECT_EQ(questions[4].kind, ScriptedUi::Kind::kChooseFolder);
    EXPECT_EQ(ui.PendingAnswers(), 0u);
    EXPECT_TRUE(g_logged.empty());  // answered questions are not logged as headless
  }
  EXPECT_EQ(platform::CurrentUiServices(), nullptr);
}

}  // namespace
