/*
 * Reports the state of the two IP servers and distributes a new pair of server addresses, started
 * from the dialog or by a client station's request. Links 0 and 1 are the standing connections;
 * links 2 and 3 are opened only to reach entered addresses that neither server has yet. A mask
 * with one bit for each link carries the progress: the send sets the bits, each acknowledgement
 * clears one, and what is left at the end has failed. A client station sends nothing over these
 * links itself: it passes the list on by a link command and later asks for the resulting mask.
 */
#include "station/network/server_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/network/ip_link.h"
#include "station/network/link_client.h"

std::atomic<HWND> IpServerStatusWindow{nullptr};
std::atomic<HWND> IpServerListDialog{nullptr};
// The link windows get this buffer's address in a posted message and read it later, so it has to
// outlive the call that filled it. A new list overwrites it.
char PendingServerListText[kPendingServerListChars] = {};
// Bit n stands for link n. It serves a client station's request; the dialog keeps its own mask.
std::atomic<uint32_t> PendingServerListMask{0};

namespace {

constexpr int kTextServer = 624, kTextOnline = 1213, kTextOffline = 943, kTextServerlistMismatch = 1218;
constexpr int kTextMismatch = 1221, kTextVarnettIp = 1190, kTextConfirmSend = 1224, kTextNotAllOnline = 1225;
constexpr int kTextFailed = 1227, kTextSuccess = 1228, kTextServer1Needed = 1229;
constexpr int kTextError = 32, kTextPass = 440;
constexpr size_t kAddressChars = 255;

// State 2 is a server that is online with a differing server list, so it counts as connected and
// is sent the new one.
bool Connected(uint32_t state) { return state == 1 || state == 2; }

std::u16string Text(int slot) { return u_strings[slot]; }

// Each address ends in a semicolon, even an empty one: "a" alone gives "a;;". This has to run
// before SendServerListToLinks, which posts the text.
void FormatPendingText(const std::string& first, const std::string& second) {
  std::snprintf(PendingServerListText, sizeof PendingServerListText, "%s;%s;", first.c_str(), second.c_str());
}

}  // namespace

IpServerView ViewIpServer(uint32_t server) {
  IpServerView view;
  // A number past 1 gives an empty view, which callers treat like a server without an address.
  if (server > 1) return view;
  if (IsClientStation != 0) {
    const LinkIpConnectionRecord& link = ClientIpConnections[server];
    // The length is bounded by the field, so a record without a terminator is not read past its
    // end.
    view.address.assign(link.address, strnlen(link.address, std::min(sizeof link.address, kAddressChars)));
    view.state = link.state;
  } else {
    const IpLinkRecord& link = IpLinks[server];
    view.address.assign(link.serverAddress,
                        strnlen(link.serverAddress, std::min(sizeof link.serverAddress, kAddressChars)));
    view.state = link.state;
  }
  return view;
}

void RefreshIpServerViews() {
  if (IsClientStation != 0) LinkCommand(kLinkGetIpConnection, nullptr);
}

// A server without an address is black: the server list shows just its number, counted from 1, and
// other windows show no text. In state 2 the server list shortens the second server's text to the
// mismatch word alone.
IpServerCaption ServerCaption(CaptionWindow window, uint32_t server) {
  const IpServerView view = ViewIpServer(server);
  const std::u16string number = platform::Cp1252ToU16(std::to_string(server + 1));
  IpServerCaption caption;
  if (view.address.empty()) {
    caption.colour = kCaptionBlack;
    if (window == CaptionWindow::kServerList) caption.text = Text(kTextServer) + u" " + number;
    return caption;
  }
  std::u16string state;
  if (view.state == 1) {
    state = Text(kTextOnline);
    caption.colour = kCaptionGreen;
  } else if (view.state == 2) {
    state = window == CaptionWindow::kServerList && server == 1
                ? Text(kTextMismatch)
                : Text(kTextOnline) + u"-" + Text(kTextServerlistMismatch);
    caption.colour = kCaptionBlue;
  } else {
    state = Text(kTextOffline);
    caption.colour = kCaptionRed;
  }
  caption.text = Text(kTextServer) + u" " + number + u" - " + platform::Cp1252ToU16(view.address) + u" [" + state + u"]";
  return caption;
}

std::string TrimServerAddress(const char* text) {
  if (text == nullptr) return {};
  std::string_view view(text);
  // Covers the blank and the codes from tab to carriage return, independent of the locale.
  const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!view.empty() && blank(view.front())) view.remove_prefix(1);
  while (!view.empty() && blank(view.back())) view.remove_suffix(1);
  // The cut follows the trimming, so leading blanks do not use up the 255 characters.
  return std::string(view.substr(0, kAddressChars));
}

// Returns the links that are to acknowledge. With both servers connected, the first address
// unchanged and the second new, the bits 1, 2 and 8 give 11. On a client station the mask is only
// worked out and nothing is sent.
uint32_t SendServerListToLinks(const std::string& first, const std::string& second) {
  const bool server = IsClientStation == 0;
  const IpServerView current[2] = {ViewIpServer(0), ViewIpServer(1)};
  uint32_t mask = 0;
  for (uint32_t link = 0; link < 2; ++link) {
    if (!Connected(current[link].state)) continue;
    mask |= 1u << link;
    if (server && IpLinks[link].window != nullptr) {
      // The length includes the terminator.
      PostMessage(IpLinks[link].window, kIpLinkSendServerList, reinterpret_cast<WPARAM>(PendingServerListText),
                  static_cast<LPARAM>(std::strlen(PendingServerListText) + 1));
    }
  }
  const std::string* added[2] = {&first, &second};
  for (uint32_t k = 0; k < 2; ++k) {
    const std::string& address = *added[k];
    // An address that one of the servers already has is served over link 0 or 1 and needs no
    // temporary link.
    if (address.empty() || address == current[0].address || address == current[1].address) continue;
    const uint32_t link = 2 + k;
    mask |= 1u << link;
    if (!server) continue;
    IpLinkRecord& record = IpLinks[link];
    // Clearing first keeps the tail of a longer earlier address from staying behind the new one.
    std::memset(record.serverAddress, 0, sizeof record.serverAddress);
    std::memcpy(record.serverAddress, address.data(), std::min(address.size(), kAddressChars));
    record.index = link;
    CreateIpLinkWindow(MainWindow, link);
  }
  return mask;
}

void CloseTemporaryIpLinks() {
  for (uint32_t link = 2; link < kIpLinkCount; ++link) {
    const HWND window = IpLinks[link].window;
    // Sent, not posted, so each window has handled its close before the next step. The handle is
    // tested first because it may outlast its window.
    if (window != nullptr && IsWindow(window)) SendMessage(window, WM_CLOSE, 0, 0);
  }
}

// Bits 0 and 1 name the servers' present addresses, bits 2 and 3 the entered ones: mask 5 lists
// the first server and the first entry. Finish calls this only with a mask other than 0.
std::u16string ServerListFailureText(uint32_t mask, const std::string& first, const std::string& second) {
  const std::string addresses[4] = {ViewIpServer(0).address, ViewIpServer(1).address, first, second};
  std::u16string text;
  for (uint32_t link = 0; link < 4; ++link) {
    if ((mask & (1u << link)) == 0) continue;
    if (!text.empty()) text += u", ";
    text += platform::Cp1252ToU16(addresses[link]);
  }
  return text + u" - " + Text(kTextFailed);
}

// ---- The dialog's distribution ----

ServerListDistribution::~ServerListDistribution() {
  // A dialog destroyed during a distribution must not leave its timer or the wait cursor behind.
  if (dialog_ != nullptr) KillTimer(dialog_, kServerListDialogTimer);
  if (waitCursor_) SetWaitCursor(false);
}

bool ServerListDistribution::Start(const char* firstEdit, const char* secondEdit) {
  sending_ = false;
  for (uint32_t server = 0; server < 2; ++server) {
    const IpServerView view = ViewIpServer(server);
    // A server without an address does not hold up the distribution; one with an address must be
    // connected.
    if (!view.address.empty() && !Connected(view.state)) {
      platform::MessageBoxU16(dialog_, Text(kTextNotAllOnline), Text(kTextError), MB_OK | MB_ICONERROR);
      return false;
    }
  }
  const std::string first = TrimServerAddress(firstEdit);
  const std::string second = TrimServerAddress(secondEdit);
  FormatPendingText(first, second);
  if (first.empty()) {
    platform::MessageBoxU16(dialog_, Text(kTextServer1Needed), Text(kTextError), MB_OK | MB_ICONERROR);
    return false;
  }
  if (platform::MessageBoxU16(dialog_, Text(kTextConfirmSend), Text(kTextVarnettIp), MB_OKCANCEL | MB_ICONQUESTION) !=
      IDOK) {
    return false;
  }
  mask_ = SendServerListToLinks(first, second);
  if (mask_ == 0) {
    platform::MessageBoxU16(dialog_, Text(kTextNotAllOnline), Text(kTextError), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  sending_ = true;
  // The flag pairs each switching on of the cursor with one switching off, also when Start runs
  // again before Finish.
  if (!waitCursor_) SetWaitCursor(true);
  waitCursor_ = true;
  SetTimer(dialog_, kServerListDialogTimer, kServerListWaitMs, nullptr);
  if (IsClientStation != 0) {
    ServerListRequest request{};
    // The request starts zeroed and the copies have no check of their own: they rely on
    // TrimServerAddress's limit of 255 characters.
    std::memcpy(request.server1, first.data(), first.size());
    std::memcpy(request.server2, second.data(), second.size());
    LinkCommand(kLinkSendServerList, &request);
  }
  return true;
}

void ServerListDistribution::Acknowledge(WPARAM link) {
  // The bound also keeps the shift below within the four links.
  if (!sending_ || link > 3) return;
  mask_ &= ~(1u << link);
  // The same timer id replaces the running time-out with the settling delay instead of adding a
  // second timer. With mask 11, the replies of links 0, 1 and 3 leave 10, 8 and then 0.
  if (mask_ == 0) SetTimer(dialog_, kServerListDialogTimer, kServerListSettleMs, nullptr);
}

void ServerListDistribution::Finish(const char* firstEdit, const char* secondEdit) {
  KillTimer(dialog_, kServerListDialogTimer);
  if (IsClientStation != 0) {
    // The server station's mask; when the question fails, the dialog's own
    // mask stays, so a failed link is not reported as success.
    const uint8_t before = LinkErrorFlag.exchange(0);
    const int32_t result = LinkCommand(kLinkAckServerList, nullptr);
    const bool failed = LinkErrorFlag.load() != 0;
    if (before != 0) LinkErrorFlag = 1;
    // Only the low byte counts, and it is extended by its sign: 5 stays 5, 0xFF becomes all ones.
    // A value other than 0 stays so and is reported as a failure.
    if (!failed) mask_ = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(result & 0xFF)));
  }
  if (waitCursor_) SetWaitCursor(false);
  waitCursor_ = false;
  sending_ = false;
  // The links and the cursor are dealt with before the message box, which waits for the user.
  CloseTemporaryIpLinks();
  const std::string first = TrimServerAddress(firstEdit);
  const std::string second = TrimServerAddress(secondEdit);
  if (mask_ == 0) {
    platform::MessageBoxU16(dialog_, Text(kTextSuccess), Text(kTextPass), MB_OK | MB_ICONINFORMATION);
  } else {
    platform::MessageBoxU16(dialog_, ServerListFailureText(mask_, first, second), Text(kTextError),
                            MB_OK | MB_ICONERROR);
  }
}

// ---- A client station's request (link command 77) ----

void DistributeServerList(const ServerListRequest& request) {
  // The fields come from another station and may lack a terminator, so their length is bounded
  // before trimming.
  const std::string first =
      TrimServerAddress(std::string(request.server1, strnlen(request.server1, sizeof request.server1)).c_str());
  const std::string second =
      TrimServerAddress(std::string(request.server2, strnlen(request.server2, sizeof request.server2)).c_str());
  FormatPendingText(first, second);
  if (first.empty()) return;
  PendingServerListMask = 0;
  PendingServerListMask = SendServerListToLinks(first, second);
  // A further request before the time is up restarts this timer, so the temporary links get the
  // full wait from the latest one.
  SetTimer(MainWindow, kServerListMainTimer, kServerListWaitMs, ServerListTimerProc);
}

void ServerListTimerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  // A Windows timer repeats until it is killed; this one is to run once.
  KillTimer(hwnd, id);
  CloseTemporaryIpLinks();
}
