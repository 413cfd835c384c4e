// The cloud publish/subscribe link of a server station: its settings in
// varnett.ini [pubnub], start and stop, the once-per-second tick (heartbeat,
// the stored cryptor choice, the resubscribe watchdog), the presence state,
// its traffic log (PubNub_MMDDYY.log in the log folder), the receive chain
// and its command dispatch, and the send and push threads. The transport is
// the publish/subscribe client of platform/pubsub_client.h.
//
// Commands run only when they arrived encrypted with the link's cipher key;
// one in clear is logged and answered with the API's 401 error reply. With no
// cipher key the link is push-only. The receive threads form one chain, held
// by a generation that a start, a resubscribe or a stop ends. The stop cancels
// every transaction (also those started after it) and waits for the receive,
// send, push and heartbeat tasks, which run on reused threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/sync.h"
#include "station/core/push_event.h"

namespace cloud {

// The seven texts every context of the link is set up with (keys deciphered).
struct CloudLinkSettingsTexts {
  std::string publishKey, subscribeKey, authKey, userId, cipherKey, publishChannel, subscribeChannel;
  std::string origin;  // [pubnub] "origin"; empty: the service's public origin
};
// The settings of the last start (a copy; any thread).
CloudLinkSettingsTexts CloudLinkSettings();

extern std::atomic<uint32_t> CloudLinkRunning;
extern std::atomic<uint32_t> CloudPushEnabled;
extern std::atomic<uint32_t> CloudAesInUse;    // 1 AES-CBC, 0 legacy: the cryptor of the sends
extern std::atomic<int32_t> CloudLogLevel;     // 0..3
extern std::atomic<uint8_t> CloudRxControl;    // 0 none, 1 resubscribe, 2 stop
extern std::atomic<uint32_t> FirstCloudStart;
extern std::atomic<uint8_t> HeartbeatCountdown;  // 10 at program start, reloaded with 60
extern std::atomic<uint8_t> PresenceCountdown;   // 150
extern std::atomic<int32_t> LastStoredAesFlag;   // -1 at program start
inline constexpr int32_t kSendPermits = 50;
inline constexpr int32_t kPushPermits = 200;
extern platform::Semaphore& SendPermits;
extern platform::Semaphore& PushPermits;
extern platform::CriticalSection CloudLogLock;
extern platform::CriticalSection CloudErrorLock;

// Fills the station's cloud link table (station/core/cloud_link_table.h).
void RegisterCloudLink();

void StartCloudLink(int8_t start);
void TickCloudLink();
// Stores a key, the user id or a channel: index 0 publish key, 1 subscribe
// key, 2 auth key, 4 cipher key (each protected), 3 [rest] "ossaryid", 5
// publish channel, 6 subscribe channel (plain); any other index nothing. A
// key whose protected form cannot be made is not stored, and is logged.
void WriteCloudSetting(const char16_t* value, uint32_t index);
void StartCloudReceiver(const char* channel);
// Asks the receive chain to stop without a successor (CloudRxControl 2) and
// ends its generation, so that a chain in its first subscription or in its
// 60-s wait sees it at once, not only one in its subscribe loop.
void StopCloudReceiver();
// The link's user id for this run.
std::string CloudUserId();

enum CloudSendKind : uint32_t { PublishMessage = 0, PublishState = 1, SubscribeState = 2, SubscribeSignal = 3 };
struct CloudSendRequest {
  uint32_t kind = PublishMessage;
  std::string text;  // UTF-8
};

void SendHeartbeat(CloudSendKind kind);
int32_t PublishPresenceState(uint8_t online);
// Appends one entry to the traffic log; the characters written, -1 when the
// file cannot be opened. Callers test CloudLogLevel first.
int32_t WriteCloudLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A text as the traffic log keeps it: what MaskRestLogText masks, and every
// key of the link, as "***".
std::string CloudLogText(std::string_view text);

// The receive thread of the chain's generation.
void pubnubRxThread(uint64_t generation);
// A command message read: the command (its first 255 bytes), the schema
// flag and the query text ("rtus=" and the "rtu" member, or the "number"
// member, when not empty). Nothing for a message that is no JSON text, more
// than 1 MB, or holds no command.
struct CloudCommand {
  std::string command;
  bool schema = false;
  std::optional<std::string> query;
};
std::optional<CloudCommand> ReadCloudCommand(const char* message, size_t length);
// True for a command of the dispatch table (any case).
bool IsCloudTableCommand(const std::string& command);

// Runs one received message (UTF-8 JSON) to completion. encrypted: a
// cryptor of the link's cipher key decrypted it.
void DispatchCloudCommand(const char* message, size_t length, bool encrypted);
// The receive thread's handling of one received message (what follows a
// subscribe): the heartbeat, the size bound, the text test and the dispatch.
void HandleCloudMessage(const std::string& text, bool encrypted);

// Each hands its own copy of the text to a new send thread and returns then:
// the UTF-8 size (SendCloudText; 0 for a null or empty text), 0 (SendCloudUtf8;
// -1 for a null or empty text).
int64_t SendCloudText(const char16_t* text, CloudSendKind kind);
int32_t SendCloudUtf8(const char* text, CloudSendKind kind);
void pubnubTxThread(CloudSendRequest request);
// The send on the caller's thread; strips the request's line breaks in place.
int32_t pubnubTxNoThread(CloudSendRequest& request);
// The UTF-8 size of text plus 2 (null buffer), or the text converted into
// buffer and that size; -1 for an empty text or a buffer too small.
int64_t WideToUtf8(const char16_t* text, char* buffer, size_t size);
void StripLineBreaks(std::string& text);
// Copies the event for a new push thread; -1 when the link is not running or
// push is off.
int32_t QueueCloudPush(const PushEvent* event);
void pubnubPushThread(std::unique_ptr<PushEvent> event);

// The link's tasks (receive, send, push, heartbeat) that have not ended (tests).
int32_t CloudLinkThreadCount();
// Tests: back to the program-start state (the link stopped first).
void ResetCloudLinkState();

}  // namespace cloud
