/*
 * Keeps the link states from two flows that meet in the ping marks. The timer procedure counts a
 * ping still marked as unanswered as a miss, then pings the peers and the serial channels again;
 * received bytes pass through one parser per channel, and an answer found in a complete message
 * clears the mark. Going down or coming back is logged and, except for the modem, passed on
 * through the service hooks. Hot-key requests take the same parser path, then wait in a map for
 * their timer. The peer table is also copied by other threads, so its writes go through a lock.
 */
#include "station/link/xml_console.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/channel_ports.h"
#include "station/link/link_frame.h"
#include "station/link/link_service_hooks.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/radio_audio_mode.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_log.h"

uint8_t PeerPingSent[kPeerPingEntries] = {};
uint8_t PeerPingState[kPeerPingEntries] = {};
platform::CriticalSection XmlStationStatesLock;
uint8_t SerialControllerState = 0;
uint8_t SerialControllerPingBits = 0;
uint8_t CellModemState = 0;
uint8_t CellModemPingBits = 0;

namespace {

constexpr uint32_t kEventLinkLost = 89, kEventLinkBack = 90, kEventModemLost = 93, kEventModemBack = 94;
constexpr int kModemStatusPart = 6;
constexpr int kIconModemConnected = 408, kIconModemDisconnected = 413;
constexpr int kTextActivation = 390, kTextNq4100 = 853, kTextModemConnected = 1183, kTextModemDisconnected = 1184;
constexpr uint32_t kPeerBase = 900;

// The last six bytes of a channel, oldest in the high byte.
constexpr uint64_t kWindowMask = 0xFFFFFFFFFFFFull;
// Puts the first character in the highest byte, the order in which received bytes are shifted into
// a parser window, so one integer comparison recognises a marker. Up to eight characters fit.
constexpr uint64_t Pack(const char* text, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(text[i]);
  return v;
}
constexpr uint64_t kOpenMarker = Pack("<xml>", 5);
constexpr uint64_t kCloseMarker = Pack("</xml>", 6);

// The markers are found in window, not in buffer, so a body too long for the buffer still ends at
// its closing marker.
struct Parser {
  uint64_t window = 0;
  uint32_t fill = 0;
  char buffer[kXmlMessageBufferSize] = {};
};
Parser g_parsers[kXmlConsoleChannels];

// The hot-key requests waiting for their one-shot timer, by timer id.
std::map<UINT_PTR, LinkActivation> g_waitingHotKeys;

// Without loaded settings a channel counts as mode 0, for which nothing is pinged and activation
// requests are dropped.
uint8_t ModeOfChannel(uint32_t c) { return ActiveSettings != nullptr ? ActiveSettings->channels[c].mode : 0; }

// The state after a ping went unanswered, and whether the link went down with it.
uint8_t AfterMissedPing(uint8_t state) {
  // A link that is up goes 4, 3, 2 and reaches 1 at the third miss. One never heard goes from 0 to
  // 1 at its first.
  if (state == 4) return 3;
  if (state == 3) return 2;
  if (state > 4) return 2;
  return 1;  // 2 and 0 go down; 1 stays
}

void UpdateLinkIcon() {
  if (auto f = LinkService(&LinkServiceHooks::updatePeerLinkIcon, "updatePeerLinkIcon")) f();
}
void NotifyPeer(uint32_t index) {
  if (auto f = LinkService(&LinkServiceHooks::notifyPeerStatusChanged, "notifyPeerStatusChanged")) f(index);
}
void LogLinkEvent(uint32_t event, uint32_t number, uint32_t alarm) {
  // The number becomes the event's source: the own station for the controller and the modem, the
  // peer's number for an IP link.
  LogSystemEvent(static_cast<int32_t>(event), number, 0, nullptr, 0, 0, nullptr);
  CheckSystemAlarms(nullptr, alarm);
}

// The peers the console pings: the peer of each mode-14 channel, else the
// routed table of a mode-15 channel (up to its first 0).
std::vector<uint32_t> PingedPeers(const BaseRecord& s) {
  std::vector<uint32_t> out;
  bool routed = false, direct = false;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    direct = direct || s.channels[c].mode == kChannelNq4100Ip;
    routed = routed || s.channels[c].mode == kChannelNq4100IpRouted;
  }
  if (direct) {
    for (uint32_t c = 0; c < kChannelCount; ++c) {
      // A peer is kept as its distance from 900: 5 gives station 905.
      if (s.channels[c].mode == kChannelNq4100Ip) out.push_back(s.nqPeer[c] + kPeerBase);
    }
  } else if (routed) {
    for (const RemoteStation& entry : s.remoteStations) {
      if (entry.stationNumber == 0) break;
      out.push_back(entry.stationNumber);
    }
  }
  return out;
}

void PingPeers(const BaseRecord& s) {
  for (uint32_t station : PingedPeers(s)) {
    const uint32_t i = station - kPeerBase;  // a number below 900 wraps past 99
    // Station 899 would give 0xFFFFFFFF here. The first number outside 900 to 999 ends the round,
    // so peers listed after it are not pinged.
    if (i >= kPeerPingEntries) break;
    // A flag still set means no answer since the previous round. The miss is counted before the
    // new ping goes out, and reported just on the step into state 1, so a peer that stays down is
    // not logged again.
    if (PeerPingSent[i] != 0) {
      const uint8_t before = PeerPingState[i];
      const uint8_t after = AfterMissedPing(before);
      SetPeerPingEntry(i, 1, after);
      if (after == 1 && before != 1) {
        NotifyPeer(i);
        LogLinkEvent(kEventLinkLost, station, kAlarmEventNq4100Lost);
      }
    }
    const HWND links[] = {LinkWindowHandle(LinkWindow::kIpLink1), LinkWindowHandle(LinkWindow::kIpLink2)};
    if (links[0] != nullptr || links[1] != nullptr) {
      // Both windows share this list, which names one station at a time. SendMessage returns after
      // the window has handled the ping, so the list can then be refilled for the next peer.
      std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
      IpLinkDestinationList[0] = static_cast<uint16_t>(station);
      for (HWND link : links) {
        if (link != nullptr) {
          SendMessage(link, kIpLinkSendBytes, reinterpret_cast<WPARAM>(kXmlPing), sizeof kXmlPing - 1);
        }
      }
    }
    SetPeerPingEntry(i, 1, PeerPingState[i]);
  }
}

// Writes the text when the channel's keying lock is free; false when busy.
bool WriteIfFree(uint32_t c, platform::SerialPort& port, const char* text, uint32_t length) {
  // Trying the lock instead of waiting keeps the UI thread from stalling behind a transmission.
  if (!ChannelKeyingLock[c].TryEnter()) return false;
  port.Write(reinterpret_cast<const uint8_t*>(text), length);
  ChannelKeyingLock[c].Leave();
  return true;
}

void PingSerialChannels() {
  const uint32_t own = OwnStationNumberValue();
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    const uint8_t mode = ModeOfChannel(c);
    if (mode != kChannelNq4100PSerial && mode != kChannelCvnModem) continue;
    const std::shared_ptr<platform::SerialPort> port = ChannelPort(c);
    const int32_t waiting = port != nullptr ? port->BytesWaiting() : -1;
    const int32_t queued = port != nullptr ? port->OutputQueued() : -1;
    // A missing port and a failed query both show as a negative count. The port is reopened and
    // the channel left for the next round, with no miss counted.
    if (waiting < 0 || queued < 0) {
      OpenChannelPorts(static_cast<int8_t>(c), 0);
      continue;
    }
    // The waiting bytes may hold the answer to the last ping, so the channel is neither judged nor
    // pinged until they are read.
    if (waiting != 0 || queued != 0) continue;
    const uint8_t bit = static_cast<uint8_t>(1u << c);
    uint8_t& bits = mode == kChannelNq4100PSerial ? SerialControllerPingBits : CellModemPingBits;
    if (mode == kChannelNq4100PSerial && (bits & bit) != 0) {
      const uint8_t before = SerialControllerState;
      SerialControllerState = AfterMissedPing(before);
      if (SerialControllerState == 1 && before != 1) {
        UpdateLinkIcon();
        LogLinkEvent(kEventLinkLost, own, kAlarmEventNq4100Lost);
      }
    } else if (mode == kChannelCvnModem && (bits & bit) != 0 && CellModemState != 1) {
      // The modem has no steps in between: one unanswered ping takes it from 2 or 0 to 1.
      CellModemState = 1;
      SetStatusBarText(kModemStatusPart, u_strings[kTextModemDisconnected]);
      SetStatusBarIcon(kModemStatusPart, kIconModemDisconnected);
      LogLinkEvent(kEventModemLost, own, kAlarmEventCellModemLost);
    }
    // The bit is set once the ping is really written. A ping skipped for a busy keying lock sets
    // none, so it cannot count as a miss later.
    if (WriteIfFree(c, *port, kXmlPing, sizeof kXmlPing - 1)) bits = static_cast<uint8_t>(bits | bit);
  }
}

void HotKeyTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until it is killed, and this one must fire once.
  KillTimer(nullptr, id);
  const auto found = g_waitingHotKeys.find(id);
  if (found == g_waitingHotKeys.end()) return;
  const LinkActivation request = std::move(found->second);
  // The entry is erased before a hook runs, so whatever the hook sets off no longer finds this
  // request in the map.
  g_waitingHotKeys.erase(found);
  if (request.function == ':') {
    if (auto f = LinkService(&LinkServiceHooks::openPublicAddressDialog, "openPublicAddressDialog")) {
      f(MainWindow, request);
    }
  } else if (auto f = LinkService(&LinkServiceHooks::activateRecord, "activateRecord")) {
    f(request);
  }
}

void TakeActivationRequest(const char* body, uint8_t channel) {
  if (ModeOfChannel(channel) != kChannelNq4100PSerial) {
    const std::string text =
        "XML activation request dropped: channel " + std::to_string(channel + 1) + " is no controller channel";
    LogError(text.c_str(), __LINE__, __FILE__);
    return;
  }
  char number[256], name[256], hotKey[512];
  ExtractXmlValue(body, "<function_num>", "</function_num>", number, sizeof number);
  ExtractXmlValue(body, "<function_name>", "</function_name>", name, sizeof name);
  ExtractXmlValue(body, "<hotkey>", "</hotkey>", hotKey, sizeof hotKey);
  // Logged before the hot key is checked, so a request with an unusable hot key still leaves this
  // line. Number and name serve the log alone.
  WriteSystemLog(1, 16,
                 platform::FormatW(u"NQ4100+ %s Num=%s %s", u_strings[kTextActivation], platform::Cp1252ToU16(number),
                                   platform::Cp1252ToU16(name))
                     .c_str());
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (std::strlen(hotKey) != 2 || !digit(hotKey[0]) || !digit(hotKey[1])) return;
  // "07" gives 0 * 10 + 7 = 7. "00" and "51" pass the digit test but fail the range test below.
  const uint32_t k = static_cast<uint32_t>((hotKey[0] - '0') * 10 + (hotKey[1] - '0'));
  if (k < 1 || k > 50) return;
  const auto copy = LinkService(&LinkServiceHooks::copyHotKey, "copyHotKey");
  LinkActivation request;
  if (copy == nullptr || !copy(k, &request)) return;
  WriteSystemLog(1, 16, platform::FormatW(u"%s %s", u_strings[kTextNq4100], request.name).c_str());
  // Without a window SetTimer chooses a new id, which becomes the map key. 0 means no timer was
  // made, and the request is dropped.
  const UINT_PTR id = SetTimer(nullptr, 0, kHotKeyDelayMs, HotKeyTimerProc);
  if (id != 0) g_waitingHotKeys[id] = std::move(request);
}

void TakePing(const char* body, uint32_t fill, uint8_t channel) {
  const uint32_t own = OwnStationNumberValue();
  const uint8_t mode = ModeOfChannel(channel);
  if (mode == kChannelNq4100PSerial) {
    // A ping without the 1 clears the audio flag but not the ping bits, so it does not count as an
    // answer.
    if (std::strstr(body, "<ping1") == nullptr) {
      MuLawRadioAudio = 0;
      return;
    }
    MuLawRadioAudio = 1;
    // The mode-2 channels share one state, so an answer on one of them clears the bits of all.
    SerialControllerPingBits = 0;
    const uint8_t before = SerialControllerState;
    SerialControllerState = 4;
    if (before == 0 || before == 1) {
      UpdateLinkIcon();
      LogLinkEvent(kEventLinkBack, own, kAlarmEventNq4100Back);
    }
  } else if (mode == kChannelIpLink || mode == kChannelNq4100Ip || mode == kChannelNq4100IpRouted) {
    if (std::strstr(body, "<ping1_") == nullptr) return;
    MuLawRadioAudio = 1;
    // "<ping1_905" is ten characters: the tag fills 0 to 6 and the digits 7 to 9. They are read
    // from the start of the body, so the tag must come first there.
    if (fill < 10) return;
    uint32_t station = 0;
    for (uint32_t k = 7; k < 10; ++k) {
      if (body[k] < '0' || body[k] > '9') return;
      station = station * 10 + static_cast<uint32_t>(body[k] - '0');
    }
    if (station < kPeerBase || station >= kPeerBase + kPeerPingEntries) return;
    const uint32_t i = station - kPeerBase;
    const uint8_t before = PeerPingState[i];
    SetPeerPingEntry(i, 0, 4);
    // An answer in state 2 or 3 restores 4 without a report, as the link was never reported down.
    if (before == 0 || before == 1) {
      NotifyPeer(i);
      LogLinkEvent(kEventLinkBack, station, kAlarmEventNq4100Back);
    }
  } else if (mode == kChannelCvnModem) {
    // With several modem channels each must have answered: bits 1001 become 1000 after channel 0
    // answers, and the modem is not yet shown as connected.
    CellModemPingBits = static_cast<uint8_t>(CellModemPingBits & ~(1u << channel));
    if (CellModemPingBits == 0 && CellModemState != 2) {
      CellModemState = 2;
      SetStatusBarText(kModemStatusPart, u_strings[kTextModemConnected]);
      SetStatusBarIcon(kModemStatusPart, kIconModemConnected);
      LogLinkEvent(kEventModemBack, own, kAlarmEventCellModemBack);
    }
  }
}

void TakeMessage(Parser& p, uint8_t channel) {
  // The buffer also holds "</xml" at this point, since just the final '>' was kept out of it.
  p.buffer[p.fill] = '\0';
  const char* body = p.buffer;
  if (std::strstr(body, "<ping") != nullptr) TakePing(body, p.fill, channel);
  if (std::strstr(body, "<activation>") != nullptr && std::strstr(body, "</activation>") != nullptr) {
    TakeActivationRequest(body, channel);
    // Empties the body so that a second closing marker without an opening one cannot run the same
    // request again.
    p.fill = 0;
  }
}

}  // namespace

void SetPeerPingEntry(uint32_t index, uint8_t pingSent, uint8_t state) {
  if (index >= kPeerPingEntries) return;
  // Flag and state change under one lock, so a copy cannot pair an old flag with a new state.
  platform::CriticalSectionLock lock(XmlStationStatesLock);
  PeerPingSent[index] = pingSent;
  PeerPingState[index] = state;
}

void CopyXmlConsoleStates(uint8_t out[kXmlStationStateBytes]) {
  platform::CriticalSectionLock lock(XmlStationStatesLock);
  for (uint32_t i = 0; i < kPeerPingEntries; ++i) {
    // Entry 5 starts at byte 40, with the flag in byte 40 and the state in byte 44. The zeroed
    // bytes complete the two little-endian numbers.
    uint8_t* entry = out + 8 * i;
    std::memset(entry, 0, 8);
    entry[0] = PeerPingSent[i];
    entry[4] = PeerPingState[i];
  }
}

void XmlConsoleTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  // Returning here leaves the running timer as it is, so the next try comes after the period
  // already set.
  if (OutgoingQueueCount() > 0) return;
  if (ActiveSettings != nullptr) {
    PingPeers(*ActiveSettings);
    PingSerialChannels();
  }
  // The same window and id replace the running timer instead of adding a second one.
  SetTimer(hwnd != nullptr ? hwnd : MainWindow, kXmlConsoleTimerId, kXmlConsolePeriodMs, XmlConsoleTimerProc);
}

void ParseXmlConsoleByte(uint8_t byte, uint8_t channel) {
  if (channel >= kXmlConsoleChannels) return;
  Parser& p = g_parsers[channel];
  p.window = ((p.window << 8) | byte) & kWindowMask;
  // Both markers end in '>': any other byte only goes into the buffer.
  if (byte == '>') {
    // The window holds six bytes and the opening marker has five, so the oldest byte is masked
    // off.
    if ((p.window & 0xFFFFFFFFFFull) == kOpenMarker) {
      // Drops everything collected so far, be it link frame bytes or an unfinished message.
      p.fill = 0;
      return;
    }
    if (p.window == kCloseMarker) {
      p.window = 0;
      TakeMessage(p, channel);
      return;
    }
  }
  // Once fill reaches 1023, further bytes overwrite position 1022. Index 1023 stays free for the
  // terminator.
  const uint32_t at = p.fill < kXmlMessageBufferSize - 1 ? p.fill++ : kXmlMessageBufferSize - 2;
  p.buffer[at] = static_cast<char>(byte);
}

void SendXmlConsoleFail() {
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    if (ModeOfChannel(c) != kChannelNq4100PSerial) continue;
    const std::shared_ptr<platform::SerialPort> port = ChannelPort(c);
    if (port == nullptr || port->BytesWaiting() < 0) continue;
    WriteIfFree(c, *port, kXmlCfail, sizeof kXmlCfail - 1);
  }
}

uint32_t ExtractXmlValue(const char* text, const char* openTag, const char* closeTag, char* out, uint32_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (text == nullptr || openTag == nullptr || closeTag == nullptr) return 0;
  const char* open = std::strstr(text, openTag);
  if (open == nullptr) return 0;
  const char* value = open + std::strlen(openTag);
  // The search starts behind the opening tag, so an earlier closing tag is not matched.
  const char* close = std::strstr(value, closeTag);
  if (close == nullptr) return 0;
  // With size 5, "0123456789" is cut to "0123" and the terminator takes the fifth byte.
  const size_t n = std::min<size_t>(static_cast<size_t>(close - value), size - 1);
  std::memcpy(out, value, n);
  out[n] = '\0';
  return 1;
}

void ResetXmlConsolePings() {
  {
    platform::CriticalSectionLock lock(XmlStationStatesLock);
    std::memset(PeerPingSent, 0, sizeof PeerPingSent);
    std::memset(PeerPingState, 0, sizeof PeerPingState);
  }
  // These are used on the UI thread alone and need no lock. From state 0 the next answer is
  // reported as a link coming back.
  SerialControllerState = 0;
  SerialControllerPingBits = 0;
  CellModemState = 0;
  CellModemPingBits = 0;
  MuLawRadioAudio = 0;
}

void ResetXmlConsoleParsers() {
  for (Parser& p : g_parsers) {
    p.window = 0;
    p.fill = 0;
  }
  // The map keys are the timer ids, so the timers must be killed before the map is cleared.
  for (const auto& [id, request] : g_waitingHotKeys) KillTimer(nullptr, id);
  g_waitingHotKeys.clear();
}
