/*
 * Checks which RTU list rows a text refresh touches once the link services are registered. A hook
 * in place of the real list records each row call in g_rows, first with the list closed and then
 * with a window handle set for it.
 */
#include "station/shell/ui/link_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_stand_ins.h"
#include "station/shell/ui/shell_test_station.h"

namespace {

// Lives outside the test because the hook is a plain function pointer, so its lambda cannot
// capture anything.
std::vector<uint32_t> g_rows;

class RtuWindowTextsTest : public ::testing::Test {
 protected:
  // The hooks and the list handle are withdrawn before the window is destroyed, so nothing can
  // reach a dead handle.
  void TearDown() override {
    RegisterRtuListHooks(nullptr);
    SetLinkWindowHandle(LinkWindow::kRtuList, nullptr);
    if (list_ != nullptr) platform::DestroyWindowHandle(list_);
    SetRtuWindowTextsRefresher(nullptr);
    RtuCount = 0;
  }
  shell_testing::TempShellStation station_;
  HWND list_ = nullptr;
};

TEST_F(RtuWindowTextsTest, ALanguageChangeRefreshesTheRowsOfTheRecordsThatReadWhole) {
  // Three RTUs; rtu.dat holds two whole records and half of the third.
  RtuCount = 3;
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "rtu.dat"),
                                        std::string(sizeof(RtuRecord) * 5 / 2, '\0')));
  static const RtuListHooks hooks{
      [](uint32_t index, const RtuRecord*, uint32_t select) { g_rows.push_back(index * 10 + select); }, nullptr,
      nullptr};
  RegisterRtuListHooks(&hooks);
  RegisterLinkServices();

  g_rows.clear();
  RefreshRtuWindowTexts();  // the RTU list is closed: no rows
  EXPECT_TRUE(g_rows.empty());

  list_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  SetLinkWindowHandle(LinkWindow::kRtuList, list_);
  RefreshRtuWindowTexts();
  // Each entry is index * 10 + select: row 0 gives 0 and row 1 gives 10, both with select 0. A
  // refresh of the half-read third record would have added 20.
  EXPECT_EQ(g_rows, (std::vector<uint32_t>{0, 10}));  // rows 0 and 1, focused only
}

}  // namespace
