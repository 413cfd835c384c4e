// The level test: how well one RTU hears another. The station sends a
// level-test frame (kind 7) to the destination RTU, relayed through the
// source RTU's route-1 hops and the source itself, or straight from the
// station when no source is given; the destination answers with a reply of
// kind 21 whose byte 84 (of the decoded frame) is the received quality x,
// shown as 20 log10(240 / x) - 3 dB in the SINAD window. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.h"
#include "platform/win_types.h"
#include "station/link/link_frame.h"

// The SINAD window (dialog 26006) while it is open, else null; the window
// sets it when it opens and clears it when it closes.
HWND LevelTestWindowHandle();
void SetLevelTestWindowHandle(HWND window);
// Sent to the open SINAD window with a level text (lParam: const char16_t*)
// for its result field 26004.
inline constexpr UINT kLevelTestResultMessage = WM_USER + 21;

enum class LevelTestOutcome {
  kQueued,
  kNoDestination,   // blank, unmapped or not an RTU 1..RtuCount
  kBadSource,       // given, but not an RTU 1..RtuCount
  kUnreadableSource,
  kTooManyRelays,   // the source's route 1 and the source exceed what a receiver takes
  kQueueFull,       // 254 entries or more: the frame is dropped
};

// At most this many entries may be queued before a test frame is dropped.
inline constexpr uint32_t kLevelTestQueueLimit = 254;
// The relays a receiver takes: the source's hops and the source itself.
inline constexpr uint32_t kLevelTestMaxRelays = 9;
inline constexpr uint8_t kLevelTestKind = 7;
inline constexpr uint8_t kLevelReplyKind = 21;
// The decoded reply's byte that carries the level.
inline constexpr uint32_t kLevelReplyByte = 84;

// Queues the level-test frame. source and destination are actual number
// texts ("" for none): without a source the station sends the frame itself
// and the entry's destination is the tested RTU; with one, the frame goes
// through the source's route-1 hops and the source, and the entry's
// destination is the source. What is refused queues nothing and says why in a
// message box owned by owner (a full queue is only logged).
LevelTestOutcome SendLevelTest(HWND owner, const std::string& source, const std::string& destination);

// "Start Test" of the SINAD window: translates the typed virtual numbers (at
// most 4 characters each; blank = none) to actual ones and sends the test. A
// source that is typed but maps to no RTU is refused with a message box.
LevelTestOutcome StartLevelTest(HWND owner, const std::u16string& sourceVirtual,
                                const std::u16string& destinationVirtual);

// The level text of a reply's level byte: "%4.1f" of 20 log10(240 / x) - 3,
// "----" for 0 (no finite level).
std::u16string LevelTestText(uint8_t level);

// A reply of kind 21: shown only when it answers the pending test (the queue
// head is a level test and the reply's source digits equal the head's
// destination digits), which it then completes; any other is logged and
// dropped.
void ShowLevelTestReply(DecodedLinkFrame* frame);

// Fills the link's table of RTU configuration handlers (start-up, tests).
void RegisterRtuConfigLinkHandlers();
