/*
 * Wraps requests to the main window, toolbar and status bar in plain functions that test the
 * handle first. Most are sent, so the caller waits for the answer and may pass pointers to its own
 * locals; hiding a toolbar button is posted and carries only numbers. Status texts are also kept
 * in a locked copy that can be read without a message. The last two functions are pure
 * calculations for the part edges and status icons.
 */
#include "station/core/main_window_controls.h"
#include <mutex>

#include "platform/text.h"
#include "station/core/program_version.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"

HWND MainToolbar = nullptr;
HWND MainStatusBar = nullptr;

namespace {

constexpr size_t kTitleUnits = 256;

}  // namespace

std::u16string MainWindowNormalTitle() {
  char version[64] = {};
  GetOwnFileVersion(version, sizeof version);
  const std::u16string versionText = platform::Cp1252ToU16(version);
  // The count is padded to three digits, so an RtuCount of 7 ends the title in "-007".
  std::u16string title = IsClientStation != 0
                             ? platform::FormatW(u"%s %s %s", u_strings[411], u_strings[927], versionText)
                             : platform::FormatW(u"%s %s-%03d", u_strings[411], versionText, RtuCount);
  if (title.size() > kTitleUnits) title.resize(kTitleUnits);
  return title;
}

void SetMainWindowTitle(std::u16string_view title) {
  if (MainWindow == nullptr) return;
  const std::u16string copy(title);  // NUL-terminated for the request
  SendMessage(MainWindow, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

void SetWaitCursor(bool busy) {
  if (MainWindow != nullptr) SendMessage(MainWindow, kWaitCursorMessage, busy ? 1 : 0, 0);
}

void EnableMainMenuCommand(UINT command, bool enable) {
  if (MainWindow != nullptr) SendMessage(MainWindow, kEnableMenuItemMessage, command, enable ? 1 : 0);
}

bool SetMainMenuText(bool byPosition, uint32_t id, std::u16string_view text) {
  if (MainWindow == nullptr) return false;
  const std::u16string copy(text);  // NUL-terminated for the request
  // item and the text it points to live on this stack, which is enough because the send returns
  // only after the request is handled.
  const MenuItemText item{byPosition, id, copy.c_str()};
  return SendMessage(MainWindow, kSetMenuItemTextMessage, 0, reinterpret_cast<LPARAM>(&item)) != 0;
}

void ShowToolbarButton(HWND toolbar, UINT command, int mode) {
  if (toolbar == nullptr || (mode != 0 && mode != 1)) return;
  PostMessage(toolbar, TB_HIDEBUTTON, command, mode);
}

bool IsToolbarButtonShown(HWND toolbar, UINT command) {
  // A reply of 0 counts as shown, so a null or dead handle is ruled out before asking.
  return toolbar != nullptr && IsWindow(toolbar) && SendMessage(toolbar, TB_ISBUTTONHIDDEN, command, 0) == 0;
}

namespace {
std::mutex g_statusCopyMutex;
std::u16string g_statusCopy[kStatusBarParts];
}  // namespace

std::u16string StatusBarTextCopy(int part) {
  if (part < 0 || part >= kStatusBarParts) return {};
  std::lock_guard<std::mutex> hold(g_statusCopyMutex);
  return g_statusCopy[part];
}

void SetStatusBarText(int part, std::u16string_view text) {
  // Uses the same low byte as the request below, so the copy and the control agree on the part:
  // 0x102 names part 2 in both. The copy is updated even without a status bar. The lock ends with
  // this block, before the send; held any longer, it would make readers of the copy wait for the
  // UI thread.
  if (const int p = part & 0xFF; p < kStatusBarParts) {
    std::lock_guard<std::mutex> hold(g_statusCopyMutex);
    g_statusCopy[p] = std::u16string(text);
  }
  if (MainStatusBar == nullptr) return;
  const std::u16string copy(text);  // NUL-terminated for the request
  SendMessage(MainStatusBar, SB_SETTEXTW, static_cast<WPARAM>(part & 0xFF),
              reinterpret_cast<LPARAM>(copy.c_str()));
}

void SetStatusBarIcon(int part, int iconId) {
  if (MainStatusBar == nullptr) return;
  SendMessage(MainStatusBar, SB_SETICON, static_cast<WPARAM>(part), iconId);
}

std::u16string StatusBarText(int part) {
  std::u16string text;
  if (MainStatusBar != nullptr) {
    SendMessage(MainStatusBar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&text));
  }
  return text;
}

std::array<int32_t, kStatusBarParts> StatusBarPartEdges(uint16_t clientWidth) {
  std::array<int32_t, kStatusBarParts> edges{};
  const uint32_t width = clientWidth;
  for (int k = 0; k < kStatusBarParts - 1; ++k) {
    // Multiplying before dividing keeps the rounding from adding up: a width of 1000 gives 142,
    // 285 and so on to 857, where six times 142 would be 852. The largest product, 6 * 65535, fits
    // easily.
    edges[k] = static_cast<int32_t>((static_cast<uint32_t>(k) + 1) * width / kStatusBarParts);
  }
  edges[kStatusBarParts - 1] = -1;
  return edges;
}

int StatusIconForServerText(int part, std::u16string_view text) {
  const auto is = [&](int slot) { return text == std::u16string_view(u_strings[slot]); };
  const auto holds = [&](int slot) {
    const std::u16string_view needle(u_strings[slot]);
    // An empty needle would be found in every text, so an empty UI string must not count as a
    // match.
    return !needle.empty() && text.find(needle) != std::u16string_view::npos;
  };
  switch (part) {
    case 2:  // "System Alarm: Faults" / "System Alarm: Normal"
      // Faults are tested first, so a text that holds both strings shows the fault icon.
      if (holds(611)) return kIconFaults;
      if (holds(610)) return kIconNormal;
      return 0;
    case 3:  // the two IP server links
      // Unlike the other parts, this one has no 0 result: a text with neither string, even an
      // empty one, gives kIconIpServersUp.
      return holds(943) || holds(1221) ? kIconIpServersFault : kIconIpServersUp;
    case 4:
      // From here on the whole text must equal the UI string; a longer text that merely contains
      // it gives 0.
      if (is(416)) return kIconPeerConnected;
      if (is(414)) return kIconPeerDisconnected;
      return 0;
    case 5:
      if (is(419)) return kIconSatelliteConnected;
      if (is(420)) return kIconSatelliteDisconnected;
      return 0;
    case 6:
      if (is(1183)) return kIconModemConnected;
      if (is(1184)) return kIconModemDisconnected;
      return 0;
    default:
      return 0;
  }
}
