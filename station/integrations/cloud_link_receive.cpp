// The receive chain and the dispatch of received commands.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"
#include "station/api/activation_requests.h"
#include "station/api/api_envelope.h"
#include "station/api/api_state.h"
#include "station/api/buffer_pool.h"
#include "station/api/config_documents.h"
#include "station/api/document_buffer.h"
#include "station/api/request_json.h"
#include "station/api/rest_server.h"
#include "station/api/rtu_documents.h"
#include "station/api/schemas/schemas.h"
#include "station/api/status_documents.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/integrations/cloud_link.h"
#include "station/integrations/cloud_link_internals.h"
#include "station/logs/system_log.h"

namespace cloud {

namespace {

using detail::LogAt;

constexpr uint32_t kPollMs = 100;
constexpr uint32_t kSuccessorWaitMs = 60000;
constexpr uint32_t kPresenceHeartbeatS = 270;
constexpr size_t kTemplateRecordBytes = 74368;

// The reply buffers: kept and reused, never zeroed per message.
BufferPool<DocumentBuffer>& ReplyBuffers() {
  // Allocated once and never destroyed, so a thread still holding a reply at program exit has a
  // live pool to return it to.
  static BufferPool<DocumentBuffer>& pool = *new BufferPool<DocumentBuffer>(2);
  return pool;
}

// Holds one pooled buffer for the life of a request. The buffer can be null, so the caller tests
// get() before it uses Clear or Publish, which read or write the first character untested.
class Reply {
 public:
  Reply() : buffer_(ReplyBuffers()), data_(buffer_->Take()) {}
  ~Reply() {
    // The limit is the buffer size in char16_t units, half its size in bytes.
    if (data_ != nullptr) buffer_->Release(platform::U16Length(data_, kApiDocumentBytes / 2));
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  char16_t* get() const { return data_; }
  // An empty document again (the builders that run more than once start over).
  void Clear() const { data_[0] = u'\0'; }
  void Publish() const {
    // SendCloudText hands its own copy to the send thread, so the buffer can be cleared and filled
    // again at once. A document left empty sends nothing.
    if (data_[0] != u'\0') SendCloudText(data_, PublishMessage);
  }

 private:
  PooledBuffer<DocumentBuffer> buffer_;
  char16_t* data_;
};

// The error report: the traffic log, the system log and, while the link's
// first subscription after a start has not worked, a box (posted to the UI
// thread: this thread does not wait for the operator).
void ReportError(const char* text) {
  LogAt(1, "%s\n", text);
  char16_t wide[512] = {};
  {
    // Held over the conversion and the system log write, and released before the box is requested.
    platform::CriticalSectionLock lock(CloudErrorLock);
    MbToWide(text, wide, sizeof wide);
    WriteSystemLog(0, 0, wide);
  }
  if (FirstCloudStart.load() == 1) detail::ShowErrorBox(wide);
}

// kDone covers success and failure alike; the caller reads LastResult to tell them apart.
enum class Wait { kDone, kControl, kGeneration };

// Polls the running transaction every 100 ms while it is started; a control
// request (watch set) or a change of generation ends the wait first. A
// cancelled transaction (a stop or a restart cancelled it) ends the
// generation too: it is no failure to report.
Wait AwaitTransaction(platform::PubSubContext& c, uint64_t generation, bool watchControl) {
  while (c.LastResult() == platform::PubSubResult::kStarted) {
    // Tested before the generation: a stop sets the control and also ends the generation, and with
    // both set the subscribe loop should take the control path, which leaves the channel properly.
    if (watchControl && CloudRxControl.load() != 0) return Wait::kControl;
    if (detail::CurrentGeneration() != generation || detail::Stopping()) return Wait::kGeneration;
    detail::PollPause(kPollMs);
  }
  if (c.LastResult() == platform::PubSubResult::kCancelled) return Wait::kGeneration;
  return Wait::kDone;
}

bool LooksLikeJsonText(std::string_view text) {
  // A cheap test of the two end characters, not a parse; a mixed pair such as a leading quote and
  // a closing brace passes here and is left to the JSON parser.
  if (text.size() < 2) return false;
  const char first = text.front();
  const char last = text.back();
  return (first == '"' || first == '{') && (last == '"' || last == '}');
}

// ---- the command message ----

using Command = CloudCommand;

std::optional<Command> ReadCommand(const RequestJson& json) {
  const json_value* root = json.root();
  Command c;
  // A message that is just a JSON string is the command itself, with no schema flag and no query.
  if (auto text = StringValue(root)) {
    c.command = std::string(text->substr(0, 255));
    return c;
  }
  const json_value* object = json.RootObject();
  if (object == nullptr) return std::nullopt;
  bool haveCommand = false, haveSchema = false, haveRtu = false, haveNumber = false;
  std::optional<std::string> fromRtu, fromNumber;
  for (unsigned i = 0; i < object->u.object.length; ++i) {
    const auto& member = object->u.object.values[i];
    const std::string_view name(member.name, member.name_length);
    const json_value* v = member.value;
    // The first member with the right name and type counts. A "command" holding a number is passed
    // over and a later one holding a string is still taken; further duplicates are ignored.
    if (name == "command" && !haveCommand && v->type == json_string) {
      c.command = std::string(v->u.string.ptr, std::min<size_t>(v->u.string.length, 255));
      haveCommand = true;
    } else if (name == "schema" && !haveSchema && v->type == json_boolean) {
      c.schema = v->u.boolean != 0;
      haveSchema = true;
    } else if (name == "rtu" && !haveRtu && v->type == json_string) {
      haveRtu = true;
      // An empty "rtu" counts as seen but gives no query, so "get rtu" with it is answered for the
      // whole range of units.
      if (v->u.string.length > 0) fromRtu = "rtus=" + std::string(v->u.string.ptr, v->u.string.length);
    } else if (name == "number" && !haveNumber && v->type == json_string) {
      haveNumber = true;
      if (v->u.string.length > 0) fromNumber = std::string(v->u.string.ptr, v->u.string.length);
    }
  }
  if (!haveCommand) return std::nullopt;
  // "number" goes before "rtu": with "rtu" as "5" and "number" as "7" the query is "7", and with
  // "rtu" alone it is "rtus=5".
  c.query = fromNumber ? fromNumber : fromRtu;
  return c;
}

PushEvent RequestEvent() {
  // All fields start at zero except these two; the rows that want particular records set the
  // number and the record bounds themselves.
  PushEvent e{};
  e.number = static_cast<uint32_t>(-1);
  e.action = 6;
  return e;
}

// The templates of templates.dat; nothing when it cannot be opened.
std::optional<uint16_t> TemplateCount() {
  const int64_t size = platform::FileSize(platform::ResolveDataPath(DataFolder, "templates.dat"));
  if (size < 0) {
    char line[64];
    std::snprintf(line, sizeof line, "CreateFile error 0x%x\n", static_cast<unsigned>(errno));
    LogError(line, __LINE__, "pubnub");
    return std::nullopt;
  }
  // Whole records only: 150,000 bytes hold two records of 74,368, and the remainder is not
  // counted.
  return static_cast<uint16_t>(static_cast<uint64_t>(size) / kTemplateRecordBytes);
}

void TemplatesAt(const Reply& reply, PushEvent& event, uint32_t kind) {
  // Each call sends one message of its own, so the text of the previous window has to go first.
  reply.Clear();
  ApiDocument doc(reply.get());
  BuildTemplatesJson(doc, kCloudApiSlot, &event, static_cast<int32_t>(kind));
  reply.Publish();
}

// One row of the command table: false when the command is none of them.
bool RunRow(const Command& c, const char* message, const Reply& reply) {
  // A row either fills the shared document and falls through to the single Publish at the end, or
  // returns true early because it has sent its own messages or has nothing to answer.
  const auto is = [&](const char* name) { return platform::EqualsNoCase(c.command, name); };
  const char* query = c.query ? c.query->c_str() : nullptr;
  const uint32_t slot = kCloudApiSlot;
  char16_t* b = reply.get();
  ApiDocument doc(b);
  PushEvent event = RequestEvent();
  if (is("get ping")) { c.schema ? AppendPingSchema(b) : (void)BuildPingReply(doc); }
  else if (is("get delta")) { c.schema ? AppendDeltaSchema(b) : (void)BuildDeltaReply(doc, slot); }
  else if (is("get lastactivationrtu")) { c.schema ? AppendLastActivationSchema(b, 1) : (void)BuildLastActivationReply(doc, 1); }
  else if (is("get lastactivation")) { c.schema ? AppendLastActivationSchema(b, 0) : (void)BuildLastActivationReply(doc, 0); }
  else if (is("get systemalarm")) { c.schema ? AppendSystemAlarmSchema(b) : (void)BuildSystemAlarmJson(doc, slot, 0, &event); }
  else if (is("get rtu")) {
    if (c.schema) {
      AppendRtuSchema(b);
    } else if (query != nullptr) {
      BuildRtuJson(doc, query, 1, slot);
    } else {
      // Without a query each unit gets a message of its own. With RtuCount at 320 that is at most
      // 303 messages: 1 to 299 and 317 to 320.
      for (uint32_t n = 1; n <= RtuCount; ++n) {
        if (n >= 300 && n <= 316) continue;
        reply.Clear();
        ApiDocument one(b);
        const std::string text = "rtus=" + std::to_string(n);
        BuildRtuJson(one, text.c_str(), 2, slot);
        reply.Publish();
      }
      return true;
    }
  }
  else if (is("get voice")) { c.schema ? AppendVoiceSchema(b) : (void)BuildVoiceReply(doc, slot); }
  else if (is("get systemlog")) { c.schema ? AppendSystemLogSchema(b) : (void)BuildSystemLogReply(doc, slot); }
  else if (is("get hotkeys")) {
    if (c.schema) {
      AppendTemplatesSchema(b, 0);
    } else {
      event.number = 0;
      event.firstRecord = static_cast<uint32_t>(-1);
      BuildTemplatesJson(doc, slot, &event, 0);
    }
  }
  else if (is("get activationtemplates")) {
    if (c.schema) {
      AppendTemplatesSchema(b, 1);
    } else {
      const auto count = TemplateCount();
      // TemplateCount has already logged the failure; the command counts as handled and no reply
      // goes out.
      if (!count) return true;
      event.number = 0;
      // One message per window of 100 records. A count of 250 gives windows starting at 0, 100 and
      // 200, the last with an end of 300, beyond the count. The pause spaces out the sends.
      for (uint32_t first = 0; first < *count; first += 100) {
        event.firstRecord = first;
        event.endRecord = first + 100;
        TemplatesAt(reply, event, 1);
        Sleep(100);
      }
      return true;
    }
  }
  else if (is("get system")) { c.schema ? AppendSystemSchema(b) : (void)BuildSystemJson(doc, 0, slot); }
  else if (is("post activatehotkey")) { c.schema ? AppendActivateTemplateSchema(b, 0) : (void)HandleActivateTemplateRequest(doc, message, nullptr, 0); }
  else if (is("put config_rtu")) {
    // This row has no schema document, so a request for one ends here without running the command
    // or sending a reply.
    if (c.schema) return true;
    uint32_t changed[513] = {};
    HandleConfigRtuRequest(doc, message, nullptr, changed);
  }
  else if (is("post activatetemplate")) { c.schema ? AppendActivateTemplateSchema(b, 1) : (void)HandleActivateTemplateRequest(doc, message, nullptr, 1); }
  else if (is("post activate")) { c.schema ? AppendActivateSchema(b) : (void)HandleActivateRequest(doc, message, nullptr); }
  else if (is("put poll")) { HandlePollRequest(doc, query, nullptr); }
  else if (is("put rtu")) { BuildRtuJson(doc, query, 1, slot); }
  else if (is("put activationtemplate") || is("put hotkey")) {
    if (query == nullptr) return true;
    const int n = std::atoi(query);
    event.number = static_cast<uint32_t>(n);
    // The query counts from 1 and the records from 0: "5" selects first record 4 and end record 5,
    // a single record.
    event.firstRecord = static_cast<uint32_t>(n - 1);
    event.endRecord = static_cast<uint32_t>(n);
    BuildTemplatesJson(doc, slot, &event, is("put hotkey") ? 0 : 1);
  }
  else if (is("put messagetemplates")) { HandleMessageTemplatesRequest(doc, message); }
  else if (is("get alertassist")) {
    if (c.schema) return true;
    event.number = 0;
    BuildAlertAssistJson(doc, slot, &event, 1);
  }
  else if (is("post appversion")) { HandleAppVersionRequest(&doc, message, nullptr, 0); }
  else if (is("post appversion_vrntip")) { HandleAppVersionRequest(&doc, message, nullptr, 1); }
  else return false;
  // Handlers write their result or error into the document; when one leaves it empty, nothing is
  // sent.
  reply.Publish();
  return true;
}

}  // namespace

bool IsCloudTableCommand(const std::string& command) {
  // Must stay in step with the rows of RunRow. A command missing here is dropped by
  // DispatchCloudCommand before its row is reached, and one listed here without a row would get no
  // reply.
  static const char* const kCommands[] = {
      "get ping", "get delta", "get lastactivationrtu", "get lastactivation", "get systemalarm", "get rtu",
      "get voice", "get systemlog", "get hotkeys", "get activationtemplates", "get system",
      "post activatehotkey", "put config_rtu", "post activatetemplate", "post activate", "put poll", "put rtu",
      "put activationtemplate", "put hotkey", "put messagetemplates", "get alertassist", "post appversion",
      "post appversion_vrntip"};
  for (const char* name : kCommands)
    if (platform::EqualsNoCase(command, name)) return true;
  return false;
}

std::optional<CloudCommand> ReadCloudCommand(const char* message, size_t length) {
  // The size is tested before the parse, so an oversized message costs no parsing.
  if (message == nullptr || length > static_cast<size_t>(kRestMaxBody)) return std::nullopt;
  RequestJson json(message, length);
  if (!json.ok()) return std::nullopt;
  return ReadCommand(json);
}

void DispatchCloudCommand(const char* message, size_t length, bool encrypted) {
  if (message == nullptr || length > static_cast<size_t>(kRestMaxBody)) return;
  RequestJson json(message, length);
  if (!json.ok()) {
    LogAt(1, "error json_parse %s %d\n", __FILE__, __LINE__);
    return;
  }
  const std::optional<Command> command = ReadCommand(json);
  // Comes before the encryption test, so only a known command sent in clear gets the 401 reply;
  // any other message is dropped silently.
  if (!command || !IsCloudTableCommand(command->command)) return;
  const std::string text(message, length);  // the handlers read a NUL-terminated text
  Reply reply;
  if (reply.get() == nullptr) {
    LogAt(1, "error calloc %s %d\n", __FILE__, __LINE__);
    return;
  }
  // The cipher key is read from the current settings, not from the copy the receive thread took
  // when it began, so a start that emptied the key also refuses messages still held by an older
  // chain.
  if (!encrypted || CloudLinkSettings().cipherKey.empty()) {
    LogAt(1, "error command refused, not encrypted with the link's cipher key: %s\n",
          CloudLogText(command->command).c_str());
    ApiDocument doc(reply.get());
    BuildErrorReply(doc, command->command.c_str(), 401);
    reply.Publish();
    return;
  }
  // The result can be ignored, since the command was found in the table above.
  RunRow(*command, text.c_str(), reply);
}

void HandleCloudMessage(const std::string& text, bool encrypted) {
  // The heartbeat is compared with its quotes and accepted encrypted or in clear. It only reloads
  // the presence countdown and never reaches the dispatch.
  if (text == "\"HB\"") {
    LogAt(3, "got message: %s\n", text.c_str());
    PresenceCountdown.store(150);
    return;
  }
  // Tested before the log call below, so an oversized text is neither masked nor written to the
  // traffic log.
  if (text.size() > static_cast<size_t>(kRestMaxBody)) {
    LogAt(1, "error message of %zu bytes dropped\n", text.size());
    return;
  }
  LogAt(3, "got message: %s\n", CloudLogText(text).c_str());
  if (LooksLikeJsonText(text)) {
    DispatchCloudCommand(text.data(), text.size(), encrypted);
  } else if (encrypted && CloudAesInUse.load() == 0 && text.size() > 16 &&
             LooksLikeJsonText(std::string_view(text).substr(16))) {
    DispatchCloudCommand(text.data() + 16, text.size() - 16, encrypted);
  }
}

void pubnubRxThread(uint64_t generation) {
  LogAt(3, "pubnubRxThread starting\n");
  // One copy serves this thread to its end; changed settings reach the chain through the next
  // thread, which takes a new copy.
  const CloudLinkSettingsTexts settings = CloudLinkSettings();
  bool successorWaits = false;
  bool successor = true;
  {
    // The inner block ends the context before the wait and the launch below, so this thread's
    // subscription is gone when its successor subscribes.
    detail::LinkContext context(settings, true);
    platform::PubSubContext& c = *context;
    c.Subscribe(settings.subscribeChannel, kPresenceHeartbeatS);
    // The control is not watched here. A stop still gets through at once because it also ends the
    // generation.
    const Wait first = AwaitTransaction(c, generation, false);
    if (first == Wait::kGeneration) {
      // Cancel only asks; Await lets the transaction finish before the context is freed.
      c.Cancel();
      c.Await();
      successor = false;
    } else if (c.LastResult() != platform::PubSubResult::kOk) {
      char text[256];
      std::snprintf(text, sizeof text, "error initial pubnub_subscribe %s", platform::PubSubResultText(c.LastResult()));
      ReportError(text);
      // Only a failed first subscription delays the successor, by 60 s, so that an unreachable
      // service is not tried in a tight loop.
      successorWaits = true;
    } else {
      PublishPresenceState(1);
      for (;;) {
        // From here on errors raise no box, and the test near the end lets this chain have a
        // successor.
        FirstCloudStart.store(0);
        c.Subscribe(settings.subscribeChannel, kPresenceHeartbeatS);
        const Wait w = AwaitTransaction(c, generation, true);
        if (w == Wait::kGeneration) {
          c.Cancel();
          c.Await();
          successor = false;
          break;
        }
        if (w == Wait::kControl) {
          // Reading and clearing in one step uses up the request, so the successor does not act on
          // it again, while a request made after this stays pending.
          const uint8_t control = CloudRxControl.exchange(0);
          c.Cancel();
          c.Await();
          c.Leave(settings.subscribeChannel);
          // Waits for the leave to finish, but gives up when another control request or a stop
          // comes in, so an unanswered leave cannot hold up the shutdown.
          while (c.LastResult() == platform::PubSubResult::kStarted && CloudRxControl.load() == 0 &&
                 !detail::Stopping())
            detail::PollPause(kPollMs);
          LogAt(3, "unsubscribed");
          LogAt(3, "pubnubRxThread ending\n");
          // A 1 keeps the successor, which starts without a wait and so resubscribes; a 2 ends the
          // chain.
          if (control == 2) successor = false;
          break;
        }
        if (c.LastResult() != platform::PubSubResult::kOk) {
          LogAt(1, "error pubnub_subscribe %s\n", platform::PubSubResultText(c.LastResult()));
          // The failed context is not used again: the loop ends with the successor still wanted,
          // and it starts at once because successorWaits is false.
          break;
        }
        bool ended = false;
        while (auto m = c.GetMessage()) {
          // Tested before each message, so a stop or restart in the middle of a batch leaves the
          // rest of it unrun.
          if (detail::CurrentGeneration() != generation || detail::Stopping()) {
            ended = true;
            break;
          }
          // The sends follow the cryptor of the last message that decrypted; one in clear changes
          // nothing.
          if (m->decrypted) CloudAesInUse.store(m->cryptor == platform::PubSubCryptor::kAesCbc ? 1 : 0);
          HandleCloudMessage(m->text, m->decrypted);
        }
        if (ended) {
          successor = false;
          break;
        }
      }
    }
    if (c.Free() != 0) {
      LogAt(3, "error pubnub_free\n");
      c.Cancel();
    }
  }
  // Still 1 when no subscription has worked since the start. The chain then ends after its error
  // report instead of retrying every 60 s.
  if (FirstCloudStart.load() == 1) successor = false;
  if (successor && successorWaits && !detail::WaitInGeneration(generation, kSuccessorWaitMs)) successor = false;
  uint64_t next = 0;
  // The generation is taken in one step, so if a start or a stop came in meanwhile this fails and
  // no second chain appears beside the new one.
  if (successor && detail::TakeGeneration(generation, &next)) detail::Launch([next] { pubnubRxThread(next); });
  LogAt(3, "pubnubRxThread ending\n");
}

}  // namespace cloud
