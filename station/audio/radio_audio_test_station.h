// Fixture of the radio audio tests: radio channels on pseudo-terminals whose
// bytes a reader thread collects, the writes the port writers saw (with the
// line rate of the moment), and WAV files written into the data folder.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/serial_port.h"
#include "station/audio/radio_audio.h"
#include "station/audio/radio_port_writers.h"
#include "station/link/channel_ports.h"
#include "station/link/link_test_station.h"
#include "station/link/radio_audio_mode.h"
#include "tests/support/serial_pty.h"

namespace radio_audio_test {

using testing_support::SerialPty;

// Everything the station writes to one pseudo-terminal, read as it comes.
class PtyCapture {
 public:
  explicit PtyCapture(const char* comName) : pty_(comName), thread_([this] { Run(); }) {}
  ~PtyCapture() {
    stop_ = true;
    thread_.join();
  }
  SerialPty& pty() { return pty_; }
  // The bytes so far once at least count have come (real time, at most 10 s).
  std::string Await(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return bytes_.size() >= count; });
    return bytes_;
  }
  std::string Bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }

 private:
  void Run() {
    while (!stop_) {
      struct pollfd p{pty_.master(), POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(pty_.master(), buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buf, static_cast<size_t>(n));
      changed_.notify_all();
    }
  }
  SerialPty pty_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string bytes_;
  std::thread thread_;
};

// One write a port writer handed to its port.
struct Written {
  std::string device;
  std::string bytes;
  uint32_t baud;
};

inline std::string WaveBytes(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data,
                             uint32_t declaredSize = 0) {
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  std::string w = "RIFF" + u32(static_cast<uint32_t>(36 + data.size())) + "WAVE";
  w += "fmt " + u32(16) + u16(1) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits);
  w += "data" + u32(declaredSize != 0 ? declaredSize : static_cast<uint32_t>(data.size())) + data;
  return w;
}

inline std::string Ramp(size_t n, uint32_t step = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * step) & 0xFF);
  return s;
}

class RadioAudioStation : public link_test::LinkStation {
 protected:
  void SetUp() override {
    LinkStation::SetUp();
    MuLawRadioAudio = 0;
    AllowRadioWriters();
    SetRadioWriteObserverForTest([this](const std::string& device, const uint8_t* bytes, uint32_t length,
                                        uint32_t baud) {
      std::lock_guard<std::mutex> lock(writtenMutex_);
      written_.push_back({device, std::string(reinterpret_cast<const char*>(bytes), length), baud});
    });
  }
  void TearDown() override {
    DiscardPendingAudio();
    StopRadioWriters();
    AllowRadioWriters();
    SetRadioWriteObserverForTest({});
    KillTimer(MainWindow, kRadioChunkTimer);
    MuLawRadioAudio = 0;
    LinkStation::TearDown();
    captures_.clear();
    platform::ClearSerialDeviceOverrides();
  }

  // A channel of the mode on a pseudo-terminal, its port open.
  PtyCapture& Channel(uint32_t c, uint8_t mode) {
    const std::string com = "COM" + std::to_string(21 + c);
    captures_[c] = std::make_unique<PtyCapture>(com.c_str());
    SetChannel(c, mode);
    std::strcpy(base_->channels[c].comPort, com.c_str());
    OpenChannelPorts(static_cast<int8_t>(c), 0);
    EXPECT_NE(ChannelPort(c), nullptr);
    return *captures_[c];
  }
  std::string Wave(const std::string& name, const std::string& bytes) {
    const std::string path = data_.File(name);
    EXPECT_TRUE(platform::WriteFileAtomic(path, bytes));
    return path;
  }
  // The writes seen so far, once every queued write has been handed over.
  std::vector<Written> Writes() {
    EXPECT_TRUE(WaitForRadioWriters(10000));
    std::lock_guard<std::mutex> lock(writtenMutex_);
    return written_;
  }
  std::vector<Written> WritesTo(const PtyCapture& capture) {
    std::vector<Written> mine;
    for (Written& w : Writes()) {
      if (w.device == const_cast<PtyCapture&>(capture).pty().Path()) mine.push_back(std::move(w));
    }
    return mine;
  }

  std::map<uint32_t, std::unique_ptr<PtyCapture>> captures_;
  std::mutex writtenMutex_;
  std::vector<Written> written_;
};

}  // namespace radio_audio_test
