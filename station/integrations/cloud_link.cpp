// The link's settings and lifecycle, its traffic log and the tick.
#include "station/integrations/cloud_link.h"

#include <cctype>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "platform/thread_cache.h"
#include "platform/ui_services.h"
#include "station/core/cloud_link_table.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/text_helpers.h"
#include "station/core/ui_strings.h"
#include "station/integrations/cloud_link_internals.h"
#include "station/logs/system_alarm_records.h"
#include "station/ssl/rest_log.h"

namespace cloud {

std::atomic<uint32_t> CloudLinkRunning{0};
std::atomic<uint32_t> CloudPushEnabled{0};
// Loaded from is_aes at a start; the heartbeat tick writes it back when it differs from
// LastStoredAesFlag.
std::atomic<uint32_t> CloudAesInUse{0};
std::atomic<int32_t> CloudLogLevel{0};
// A request to the receive side: the tick stores 1 when the presence countdown has run out,
// StopCloudReceiver stores 2, and a reset puts back 0.
std::atomic<uint8_t> CloudRxControl{0};
std::atomic<uint32_t> FirstCloudStart{0};
// Ticks left before the next heartbeat. A heartbeat sets it to 60; the next 60 ticks bring it to 0
// and the 61st sends again.
std::atomic<uint8_t> HeartbeatCountdown{10};
std::atomic<uint8_t> PresenceCountdown{150};
// Starts at -1 so that a flag of 0 or 1 counts as changed and the first heartbeat tick stores it.
std::atomic<int32_t> LastStoredAesFlag{-1};
// Never destroyed: threads of the link may still end while the process exits.
platform::Semaphore& SendPermits = *new platform::Semaphore(kSendPermits, kSendPermits);
platform::Semaphore& PushPermits = *new platform::Semaphore(kPushPermits, kPushPermits);
platform::CriticalSection CloudLogLock;
platform::CriticalSection CloudErrorLock;

namespace {

// The link's state behind one mutex. The count of threads covers launched tasks that have not
// finished, and the generation names the current receive chain: raising it makes older chains give
// up. One condition variable serves all waiters, so each must check its own condition again after
// waking.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;
  CloudLinkSettingsTexts settings;
  int32_t threads = 0;
  bool stopping = false;
  uint64_t generation = 0;
  // Not owned: a LinkContext enters its context here and takes it out before destroying it, so
  // that Stop can cancel the ones still at work.
  std::set<platform::PubSubContext*> contexts;
};
Shared& S() {
  // Never destroyed, since a task may still lock the mutex while static objects are torn down at
  // exit.
  static Shared& s = *new Shared;
  return s;
}

// The threads of the link's receive, send, push and heartbeat tasks, kept
// for the next task (never destroyed: a task may still end while the process
// exits). The stop ends them once every task has ended.
platform::ThreadCache& Workers() {
  static platform::ThreadCache& cache = *new platform::ThreadCache(10000, "cloud link");
  return cache;
}

std::string Ini(const char* section, const char* key, const char* def) {
  std::string value = platform::IniString(section, key, def, MainIniPath());
  // Key copies the value into a zeroed 256-byte buffer without a terminator of its own; the cut at
  // 254 bytes keeps a zero behind it.
  if (value.size() > 254) value.resize(254);
  return value;
}

// Modes 3, 4 and 5 share the highest level. An empty or unknown mode gives 0, which drops messages
// of level 1 and above.
int32_t LevelOf(const std::string& mode) {
  if (mode == "1") return 1;
  if (mode == "2") return 2;
  if (mode == "3" || mode == "4" || mode == "5") return 3;
  return 0;
}

// A stored key, deciphered.
std::string Key(const char* name) {
  char buffer[256] = {};
  const std::string stored = Ini("pubnub", name, "");
  std::memcpy(buffer, stored.data(), stored.size());
  DecipherSecret(buffer);
  return buffer;
}

std::string NewGuidText() {
  std::string id = NewEventId();
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "{" + id + "}";
}

// The window whose procedure shows the receive thread's error boxes on the
// UI thread: the receive thread posts the text and goes on, so that neither
// it nor a stop waiting for it waits for the operator.
constexpr UINT kShowErrorBox = WM_APP + 1;
std::mutex g_boxMutex;
HWND g_boxWindow = nullptr;

// Made on first use under its own mutex, so two threads that report errors at once share one
// window.
HWND BoxWindow() {
  std::lock_guard<std::mutex> hold(g_boxMutex);
  if (g_boxWindow == nullptr) {
    g_boxWindow = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
      if (msg != kShowErrorBox) return 0;
      // Takes over the string that ShowErrorBox posted; it is freed once the box has closed.
      const auto text = platform::TakeOwned<std::u16string>(lParam);
      platform::MessageBoxU16(MainWindow, *text, u_strings[32], MB_ICONEXCLAMATION);
      return 0;
    });
  }
  return g_boxWindow;
}

void DropErrorBoxes() {
  std::lock_guard<std::mutex> hold(g_boxMutex);
  if (g_boxWindow != nullptr) platform::DestroyWindowHandle(g_boxWindow);
  g_boxWindow = nullptr;
}

// The text goes through "%s" so that a percent sign in a library message is not read as a format.
void LibraryLog(int32_t level, const char* text) {
  if (CloudLogLevel.load() >= level) WriteCloudLog("%s", text);
}

// The order matters: presence state 0 is published while the contexts can still send, then the
// contexts are cancelled and the tasks waited for, and only then are the threads drained. A task
// of the link must not call this, as it would wait for its own end.
void Stop() {
  // Reset before the publish, so that a signal left by an earlier one does not end the wait. The
  // wait lasts at most 5 seconds and is skipped when the publish returns nonzero.
  detail::PresenceSentEvent().Reset();
  if (PublishPresenceState(0) == 0) detail::PresenceSentEvent().Wait(5000);
  CloudLinkRunning.store(0);
  Shared& s = S();
  {
    std::unique_lock<std::mutex> hold(s.mutex);
    s.stopping = true;
    ++s.generation;
    for (platform::PubSubContext* c : s.contexts) c->CancelAll();
    s.changed.notify_all();
    // Waiting releases the mutex, which the ending tasks need to erase their contexts and count
    // themselves out.
    s.changed.wait(hold, [&] { return s.threads == 0; });
  }
  // Every task and its contexts have ended: their threads and those of the
  // contexts' transactions are joined, so none is left running (with its
  // TLS state) once the link has stopped.
  Workers().Drain();
  platform::EndPubSubThreads();
}

// What the station's cloud link table hands the lower folders.
bool Running() { return CloudLinkRunning.load() != 0; }
bool PushEnabled() { return CloudPushEnabled.load() != 0; }
// Filled by position, so the entries must stay in the field order of CloudLinkTable.
const CloudLinkTable kTable = {StartCloudLink, TickCloudLink, QueueCloudPush, PublishPresenceState,
                               Running,        PushEnabled,   CloudUserId};

}  // namespace

namespace detail {

platform::Event& PresenceSentEvent() {
  static platform::Event& e = *new platform::Event(false);
  return e;
}

// A message above the current level is dropped before any formatting: at level 1, a level 3
// message costs one load. Longer texts are cut at 4095 bytes.
void LogAt(int32_t level, const char* format, ...) {
  if (CloudLogLevel.load() < level) return;
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WriteCloudLog("%s", text);
}

void ShowErrorBox(std::u16string text) {
  platform::PostOwned(BoxWindow(), kShowErrorBox, 0, std::make_unique<std::u16string>(std::move(text)));
}

// Returns false without touching the ini file when the protected form does not fit, so the stored
// key stays as it was. An empty text skips the enciphering and is stored as it is, which clears
// the key.
bool WriteCloudSecret(const char* key, const char* plain) {
  char buffer[256] = {};
  // strncpy adds no zero when the text fills its limit; with 255 of 256 bytes the last one stays
  // zero.
  std::strncpy(buffer, plain, 255);
  if (buffer[0] != '\0' && EncipherSecret(buffer) == 0) {
    char line[160];
    std::snprintf(line, sizeof line, "error %s not stored: its protected form does not fit", key);
    LogAt(1, "%s\n", line);
    LogError(line, __LINE__, "pubnub");
    return false;
  }
  return platform::WriteIniString("pubnub", key, buffer, MainIniPath());
}

void Launch(std::function<void()> body) {
  Shared& s = S();
  {
    std::lock_guard<std::mutex> hold(s.mutex);
    // Counted before the task is handed over, so a stop that comes in between waits for it and
    // does not see 0.
    ++s.threads;
  }
  Workers().Run([body = std::move(body)]() mutable {
    body();
    body = nullptr;  // what the task holds goes before the stop may go on
    Shared& shared = S();
    std::lock_guard<std::mutex> hold(shared.mutex);
    --shared.threads;
    shared.changed.notify_all();
  });
}

bool Stopping() {
  std::lock_guard<std::mutex> hold(S().mutex);
  return S().stopping;
}

LinkContext::LinkContext(const CloudLinkSettingsTexts& settings, bool aesCbc)
    : context_(std::make_unique<platform::PubSubContext>(platform::PubSubKeys{
          settings.origin, settings.publishKey, settings.subscribeKey, settings.authKey, settings.userId})) {
  // An empty cipher key leaves the context without a crypto module, whatever aesCbc says.
  if (!settings.cipherKey.empty())
    context_->SetCryptoModule(platform::PubSubCryptoModule{
        settings.cipherKey, aesCbc ? platform::PubSubCryptor::kAesCbc : platform::PubSubCryptor::kLegacy});
  Shared& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.contexts.insert(context_.get());
  // A context made after Stop has walked the set would miss its cancel, so it cancels itself.
  // Insertion and check share one lock, which leaves no gap between the two cases.
  if (s.stopping) context_->CancelAll();
}

LinkContext::~LinkContext() {
  {
    Shared& s = S();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Erased first so that Stop cannot reach a context under destruction. The lock ends before the
    // reset, which may wait for a transaction and would hold up every other user of the mutex.
    s.contexts.erase(context_.get());
  }
  context_.reset();  // cancels and joins a transaction still running
}

uint64_t CurrentGeneration() {
  std::lock_guard<std::mutex> hold(S().mutex);
  return S().generation;
}

// Retires the chain that holds the old number and wakes it, so that it notices at once.
uint64_t NewGeneration() {
  Shared& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  ++s.generation;
  s.changed.notify_all();
  return s.generation;
}

// Compares and raises in one step, so only one task can carry a chain on: of two callers holding
// 7, the first gets 8 and the second is refused. On false, next is left unset.
bool TakeGeneration(uint64_t generation, uint64_t* next) {
  Shared& s = S();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (s.generation != generation || s.stopping) return false;
  *next = ++s.generation;
  return true;
}

// True when the whole time passed with the generation still current, false as soon as it was
// replaced or the link is stopping.
bool WaitInGeneration(uint64_t generation, uint32_t ms) {
  const uint64_t start = GetTickCount64();
  Shared& s = S();
  std::unique_lock<std::mutex> hold(s.mutex);
  while (s.generation == generation && !s.stopping) {
    if (GetTickCount64() - start >= ms) return true;
    // Short slices are needed because TakeGeneration raises the number without a notify; a wake-up
    // only leads to another check of the loop's conditions.
    s.changed.wait_for(hold, std::chrono::milliseconds(20));
  }
  return false;
}

// A single wait without a condition: any notify or a spurious wake ends it early, so callers must
// look again at what they wait for and not count on the full time.
void PollPause(uint32_t ms) {
  Shared& s = S();
  std::unique_lock<std::mutex> hold(s.mutex);
  s.changed.wait_for(hold, std::chrono::milliseconds(ms));
}

void WakeWaits() {
  std::lock_guard<std::mutex> hold(S().mutex);
  S().changed.notify_all();
}

// Waits in 20-ms slices so that a stop is noticed while no permit is free. One slice is tried even
// when ms is 0, and on true the caller holds the permit.
bool TakePermit(platform::Semaphore& permits, uint32_t ms) {
  const uint64_t start = GetTickCount64();
  for (;;) {
    if (permits.Wait(20)) return true;
    if (Stopping() || GetTickCount64() - start >= ms) return false;
  }
}

}  // namespace detail

// A copy made under the lock, so the caller may go on reading it while a start replaces the
// settings.
CloudLinkSettingsTexts CloudLinkSettings() {
  std::lock_guard<std::mutex> hold(S().mutex);
  return S().settings;
}

std::string CloudUserId() {
  std::lock_guard<std::mutex> hold(S().mutex);
  if (!S().settings.userId.empty()) return S().settings.userId;
  // Before a start: what the start would take (an empty value stays empty
  // here; the start puts a fresh GUID in its place).
  return platform::IniString("rest", "ossaryid", "ossaryid", MainIniPath());
}

void RegisterCloudLink() {
  platform::SetPubSubLogPrinter(LibraryLog);
  SetCloudLinkTable(&kTable);
}

// The value 1 starts the link, any other stops it. The settings are read afresh at a start, and
// the receiver is launched only when both channels and the publish and subscribe keys are present;
// the other keys and the origin may be empty.
void StartCloudLink(int8_t start) {
  if (start != 1) {
    Stop();
    return;
  }
  CloudAesInUse.store(static_cast<uint32_t>(std::atoi(Ini("pubnub", "is_aes", "0").c_str())));
  if (Ini("pubnub", "enabled", "0") != "1") {
    CloudLinkRunning.store(0);
    return;
  }
  CloudLogLevel.store(LevelOf(Ini("pubnub", "loggingMode", "1")));
  CloudLinkSettingsTexts t;
  t.publishChannel = Ini("pubnub", "publish_channel", "");
  t.subscribeChannel = Ini("pubnub", "subscribe_channel", "");
  t.publishKey = Key("publish_key");
  t.subscribeKey = Key("subscribe_key");
  t.authKey = Key("authorize_key");
  t.userId = Ini("rest", "ossaryid", "ossaryid");
  t.cipherKey = Key("encryption_key");
  t.origin = Ini("pubnub", "origin", "");
  CloudPushEnabled.store(Ini("pubnub", "push", "") == "1" ? 1 : 0);
  // The fresh GUID goes into the settings in memory and is not written to the ini file here.
  if (t.userId.empty()) t.userId = NewGuidText();
  const bool complete = !t.subscribeChannel.empty() && !t.subscribeKey.empty() && !t.publishChannel.empty() &&
                        !t.publishKey.empty();
  // Copied out before t is moved into the shared settings, as the receiver start still needs it.
  const std::string channel = t.subscribeChannel;
  {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().settings = std::move(t);
    // Cleared before the receiver is launched: a flag left from an earlier stop would cancel its
    // contexts and end its waits at once.
    S().stopping = false;
  }
  detail::LogAt(3, "Starting PubNub %s %d\n", __FILE__, __LINE__);
  if (complete) {
    CloudLinkRunning.store(1);
    StartCloudReceiver(channel.c_str());
  } else {
    CloudLinkRunning.store(0);
  }
}

// The channel is stored before the new generation begins, and raising the generation retires an
// earlier chain. A null channel is stored as empty, a long one cut at 255 bytes.
void StartCloudReceiver(const char* channel) {
  {
    std::lock_guard<std::mutex> hold(S().mutex);
    S().settings.subscribeChannel = channel != nullptr ? std::string(channel).substr(0, 255) : std::string();
  }
  FirstCloudStart.store(1);
  const uint64_t generation = detail::NewGeneration();
  detail::Launch([generation] { pubnubRxThread(generation); });
}

void StopCloudReceiver() {
  CloudRxControl.store(2);
  // A chain in its first subscription or its 60-s wait sees only its generation.
  detail::NewGeneration();
}

void TickCloudLink() {
  if (HeartbeatCountdown.load() == 0) {
    HeartbeatCountdown.store(60);
    SendHeartbeat(SubscribeSignal);
    const int32_t aes = static_cast<int32_t>(CloudAesInUse.load());
    if (aes != LastStoredAesFlag.load()) {
      LastStoredAesFlag.store(aes);
      if (!DataFolder.empty()) platform::WriteIniString("pubnub", "is_aes", aes != 0 ? "1" : "0", MainIniPath());
    }
  } else {
    HeartbeatCountdown.store(static_cast<uint8_t>(HeartbeatCountdown.load() - 1));
  }
  // The receive thread reloads the presence countdown when a heartbeat comes
  // back (at any moment, this tick's own heartbeat too): the step down must
  // not undo a reload that lands between its read and its write.
  uint8_t presence = PresenceCountdown.load();
  // A failed exchange loads the current value, so a reload to 150 is stepped to 149 and not
  // overwritten. After a success, presence keeps the value from before the step: a countdown of 1
  // becomes 0 now, and the block below runs on the next tick.
  while (presence != 0 && !PresenceCountdown.compare_exchange_weak(presence, static_cast<uint8_t>(presence - 1))) {
  }
  if (presence == 0) {
    PresenceCountdown.store(150);
    CloudRxControl.store(1);
    // Ends a PollPause early, so that the request just stored can be seen without sitting out the
    // pause.
    detail::WakeWaits();
  }
}

void WriteCloudSetting(const char16_t* value, uint32_t index) {
  static const char* const kKeys[7] = {"publish_key",    "subscribe_key",   "authorize_key",    "ossaryid",
                                       "encryption_key", "publish_channel", "subscribe_channel"};
  if (index > 6 || value == nullptr) return;
  char buffer[256] = {};
  WideToMb(value, buffer, sizeof buffer);
  // Indexes 0, 1, 2 and 4 are keys and are stored enciphered. The user id (3) and the two channels
  // (5 and 6) are stored as plain text, the user id in section "rest".
  if (index == 0 || index == 1 || index == 2 || index == 4) {
    detail::WriteCloudSecret(kKeys[index], buffer);
    return;
  }
  platform::WriteIniString(index == 3 ? "rest" : "pubnub", kKeys[index], buffer, MainIniPath());
}

// Returns the length vsnprintf reports, which exceeds the logged text when that is cut at 8191
// bytes, or -1 when there is no log folder or the file does not open.
int32_t WriteCloudLog(const char* format, ...) {
  char text[8192];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char name[40];
  // Month, day and year without its century, so each day gets a file of its own.
  std::snprintf(name, sizeof name, "PubNub_%02i%02i%02i.log", now.wMonth, now.wDay, now.wYear - 2000);
  std::string entry(32, '\0');
  // Shrinks the 32-byte scratch to what was written: "[08:05:09] " leaves 11 characters, and the
  // text follows directly.
  entry.resize(static_cast<size_t>(
      std::snprintf(entry.data(), entry.size(), "[%02i:%02i:%02i] ", now.wHour, now.wMinute, now.wSecond)));
  for (const char* p = text; *p != '\0'; ++p) {
    // Line ends become CR LF here, because the file is opened in binary mode and gets the bytes as
    // they are.
    if (*p == '\n') entry += '\r';
    entry += *p;
  }
  platform::CriticalSectionLock lock(CloudLogLock);
  if (LogFolder.empty()) return -1;
  std::FILE* file = std::fopen(platform::JoinPath(LogFolder, name).c_str(), "ab");
  if (file == nullptr) return -1;
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fclose(file);
  return n;
}

std::string CloudLogText(std::string_view text) {
  std::string out = MaskRestLogText(text);
  const CloudLinkSettingsTexts t = CloudLinkSettings();
  for (const std::string* key : {&t.publishKey, &t.subscribeKey, &t.authKey, &t.cipherKey}) {
    // An empty key would be found at every position and fill the text with stars.
    if (key->empty()) continue;
    // The search goes on behind the three stars just written; otherwise a key of "*" would match
    // its own replacement without end.
    for (size_t at = out.find(*key); at != std::string::npos; at = out.find(*key, at + 3)) out.replace(at, key->size(), "***");
  }
  return out;
}

// Counts unfinished tasks, not threads: idle ones that Workers keeps for the next task are left
// out.
int32_t CloudLinkThreadCount() {
  std::lock_guard<std::mutex> hold(S().mutex);
  return S().threads;
}

// The stop comes first, so that no task can change the values after they are put back or make a
// new box window after the old one is dropped. Clearing the stopping flag at the end lets waits
// and contexts work again without a start.
void ResetCloudLinkState() {
  Stop();
  DropErrorBoxes();
  CloudPushEnabled.store(0);
  CloudAesInUse.store(0);
  CloudLogLevel.store(0);
  CloudRxControl.store(0);
  FirstCloudStart.store(0);
  HeartbeatCountdown.store(10);
  PresenceCountdown.store(150);
  LastStoredAesFlag.store(-1);
  std::lock_guard<std::mutex> hold(S().mutex);
  S().settings = CloudLinkSettingsTexts{};
  S().stopping = false;
}

}  // namespace cloud
