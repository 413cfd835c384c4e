// What the cloud link's units share: the tracked threads, the live contexts
// the stop cancels, the chain's generation and the level-filtered log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/pubsub_client.h"
#include "station/integrations/cloud_link.h"

namespace cloud::detail {

// Writes the entry when CloudLogLevel is at least level.
void LogAt(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Set by a send thread of the presence state when it has ended.
platform::Event& PresenceSentEvent();

// Runs a task of the link on a thread of its own; the stop waits for every
// task and then ends the threads.
void Launch(std::function<void()> body);
// Shows the receive thread's error text in a box on the UI thread, later:
// the caller does not wait for it.
void ShowErrorBox(std::u16string text);
// Stores a key of [pubnub] protected; false, with nothing stored and the
// refusal in the traffic log and the error log, when its protected form
// would not fit 255 characters.
bool WriteCloudSecret(const char* key, const char* plain);
// True once a stop has begun (until the next start).
bool Stopping();

// A context set up with the settings (keys, user id, origin); when the
// cipher key is not empty, the module of the cryptor (1 AES-CBC, 0 legacy).
// It stays registered (so that a stop cancels it) until it goes.
class LinkContext {
 public:
  LinkContext(const CloudLinkSettingsTexts& settings, bool aesCbc);
  ~LinkContext();
  LinkContext(const LinkContext&) = delete;
  LinkContext& operator=(const LinkContext&) = delete;
  platform::PubSubContext& operator*() { return *context_; }
  platform::PubSubContext* operator->() { return context_.get(); }

 private:
  std::unique_ptr<platform::PubSubContext> context_;
};

// The chain's generation: a start, a resubscribe or a stop ends it.
uint64_t CurrentGeneration();
uint64_t NewGeneration();
// Moves from generation to the next one; false when it is no longer current.
bool TakeGeneration(uint64_t generation, uint64_t* next);
// Waits up to ms of the station's clock (the fake clock in tests), ended
// early by a change of generation; false when the generation changed.
bool WaitInGeneration(uint64_t generation, uint32_t ms);
// A short real-time pause (the receive thread's poll), ended early by a
// change of generation.
void PollPause(uint32_t ms);
// Wakes every wait above.
void WakeWaits();
// A permit of the semaphore within ms of the station's clock; false on time-out or stop.
bool TakePermit(platform::Semaphore& permits, uint32_t ms);

}  // namespace cloud::detail
