/*
 * Runs HTTP transactions for a context, one at a time. An operation builds a URL and hands it to
 * Start, which marks the context running and gives Run to a cached thread; Run transfers, turns
 * status and reply into a result, and wakes the waiters. mutex_ guards the result, the crypto
 * module, the timetoken and the message queue, while cancel_ is atomic because libcurl's callback
 * reads it without the lock. A subscribe's reply supplies the timetoken that the next subscribe
 * sends, so the messages continue from there.
 */
#include "platform/pubsub_client.h"

#include "platform/thread_cache.h"

#include <curl/curl.h>

#include "platform/checked_curl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform {

namespace {

constexpr uint32_t kSubscribeTimeoutMs = 310000;
constexpr size_t kMaxReplyBytes = 32u << 20;

// The transactions' threads, kept for the next transaction (never destroyed:
// a context may still end while the process exits; EndPubSubThreads joins
// them).
ThreadCache& Transactions() {
  static ThreadCache& cache = *new ThreadCache(10000, "pubsub");
  return cache;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  // A return other than n makes libcurl stop with a write error, so a reply above 32 MiB ends as
  // kIoError rather than filling memory.
  if (body->size() + n > kMaxReplyBytes) return 0;
  body->append(data, n);
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return makes libcurl abort the transfer; this is how Cancel reaches a running one.
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

// ---- a small reader of the subscribe reply: it keeps each message's raw JSON text ----

class Scanner {
 public:
  // Keeps a view, not a copy: the text must outlive the scanner and each raw view taken from it. A
  // failed String or Value does not restore the position, so callers give up the whole reply on
  // false.
  explicit Scanner(std::string_view text) : t_(text) {}
  void Space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\r' || t_[p_] == '\n')) ++p_;
  }
  bool Eat(char c) {
    Space();
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    Space();
    return p_ < t_.size() && t_[p_] == c;
  }
  // A string's bytes (escapes of quote and backslash taken as they are).
  bool String(std::string* out) {
    Space();
    if (p_ >= t_.size() || t_[p_] != '"') return false;
    ++p_;
    std::string s;
    while (p_ < t_.size() && t_[p_] != '"') {
      if (t_[p_] == '\\') {
        if (p_ + 1 >= t_.size()) return false;
        s += t_[p_ + 1];
        p_ += 2;
        continue;
      }
      s += t_[p_++];
    }
    if (p_ >= t_.size()) return false;
    ++p_;
    if (out != nullptr) *out = std::move(s);
    return true;
  }
  // Skips one value; its raw text into *raw.
  bool Value(std::string_view* raw, int depth = 0) {
    // Bounds the recursion, so that a deeply nested reply is refused instead of exhausting the
    // stack.
    if (depth > 64) return false;
    Space();
    const size_t start = p_;
    if (p_ >= t_.size()) return false;
    const char c = t_[p_];
    if (c == '"') {
      if (!String(nullptr)) return false;
    } else if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++p_;
      if (!Eat(close)) {
        do {
          if (c == '{') {
            if (!String(nullptr) || !Eat(':')) return false;
          }
          if (!Value(nullptr, depth + 1)) return false;
        } while (Eat(','));
        if (!Eat(close)) return false;
      }
    } else {
      while (p_ < t_.size() && std::strchr(",}] \t\r\n", t_[p_]) == nullptr) ++p_;
      // Numbers and words such as null are taken unchecked up to a delimiter; no bytes at all
      // means a missing value, as after the comma in [1,].
      if (p_ == start) return false;
    }
    if (raw != nullptr) *raw = t_.substr(start, p_ - start);
    return true;
  }

 private:
  std::string_view t_;
  size_t p_ = 0;
};

// The members of an object: calls each(name, scanner) positioned at the value,
// which must consume it.
template <typename F>
bool Members(Scanner& s, F each) {
  if (!s.Eat('{')) return false;
  if (s.Eat('}')) return true;
  do {
    std::string name;
    if (!s.String(&name) || !s.Eat(':')) return false;
    if (!each(name)) return false;
  } while (s.Eat(','));
  return s.Eat('}');
}

bool ReadPublishReply(const std::string& body) {
  // [1,"Sent","<timetoken>"]
  Scanner s(body);
  if (!s.Eat('[')) return false;
  std::string_view first;
  if (!s.Value(&first)) return false;
  // Only the first element decides: [1,"Sent","..."] gives "1" and true, [0,"..."] gives "0" and
  // false.
  return first == "1";
}

}  // namespace

const char* PubSubResultText(PubSubResult result) {
  switch (result) {
    case PubSubResult::kOk: return "OK";
    case PubSubResult::kStarted: return "Transaction started";
    case PubSubResult::kTimeout: return "Transaction timed out";
    case PubSubResult::kCancelled: return "Transaction cancelled";
    case PubSubResult::kIoError: return "Communication error (connection, TLS or network)";
    case PubSubResult::kAccessDenied: return "Access denied (HTTP 403)";
    case PubSubResult::kHttpError: return "HTTP error";
    case PubSubResult::kFormatError: return "Reply format error";
    case PubSubResult::kPublishFailed: return "Publish failed (refused by the service)";
    case PubSubResult::kEncryptFailed: return "Encryption failed";
    case PubSubResult::kBusy: return "Context busy";
  }
  return "Unknown result";
}

PubSubContext::PubSubContext(PubSubKeys keys) : keys_(std::move(keys)) {
  // The paths appended later begin with a slash, so after this the trailing ones are taken off:
  // host// becomes host.
  if (keys_.origin.empty()) keys_.origin = kPubSubDefaultOrigin;
  while (!keys_.origin.empty() && keys_.origin.back() == '/') keys_.origin.pop_back();
}

PubSubContext::~PubSubContext() {
  // The order matters: cancelling first lets a long poll end early, and the wait keeps the members
  // alive until Run, which uses them, has finished.
  Cancel();
  WaitEnd();
}

void PubSubContext::SetCryptoModule(std::optional<PubSubCryptoModule> module) {
  std::lock_guard<std::mutex> hold(mutex_);
  module_ = std::move(module);
}

std::string PubSubContext::Escape(const std::string& text) const {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Unsigned, since a byte of 0x80 or more could be negative as char and would index kHex out of
    // range.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += ch;
    } else {
      // A slash, 0x2F, becomes %2F: the high half gives 2, the low half 15 gives F. A channel name
      // therefore cannot add a path segment.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string PubSubContext::Query() const {
  std::string q = "uuid=" + Escape(keys_.userId);
  if (!keys_.authKey.empty()) q += "&auth=" + Escape(keys_.authKey);
  return q;
}

std::string PubSubContext::Prepare(const std::string& message, PubSubResult* failed) {
  std::optional<PubSubCryptoModule> module;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // A copy, so that encryption runs without the lock and SetCryptoModule may replace the module
    // meanwhile.
    module = module_;
  }
  if (!module || module->cipherKey.empty()) return message;
  auto sealed = EncryptPubSubMessage(*module, message);
  if (!sealed) {
    *failed = PubSubResult::kEncryptFailed;
    // The failure is told by *failed, not by the empty text. It is written only here, so the
    // caller sets it to kOk first.
    return {};
  }
  return *sealed;
}

PubSubResult PubSubContext::Publish(const std::string& channel, const std::string& message) {
  PubSubResult failed = PubSubResult::kOk;
  std::string body = Prepare(message, &failed);
  // Nothing was started here: LastResult still reports the transaction before.
  if (failed != PubSubResult::kOk) return failed;
  return Start(Kind::kPublish,
               keys_.origin + "/publish/" + Escape(keys_.publishKey) + "/" + Escape(keys_.subscribeKey) + "/0/" +
                   Escape(channel) + "/0?" + Query(),
               std::move(body));
}

PubSubResult PubSubContext::Signal(const std::string& channel, const std::string& message) {
  return Start(Kind::kSignal,
               keys_.origin + "/signal/" + Escape(keys_.publishKey) + "/" + Escape(keys_.subscribeKey) + "/0/" +
                   Escape(channel) + "/0/" + Escape(message) + "?" + Query(),
               {});
}

PubSubResult PubSubContext::SetState(const std::string& channel, const std::string& state) {
  return Start(Kind::kState,
               keys_.origin + "/v2/presence/sub-key/" + Escape(keys_.subscribeKey) + "/channel/" + Escape(channel) +
                   "/uuid/" + Escape(keys_.userId) + "/data?state=" + Escape(state) + "&" + Query(),
               {});
}

PubSubResult PubSubContext::Subscribe(const std::string& channel, uint32_t heartbeatSeconds) {
  std::string tt;
  std::string region;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Both are copied under one lock, so the timetoken and region sent belong to the same reply.
    tt = timetoken_;
    region = region_;
  }
  std::string url = keys_.origin + "/v2/subscribe/" + Escape(keys_.subscribeKey) + "/" + Escape(channel) +
                    "/0?tt=" + Escape(tt);
  if (!region.empty()) url += "&tr=" + Escape(region);
  url += "&heartbeat=" + std::to_string(heartbeatSeconds) + "&" + Query();
  return Start(Kind::kSubscribe, std::move(url), {});
}

PubSubResult PubSubContext::Leave(const std::string& channel) {
  return Start(Kind::kLeave,
               keys_.origin + "/v2/presence/sub-key/" + Escape(keys_.subscribeKey) + "/channel/" + Escape(channel) +
                   "/leave?" + Query(),
               {});
}

PubSubResult PubSubContext::Start(Kind kind, std::string url, std::string body) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The test and the setting of running_ share one hold of the lock, so of two callers at once
  // only one starts. The kBusy of the other leaves result_ alone.
  if (running_) return PubSubResult::kBusy;
  if (cancelledAll_) {
    result_ = PubSubResult::kCancelled;
    return PubSubResult::kCancelled;
  }
  running_ = true;
  result_ = PubSubResult::kStarted;
  // Cleared under the same lock as the test of cancelledAll_: a CancelAll either came before and
  // ended the operation above, or comes after and sets cancel_ again. A Cancel made while nothing
  // ran is forgotten here.
  cancel_.store(false);
  hold.unlock();
  // The task works on this context, which must stay in place until running_ is false again. The
  // strings are moved into the task, so it does not depend on the caller's.
  Transactions().Run([this, kind, url = std::move(url), body = std::move(body)]() mutable {
    Run(kind, std::move(url), std::move(body));
  });
  return PubSubResult::kStarted;
}

PubSubContext::Reply PubSubContext::Transfer(const std::string& url, const std::string* postBody,
                                             uint32_t timeoutMs) {
  Reply reply;
  CURL* curl = NewCheckedCurlHandle();
  if (curl == nullptr) {
    reply.transport = PubSubResult::kIoError;
    return reply;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Transfers of several contexts may run on different threads, where libcurl must not use signals
  // for its time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<uint32_t>(timeoutMs, 10000)));
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);  // keep-alive off: one transaction per connection
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancel_);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_slist* head = curl_slist_append(nullptr, "Accept: application/json");
  if (postBody != nullptr) {
    head = curl_slist_append(head, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the body must live until curl_easy_perform
    // returns; Run holds it.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, head);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_slist_free_all(head);
  curl_easy_cleanup(curl);
  // cancel_ is tested first, so a cancel that arrives as the transfer completes still wins: the
  // reply is dropped and the timetoken stays, and a later subscribe asks from the same place
  // again.
  if (code == CURLE_ABORTED_BY_CALLBACK || cancel_.load()) reply.transport = PubSubResult::kCancelled;
  else if (code == CURLE_OPERATION_TIMEDOUT) reply.transport = PubSubResult::kTimeout;
  else if (code != CURLE_OK) reply.transport = PubSubResult::kIoError;
  return reply;
}

void PubSubContext::Run(Kind kind, std::string url, std::string body) {
  const uint32_t timeout = kind == Kind::kSubscribe ? kSubscribeTimeoutMs : timeoutMs_.load();
  const Reply reply = Transfer(url, kind == Kind::kPublish ? &body : nullptr, timeout);
  PubSubResult result = reply.transport;
  if (result == PubSubResult::kOk) {
    if (reply.status == 403) result = PubSubResult::kAccessDenied;
    else if (reply.status == 400 || reply.status == 413 || reply.status == 414)
      result = kind == Kind::kPublish || kind == Kind::kSignal ? PubSubResult::kPublishFailed
                                                                : PubSubResult::kHttpError;
    else if (reply.status != 200) result = PubSubResult::kHttpError;
    else if (kind == Kind::kSubscribe) result = TakeSubscribeReply(reply.body) ? PubSubResult::kOk : PubSubResult::kFormatError;
    else if ((kind == Kind::kPublish || kind == Kind::kSignal) && !ReadPublishReply(reply.body))
      result = PubSubResult::kPublishFailed;
  }
  // A subscribe reply has been taken in by now, so whoever sees running_ false also finds the new
  // timetoken and messages. Notifying under the lock holds back a destructor in WaitEnd until this
  // thread is done with done_.
  std::lock_guard<std::mutex> hold(mutex_);
  result_ = result;
  running_ = false;
  done_.notify_all();
}

bool PubSubContext::TakeSubscribeReply(const std::string& body) {
  Scanner s(body);
  std::string tt;
  std::string region;
  std::vector<std::string> raw;
  // The whole reply is parsed into locals first, so an unreadable one changes neither the
  // timetoken nor the queue. For {"t":{"t":"15","r":4},"m":[{"d":"hi"}]} they end as tt 15, region
  // 4 and one raw text, "hi" with its quotes. Other names are skipped.
  const bool ok = Members(s, [&](const std::string& name) {
    if (name == "t") {
      return Members(s, [&](const std::string& inner) {
        if (inner == "t") return s.String(&tt);
        if (inner == "r") {
          std::string_view r;
          if (!s.Value(&r)) return false;
          region.assign(r);
          return true;
        }
        return s.Value(nullptr);
      });
    }
    if (name == "m") {
      if (!s.Eat('[')) return false;
      if (s.Eat(']')) return true;
      do {
        if (!s.Peek('{')) return false;
        if (!Members(s, [&](const std::string& member) {
              if (member != "d") return s.Value(nullptr);
              std::string_view d;
              if (!s.Value(&d)) return false;
              raw.emplace_back(d);
              return true;
            }))
          return false;
      } while (s.Eat(','));
      return s.Eat(']');
    }
    return s.Value(nullptr);
  });
  if (!ok || tt.empty()) return false;
  std::lock_guard<std::mutex> hold(mutex_);
  timetoken_ = tt;
  region_ = region;
  for (auto& text : raw) {
    PubSubMessage m;
    PubSubCryptor winner = PubSubCryptor::kLegacy;
    if (module_ && !module_->cipherKey.empty()) {
      if (auto plain = DecryptPubSubMessage(*module_, text, &winner)) {
        m.text = std::move(*plain);
        m.decrypted = true;
        m.cryptor = winner;
        messages_.push_back(std::move(m));
        continue;
      }
    }
    // A text that does not decrypt is still delivered, raw and with decrypted false, so a mix of
    // clear and encrypted messages loses none.
    m.text = std::move(text);
    messages_.push_back(std::move(m));
  }
  return true;
}

PubSubResult PubSubContext::LastResult() {
  std::lock_guard<std::mutex> hold(mutex_);
  return result_;
}

PubSubResult PubSubContext::Await() {
  std::unique_lock<std::mutex> hold(mutex_);
  done_.wait(hold, [&] { return !running_; });
  return result_;
}

std::optional<PubSubMessage> PubSubContext::GetMessage() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (messages_.empty()) return std::nullopt;
  // Oldest first; messages left from earlier subscribes come before newer ones.
  PubSubMessage m = std::move(messages_.front());
  messages_.pop_front();
  return m;
}

// Only sets the flag; libcurl notices it at its next progress call, so the transaction may still
// run for a moment after the return. With nothing running, the next Start clears it.
void PubSubContext::Cancel() { cancel_.store(true); }

void PubSubContext::CancelAll() {
  std::lock_guard<std::mutex> hold(mutex_);
  cancelledAll_ = true;
  cancel_.store(true);
}

int32_t PubSubContext::Free() {
  std::lock_guard<std::mutex> hold(mutex_);
  return running_ ? -1 : 0;
}

std::string PubSubContext::Timetoken() {
  std::lock_guard<std::mutex> hold(mutex_);
  return timetoken_;
}

void PubSubContext::WaitEnd() {
  std::unique_lock<std::mutex> hold(mutex_);
  done_.wait(hold, [&] { return !running_; });
}

void EndPubSubThreads() { Transactions().Drain(); }

}  // namespace platform
