/*
 * Gives each busy port a queue and a thread that empties it. Queue adds an op under g_mutex and
 * starts Run when the port has no entry yet; Run takes the ops out one by one and Carry sends each
 * without the lock, so queueing doesn't wait for the line. An entry in g_writers means a live
 * writer, and Run erases it in the same locked step that finds the queue empty, so no op is left
 * behind. Cancels work by count: an op is stamped when queued and its bytes are dropped once the
 * port's count differs.
 */
#include "station/audio/radio_port_writers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "station/core/error_log.h"
#include "station/link/tcp_channel.h"

namespace {

// A write goes to the port in pieces of this size, so that a cancel or the
// shutdown ends it within about 90 ms at 115,200 Bd.
constexpr uint32_t kWritePiece = 1024;

struct Op {
  std::vector<uint8_t> bytes;
  uint32_t baud = 0;       // not 0: a rate change instead of bytes
  uint64_t cancels = 0;    // the port's cancel count when queued
};

// Holding the port here keeps its address from being reused while that address is the key in
// g_writers.
struct Writer {
  std::shared_ptr<platform::SerialPort> port;
  std::deque<Op> ops;
};

// Guards g_writers and g_refused. g_stop is atomic because Carry reads it between pieces without
// this lock.
std::mutex g_mutex;
std::condition_variable g_idle;
std::map<const platform::SerialPort*, Writer> g_writers;
bool g_refused = false;
std::atomic<bool> g_stop{false};
WorkerThreads& Threads() {
  static WorkerThreads* threads = new WorkerThreads;  // joined by StopRadioWriters
  return *threads;
}

std::mutex g_observerMutex;
RadioWriteObserver g_observer;

// The observer is copied and called outside its lock, so it may take locks of its own. It sees the
// whole op once, even if a cancel later cuts the write short.
void Observe(const platform::SerialPort& port, const Op& op) {
  RadioWriteObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_observerMutex);
    observer = g_observer;
  }
  if (observer) observer(port.device(), op.bytes.data(), static_cast<uint32_t>(op.bytes.size()), port.BaudRate());
}

void Carry(platform::SerialPort& port, const Op& op) {
  if (op.baud != 0) {
    // Bytes still in the output would otherwise leave at the new rate.
    port.Drain();
    port.SetBaudRate(op.baud);
    return;
  }
  Observe(port, op);
  size_t done = 0;
  // The 8,000-byte lead-in goes out as seven pieces of 1,024 and one of 832, with a look at stop
  // and cancel before each.
  while (done < op.bytes.size()) {
    if (g_stop.load() || port.CancelCount() != op.cancels) return;
    const uint32_t piece = static_cast<uint32_t>(std::min<size_t>(kWritePiece, op.bytes.size() - done));
    const int32_t written = port.Write(op.bytes.data() + done, piece);
    if (written != static_cast<int32_t>(piece)) return;  // the port takes no more
    done += piece;
  }
}

void Run(const platform::SerialPort* key) {
  for (;;) {
    std::shared_ptr<platform::SerialPort> port;
    Op op;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      const auto it = g_writers.find(key);
      if (it == g_writers.end()) return;
      if (it->second.ops.empty() || g_stop.load()) {
        g_writers.erase(it);  // releases the port
        g_idle.notify_all();
        return;
      }
      port = it->second.port;
      op = std::move(it->second.ops.front());
      it->second.ops.pop_front();
    }
    // A cancel can come after the op was taken from the queue, where CancelRadioWrites no longer
    // finds it; the stamp catches that case. Rate changes are carried regardless.
    if (op.baud != 0 || port->CancelCount() == op.cancels) Carry(*port, op);
  }
}

void Queue(const std::shared_ptr<platform::SerialPort>& port, Op op) {
  if (port == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_refused) return;
  op.cancels = port->CancelCount();
  const auto [it, fresh] = g_writers.try_emplace(port.get());
  it->second.ops.push_back(std::move(op));
  if (!fresh) return;
  it->second.port = port;
  const platform::SerialPort* key = port.get();
  // The new thread blocks on g_mutex until this function returns, so it finds the entry complete.
  // If no thread starts, the entry must go, or later writes would queue behind a writer that
  // doesn't exist.
  try {
    Threads().Start([key] { Run(key); });
  } catch (const std::system_error&) {
    g_writers.erase(it);
    LOG_ERROR("Radio audio not sent: no writer thread could be started");
  }
}

}  // namespace

void QueueRadioWrite(const std::shared_ptr<platform::SerialPort>& port, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return;
  Op op;
  // The bytes are copied, so the caller may free its buffer at once.
  op.bytes.assign(bytes, bytes + length);
  Queue(port, std::move(op));
}

void QueueRadioBaudRate(const std::shared_ptr<platform::SerialPort>& port, uint32_t baud) {
  Op op;
  op.baud = baud;
  Queue(port, std::move(op));
}

void CancelRadioWrites(const std::shared_ptr<platform::SerialPort>& port) {
  if (port == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (const auto it = g_writers.find(port.get()); it != g_writers.end()) {
      // Rate changes stay: the port must not be left at a command's rate.
      auto& ops = it->second.ops;
      ops.erase(std::remove_if(ops.begin(), ops.end(), [](const Op& o) { return o.baud == 0; }), ops.end());
    }
  }
  port->CancelOutput();
}

void StopRadioWriters() {
  std::vector<std::shared_ptr<platform::SerialPort>> ports;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_refused = true;
    g_stop = true;
    for (auto& [key, writer] : g_writers) ports.push_back(writer.port);
  }
  for (const auto& port : ports) port->CancelOutput();
  // Joined without g_mutex, which each writer needs to erase its entry and end; holding it here
  // would deadlock.
  Threads().JoinAll();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_writers.clear();
}

void AllowRadioWriters() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_refused = false;
  g_stop = false;
}

// An entry outlives its last op's write, so an empty map means nothing is queued or under way.
bool WaitForRadioWriters(int timeoutMs) {
  std::unique_lock<std::mutex> lock(g_mutex);
  return g_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_writers.empty(); });
}

void SetRadioWriteObserverForTest(RadioWriteObserver observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  g_observer = std::move(observer);
}
