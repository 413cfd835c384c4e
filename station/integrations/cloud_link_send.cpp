// The sends (replies, presence, heartbeat) and the pushed events.
#include <cstring>
#include <string>

#include "platform/text.h"
#include "station/api/activation_requests.h"
#include "station/api/api_state.h"
#include "station/api/buffer_pool.h"
#include "station/api/config_documents.h"
#include "station/api/document_buffer.h"
#include "station/api/rtu_documents.h"
#include "station/api/status_documents.h"
#include "station/integrations/cloud_link.h"
#include "station/integrations/cloud_link_internals.h"

namespace cloud {

namespace {

using detail::LogAt;

// A send that gets no permit within this time is dropped with a log line; nothing queues it again.
constexpr uint32_t kPermitWaitMs = 10000;
// Pushes wait on permits of their own, and six times as long as the ordinary sends.
constexpr uint32_t kPushPermitWaitMs = 60000;
constexpr uint32_t kTransactionMs = 10000;

// The pool is made at first use and never deleted, so no destructor runs at exit while a push
// thread may still hold a buffer. Presence states and pushes share it.
BufferPool<DocumentBuffer>& PushBuffers() {
  static BufferPool<DocumentBuffer>& pool = *new BufferPool<DocumentBuffer>(4);
  return pool;
}

// True from the moment SendHeartbeat claims the slot until its thread has finished the send, so at
// most one heartbeat is under way.
std::atomic<bool> g_heartbeatInFlight{false};

std::string ToUtf8(const char16_t* text) { return platform::U16ToUtf8(std::u16string_view(text)); }

// Steps 7 to 11 of a send: a context of its own, the kind's operation, the
// service's answer awaited and logged.
void SendOnContext(CloudSendRequest& request, const CloudLinkSettingsTexts& s) {
  // The settings come from the caller, but the cryptor is chosen here, when the send runs. A text
  // that waited for a permit therefore goes out in the form in use by then.
  detail::LinkContext context(s, CloudAesInUse.load() == 1);
  platform::PubSubContext& c = *context;
  c.SetTransactionTimeout(kTransactionMs);
  StripLineBreaks(request.text);
  platform::PubSubResult r;
  switch (request.kind) {
    case PublishState: r = c.SetState(s.publishChannel, request.text); break;
    case SubscribeState: r = c.SetState(s.subscribeChannel, request.text); break;
    case SubscribeSignal: r = c.Signal(s.subscribeChannel, request.text); break;
    // Any kind without a case of its own goes out as an ordinary message on the publish channel.
    default: r = c.Publish(s.publishChannel, request.text); break;
  }
  // kStarted means the answer is still to come, so only kOk and kStarted are awaited. Any other
  // result is already final and goes straight to the error line.
  if (r == platform::PubSubResult::kOk || r == platform::PubSubResult::kStarted) r = c.Await();
  if (r == platform::PubSubResult::kOk) {
    LogAt(3, "sent message: %s\n", CloudLogText(request.text).c_str());
  } else {
    LogAt(1, "error pubnub_publish result=%s %s %d\n", platform::PubSubResultText(r), __FILE__, __LINE__);
  }
  if (c.Free() != 0) LogAt(3, "error pubnub_free\n");
}

}  // namespace

// Returns the text's UTF-8 size plus 2, or -1 for null or empty text or a buffer that is too
// small. A null buffer only asks for the size: "abc" gives 5. Only the text bytes are copied; the
// two extra bytes are counted but not written.
int64_t WideToUtf8(const char16_t* text, char* buffer, size_t size) {
  if (text == nullptr || text[0] == u'\0') return -1;
  const std::string utf8 = ToUtf8(text);
  const size_t need = utf8.size() + 2;
  if (buffer == nullptr) return static_cast<int64_t>(need);
  if (need > size) return -1;
  std::memcpy(buffer, utf8.data(), utf8.size());
  return static_cast<int64_t>(need);
}

// Compacts the text in place. The write index never passes the read position, so no unread
// character is overwritten: "a\r\nb" becomes "ab" and the size drops from 4 to 2. Escaped breaks
// (a backslash and a letter) stay.
void StripLineBreaks(std::string& text) {
  size_t to = 0;
  for (const char c : text)
    if (c != '\r' && c != '\n') text[to++] = c;
  text.resize(to);
}

// Converts the text before the thread starts, so the caller may reuse its buffer on return. The
// result is the UTF-8 size plus 2, or 0 for no text; it says nothing about whether the send
// succeeded.
int64_t SendCloudText(const char16_t* text, CloudSendKind kind) {
  if (text == nullptr || text[0] == u'\0') return 0;
  CloudSendRequest request;
  request.kind = kind;
  request.text = ToUtf8(text);
  const int64_t size = static_cast<int64_t>(request.text.size()) + 2;
  detail::Launch([request = std::move(request)]() mutable { pubnubTxThread(std::move(request)); });
  return size;
}

// Returns 0 once the send is handed to a thread and -1 for null or empty text. A later failure
// shows only in the log.
int32_t SendCloudUtf8(const char* text, CloudSendKind kind) {
  if (text == nullptr || text[0] == '\0') return -1;
  CloudSendRequest request;
  request.kind = kind;
  request.text = text;
  detail::Launch([request = std::move(request)]() mutable { pubnubTxThread(std::move(request)); });
  return 0;
}

// The publish channel must be set for every kind, even those that go to the subscribe channel. The
// permit is held for the whole send, including the wait for the service's answer.
void pubnubTxThread(CloudSendRequest request) {
  LogAt(3, "pubnubTxThread starting\n");
  const bool presence = request.kind == PublishState || request.kind == SubscribeState;
  const CloudLinkSettingsTexts s = CloudLinkSettings();
  if (s.publishChannel.empty()) {
    LogAt(1, "error publish channel not specified\n");
  } else if (request.text.empty()) {
    LogAt(1, "error publish message zero length\n");
  } else if (!detail::TakePermit(SendPermits, kPermitWaitMs)) {
    LogAt(1, "error WaitForSingleObject timeout %s %d\n", __FILE__, __LINE__);
  } else {
    SendOnContext(request, s);
    if (!SendPermits.Release()) LogAt(1, "error ReleaseSemaphore\n");
  }
  LogAt(3, "pubnubTxThread ending\n");
  // Set on every path, also when nothing was sent, so that a waiter on the event is not held up by
  // a failed presence send.
  if (presence) detail::PresenceSentEvent().Set();
}

// Sends on the caller's thread and takes no send permit; the heartbeat and push threads use it.
// The result is 0 even after a failure, and the request's text loses its line breaks.
int32_t pubnubTxNoThread(CloudSendRequest& request) {
  LogAt(3, "pubnubTxNoThread starting\n");
  const CloudLinkSettingsTexts s = CloudLinkSettings();
  if (s.publishChannel.empty()) {
    LogAt(1, "error publish channel not specified\n");
  } else if (request.text.empty()) {
    LogAt(1, "error publish message zero length\n");
  } else {
    SendOnContext(request, s);
  }
  LogAt(3, "pubnubTxNoThread ending\n");
  return 0;
}

void SendHeartbeat(CloudSendKind kind) {
  if (CloudLinkRunning.load() != 1) return;
  bool idle = false;
  // The exchange tests and claims the flag in one step, so two callers cannot both start a
  // heartbeat.
  if (!g_heartbeatInFlight.compare_exchange_strong(idle, true)) {
    LogAt(1, "heartbeat skipped: the last one is still being sent\n");
    return;
  }
  detail::Launch([kind] {
    CloudSendRequest request{kind, "\"HB\""};
    pubnubTxNoThread(request);
    g_heartbeatInFlight.store(false);
  });
}

// Returns -1 when the link is stopped or push is off, otherwise 0, even if no buffer could be had.
int32_t PublishPresenceState(uint8_t online) {
  if (CloudLinkRunning.load() == 0 || CloudPushEnabled.load() == 0) return -1;
  PooledBuffer<DocumentBuffer> buffer(PushBuffers());
  char16_t* data = buffer->Take();
  if (data == nullptr) {
    LogAt(1, "error calloc %s %d\n", __FILE__, __LINE__);
    return 0;
  }
  ApiDocument doc(data);
  BuildStatusSummary(doc, online);
  // SendCloudText takes its own UTF-8 copy, which is why the buffer can go back to the pool before
  // the send has run.
  SendCloudText(data, SubscribeState);
  buffer->Release(doc.length());
  return 0;
}

int32_t QueueCloudPush(const PushEvent* event) {
  if (event == nullptr || CloudLinkRunning.load() == 0 || CloudPushEnabled.load() == 0) return -1;
  // A shared holder only because the thread's body must be copyable; the push
  // thread alone takes the copy.
  auto copy = std::make_shared<std::unique_ptr<PushEvent>>(std::make_unique<PushEvent>(*event));
  detail::Launch([copy] { pubnubPushThread(std::move(*copy)); });
  return 0;
}

void pubnubPushThread(std::unique_ptr<PushEvent> event) {
  LogAt(3, "pubnubPushThread starting\n");
  if (!detail::TakePermit(PushPermits, kPushPermitWaitMs)) {
    LogAt(1, "error WaitForSingleObject timeout %s %d\n", __FILE__, __LINE__);
    LogAt(3, "pubnubPushThread ending\n");
    return;
  }
  // 5 and 6 (the REST client's) and the types above 20 build nothing: they
  // take no document buffer (a burst of pushes past the kept buffers would
  // map and unmap 10 MB each).
  const bool builds = event->type != kPushAccessToken && event->type != kPushRegistration &&
                      event->type <= kPushIpServerVersion;
  if (builds) {
    PooledBuffer<DocumentBuffer> buffer(PushBuffers());
    char16_t* data = buffer->Take();
    if (data == nullptr) {
      LogAt(1, "error calloc %s %d\n", __FILE__, __LINE__);
    } else {
      ApiDocument doc(data);
      PushEvent& e = *event;
      const uint32_t slot = kCloudApiSlot;
      switch (e.type) {
        case kPushSystemAlarm:
        case kPushSystemAlarmConfig: BuildSystemAlarmJson(doc, slot, 1, &e); break;
        case kPushHotkeyStarted:
        case kPushTemplateStarted: BuildTemplateActivationEvent(doc, &e); break;
        case kPushRtuStatus: {
          const std::string text = "rtus=" + std::to_string(static_cast<int32_t>(e.number));
          BuildRtuJson(doc, text.c_str(), 0, slot);
          break;
        }
        case kPushLastActivation: BuildLastActivationEvent(doc); break;
        case kPushHotkeyConfig:
        case kPushTemplateConfig:
          // The event carries a number counted from 1, the builder a record range: number 3 gives
          // firstRecord 2 and endRecord 3, a single record.
          e.firstRecord = e.number - 1;
          e.endRecord = e.number;
          BuildTemplatesJson(doc, slot, &e, e.type == kPushTemplateConfig ? 1 : 0);
          break;
        case kPushSystemConfig: BuildSystemJson(doc, 0, slot); break;
        case kPushCodeNames: BuildCodeNamesEvent(doc, &e); break;
        case kPushRtusDeleted: BuildDeleteRtusEvent(doc, &e); break;
        case kPushAlertAssistConfig: BuildAlertAssistJson(doc, slot, &e, 1); break;
        case kPushAlertAssistEvent: BuildAlertAssistEvent(doc, &e); break;
        case kPushHeartbeat: doc.Append(u"\"HB\""); break;
        case kPushActivation: BuildActivationEvent(doc, &e); break;
        case kPushRtusReset: BuildResetRtusEvent(doc, &e, slot); break;
        case kPushAppVersion:
        case kPushIpServerVersion: BuildAppVersionEvent(doc, &e); break;
        case kPushIpServerStatus: BuildIpServersJson(doc, slot, 1); break;
        default: break;
      }
      // A builder that wrote no text leaves nothing to publish.
      if (data[0] != u'\0') {
        // The text is copied out first and the buffer released before the network send, so a slow
        // service does not keep one of the few pooled buffers busy.
        CloudSendRequest request{PublishMessage, ToUtf8(data)};
        buffer->Release(doc.length());
        pubnubTxNoThread(request);
      }
    }
  }
  LogAt(3, "pubnubPushThread ending\n");
  // Reached by events that build nothing too, as they also took a permit. Only the timeout path
  // returns earlier, having none to give back.
  if (!PushPermits.Release()) LogAt(1, "error ReleaseSemaphore %s %d\n", __FILE__, __LINE__);
}

}  // namespace cloud
