// GET rtu over the REST server of a station of 512 RTUs, by a load client of
// 1, 8 and 32 concurrent clients, one connection per request (the server
// closes after every reply). Reports requests per second and the 50th and
// 99th percentile latency of a request (connect to close), in milliseconds.
// Server station in a temporary folder, loopback TCP, REST log off.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/mixed_family_station.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/api/rest_server.h"
#include "station/controllers/register_formatters.h"
#include "station/core/record_files.h"
#include "station/core/rtu_ini.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/speakers/register_speaker_families.h"

namespace {

constexpr uint32_t kRtus = 512;
constexpr int kRequestsPerClient = 8;

class RestStation {
 public:
  RestStation() {
    if (!station_.ok()) return;
    std::snprintf(station_.settings().maxRtuNumberText, sizeof station_.settings().maxRtuNumberText, "%u", kRtus);
    std::snprintf(station_.settings().ownStationNumberText, sizeof station_.settings().ownStationNumberText, "901");
    const std::string ini = MainIniPath();
    ok_ = platform::WriteIniString("rest", "port", "0", ini.c_str()) &&
          platform::WriteIniString("rest", "username", "ops", ini.c_str()) &&
          platform::WriteIniString("rest", "password", "s3cret", ini.c_str()) &&
          // Every load client connects from loopback: let one address hold all 32 connections.
          platform::WriteIniString("rest", "connections_per_address", "32", ini.c_str());
    if (!ok_) return;
    StartRestServer(nullptr);
    ok_ = RestServerPort() != 0;
  }
  ~RestStation() { StopRestServer(); }
  bool ok() const { return ok_; }

 private:
  MixedFamilyStation station_{kRtus};
  bool ok_ = false;
};

// One request on its own connection; the bytes of the reply, 0 on failure or
// on any reply but 200 OK (a refusal must not count as a served document).
size_t GetRtu(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  size_t got = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
    static const char kRequest[] =
        "GET /api/varnett/rtu HTTP/1.1\r\nHost: station\r\nAuthorization: Basic b3BzOnMzY3JldA==\r\n\r\n";
    if (::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRequest - 1)) {
      static const char kOk[] = "HTTP/1.1 200";
      char piece[65536];
      bool ok = false;
      for (;;) {
        const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n <= 0) break;
        if (got == 0) ok = n >= static_cast<ssize_t>(sizeof kOk - 1) && std::memcmp(piece, kOk, sizeof kOk - 1) == 0;
        got += static_cast<size_t>(n);
      }
      if (!ok) got = 0;
    }
  }
  ::close(fd);
  return got;
}

// A stand-in for the UI thread's 25 ms link ticks while the clients run:
// each tick takes what the receive and transmit ticks take of the shared
// state (an RTU record read under RtuFileLock, an rtu_config.ini key under
// its lock, the settings lock). A tick's lateness is how long after its due
// time it ends; the goal is at most one tick (25 ms).
class UiTicks {
 public:
  UiTicks() : thread_([this] { Run(); }) {}
  ~UiTicks() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // After Stop().
  double WorstLateMs() const { return worst_; }
  // Of it, the longest tick's own time (its waits for the locks included).
  double WorstWorkMs() const { return worstWork_; }

 private:
  void Run() {
    using namespace std::chrono;
    constexpr auto kTick = milliseconds(25);
    auto due = steady_clock::now() + kTick;
    uint32_t n = 0;
    while (!stop_) {
      std::this_thread::sleep_until(due);
      const auto woke = steady_clock::now();
      RtuRecord rec;
      RtuRecord* p = &rec;
      read_rtu(&p, n % kRtus);
      char16_t mode[16] = {};
      AccessRtuConfigIni(0, n % kRtus + 1, u"CommunicationMode", mode, sizeof mode);
      { platform::CriticalSectionLock hold(ActiveSettingsLock); }
      ++n;
      const auto now = steady_clock::now();
      worst_ = std::max(worst_, duration<double, std::milli>(now - due).count());
      worstWork_ = std::max(worstWork_, duration<double, std::milli>(now - woke).count());
      while (due <= now) due += kTick;  // a late tick runs once, as the station's timers do
    }
  }
  std::atomic<bool> stop_{false};
  double worst_ = 0;
  double worstWork_ = 0;
  std::thread thread_;
};

void BM_RestGetRtu512(benchmark::State& state) {
  static RestStation* station = new RestStation();  // one server for every client count
  if (!station->ok()) return state.SkipWithError("cannot start the REST server");
  const int clients = static_cast<int>(state.range(0));
  std::vector<double> latencies;
  size_t requests = 0;
  size_t bytes = 0;
  size_t failures = 0;
  double seconds = 0;
  double worstTickLate = 0, worstTickWork = 0;
  for (auto _ : state) {
    UiTicks ticks;
    std::vector<std::vector<double>> perClient(static_cast<size_t>(clients));
    std::atomic<size_t> replyBytes{0};
    std::atomic<size_t> failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        for (int i = 0; i < kRequestsPerClient; ++i) {
          const auto t0 = std::chrono::steady_clock::now();
          const size_t got = GetRtu(RestServerPort());
          replyBytes += got;
          if (got == 0) ++failed;
          perClient[static_cast<size_t>(c)].push_back(
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
      });
    }
    for (std::thread& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ticks.Stop();
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    for (const auto& l : perClient) latencies.insert(latencies.end(), l.begin(), l.end());
    requests += static_cast<size_t>(clients) * kRequestsPerClient;
    bytes = replyBytes / (static_cast<size_t>(clients) * kRequestsPerClient);
    failures += failed;
    worstTickLate = std::max(worstTickLate, ticks.WorstLateMs());
    worstTickWork = std::max(worstTickWork, ticks.WorstWorkMs());
  }
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double p) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
  };
  state.counters["requests_per_s"] = seconds > 0 ? static_cast<double>(requests) / seconds : 0;
  state.counters["p50_ms"] = percentile(0.50);
  state.counters["p99_ms"] = percentile(0.99);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.counters["failed"] = static_cast<double>(failures);
  state.counters["ui_tick_late_max_ms"] = worstTickLate;
  state.counters["ui_tick_work_max_ms"] = worstTickWork;
}
BENCHMARK(BM_RestGetRtu512)->Arg(1)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
