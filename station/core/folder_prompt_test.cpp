/*
 * Runs the prompt against three scripted answers and checks that a cancel and an overlong path
 * both leave the buffer as the first answer filled it.
 */
#include "station/core/folder_prompt.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scripted_ui.h"

namespace {

TEST(FolderPrompt, ChosenCancelledAndTooLong) {
  testing_support::ScriptedUi ui;
  ui.Queue(testing_support::ScriptedUi::Answer::Path("/var/lib/ossary/export"));
  ui.Queue(testing_support::ScriptedUi::Answer::Cancel());
  // The slash and 259 letters make 260 characters, one too many beside the terminator.
  ui.Queue(testing_support::ScriptedUi::Answer::Path("/" + std::string(259, 'x')));
  char path[260] = "unchanged";
  EXPECT_NE(BrowseForFolder("Export to \xE9", path), 0);
  EXPECT_STREQ(path, "/var/lib/ossary/export");
  EXPECT_EQ(BrowseForFolder("Export", path), 0);
  EXPECT_EQ(BrowseForFolder("Export", path), 0);
  EXPECT_STREQ(path, "/var/lib/ossary/export");
  const auto asked = ui.Questions();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].caption, u"Export to \u00E9");
}

}  // namespace
