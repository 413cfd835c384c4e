/*
 * Drives ApplyRtuMapState with index 6, which is RTU number 7, and checks the stored map entry and
 * the messages posted to the two windows. Each window is a bare handle that appends what it
 * receives to a log; the messages are posted, so a test pumps before it reads the logs. The map
 * entries, the mirror record and the window handles are shared by the process, so the fixture puts
 * them back after each test.
 */
#include "station/link/client_map_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/messages.h"
#include "station/core/record_files.h"
#include "station/core/rtu_map_state.h"
#include "station/link/neighbour_services.h"

namespace {

struct Posted {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class ClientMapStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearRtuMapStates();
    map_ = Open(LinkWindow::kSiteMap, mapLog_);
    intercom_ = Open(LinkWindow::kIntercom, intercomLog_);
  }
  void TearDown() override {
    // Taken out of the link's table before they are destroyed, so the table never holds a dead
    // handle.
    SetLinkWindowHandle(LinkWindow::kSiteMap, nullptr);
    SetLinkWindowHandle(LinkWindow::kIntercom, nullptr);
    platform::DestroyWindowHandle(map_);
    platform::DestroyWindowHandle(intercom_);
    ClearRtuMapStates();
    RtuMirror[6].mapCode = 0;
  }
  HWND Open(LinkWindow which, std::vector<Posted>& log) {
    // The log is captured by reference and must outlive the window, which TearDown destroys while
    // the members still exist.
    HWND h = platform::CreateWindowHandle([&log](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      log.push_back({msg, w, l});
      return 0;
    });
    SetLinkWindowHandle(which, h);
    return h;
  }
  HWND map_ = nullptr;
  HWND intercom_ = nullptr;
  std::vector<Posted> mapLog_;
  std::vector<Posted> intercomLog_;
};

TEST_F(ClientMapStateTest, EachMapCodeSetsColourBlinkAndCommFail) {
  struct Case {
    uint32_t code;
    uint8_t colour;
    uint32_t blink;
    uint32_t commFail;
  };
  const Case cases[] = {
      {0, kMapBlue, 0, 0},  {1, kMapViolet, 0, 1}, {2, kMapGreen, 0, 0}, {3, kMapRed, 0, 0},
      {4, kMapGreen, 1, 0}, {5, kMapRed, 1, 0},    {6, kMapYellow, 1, 0},
  };
  for (const Case& c : cases) {
    // Start from a blinking violet entry in communication failure.
    EditRtuMapEntry(6, [](RtuMapEntry& e) {
      e = RtuMapEntry{kMapViolet, 1, 0, 1, 0};
      return 0;
    });
    // Blink and commFail start at 1, so code 2, for example, passes only if it clears both.
    RtuMirror[6].mapCode = c.code;
    ApplyRtuMapState(6);
    const RtuMapEntry e = ReadRtuMapEntry(6);
    EXPECT_EQ(e.colourClass, c.colour) << c.code;
    EXPECT_EQ(e.blink, c.blink) << c.code;
    EXPECT_EQ(e.commFail, c.commFail) << c.code;
  }
}

TEST_F(ClientMapStateTest, AnUnknownCodeLeavesTheEntryButStillTellsTheWindows) {
  EditRtuMapEntry(6, [](RtuMapEntry& e) {
    e = RtuMapEntry{kMapGreen, 1, 1, 0, 1};
    return 0;
  });
  RtuMirror[6].mapCode = 7;
  ApplyRtuMapState(6);
  const RtuMapEntry e = ReadRtuMapEntry(6);
  EXPECT_EQ(e.colourClass, kMapGreen);
  EXPECT_EQ(e.blink, 1u);
  EXPECT_EQ(e.commFail, 0u);
  EXPECT_EQ(e.callRequest, 1u);
  platform::PumpMessages();
  ASSERT_EQ(mapLog_.size(), 1u);
  EXPECT_EQ(mapLog_[0].msg, static_cast<UINT>(WM_COMMAND));
  EXPECT_EQ(mapLog_[0].wParam, kMapRedrawCommand);
  EXPECT_EQ(mapLog_[0].lParam, 7);  // the RTU number
  ASSERT_EQ(intercomLog_.size(), 1u);
  EXPECT_EQ(intercomLog_[0].msg, static_cast<UINT>(WM_USER + 2));
  EXPECT_EQ(intercomLog_[0].wParam, 7u);
}

TEST_F(ClientMapStateTest, AnIndexPastTheTableDoesNothing) {
  ApplyRtuMapState(kMaxRtus);
  // Delivers any message posted by mistake, so the empty logs prove something.
  platform::PumpMessages();
  EXPECT_TRUE(mapLog_.empty());
  EXPECT_TRUE(intercomLog_.empty());
}

}  // namespace
