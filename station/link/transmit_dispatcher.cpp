/*
 * Sends one queued frame over the station's four channels, each in the way its mode asks for.
 * TransmitFrame checks the frame, makes an enciphered copy as built and one without relays, and
 * then decides for each channel whether it takes part and which copy it gets. Serial modes run on
 * a thread for each frame, TCP and UDP sends are queued by RTU, the IP link modes share a single
 * send with a destination list, and gateways take the rest. The destination lists and the list of
 * running threads outlive a call; JoinSerialTransmitThreads waits for the threads.
 */
#include "station/link/transmit_dispatcher.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/event_sounds.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/zone_record.h"
#include "station/link/channel_gateway_table.h"
#include "station/link/channel_ports.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/link/link_records.h"
#include "station/link/neighbour_services.h"
#include "station/link/xml_console.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/link/receive_rings.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"

namespace {

// TransmitFrame refuses frames of this length or more, so that they fit the buffers of Copy.
constexpr uint32_t kCopySize = 4096;
// Largest part handed to a link window in one message: a frame of 1,200 bytes goes as 500, 500 and
// 200.
constexpr uint32_t kIpPiece = 500;
// Lies in the range of the station numbers. It comes in through entry.rtuNumber, because
// TransmitFrame replaces frame destinations from 900 up.
constexpr uint32_t kDynamicZone = 999;

// ---- serial transmit threads ----

// The block of one thread start. The bytes and settings are the thread's own
// copy: the dispatcher stops waiting after one second, and a thread that
// starts later must not read the dispatcher's buffers, nor the settings
// record, which the UI thread rewrites when the settings are saved.
struct TransmitArgs {
  uint8_t channel;
  uint8_t mode;
  std::vector<uint8_t> data;
  uint32_t baudRate;
  uint32_t frontPorchMs;
  platform::Event* done;
  int32_t pauseTicks;
  uint32_t infoOffset;
};

// Each thread comes with a flag that it sets as its last step, so a thread whose flag is set can
// be joined without a real wait. The mutex guards the list; the flags are atomic.
struct TransmitThreads {
  std::mutex mutex;
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
};
TransmitThreads& Threads() {
  // Never destroyed: if the list were torn down at program exit with a joinable thread in it,
  // std::thread would call std::terminate.
  static auto* threads = new TransmitThreads();
  return *threads;
}

void serialTransmitThread(TransmitArgs args, std::shared_ptr<std::atomic<bool>> finished) {
  // Take the arguments, then let the dispatcher go on.
  const std::vector<uint8_t> data = std::move(args.data);
  const uint8_t channel = args.channel;
  const uint8_t mode = args.mode;
  const uint32_t baudRate = args.baudRate;
  const uint32_t frontPorchMs = args.frontPorchMs;
  args.done->Set();
  // The shared pointer keeps the port object alive until this thread is through, even if the
  // channel lets go of it meanwhile.
  const std::shared_ptr<platform::SerialPort> port = ChannelPort(channel);
  if (port == nullptr) {
    // Without the flag the entry would stay in the list until the final join.
    finished->store(true);
    return;
  }
  // Held to the end of the function, so frames for one channel follow each other and never mix. It
  // is taken after the dispatcher was released, which therefore does not wait for an earlier
  // frame.
  platform::CriticalSectionLock keying(ChannelKeyingLock[channel]);
  if (mode == kChannelModem) {
    // Wait for a quiet channel: no foreign traffic for 2 s, at most 10 s.
    const int64_t start = UnixTimeNow();
    Sleep(100);
    for (;;) {
      const int64_t now = UnixTimeNow();
      const int64_t activity = ReceiveActivityTime.load();
      // Whole seconds. With the last activity at 100 the wait ends at 102; if traffic keeps coming
      // and the wait began at 95, it ends at 105 all the same. An activity time of 0 does not hold
      // the frame back.
      if (activity == 0 || now - activity >= 2 || now - start >= 10) break;
      Sleep(100);
    }
    port->SetBaudRate(baudRate);
    port->SetDtr(true);  // keys the transmitter
  }
  if (mode == kChannelNq4100PSerial) Sleep(300);
  // The front porch is the time between keying the transmitter and the first byte of the frame.
  if (mode == kChannelModem) Sleep(frontPorchMs);
  const int32_t written = port->Write(data.data(), static_cast<uint32_t>(data.size()));
  // Waits until the port has sent its queue, at most 100 * 100 ms = 10 s. A negative count is an
  // error, and more than was written cannot be the rest of this frame; both end the wait. Dropping
  // DTR with bytes still queued would cut off the end of the frame.
  for (int i = 0; i < 100; ++i) {
    const int32_t queued = port->OutputQueued();
    if (queued <= 0 || queued > written) break;
    Sleep(100);
  }
  // An empty queue does not mean that the last byte has left the hardware yet.
  Sleep(5);
  if (mode == kChannelModem) port->SetDtr(false);
  LastTransmitEnd = UnixTimeNow();
  finished->store(true);
}

void StartSerialTransmit(uint8_t channel, uint8_t mode, const uint8_t* data, uint32_t length, int32_t pauseTicks,
                         uint32_t infoOffset) {
  TransmitThreads& t = Threads();
  platform::Event& done = TransmitDoneEvent();
  // Must come before the thread starts, or the thread's Set could be wiped out and the wait below
  // would run its full second.
  done.Reset();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Join the threads that have ended.
    for (auto it = t.threads.begin(); it != t.threads.end();) {
      if (it->second->load()) {
        // Joining under the mutex is short, since the flag is the last thing the thread sets.
        it->first.join();
        it = t.threads.erase(it);
      } else {
        ++it;
      }
    }
    auto finished = std::make_shared<std::atomic<bool>>(false);
    TransmitArgs args{channel,
                      mode,
                      std::vector<uint8_t>(data, data + length),
                      ChannelBaudRate(channel),
                      ActiveSettings != nullptr ? ActiveSettings->frontPorchMs : 0,
                      &done,
                      pauseTicks,
                      infoOffset};
    t.threads.emplace_back(std::thread(serialTransmitThread, std::move(args), finished), finished);
  }
  // Outside the mutex. It ends when the thread has taken its arguments, not when the frame has
  // been sent, and after one second it goes on in any case.
  done.Wait(1000);
}

// ---- frames ----

struct Copy {
  // The 32 spare bytes are for a frame that grows when it is enciphered, as "END" is then written
  // behind the new end.
  uint8_t bytes[kCopySize + 32];
  uint32_t length = 0;
};

// Enciphers the bytes between the markers and puts "END" after them. False
// when the frame cannot be enciphered (it is then never sent in the clear).
bool Encipher(Copy& copy, bool previousKeys) {
  // The 6 are the two markers, which stay in the clear.
  const int32_t body = static_cast<int32_t>(copy.length) - 6;
  if (body <= 0) return false;
  // Works in place and gives the new length of the body. For example, a frame of 88 bytes has a
  // body of 82; if that becomes 96, "END" goes to offset 99 and the frame is 102 bytes long.
  const int32_t n = EncryptLinkFrame(copy.bytes + 3, body, previousKeys ? 1 : 0, 0);
  if (n < 0) return false;
  std::memcpy(copy.bytes + 3 + n, "END", 3);
  copy.length = static_cast<uint32_t>(n) + 6;
  return true;
}

// The frame without relays: destination and source callsigns, the security
// code, the information field and a new CRC.
void BuildDirectCopy(const OutgoingQueueEntry& e, Copy& out) {
  uint8_t* f = out.bytes;
  std::memcpy(f, "BEG", 3);
  // Two callsigns of 7 bytes each, at offsets 3 and 10. In a relayed frame the first relay follows
  // at 17, where the security code goes here.
  std::memcpy(f + 3, e.frame + 3, 14);
  f[16] |= 1;  // the source's last byte ends the address now
  uint32_t at = 17;
  f[at++] = e.securityCode[0];
  f[at++] = e.securityCode[1];
  std::memcpy(f + at, e.frame + e.infoOffset, e.infoLength);
  at += e.infoLength;
  // Worked out anew for a frame without relays, as the entry's own padding was made for the longer
  // one.
  const uint32_t padding = LinkFrame::Padding(0, e.infoLength, AesModeFlag != 0);
  std::memset(f + at, 0, padding);
  at += padding;
  // Covers everything after "BEG" up to and including the padding, and goes in high byte first.
  // With 8 bytes of information and no padding, at is 27: the CRC covers 24 bytes and the frame
  // ends up 32 long. It must be done before Encipher changes the bytes.
  const uint16_t crc = Crc16(f + 3, at - 3);
  f[at++] = static_cast<uint8_t>(crc >> 8);
  f[at++] = static_cast<uint8_t>(crc & 0xFF);
  std::memcpy(f + at, "END", 3);
  out.length = at + 3;
}

// Must hold before a number is used as an index into PeerPingState, which starts at station 900.
bool IsStation(int32_t number) { return number >= 900 && number <= 999; }

// ---- IP link destinations ----

void AddIpDestinations(uint32_t number, uint32_t flags) {
  if (flags & 1) AddIpDataDestination(number);
  if (flags & 2) AddIpAudioDestination(number);
}

struct IpContext {
  const OutgoingQueueEntry& entry;
  uint32_t type;        // 1 data list, 3 data and audio lists
  bool paOrOneWay;      // kind 4 or one-way
  // The three flags come from IsChannelModeInUse, for kChannelIpLink, kChannelNq4100Ip and
  // kChannelNq4100IpRouted in this order. They are about the station as a whole, not about one
  // channel.
  bool mode4;
  bool mode14;
  bool mode15;
  int32_t firstRelay;   // -1 none
};

void AddControllerPeers(const IpContext& ctx) {
  for (uint32_t c = 0; c < 4; ++c) {
    // nqPeer holds the peer without its base: 5 means station 905.
    if (ActiveSettings->channels[c].mode == kChannelNq4100Ip) AddIpDestinations(ActiveSettings->nqPeer[c] + 900, ctx.type);
  }
}

// One RTU as the IP path adds it. member: a member of a zone, map or all-call
// (the relays are the frame's, so none); preferSecond: the second peer first.
void AddRtuDestination(const IpContext& ctx, uint32_t rtu, const RtuRecord& rec, bool member, bool preferSecond) {
  // Orvalent units are addressed by their own number and nothing else. With mode4 other units are
  // too, but they then go on to the peers of mode14 or mode15, of which mode14 wins if both are in
  // use.
  const bool orvalent = UnitTypeContains(rec, "Orvalent");
  if (orvalent || ctx.mode4) {
    if (ctx.entry.oneWay == 0) {
      AddIpDataDestination(rtu);
      // A frame to a single RTU still has its relays, so the first relay must get it as well.
      if (!member && ctx.firstRelay > 0) AddIpDataDestination(static_cast<uint32_t>(ctx.firstRelay));
    }
    if (ctx.paOrOneWay) AddIpAudioDestination(rtu);
    if (orvalent) return;
  }
  if (ctx.mode14) {
    AddControllerPeers(ctx);
  } else if (ctx.mode15) {
    if (ctx.paOrOneWay) {
      // Here the peer is chosen by its ping state and not by the order of the attempts, and only
      // that one is added.
      const int32_t which = SelectRtuPeer(rec);
      if (which >= 0) AddIpDestinations(static_cast<uint32_t>(which == 0 ? rec.firstPeer : rec.secondPeer), ctx.type);
      return;
    }
    const bool firstOk = IsStation(rec.firstPeer);
    const bool secondOk = IsStation(rec.secondPeer);
    // Normally the first peer is used and the second only if the first is no station number; a
    // repeat or a frame with two transmissions turns this around. With peers 905 and 910 the usual
    // choice is 905 and the turned one 910. If the second is not set, 905 is used both times; if
    // neither is, the check below adds nothing.
    const bool second = (preferSecond || ctx.entry.transmissions == 2) ? secondOk : !firstOk;
    const int32_t peer = second ? rec.secondPeer : (firstOk ? rec.firstPeer : rec.secondPeer);
    if (IsStation(peer)) AddIpDestinations(static_cast<uint32_t>(peer), ctx.type);
  }
}

void AddMember(const IpContext& ctx, uint32_t rtu, bool preferSecond) {
  // Numbers outside 1..RtuCount are dropped before a record is read for them.
  if (rtu < 1 || rtu > RtuCount || RtuCommunicationMode(rtu) == 1) return;
  auto rec = std::make_unique<RtuRecord>();
  if (!ReadRtu(rtu, *rec)) return;
  AddRtuDestination(ctx, rtu, *rec, true, preferSecond);
}

bool IsConfiguredPeer(uint32_t station, const IpContext& ctx) {
  for (uint32_t c = 0; c < 4; ++c) {
    if (ActiveSettings->channels[c].mode == kChannelNq4100Ip && ActiveSettings->nqPeer[c] + 900 == station) return true;
  }
  if (ctx.mode15) {
    for (const RemoteStation& s : ActiveSettings->remoteStations) {
      // The table ends at the first entry without a station number; later ones are not looked at.
      if (s.stationNumber < 1) break;
      if (s.stationNumber == station) return true;
    }
  }
  return false;
}

void SendOverIpLink(const OutgoingQueueEntry& e, uint32_t destination, bool oneRtu, const RtuRecord& rec,
                    int32_t firstRelay, const Copy& full) {
  IpContext ctx{e,
                (e.kind == 4 || e.oneWay != 0) ? 3u : 1u,
                e.kind == 4 || e.oneWay != 0,
                IsChannelModeInUse(kChannelIpLink),
                IsChannelModeInUse(kChannelNq4100Ip),
                IsChannelModeInUse(kChannelNq4100IpRouted),
                firstRelay};
  // The lists still hold the destinations of the frame before. A 0 in the first place also serves
  // below as the sign that nothing was added.
  std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
  std::memset(IpLinkAudioDestinationList, 0, sizeof IpLinkAudioDestinationList);
  const bool dynamicZoning = ActiveSettings->dynamicZoning != 0;
  if (oneRtu) {
    AddRtuDestination(ctx, destination, rec, false, false);
  } else if ((destination > GroupAddressBase && destination <= GroupAddressBase + 16) ||
             (dynamicZoning && destination > GroupAddressBase && destination <= GroupAddressBase + 99)) {
    // Numbers above the base are zones: with a base of 800 these are 801 to 816, or up to 899 with
    // dynamic zoning. The repeat with index 1 tries the members' second peers first.
    for (const uint32_t rtu : ZoneMembers(destination - GroupAddressBase)) AddMember(ctx, rtu, e.repeatIndex == 1);
  } else if (destination == kDynamicZone && e.destinationMode == 2) {
    // Here the entry brings its own map of RTUs instead of a zone number.
    for (uint32_t rtu = 1; rtu <= RtuCount; ++rtu) {
      if (!IsGroupAddress(rtu) && RtuBitMapHas(e.rtuMap, rtu)) AddMember(ctx, rtu, e.repeatIndex == 1);
    }
  } else if (destination == kDynamicZone) {
    // A dynamic zone without a map goes to the peers as a whole; no single RTU is added.
    if (ctx.mode14) {
      AddControllerPeers(ctx);
    } else if (ctx.mode15 && !ctx.paOrOneWay) {
      for (const RemoteStation& s : ActiveSettings->remoteStations) {
        if (s.stationNumber < 1) break;
        AddIpDataDestination(s.stationNumber);
      }
    }
  } else if (destination == GroupAddressBase) {
    if (ctx.mode14) AddControllerPeers(ctx);
    for (uint32_t rtu = 1; rtu <= RtuCount; ++rtu) {
      if (!IsGroupAddress(rtu)) AddMember(ctx, rtu, e.repeatIndex == 1);
    }
  } else {
    return;  // another group number does not go to the IP link
  }
  if (ctx.paOrOneWay && !ctx.mode14 && !ctx.mode15 && ActiveSettings->voiceRepeater > 0) {
    // The setting counts from 1, and 1 stands for station 900.
    AddIpDestinations(static_cast<uint32_t>(ActiveSettings->voiceRepeater) + 899, 3);
  }
  // Two-way frames other than kind 3 also go to the stations 900 to 909, leaving out this station
  // and the peers that the settings already name.
  if (e.oneWay == 0 && e.kind != 3) {
    const uint32_t own = OwnStationNumberValue();
    for (uint32_t station = 900; station <= 909; ++station) {
      if (station != own && !IsConfiguredPeer(station, ctx)) AddIpDataDestination(station);
    }
  }
  if (IpLinkDestinationList[0] == 0) return;
  const HWND links[2] = {LinkWindowHandle(LinkWindow::kIpLink1), LinkWindowHandle(LinkWindow::kIpLink2)};
  if (links[0] == nullptr && links[1] == nullptr) {
    PlayEventSound("alarm");
    return;
  }
  for (const HWND link : links) {
    if (link == nullptr) continue;
    for (uint32_t at = 0; at < full.length; at += kIpPiece) {
      const uint32_t piece = std::min(kIpPiece, full.length - at);
      // SendMessage returns only after the window has handled the piece, so it may be given a
      // pointer into the caller's buffer. A posted message could be read after that buffer is
      // gone.
      SendMessage(link, kIpLinkSendBytes, reinterpret_cast<WPARAM>(full.bytes + at), static_cast<LPARAM>(piece));
    }
  }
}

bool IsPollKind(uint8_t kind) { return kind == 12 || kind == 13; }
// These kinds skip the channel mask and the polling rules in TransmitFrame and go out on every
// channel's path.
bool IsActivationKind(uint8_t kind) { return kind == 16 || kind == 18 || kind == 19 || kind == 20; }

}  // namespace

// Gives 0 for the first peer, 1 for the second and -1 for none. A peer in state 4 wins, then one
// in any state but 1, with the first peer ahead each time. With states 1 and 2 the result is 1;
// with both in state 1 it is 0. A second peer in state 1 without a valid first one gives -1.
int32_t SelectRtuPeer(const RtuRecord& rec) {
  const auto state = [](int32_t station) { return PeerPingState[station - 900]; };
  const bool first = IsStation(rec.firstPeer);
  const bool second = IsStation(rec.secondPeer);
  // The station check comes first because it guards the index into PeerPingState.
  if (first && state(rec.firstPeer) == 4) return 0;
  if (second && state(rec.secondPeer) == 4) return 1;
  if (first && state(rec.firstPeer) != 1) return 0;
  if (second && state(rec.secondPeer) != 1) return 1;
  if (first) return 0;
  return -1;
}

void JoinSerialTransmitThreads() {
  TransmitThreads& t = Threads();
  std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // The list is emptied under the mutex and joined outside it, since a join can take many
    // seconds when a thread waits for a quiet channel. Threads started after the swap are not
    // waited for.
    threads.swap(t.threads);
  }
  for (auto& [thread, finished] : threads) thread.join();
}

int64_t LastTransmitEndTime() { return LastTransmitEnd.load(); }

// Of the entry only the state is changed: kFailed when the frame is refused, kDone when no channel
// takes it. Otherwise it stays as the caller set it.
void TransmitFrame(int32_t pauseTicks, OutgoingQueueEntry& entry) {
  // The smallest frame is 24 bytes: 6 for the markers, 14 for two callsigns, 2 for the security
  // code and 2 for the CRC. The 5 are the CRC and "END" behind the information field; this check
  // also keeps the subtraction for the satellite message from going below zero.
  if (ActiveSettings == nullptr || entry.frameLength >= kCopySize || entry.frameLength < 24 ||
      entry.frameLength > LinkFrame::kCapacity || entry.infoOffset < LinkFrame::InfoOffset(0) ||
      entry.infoOffset + entry.infoLength + 5 > entry.frameLength) {
    entry.state = QueueEntryState::kFailed;  // not a frame this station built: nothing to send
    return;
  }
  auto full = std::make_unique<Copy>();
  std::memcpy(full->bytes, entry.frame, entry.frameLength);
  full->length = entry.frameLength;
  // Callsign characters are stored shifted left by one bit, which leaves the lowest bit for the
  // end mark. The number is in the fourth to sixth characters.
  uint8_t digits[3] = {static_cast<uint8_t>(entry.frame[6] >> 1), static_cast<uint8_t>(entry.frame[7] >> 1),
                       static_cast<uint8_t>(entry.frame[8] >> 1)};
  int32_t destinationDigits = DigitsNumber(digits);
  uint32_t destination = destinationDigits < 0 ? 0 : static_cast<uint32_t>(destinationDigits);
  if (destination >= 900) destination = entry.rtuNumber;
  const bool relays = (entry.frame[16] & 1) == 0;
  int32_t firstRelay = -1;
  if (relays) {
    // The first relay's callsign starts at offset 17, so its digits are at 20 to 22.
    const uint8_t r[3] = {static_cast<uint8_t>(entry.frame[20] >> 1), static_cast<uint8_t>(entry.frame[21] >> 1),
                          static_cast<uint8_t>(entry.frame[22] >> 1)};
    firstRelay = DigitsNumber(r);
  }

  // The direct copy (without relays), then both enciphered.
  auto direct = std::make_unique<Copy>();
  if (relays) {
    BuildDirectCopy(entry, *direct);
  } else {
    std::memcpy(direct->bytes, full->bytes, full->length);
    direct->length = full->length;
  }
  // The frame that brings a new key is enciphered with the previous ones, as its receivers do not
  // have the new key yet.
  const bool previousKeys = entry.kind == 14;
  // Both copies are made before the first channel is served, so a refusal cannot leave the frame
  // sent on some channels only.
  if (!Encipher(*full, previousKeys) || !Encipher(*direct, previousKeys)) {
    entry.state = QueueEntryState::kFailed;  // refused on every channel; the cipher has logged why
    return;
  }

  // Once for the frame, ahead of the channel loop, so the channel masks and polling rules do not
  // apply to it.
  if (HasTetraChannel() && ActiveSettings->sdsGateway[0] != '\0') ChannelGateways().sendSdsOverHttp(full->bytes, full->length);

  const bool oneRtu = destination >= 1 && destination <= RtuCount && !IsGroupAddress(destination) &&
                      destination != kDynamicZone && entry.destinationMode == 0;
  auto rec = std::make_unique<RtuRecord>();
  // The result of ReadRtu is not looked at. If it leaves the record alone, the zeros exclude no
  // channel and name no peer.
  std::memset(rec.get(), 0, sizeof *rec);
  if (oneRtu) {
    ReadRtu(destination, *rec);
    // While a poll cycle runs, the marks of a single RTU are kept; a group frame clears those of
    // all RTUs.
    if (PollCycleStart == 0) std::memset(ChannelHeard[destination], 0, sizeof ChannelHeard[destination]);
  } else {
    std::memset(ChannelHeard, 0, sizeof ChannelHeard);
  }

  bool carried = false;
  bool ipDone = false;
  // A key broadcast carries the new key: the IP channels' traffic logs get only its mention.
  const bool keyBroadcast = previousKeys;
  for (uint8_t c = 0; c < 4; ++c) {
    const ChannelSettings& ch = ActiveSettings->channels[c];
    const bool broadcastPolling = (ch.flags & kChannelFlagBroadcast) != 0;
    if (!IsActivationKind(entry.kind)) {
      // A set bit shuts the channel out for this RTU: a mask of 4 skips channel 2.
      if (oneRtu && (rec->channelMask & (1u << c)) != 0) continue;
      if (IsPollKind(entry.kind)) {
        // Within a poll cycle, channels with broadcast polling leave out the polls to single RTUs,
        // and by the next rule they are the only ones to take a group poll.
        if (oneRtu && broadcastPolling && PollCycleStart != 0) continue;
        if (!oneRtu && !broadcastPolling) continue;
      }
    }
    // Set even if the mode below then sends nothing. It only tells that the rules above let at
    // least one channel through.
    carried = true;
    const uint8_t mode = ch.mode;
    if (mode == kChannelIpLink || mode == kChannelNq4100Ip || mode == kChannelNq4100IpRouted) {
      // The destination list covers all the IP link modes at once, so a second channel in such a
      // mode must not send the frame again.
      if (!ipDone && entry.forwarded == 0) SendOverIpLink(entry, destination, oneRtu, *rec, firstRelay, *full);
      ipDone = true;
      continue;
    }
    // Kinds 4 and 9 leave the loop here and go out on the IP link modes only.
    if (entry.kind == 4 || entry.kind == 9) continue;
    // Plain serial and modem channels send the full copy, whose relays pass it on. Modes that
    // reach the RTU by themselves get the direct copy.
    switch (mode) {
      case kChannelNq4100Serial:
      case kChannelSerial:
        StartSerialTransmit(c, mode, full->bytes, full->length, pauseTicks, entry.infoOffset);
        break;
      case kChannelCvnModem: {
        uint8_t withNumber[kCopySize + 34];
        std::memcpy(withNumber, direct->bytes, direct->length);
        // The number follows behind "END", low byte first: RTU 300 adds 2C 01. The buffer is two
        // bytes larger than that of Copy for this.
        withNumber[direct->length] = static_cast<uint8_t>(destination & 0xFF);
        withNumber[direct->length + 1] = static_cast<uint8_t>((destination >> 8) & 0xFF);
        StartSerialTransmit(c, mode, withNumber, direct->length + 2, pauseTicks, entry.infoOffset);
        break;
      }
      case kChannelTcp:
        if (oneRtu) {
          QueueTcpFrameSend(direct->bytes, direct->length, destination - 1, c, keyBroadcast);
        } else {
          for (uint32_t rtu = 1; rtu <= RtuCount; ++rtu) {
            if (!IsGroupAddress(rtu) && !IsOutOfServiceOrOneWay(rtu)) {
              QueueTcpFrameSend(direct->bytes, direct->length, rtu - 1, c, keyBroadcast);
            }
          }
        }
        break;
      case kChannelUdp:
        if (oneRtu) {
          QueueUdpFrameSend(direct->bytes, direct->length, destination - 1, c, keyBroadcast);
        } else {
          if (!ChannelBroadcastAddress(c).empty()) {
            // With a broadcast address one send serves the whole group. GroupAddressBase then
            // stands where an RTU index goes otherwise.
            QueueUdpFrameSend(direct->bytes, direct->length, GroupAddressBase, c, keyBroadcast);
          } else {
            for (uint32_t rtu = 1; rtu <= RtuCount; ++rtu) {
              if (!IsGroupAddress(rtu) && !IsOutOfServiceOrOneWay(rtu)) {
                QueueUdpFrameSend(direct->bytes, direct->length, rtu - 1, c, keyBroadcast);
              }
            }
          }
        }
        break;
      case kChannelTetra1:
      case kChannelTetra2:
        ChannelGateways().sendTetraSds(c, direct->bytes, direct->length);
        break;
      case kChannelNq4100PSerial:
      case kChannelModem:
        if (ch.fsk != 0) {
          const std::shared_ptr<platform::SerialPort> port = ChannelPort(c);
          // Output left over from an earlier frame is given up in favour of this one, followed by
          // a pause of half a second.
          if (port != nullptr && port->OutputQueued() > 0) {
            port->CancelOutput();
            Sleep(500);
          }
          StartSerialTransmit(c, mode, full->bytes, full->length, pauseTicks, entry.infoOffset);
        }
        break;
      case kChannelSkyWaveIdp: {
        const uint32_t body = entry.frameLength - entry.infoOffset - 5;  // information and padding
        // The message has its own short head in place of the frame's addresses: destination and
        // own station number, low byte first. Destination 300 and station 901 give 2C 01 85 03.
        std::vector<uint8_t> message(4 + body);
        const uint32_t own = OwnStationNumberValue();
        message[0] = static_cast<uint8_t>(destination & 0xFF);
        message[1] = static_cast<uint8_t>((destination >> 8) & 0xFF);
        message[2] = static_cast<uint8_t>(own & 0xFF);
        message[3] = static_cast<uint8_t>((own >> 8) & 0xFF);
        std::memcpy(message.data() + 4, entry.frame + entry.infoOffset, body);
        std::string identity;
        if (oneRtu) {
          identity = platform::FieldText(rec->satelliteTerminalId, sizeof rec->satelliteTerminalId);
        } else {
          // A group has no terminal of its own, so its identity comes from the main ini file.
          identity = platform::IniString("skywave", "group", "", MainIniPath());
        }
        ChannelGateways().submitSatelliteMessage(identity.c_str(), message.data(),
                                                 static_cast<uint32_t>(message.size()));
        break;
      }
      default:
        break;  // modes 0, 7 and 8 carry nothing
    }
  }
  // The rules left out every channel, so there is nothing to wait for.
  if (!carried) entry.state = QueueEntryState::kDone;
}
