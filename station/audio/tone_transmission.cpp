#include "station/audio/tone_transmission.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "station/audio/tone_encoder_library.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/link/channel_ports.h"
#include "station/link/receive_rings.h"

std::atomic<int64_t> AudioStartTime{0};
std::atomic<uint16_t> AudioExpectedSeconds{0};

namespace {

constexpr uint64_t kSampleRate = 11025;
constexpr uint32_t kModemCommandBaud = 1200;
constexpr uint32_t kAudioBaud = 115200;
// Expected seconds (the samples' length plus 3) from which the audio is not
// sent: 57 s of samples or more.
constexpr uint64_t kTooLongExpectedSeconds = 60;
constexpr int64_t kLongestOnAirSeconds = 60;
// The samples go out in pieces of this size, so that a cancel of the port or
// the shutdown ends a running write within a piece (about 90 ms at 115,200 Bd).
constexpr uint32_t kWritePiece = 1024;
// The quiet-radio wait: 2 s after the first byte of a frame being received,
// at most 10 s, looked at every 100 ms.
constexpr int64_t kQuietAfterSeconds = 2;
constexpr int64_t kQuietWaitSeconds = 10;
constexpr uint32_t kQuietLooks = 100;
// The hold after the write: 500 ms at a time while the audio is on air, which
// is never longer than 60 s (a clock set back meanwhile must not keep the
// keying locks).
constexpr uint32_t kHoldSleeps = 2 * (kLongestOnAirSeconds + 1);
constexpr uint8_t kAudioCommand[5] = {'A', 'U', 'D', 'I', 'O'};

using EncodeDtmfFn = int32_t (*)(int32_t, int32_t, int32_t, const char*);
using EncodeTwoToneFn = int32_t (*)(int32_t, float, float, float, float);
using SampleCountFn = int32_t (*)();
using ReadSamplesFn = int32_t (*)(uint8_t*);

struct EncoderExports {
  EncodeDtmfFn encodeDtmf = nullptr;
  SampleCountFn sampleCount = nullptr;
  ReadSamplesFn readSamples = nullptr;
  EncodeTwoToneFn encodeTwoTone = nullptr;
};

// Threads running, and whether new ones are refused (after StopToneThreads).
std::mutex g_threadsMutex;
std::condition_variable g_threadsEnded;
uint32_t g_running = 0;
bool g_refused = false;
// Ends the waits and writes of the running threads.
std::atomic<bool> g_stop{false};
// Keeps two tone threads out of the library's one sample queue, also when
// neither holds a keying lock. Taken after the keying locks.
std::mutex g_encoderMutex;

// The pending reopen of the channel ports (under g_threadsMutex), and the
// UI-thread window that runs it when the last tone thread has ended.
bool g_reopenPending = false;
uint8_t g_reopenShowErrors = 0;
HWND g_reopenWindow = nullptr;
constexpr UINT kRunPendingReopen = WM_USER + 1;

// The ports the running writers write samples to. The shutdown flushes them:
// a writer blocked on a line that takes no more (flow control held, a full
// terminal) would otherwise wait out the port's long write timeout.
std::mutex g_writingMutex;
std::vector<std::shared_ptr<platform::SerialPort>> g_writingPorts;

// Lists ports in g_writingPorts for its lifetime.
class WritingPorts {
 public:
  explicit WritingPorts(std::vector<std::shared_ptr<platform::SerialPort>> ports) : ports_(std::move(ports)) {
    std::lock_guard<std::mutex> lock(g_writingMutex);
    g_writingPorts.insert(g_writingPorts.end(), ports_.begin(), ports_.end());
  }
  ~WritingPorts() {
    std::lock_guard<std::mutex> lock(g_writingMutex);
    for (const auto& port : ports_) {
      if (const auto it = std::find(g_writingPorts.begin(), g_writingPorts.end(), port); it != g_writingPorts.end()) {
        g_writingPorts.erase(it);
      }
    }
  }
  WritingPorts(const WritingPorts&) = delete;
  WritingPorts& operator=(const WritingPorts&) = delete;

 private:
  std::vector<std::shared_ptr<platform::SerialPort>> ports_;
};

std::mutex g_observerMutex;
ToneWriteObserver g_observer;

void Observe(uint32_t channel, const uint8_t* bytes, uint32_t length) {
  ToneWriteObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    observer = g_observer;
  }
  if (observer) observer(channel, bytes, length);
}

void ThreadEnded() {
  std::lock_guard<std::mutex> lock(g_threadsMutex);
  --g_running;
  // Not at shutdown: the ports close then.
  if (g_running == 0 && g_reopenPending && !g_refused) PostMessage(g_reopenWindow, kRunPendingReopen, 0, 0);
  g_threadsEnded.notify_all();
}

// UI thread: the pending reopen, unless a tone thread started meanwhile (its
// end posts again) or the station is shutting down.
void RunPendingReopen() {
  uint8_t showErrors = 0;
  {
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    if (!g_reopenPending || g_refused || g_running != 0) return;
    g_reopenPending = false;
    showErrors = g_reopenShowErrors;
    g_reopenShowErrors = 0;
  }
  OpenChannelPorts(-1, showErrors);
  LOG_ERROR("Channel ports reopened after the tone transmission");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string Field(const char* field, size_t size) { return platform::FieldText(field, size); }

struct ToneChannel {
  uint32_t channel;
  uint8_t mode;
  std::shared_ptr<platform::SerialPort> port;
  bool firstOfItsPort;  // two channels on one port get the audio once
};

// The tone channels, 0 to 3, from the settings in use.
std::vector<ToneChannel> FindToneChannels(uint32_t* frontPorchMs) {
  std::vector<ToneChannel> found;
  platform::CriticalSectionLock hold(ActiveSettingsLock);
  *frontPorchMs = ActiveSettings != nullptr ? ActiveSettings->frontPorchMs : 0;
  if (ActiveSettings == nullptr) return found;
  for (uint32_t c = 0; c < kChannelCount; ++c) {
    if (!IsDuotoneRadioChannelOpen(c)) continue;
    std::shared_ptr<platform::SerialPort> port = ChannelPort(c);
    if (port == nullptr) continue;
    const bool first = std::none_of(found.begin(), found.end(), [&](const ToneChannel& t) { return t.port == port; });
    found.push_back({c, ActiveSettings->channels[c].mode, std::move(port), first});
  }
  return found;
}

// Resolves the four exports of the loaded library; false (logged) when the
// library is not loaded or an export is missing.
bool ResolveEncoder(EncoderExports* e, const ToneBlock& block) {
  std::string missing;
  HMODULE library = EncoderLibrary;
  if (library == nullptr) {
    missing = "is not loaded";
  } else {
    e->encodeDtmf = reinterpret_cast<EncodeDtmfFn>(GetProcAddress(library, "EncodeDTMF"));
    e->sampleCount = reinterpret_cast<SampleCountFn>(GetProcAddress(library, "GetSizeOfRawDataBuffer"));
    e->readSamples = reinterpret_cast<ReadSamplesFn>(GetProcAddress(library, "GetRawDataBuffer"));
    e->encodeTwoTone = reinterpret_cast<EncodeTwoToneFn>(GetProcAddress(library, "EncodeTwoTone"));
    if (e->encodeDtmf == nullptr) missing = "has no EncodeDTMF";
    else if (e->sampleCount == nullptr) missing = "has no GetSizeOfRawDataBuffer";
    else if (e->readSamples == nullptr) missing = "has no GetRawDataBuffer";
    else if (e->encodeTwoTone == nullptr) missing = "has no EncodeTwoTone";
  }
  if (missing.empty()) return true;
  const std::string text = "Tones not sent: the tone encoder library " + missing + " (DTMF \"" +
                           Field(block.dtmfDigits, sizeof block.dtmfDigits) + "\", tone A \"" +
                           Field(block.aToneHz, sizeof block.aToneHz) + "\")";
  LOG_ERROR(text.c_str());
  return false;
}

// Moves the library's queued samples to the end of out; the count moved.
size_t TakeSamples(const EncoderExports& e, std::vector<uint8_t>& out) {
  const int32_t count = e.sampleCount();
  if (count <= 0) return 0;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(count));
  if (e.readSamples(out.data() + at) != 1) {
    out.resize(at);
    return 0;
  }
  return static_cast<size_t>(count);
}

// Appends a second copy of the last count samples.
void RepeatLast(std::vector<uint8_t>& samples, size_t count) {
  const size_t from = samples.size() - count;
  samples.resize(samples.size() + count);
  std::memmove(samples.data() + from + count, samples.data() + from, count);
}

// The DTMF samples, then the two-tone samples, each part twice when asked.
std::vector<uint8_t> Synthesise(const EncoderExports& e, const ToneBlock& block, uint32_t frontPorchMs) {
  const std::string digits = Field(block.dtmfDigits, sizeof block.dtmfDigits);
  const std::string toneMs = Field(block.digitTimeMs, sizeof block.digitTimeMs);
  const std::string gapMs = Field(block.gapTimeMs, sizeof block.gapTimeMs);
  const std::string frequencyA = Field(block.aToneHz, sizeof block.aToneHz);
  const std::string frequencyB = Field(block.bToneHz, sizeof block.bToneHz);
  const std::string durationA = Field(block.aToneSeconds, sizeof block.aToneSeconds);
  const std::string durationB = Field(block.bToneSeconds, sizeof block.bToneSeconds);
  const int64_t frontPorch = frontPorchMs;

  std::vector<uint8_t> samples;
  std::lock_guard<std::mutex> library(g_encoderMutex);
  size_t n = 0;
  if (!digits.empty() && !toneMs.empty() && !gapMs.empty() &&
      e.encodeDtmf(ToneFieldInteger(toneMs), ToneFieldInteger(gapMs), ClampToInt32(frontPorch), digits.c_str()) == 1) {
    n = TakeSamples(e, samples);
    if (n > 0 && block.dtmfRepeat != 0) RepeatLast(samples, n);
  }
  if (!frequencyA.empty() && !durationA.empty()) {
    const int64_t preDelay = frontPorch + 600 + (n > 0 ? 1000 : 0);
    if (e.encodeTwoTone(ClampToInt32(preDelay), static_cast<float>(ToneFieldNumber(frequencyA)),
                        static_cast<float>(ToneFieldNumber(frequencyB)), static_cast<float>(ToneFieldNumber(durationA)),
                        static_cast<float>(ToneFieldNumber(durationB))) == 1) {
      const size_t m = TakeSamples(e, samples);
      if (m > 0 && block.duotoneRepeat != 0) RepeatLast(samples, m);
    }
  }
  return samples;
}

// Waits until no frame has been arriving for 2 s, at most 10 s.
void WaitForQuietRadio() {
  const int64_t start = UnixTimeNow();
  for (uint32_t look = 0; look < kQuietLooks && !g_stop.load(); ++look) {
    const int64_t now = UnixTimeNow();
    if (now - ReceiveActivityTime.load() >= kQuietAfterSeconds || now - start >= kQuietWaitSeconds) return;
    Sleep(100);
  }
}

// Writes the samples to one port in pieces; ends early when the port's output
// is cancelled (a new activation cuts the running audio short), the station
// shuts down, or the port takes no more. True when it ended early.
bool WriteSamples(platform::SerialPort& port, const std::vector<uint8_t>& samples, uint64_t cancels) {
  size_t done = 0;
  while (done < samples.size()) {
    if (g_stop.load() || port.CancelCount() != cancels) return true;
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(kWritePiece, samples.size() - done));
    const int32_t written = port.Write(samples.data() + done, piece);
    if (written > 0) done += static_cast<size_t>(written);
    if (written != static_cast<int32_t>(piece)) return true;
  }
  return false;
}

// Writes the samples to every tone channel at once and holds the channels
// until the audio is off air.
void SendSamples(const std::vector<ToneChannel>& channels, const std::vector<uint8_t>& samples) {
  const uint64_t expected = samples.size() / kSampleRate + 3;
  if (expected >= kTooLongExpectedSeconds) {
    const std::string text = "Tones not sent: " + std::to_string(samples.size() / kSampleRate) +
                             " s of audio, longer than 56 s";
    LOG_ERROR(text.c_str());
    return;
  }
  struct Writer {
    const ToneChannel* channel;
    uint64_t cancels;
    std::thread thread;
    std::atomic<bool> cut{false};
    std::atomic<bool> done{false};
  };
  std::vector<std::unique_ptr<Writer>> writers;
  for (const ToneChannel& t : channels) {
    if (!t.firstOfItsPort) continue;
    auto w = std::make_unique<Writer>();
    w->channel = &t;
    w->cancels = t.port->CancelCount();  // a cancel from here on is meant for this audio
    writers.push_back(std::move(w));
  }
  std::vector<std::shared_ptr<platform::SerialPort>> ports;
  for (auto& w : writers) ports.push_back(w->channel->port);
  const WritingPorts listed(std::move(ports));
  if (g_stop.load()) return;  // the stop may have come before the ports were listed, unflushed
  AudioExpectedSeconds = static_cast<uint16_t>(expected);
  AudioStartTime = UnixTimeNow();
  for (auto& w : writers) {
    Observe(w->channel->channel, samples.data(), static_cast<uint32_t>(samples.size()));
    Writer* writer = w.get();
    const auto run = [writer, &samples] {
      writer->cut = WriteSamples(*writer->channel->port, samples, writer->cancels);
      writer->done = true;
    };
    try {
      w->thread = std::thread(run);
    } catch (const std::system_error&) {
      run();  // no thread to be had: this channel's audio follows the others'
    }
  }
  const auto allCut = [&] {
    return std::all_of(writers.begin(), writers.end(), [](const auto& w) { return w->done.load() && w->cut.load(); });
  };
  uint32_t sleeps = 0;
  do {
    Sleep(500);
  } while (++sleeps < kHoldSleeps && !g_stop.load() && IsAudioTransmitting() == 1 && !allCut());
  for (auto& w : writers) {
    if (w->thread.joinable()) w->thread.join();
  }
}

}  // namespace

int32_t IsAudioTransmitting() {
  const int32_t elapsed = static_cast<int32_t>(UnixTimeNow() - AudioStartTime.load());
  if (elapsed > kLongestOnAirSeconds) return 0;
  return elapsed < static_cast<int32_t>(AudioExpectedSeconds.load()) ? 1 : 0;
}

void toneThread(const ToneBlock* given) {
  ToneBlock block;
  std::memcpy(&block, given, sizeof block);

  // The keying locks of the tone channels, in channel order, for the whole run.
  uint32_t frontPorchMs = 0;
  const std::vector<ToneChannel> channels = FindToneChannels(&frontPorchMs);
  std::vector<std::unique_ptr<platform::CriticalSectionLock>> keying;
  for (const ToneChannel& t : channels) {
    keying.push_back(std::make_unique<platform::CriticalSectionLock>(ChannelKeyingLock[t.channel]));
  }

  EncoderExports encoder;
  if (!ResolveEncoder(&encoder, block)) return;
  const std::vector<uint8_t> samples = Synthesise(encoder, block, frontPorchMs);

  WaitForQuietRadio();
  if (channels.empty() || g_stop.load()) return;

  // The audio mode command, a modem's at 1,200 Bd; the samples at 115,200 Bd.
  for (const ToneChannel& t : channels) {
    if (!t.firstOfItsPort) continue;
    if (t.mode == kChannelModem) t.port->SetBaudRate(kModemCommandBaud);
    Observe(t.channel, kAudioCommand, sizeof kAudioCommand);
    t.port->Write(kAudioCommand, sizeof kAudioCommand);
  }
  Sleep(100);
  for (const ToneChannel& t : channels) {
    // The modem's command has left the line before its rate changes.
    if (t.firstOfItsPort && t.mode == kChannelModem) t.port->Drain();
  }
  for (const ToneChannel& t : channels) {
    if (t.firstOfItsPort) t.port->SetBaudRate(kAudioBaud);
  }
  if (g_stop.load()) return;
  SendSamples(channels, samples);
}

void StartToneThread(const ToneBlock& tones) {
  auto block = std::make_shared<ToneBlock>(tones);
  {
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    if (g_refused) {
      LOG_ERROR("Tones not sent: the station is shutting down");
      return;
    }
    ++g_running;
  }
  try {
    std::thread([block]() mutable {
      toneThread(block.get());
      block.reset();
      ThreadEnded();
    }).detach();
  } catch (const std::system_error&) {
    LOG_ERROR("Tones not sent: no thread could be started");
    ThreadEnded();
  }
}

int32_t OpenChannelPortsAfterTones(uint8_t showErrors) {
  bool deferred = false;
  {
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    if (g_running != 0) {
      if (g_reopenWindow == nullptr) {
        g_reopenWindow = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
          if (msg == kRunPendingReopen) RunPendingReopen();
          return 0;
        });
      }
      g_reopenPending = true;
      g_reopenShowErrors |= showErrors;
      deferred = true;
    } else {
      g_reopenPending = false;  // this reopen serves an earlier pending one too
      g_reopenShowErrors = 0;
    }
  }
  if (deferred) {
    LOG_ERROR("Channel ports reopen when the running tone transmission ends");
    return 0;
  }
  OpenChannelPorts(-1, showErrors);
  return 1;
}

bool IsPortReopenPending() {
  std::lock_guard<std::mutex> lock(g_threadsMutex);
  return g_reopenPending;
}

void WaitForToneThreads() {
  std::unique_lock<std::mutex> lock(g_threadsMutex);
  g_threadsEnded.wait(lock, [] { return g_running == 0; });
}

void StopToneThreads() {
  {
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    g_refused = true;
    g_reopenPending = false;  // the ports close at shutdown instead
  }
  g_stop = true;
  {
    std::lock_guard<std::mutex> lock(g_writingMutex);
    for (const auto& port : g_writingPorts) port->CancelOutput();
  }
  WaitForToneThreads();
}

void AllowToneThreads() {
  WaitForToneThreads();
  std::lock_guard<std::mutex> lock(g_threadsMutex);
  g_refused = false;
  g_stop = false;
}

void SetToneWriteObserverForTest(ToneWriteObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}

int32_t ToneFieldInteger(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  int64_t value = 0;
  for (; i < field.size() && IsDigit(field[i]); ++i) value = std::min<int64_t>(value * 10 + (field[i] - '0'), INT32_MAX);
  return static_cast<int32_t>(negative ? -value : value);
}

double ToneFieldNumber(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  std::string number;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    if (field[i] == '-') number += '-';
    ++i;
  }
  bool anyDigit = false;
  for (; i < field.size() && IsDigit(field[i]); ++i, anyDigit = true) number += field[i];
  if (i < field.size() && field[i] == '.') {
    number += '.';
    for (++i; i < field.size() && IsDigit(field[i]); ++i, anyDigit = true) number += field[i];
  }
  if (!anyDigit) return 0;
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
  return value;
}
