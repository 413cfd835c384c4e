// The RTU link's hot paths: building and queuing frames, receiving, checking
// and decoding replies with 512 RTUs configured (the siren controller
// families' decoders registered, as the station runs), one 25 ms
// sequencer tick with a full queue, and the XML console parser that every
// received byte passes through.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/controllers/register_decoders.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/link/link_encryption.h"
#include "station/link/link_frame.h"
#include "station/link/link_service_hooks.h"
#include "station/link/neighbour_services.h"
#include "station/link/outgoing_queue.h"
#include "station/link/receive_rings.h"
#include "station/link/receive_tick.h"
#include "station/link/station_frames.h"
#include "station/logs/command_time_check.h"
#include "station/link/xml_console.h"
#include "station/logs/system_log.h"
#include "bench/station_files.h"

namespace {

constexpr uint32_t kRtus = 512;

struct Station {
  std::string folder;
  std::unique_ptr<BaseRecord> settings;
  Station() {
    char pattern[] = "/tmp/link_bench_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    DataFolder = folder;
    SetErrorLogFolder(folder);
    settings = std::make_unique<BaseRecord>();
    std::memset(settings.get(), 0, sizeof(BaseRecord));
    std::strcpy(settings->ownStationNumberText, "901");
    settings->securityCode = 0x1234;
    settings->channels[0].mode = 7;
    std::memcpy(settings->sendTriesText, "3", 2);
    std::strcpy(settings->retryDelayText, "5");
    ActiveSettings = settings.get();
    RtuCount = kRtus;
    GroupAddressBase = 800;
    LoadOwnStationNumber();
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
    platform::WriteIniString(kEncryptionSection, kKeyKey, FormatKeyText(key, sizeof key).c_str(), MainIniPath());
    std::string rtus;
    for (uint32_t n = 1; n <= kRtus; ++n) {
      RtuRecord rec;
      std::memset(&rec, 0, sizeof rec);
      std::snprintf(rec.numberText, sizeof rec.numberText, "%03u", n);
      std::strcpy(rec.overallStatusText, "Normal");
      rtus.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    platform::WriteFileAtomic(platform::JoinPath(folder, "rtu.dat"), rtus);
    WriteStationFiles(folder, kRtus);
    LogFolder = folder;
    RegisterControllerFamilies();
  }
  ~Station() {
    ActiveSettings = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

// A frame from source to destination with the information field, enciphered
// with the station's legacy key, between and including the markers.
std::string Framed(uint32_t destination, uint32_t source, const std::vector<uint8_t>& info) {
  std::vector<uint8_t> body;
  const auto callsign = [&](uint32_t number, uint8_t last) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", number);
    for (int i = 0; i < 3; ++i) body.push_back(0x40);
    for (int i = 0; i < 3; ++i) body.push_back(static_cast<uint8_t>(digits[i] << 1));
    body.push_back(last);
  };
  callsign(destination, 0);
  callsign(source, 0x81);
  body.insert(body.end(), {0x12, 0x34});
  body.insert(body.end(), info.begin(), info.end());
  const uint16_t crc = Crc16(body.data(), static_cast<uint32_t>(body.size()));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  body.push_back(static_cast<uint8_t>(crc & 0xFF));
  for (size_t i = 0; i < body.size(); ++i) body[i] ^= static_cast<uint8_t>((i % 16) * 37 + 11);
  return "BEG" + std::string(body.begin(), body.end()) + "END";
}

// A status reply of RTU n; with fault, amplifier 1 failed after function 3
// (an event on every reply).
std::string Reply(uint32_t n, bool fault) {
  // A long-form status reply of a YD-4: 64 bytes, every sensor good.
  std::vector<uint8_t> info(64, 0);
  info[0] = 13, info[1] = 34, info[2] = 255, info[3] = 3, info[4] = 0xB7, info[5] = 0x42;
  info[11] = fault ? 0x01 : 0x00;
  for (int i = 13; i < 37; ++i) info[i] = static_cast<uint8_t>(40 + i);
  info[37] = 30, info[38] = 12, info[39] = 5, info[40] = 6;
  info[49] = 10, info[50] = 12, info[51] = 5, info[52] = 6;
  info[53] = 6;
  return Framed(901, n, info);
}

void BM_BuildAndQueueFrame(benchmark::State& state) {
  Station station;
  const uint8_t info[] = {16, 4, 1, 2, 3, 4, 5, 6};
  uint32_t rtu = 1;
  for (auto _ : state) {
    if (OutgoingQueueCount() >= kQueueCapacity) {
      state.PauseTiming();
      ClearOutgoingQueue();
      state.ResumeTiming();
    }
    ReadCurrentRtu(rtu);
    benchmark::DoNotOptimize(QueueLinkFrame(info, sizeof info, 1, 0, 0, 0, 0, nullptr));
    rtu = rtu % kRtus + 1;
  }
  state.SetItemsProcessed(state.iterations());
  ClearOutgoingQueue();
}
BENCHMARK(BM_BuildAndQueueFrame);

// Arguments: 1 with the RTU status CSV line the receive tick writes after a
// status reply ([logging] rtu_mode daily), 0 without; 1 a reply with a
// persisting fault (one more event every reply), 0 all good (the poll
// response is the only event).
void BM_ReceiveCheckDecode(benchmark::State& state) {
  Station station;
  platform::WriteIniString("logging", "rtu_mode", state.range(0) != 0 ? "daily" : "disabled", MainIniPath());
  std::vector<std::string> replies;
  for (uint32_t n = 1; n <= kRtus; ++n) replies.push_back(Reply(n, state.range(1) != 0));
  // Each RTU's first reply sets its texts (pass events); the loop measures the replies after it.
  const auto receive = [&](const std::string& frame) {
    AppendToReceiveRing(0, reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()));
    uint32_t length = 0;
    if (ScanLinkFrame(&length, 0) == 0) HandleReceivedFrame(nullptr, 0, ChannelFrameBuffer[0], length);
  };
  for (const std::string& frame : replies) receive(frame);
  TrimAlarmLog();
  size_t next = 0;
  for (auto _ : state) {
    if (next % 100 == 99) {  // the housekeeping's trim keeps the system log under 1,000 records
      state.PauseTiming();
      TrimAlarmLog();
      state.ResumeTiming();
    }
    receive(replies[next]);
    next = (next + 1) % replies.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReceiveCheckDecode)->Args({0, 0})->Args({1, 0})->Args({1, 1});

// The system calls alone that the reply above keeps as they are, with no
// station code around them: the RTU record's read (the folder's status, open,
// status, read, close) and write (the folder's status, open, lock, status,
// read, write, close) in a 512-record rtu.dat, and the two appends of its
// event, to alarmlog.dat and the month's archive (open, lock, status, write,
// close). What this takes is the least a reply can take while its record and
// log writes stay as they are.
void BM_ReplyFileCallsAlone(benchmark::State& state) {
  char pattern[] = "/tmp/link_bench_calls_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  const std::string folder = pattern;
  const std::string rtus = folder + "/rtu.dat", log = folder + "/alarmlog.dat", month = folder + "/AlarmLog12_26.DAT";
  std::vector<char> record(sizeof(RtuRecord), '\0');
  if (!platform::WriteFileAtomic(rtus, std::string(static_cast<size_t>(kRtus) * record.size(), '\0')) ||
      !platform::WriteFileAtomic(log, "") || !platform::WriteFileAtomic(month, "")) {
    std::abort();
  }
  const char event[152] = "0017011";
  struct stat st;
  const auto append = [&](const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 ||
        ::pwrite(fd, event, sizeof event, st.st_size) != static_cast<ssize_t>(sizeof event)) {
      std::abort();
    }
    ::close(fd);
  };
  uint32_t rtu = 0;
  for (auto _ : state) {
    const off_t at = static_cast<off_t>(rtu) * static_cast<off_t>(record.size());
    ::stat(folder.c_str(), &st);
    int fd = ::open(rtus.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0 || ::pread(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size()))
      std::abort();
    ::close(fd);
    append(log);
    append(month);
    ::stat(folder.c_str(), &st);
    fd = ::open(rtus.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 ||
        ::pread(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size()) ||
        ::pwrite(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size())) {
      std::abort();
    }
    ::close(fd);
    rtu = (rtu + 1) % kRtus;
    if (rtu == 0) {  // the logs' trim keeps them short
      state.PauseTiming();
      if (::truncate(log.c_str(), 0) != 0 || ::truncate(month.c_str(), 0) != 0) std::abort();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ReplyFileCallsAlone);

// Activations another station (key peer 905) sent to RTUs 1..512, heard on a
// radio channel with [system] forward_incoming on and an IP link window open,
// in bursts of kFramesPerVisit frames, each burst taken by one receive tick:
// each frame is deciphered and decoded, logged as event 16 with its time
// stamp checked, stored as the RTU's last activation, and handed to the
// services (command log, staging) of a station without windows; the tick's
// end writes the last-activation file. An iteration is one tick; the items
// are frames.
void BM_ReceiveStationActivation(benchmark::State& state) {
  Station station;
  platform::WriteIniString("system", kForwardIncomingKey, "1", MainIniPath());
  platform::CreateEmptyFileIfMissing(platform::JoinPath(station.folder, "alarmlog.dat"));
  static const LinkServiceHooks hooks = [] {
    LinkServiceHooks h{};
    h.updateStagingStates = [](const uint8_t*, uint32_t) {};
    h.showCommandLogWindow = [] {};
    h.isKeyPeer = [](uint32_t s) { return s == 905; };
    return h;
  }();
  SetLinkServiceHooks(&hooks);
  RegisterCommandTimeCheck();
  HWND ipLink = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  SetLinkWindowHandle(LinkWindow::kIpLink1, ipLink);
  SYSTEMTIME now;
  GetLocalTime(&now);
  const auto bcd = [](uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
  std::vector<std::string> frames;
  for (uint32_t n = 1; n <= kRtus; ++n) {
    frames.push_back(Framed(n, 905, {16, 3, bcd(now.wMinute), bcd(now.wHour), bcd(now.wDay), bcd(now.wMonth),
                                     bcd(now.wSecond), bcd(now.wYear % 100)}));
  }
  size_t next = 0;
  int64_t ticks = 0;
  for (auto _ : state) {
    if (ticks++ % 3 == 2) {  // the housekeeping's trim keeps the system log under 1,000 records
      state.PauseTiming();
      TrimAlarmLog();
      state.ResumeTiming();
    }
    for (uint32_t i = 0; i < kFramesPerVisit; ++i) {
      const std::string& frame = frames[next];
      AppendToReceiveRing(0, reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()));
      next = (next + 1) % frames.size();
    }
    ReceiveChannelCursor = 3;  // the tick serves channel 0 next
    ReceiveTick(nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerVisit);
  SetLinkWindowHandle(LinkWindow::kIpLink1, nullptr);
  platform::DestroyWindowHandle(ipLink);
  SetCommandTimeCheck(nullptr);
  SetLinkServiceHooks(nullptr);
}
BENCHMARK(BM_ReceiveStationActivation);

void BM_SequencerTickWithFullQueue(benchmark::State& state) {
  Station station;
  MakeSyntheticRtu(5);
  const uint8_t info[] = {12, 1, 2, 3, 4, 0, 5, 6};
  for (uint32_t i = 0; i < kQueueCapacity; ++i) QueueLinkFrame(info, sizeof info, 1, 0, 0, 0, 0, nullptr);
  OutgoingTick();  // the head goes out and waits for its reply
  for (auto _ : state) {
    SendPauseTicks = 0;
    OutgoingTick();
  }
  state.SetItemsProcessed(state.iterations());
  ClearOutgoingQueue();
}
BENCHMARK(BM_SequencerTickWithFullQueue);

void BM_RemoveHeadOfFullQueue(benchmark::State& state) {
  Station station;
  MakeSyntheticRtu(5);
  const uint8_t info[] = {12, 1, 2, 3, 4, 0, 5, 6};
  for (auto _ : state) {
    state.PauseTiming();
    while (OutgoingQueueCount() < kQueueCapacity) QueueLinkFrame(info, sizeof info, 1, 0, 0, 0, 0, nullptr);
    state.ResumeTiming();
    AckQueueHead('Y');
  }
  state.SetItemsProcessed(state.iterations());
  ClearOutgoingQueue();
}
BENCHMARK(BM_RemoveHeadOfFullQueue);

// ParseXmlConsoleByte on what a controller channel (mode 2) receives: status
// replies of the RTUs with the controller's ping answer between them, as the
// frame scanner hands over every byte. Per byte: goal under 20 ns.
void BM_ParseXmlConsoleByte(benchmark::State& state) {
  Station station;
  station.settings->channels[0].mode = 2;
  std::string stream;
  for (uint32_t n = 1; n <= 16; ++n) stream += Reply(n, false) + "<xml><ping1/></xml>";
  ResetXmlConsolePings();
  ResetXmlConsoleParsers();
  for (const char c : stream) ParseXmlConsoleByte(static_cast<uint8_t>(c), 0);  // the link comes up: logged once
  for (auto _ : state) {
    for (const char c : stream) ParseXmlConsoleByte(static_cast<uint8_t>(c), 0);
  }
  const auto bytes = static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size());
  state.SetBytesProcessed(bytes);
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(bytes),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  ResetXmlConsolePings();
}
BENCHMARK(BM_ParseXmlConsoleByte);

}  // namespace
