// A client of the publish/subscribe service's public HTTP REST interface,
// over libcurl: publish (POST), signal, set presence state, subscribe (a long
// poll carrying the timetoken from one subscribe to the next) and leave. A
// context holds one transaction at a time; each runs on a thread of a
// process-wide cache (platform/thread_cache.h), so an operation returns
// kStarted at once and the caller asks for the result or awaits it. TLS peers are checked against the system's trust
// store, or SSL_CERT_FILE / SSL_CERT_DIR when set, as the station's own TLS
// sockets do.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/pubsub_crypto.h"

namespace platform {

// The service's public HTTPS origin, used when no origin is set.
inline constexpr const char* kPubSubDefaultOrigin = "https://ps.pndsn.com";

enum class PubSubResult : int32_t {
  kOk = 0,
  kStarted,
  kTimeout,        // the transaction time-out passed
  kCancelled,      // Cancel() ended it
  kIoError,        // no connection, TLS failure, connection lost
  kAccessDenied,   // HTTP 403 (keys, auth)
  kHttpError,      // another HTTP status
  kFormatError,    // a reply the client cannot read
  kPublishFailed,  // the service answered but refused the message
  kEncryptFailed,
  kBusy,           // a transaction is still running
};
// The result's text for the logs.
const char* PubSubResultText(PubSubResult result);

struct PubSubKeys {
  std::string origin;  // "https://host[:port]"; empty: kPubSubDefaultOrigin
  std::string publishKey;
  std::string subscribeKey;
  std::string authKey;
  std::string userId;
};

struct PubSubMessage {
  std::string text;        // JSON text, decrypted where the module decrypted it
  bool decrypted = false;  // a cryptor of the context's module decrypted it
  PubSubCryptor cryptor = PubSubCryptor::kLegacy;  // which, when decrypted
};

class PubSubContext {
 public:
  explicit PubSubContext(PubSubKeys keys);
  ~PubSubContext();  // cancels a running transaction and waits for its end
  PubSubContext(const PubSubContext&) = delete;
  PubSubContext& operator=(const PubSubContext&) = delete;

  // The time-out of one transaction (default 10,000 ms; a subscribe waits
  // the service's long poll beyond it: 310 s).
  void SetTransactionTimeout(uint32_t ms) { timeoutMs_ = ms; }
  // Null: messages travel in clear.
  void SetCryptoModule(std::optional<PubSubCryptoModule> module);

  // Each starts a transaction: kStarted, or kBusy while one runs.
  PubSubResult Publish(const std::string& channel, const std::string& message);
  PubSubResult Signal(const std::string& channel, const std::string& message);
  PubSubResult SetState(const std::string& channel, const std::string& state);
  PubSubResult Subscribe(const std::string& channel, uint32_t heartbeatSeconds);
  PubSubResult Leave(const std::string& channel);

  // The running transaction's result: kStarted while it runs.
  PubSubResult LastResult();
  // Blocks until the transaction has ended; its result.
  PubSubResult Await();
  // The next message the last subscribe received; nothing when all are taken.
  std::optional<PubSubMessage> GetMessage();
  // Ends the running transaction (its result is kCancelled).
  void Cancel();
  // Ends the running transaction and every later one: each operation after
  // it ends at once with kCancelled and nothing is sent (a stop's cancel,
  // which a transaction started meanwhile must not undo).
  void CancelAll();
  // 0, or -1 while a transaction runs (the context is then not to be freed).
  int32_t Free();

  // The subscribe's timetoken (tests and the fuzz target).
  std::string Timetoken();
  // Reads a subscribe reply: the timetoken and region into the context, its
  // messages decrypted into the queue. False for a reply it cannot read.
  bool TakeSubscribeReply(const std::string& body);

 private:
  struct Reply {
    long status = 0;
    std::string body;
    PubSubResult transport = PubSubResult::kOk;
  };
  enum class Kind { kPublish, kSignal, kState, kSubscribe, kLeave };
  PubSubResult Start(Kind kind, std::string url, std::string body);
  void Run(Kind kind, std::string url, std::string body);
  Reply Transfer(const std::string& url, const std::string* postBody, uint32_t timeoutMs);
  std::string Escape(const std::string& text) const;
  std::string Query() const;
  std::string Prepare(const std::string& message, PubSubResult* failed);
  void WaitEnd();

  PubSubKeys keys_;
  std::atomic<uint32_t> timeoutMs_{10000};
  std::optional<PubSubCryptoModule> module_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = false;
  bool cancelledAll_ = false;
  PubSubResult result_ = PubSubResult::kOk;
  std::atomic<bool> cancel_{false};
  std::string timetoken_ = "0";
  std::string region_;
  std::deque<PubSubMessage> messages_;
};

// Ends the transactions' idle threads and joins them (call once no context
// runs a transaction: a later transaction starts a thread again).
void EndPubSubThreads();

}  // namespace platform
