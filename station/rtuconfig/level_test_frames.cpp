/*
 * Queues a level test frame to an RTU and shows the level that comes back. StartLevelTest turns
 * the typed virtual numbers into actual ones, and SendLevelTest checks them, builds the address
 * and appends an entry to the outgoing queue under its lock. The reply handler accepts an answer
 * only for the entry at the head of that queue, completes it and sends the text to the registered
 * window. RegisterRtuConfigLinkHandlers has to run before replies can arrive here.
 */
#include "station/rtuconfig/level_test_frames.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/core/error_log.h"
#include "station/core/site_mapping.h"
#include "station/core/station_globals.h"
#include "station/link/link_records.h"
#include "station/link/outgoing_queue.h"
#include "station/link/rtu_config_handlers.h"
#include "station/link/rtu_replies.h"

namespace {

std::atomic<HWND> g_window{nullptr};

constexpr char16_t kCaption[] = u"SINAD";

// The RTU number of an actual number text, or 0 when it is not one of
// 1..RtuCount.
uint32_t RtuOfText(const std::string& text) {
  // At most three digits and nothing else: "005" gives 5, while "0005", "+5" and " 5" give 0.
  // Checking the characters first leaves ParseInt no sign or blank to interpret.
  if (text.empty() || text.size() > 3) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  const int64_t n = platform::ParseInt(text);
  return n >= 1 && n <= static_cast<int64_t>(RtuCount) ? static_cast<uint32_t>(n) : 0;
}

// Hands the outcome back so that a caller can report and return in one statement. Outcomes without
// a text of their own pass through with no message box.
LevelTestOutcome Refuse(HWND owner, LevelTestOutcome outcome, const std::string& number) {
  std::u16string text;
  const std::u16string n = platform::Utf8ToU16(number);
  switch (outcome) {
    case LevelTestOutcome::kNoDestination:
      text = n.empty() ? u"No destination RTU: nothing was sent."
                       : u"Destination RTU " + n + u" is not an RTU of this system: nothing was sent.";
      break;
    case LevelTestOutcome::kBadSource:
      text = u"Source RTU " + n + u" is not an RTU of this system: nothing was sent.";
      break;
    case LevelTestOutcome::kUnreadableSource:
      text = u"The record of source RTU " + n + u" could not be read: nothing was sent.";
      break;
    case LevelTestOutcome::kTooManyRelays:
      text = u"Route 1 of source RTU " + n + u" has too many relays for a level test: nothing was sent.";
      break;
    default:
      return outcome;
  }
  platform::MessageBoxU16(owner, text, kCaption, MB_OK | MB_ICONWARNING);
  return outcome;
}

// The hops of route 1 in order, up to the first empty or blank one.
uint32_t RouteHops(const RtuRecord& rec, const char* (&hops)[9]) {
  // The pointers lead into rec, which must outlive their use. A gap ends the route: "003", blank,
  // "012" yields one hop.
  uint32_t count = 0;
  for (const char(&hop)[4] : rec.relayRoute1) {
    const std::string text = platform::FieldText(hop, sizeof hop);
    if (text.empty() || text == "   ") break;
    hops[count++] = hop;
  }
  return count;
}

}  // namespace

HWND LevelTestWindowHandle() { return g_window.load(); }
void SetLevelTestWindowHandle(HWND window) { g_window.store(window); }

LevelTestOutcome SendLevelTest(HWND owner, const std::string& source, const std::string& destination) {
  const uint32_t tested = RtuOfText(destination);
  if (tested == 0) return Refuse(owner, LevelTestOutcome::kNoDestination, destination);

  // Address field, unshifted: destination, the station, then the relays.
  uint8_t address[LinkFrame::kCallsignLength * (2 + kLevelTestMaxRelays)];
  // Room for any number's digits: the callsign takes the first three.
  char digits[11];
  std::snprintf(digits, sizeof digits, "%03u", tested);
  PutLinkCallsign(address, digits, 0x80);
  // Three characters without a terminator, copied one by one from the station's number.
  const char own[3] = {OwnStationNumber[0], OwnStationNumber[1], OwnStationNumber[2]};
  PutLinkCallsign(address + 7, own, 0x00);
  uint32_t addressLength = 14;
  uint32_t entryDestination = tested;
  if (!source.empty()) {
    const uint32_t relay = RtuOfText(source);
    if (relay == 0) return Refuse(owner, LevelTestOutcome::kBadSource, source);
    auto rec = std::make_unique<RtuRecord>();
    if (!ReadRtu(relay, *rec)) return Refuse(owner, LevelTestOutcome::kUnreadableSource, source);
    const char* hops[9];
    const uint32_t count = RouteHops(*rec, hops);
    // The source RTU is itself the last relay, hence the 1. The test stands before the loop
    // because the address array has room for kLevelTestMaxRelays relays: two hops and the source
    // take 14 + 3 * 7 = 35 bytes.
    if (count + 1 > kLevelTestMaxRelays) return Refuse(owner, LevelTestOutcome::kTooManyRelays, source);
    for (uint32_t h = 0; h < count; ++h) {
      PutLinkCallsign(address + addressLength, hops[h], 0x00);
      addressLength += 7;
    }
    std::snprintf(digits, sizeof digits, "%03u", relay);
    PutLinkCallsign(address + addressLength, digits, 0x00);
    addressLength += 7;
    // With a source, the entry is filed under that RTU and not under the tested one, which is
    // found in the address alone.
    entryDestination = relay;
  }

  auto entry = std::make_unique<OutgoingQueueEntry>();
  std::memset(entry.get(), 0, sizeof *entry);
  const uint8_t info[1] = {kLevelTestKind};
  if (!WriteLinkFrame(address, addressLength, info, sizeof info, *entry)) return LevelTestOutcome::kQueueFull;
  entry->transmissions = 1;
  entry->state = QueueEntryState::kReady;
  entry->kind = kLevelTestKind;
  entry->function = 0;
  entry->destination = entryDestination;
  entry->rtuNumber = entryDestination;
  entry->route = 1;
  entry->repeatIndex = 0;
  entry->infoLength = sizeof info;
  {
    // The limit check and the append share one lock, so no other thread holding it can take the
    // last place in between. The entry is built beforehand to keep the lock short.
    platform::CriticalSectionLock lock(QueueLock);
    if (OutgoingQueue.count >= kLevelTestQueueLimit) {
      LOG_ERROR("level test dropped: the outgoing queue is full");
      return LevelTestOutcome::kQueueFull;
    }
    OutgoingQueue.entries[OutgoingQueue.count] = *entry;
    ++OutgoingQueue.count;
  }
  SendPauseTicks = 0;  // a new frame ends any pause, as for every queued frame
  return LevelTestOutcome::kQueued;
}

LevelTestOutcome StartLevelTest(HWND owner, const std::u16string& sourceVirtual,
                                const std::u16string& destinationVirtual) {
  const auto actual = [](const std::u16string& typed) {
    char number[5] = {};
    // Four typed characters and a terminator fit. Since out starts zeroed, it stays empty if
    // nothing is typed.
    platform::CopyA(number, sizeof number, platform::U16ToUtf8(typed.substr(0, 4)));
    char out[4] = {};
    if (number[0] != '\0') GetActualSiteNumber(out, number);
    return std::string(out);
  };
  const std::u16string sourceTyped = sourceVirtual.substr(0, 4);
  const std::string source = actual(sourceVirtual);
  // An empty source means a direct test, so a typed number that gives no actual one must be
  // refused here; otherwise the test would go out without the wanted relay.
  if (source.empty() && !sourceTyped.empty()) {
    return Refuse(owner, LevelTestOutcome::kBadSource, platform::U16ToUtf8(sourceTyped));
  }
  const std::string destination = actual(destinationVirtual);
  if (destination.empty()) {
    return Refuse(owner, LevelTestOutcome::kNoDestination, platform::U16ToUtf8(destinationVirtual.substr(0, 4)));
  }
  return SendLevelTest(owner, source, destination);
}

std::u16string LevelTestText(uint8_t level) {
  // Level 0 would divide by zero below.
  if (level == 0) return u"----";
  char text[32];
  // A higher level gives a lower figure: 24 gives 20 * log10(10) - 3 = 17.0 and 240 gives -3.0.
  std::snprintf(text, sizeof text, "%4.1f", 20.0 * std::log10(240.0 / level) - 3.0);
  return platform::Utf8ToU16(text);
}

void ShowLevelTestReply(DecodedLinkFrame* frame) {
  if (frame == nullptr) return;
  bool answers = false;
  {
    platform::CriticalSectionLock lock(QueueLock);
    if (OutgoingQueue.count > 0) {
      OutgoingQueueEntry& head = OutgoingQueue.entries[0];
      // Compares three bytes of the pending frame's destination with the same three of the reply's
      // source, which sits one 7-byte callsign further on. A late reply from another RTU thus
      // cannot complete the test.
      answers = head.kind == kLevelTestKind && std::memcmp(head.address + 3, frame->address + 10, 3) == 0;
      if (answers) {
        std::memcpy(head.completionTime, ReceiveTimeText, sizeof ReceiveTimeText);
        head.state = QueueEntryState::kDone;
      }
    }
  }
  if (!answers) {
    char line[96];
    std::snprintf(line, sizeof line, "level reply from %03d dropped: no level test to it is pending",
                  FrameSourceNumber(*frame));
    LOG_ERROR(line);
    return;
  }
  AckQueueHead('Y');
  // kLevelReplyByte counts from the start of the frame structure, so the offset of info is taken
  // off to get an index into it.
  const std::u16string text = LevelTestText(frame->info[kLevelReplyByte - offsetof(DecodedLinkFrame, info)]);
  const HWND window = LevelTestWindowHandle();
  // SendMessage returns after the window has handled the message, so text is still alive while it
  // is read; a posted message would carry a dangling pointer. With no window open the reply has
  // still been acknowledged.
  if (window != nullptr) SendMessage(window, kLevelTestResultMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void RegisterRtuConfigLinkHandlers() {
  RtuConfigReplyHandlers handlers;
  handlers.levelTestReply = ShowLevelTestReply;
  RegisterRtuConfigReplyHandlers(handlers);
}
