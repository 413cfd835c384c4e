/*
 * Checks the status bar's part edges, the requests that reach the toolbar and status bar windows,
 * and the icon chosen for a server text. RecordingWindow takes the place of either control: its
 * handler stores each message, and the tests compare the stored list with the expected one.
 * Toolbar requests are posted and appear only after PumpMessages, while status bar requests are
 * recorded without pumping. MainStatusBar is shared state that the status bar test sets and clears
 * again.
 */
#include "station/core/main_window_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/messages.h"
#include "station/core/ui_strings.h"

namespace {

TEST(StatusBarPartEdges, SevenEqualPartsWithTheLastToTheEdge) {
  using Edges = std::array<int32_t, kStatusBarParts>;
  EXPECT_EQ(StatusBarPartEdges(700), (Edges{100, 200, 300, 400, 500, 600, -1}));
  // Each edge is width * i / 7, rounded down once: the fourth is 400 / 7 = 57, where four parts of
  // 14 would give 56.
  EXPECT_EQ(StatusBarPartEdges(100), (Edges{14, 28, 42, 57, 71, 85, -1}));
  EXPECT_EQ(StatusBarPartEdges(0), (Edges{0, 0, 0, 0, 0, 0, -1}));
  // The product is taken before the division and does not overflow 16 bits.
  EXPECT_EQ(StatusBarPartEdges(65535)[5], 6 * 65535 / 7);
}

// A window that records the requests it gets, as the toolbar and status bar would.
class RecordingWindow {
 public:
  struct Request {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::u16string text;
  };
  RecordingWindow() {
    // The handler captures this, so the object must stay at its address until the destructor has
    // destroyed the handle.
    hwnd_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      Request r{msg, w, l, {}};
      // The text is copied here because the caller's pointer need not outlive the call.
      if (msg == SB_SETTEXTW) r.text = reinterpret_cast<const char16_t*>(l);
      // This request passes a std::u16string in lParam, not a raw character buffer.
      if (msg == SB_GETTEXTW) *reinterpret_cast<std::u16string*>(l) = u"part text";
      requests_.push_back(r);
      return 1;
    });
  }
  ~RecordingWindow() { platform::DestroyWindowHandle(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  const std::vector<Request>& requests() const { return requests_; }

 private:
  HWND hwnd_;
  std::vector<Request> requests_;
};

TEST(ShowToolbarButton, PostsHideOrShowAndIgnoresOtherModes) {
  platform::SetUiThread();
  RecordingWindow toolbar;
  ShowToolbarButton(toolbar.hwnd(), 138, 1);
  ShowToolbarButton(toolbar.hwnd(), 138, 2);  // no effect
  ShowToolbarButton(toolbar.hwnd(), 138, -1);
  ShowToolbarButton(toolbar.hwnd(), 36160, 0);
  ShowToolbarButton(nullptr, 36160, 0);
  EXPECT_TRUE(toolbar.requests().empty());  // posted, not yet handled
  platform::PumpMessages();
  // Five calls leave two requests: modes 2 and -1 and the null window post nothing. ASSERT stops
  // here on a wrong count, before the indexing below.
  ASSERT_EQ(toolbar.requests().size(), 2u);
  EXPECT_EQ(toolbar.requests()[0].msg, TB_HIDEBUTTON);
  EXPECT_EQ(toolbar.requests()[0].wParam, 138u);
  EXPECT_EQ(toolbar.requests()[0].lParam, 1);
  EXPECT_EQ(toolbar.requests()[1].wParam, 36160u);
  EXPECT_EQ(toolbar.requests()[1].lParam, 0);
}

TEST(StatusBarRequests, GoToTheMainStatusBar) {
  platform::SetUiThread();
  EXPECT_EQ(StatusBarText(1), u"");  // no status bar: nothing happens
  SetStatusBarText(1, u"none");
  RecordingWindow bar;
  MainStatusBar = bar.hwnd();
  SetStatusBarText(1, u"Acked");
  SetStatusBarIcon(4, kIconPeerConnected);
  EXPECT_EQ(StatusBarText(3), u"part text");
  // Cleared before the first ASSERT, which returns on failure and would leave the global naming a
  // destroyed window.
  MainStatusBar = nullptr;
  ASSERT_EQ(bar.requests().size(), 3u);
  EXPECT_EQ(bar.requests()[0].msg, SB_SETTEXTW);
  EXPECT_EQ(bar.requests()[0].wParam, 1u);
  EXPECT_EQ(bar.requests()[0].text, u"Acked");
  EXPECT_EQ(bar.requests()[1].msg, SB_SETICON);
  EXPECT_EQ(bar.requests()[1].wParam, 4u);
  EXPECT_EQ(bar.requests()[1].lParam, kIconPeerConnected);
  EXPECT_EQ(bar.requests()[2].msg, SB_GETTEXTW);
  EXPECT_EQ(bar.requests()[2].wParam, 3u);
}

TEST(StatusIconForServerText, PicksTheIconByThePartsPairs) {
  LoadDefaultStrings();
  struct Case {
    int part;
    std::u16string text;
    int icon;
  };
  // Icon 0 means no match. "Connected!" shows that part 4 needs the whole text, and part 6 does
  // not accept "Connected" without the modem's name.
  const Case cases[] = {
      {2, u"System Alarm: Faults", kIconFaults},
      {2, u"System Alarm: Normal", kIconNormal},
      {2, u"", 0},
      {3, u"Primary: Online - Secondary: Offline", kIconIpServersFault},
      {3, u"Primary: Mismatch - Secondary: Online", kIconIpServersFault},
      {3, u"Primary: Online - Secondary: Online", kIconIpServersUp},
      {4, u"Connected", kIconPeerConnected},
      {4, u"Disconnected", kIconPeerDisconnected},
      {4, u"Connected!", 0},
      {5, u"Skywave: Connected", kIconSatelliteConnected},
      {5, u"Skywave: Disconnected", kIconSatelliteDisconnected},
      {5, u"", 0},
      {6, u"CVNModem-Dravelin: Connected", kIconModemConnected},
      {6, u"CVNModem-Dravelin: Disconnected", kIconModemDisconnected},
      {6, u"Connected", 0},
      {1, u"Connected", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusIconForServerText(c.part, c.text), c.icon) << c.part << " " << std::string(c.text.begin(), c.text.end());
  }
}

}  // namespace
