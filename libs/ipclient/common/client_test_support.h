// Helpers of the IP client libraries' tests: byte strings of frames, and a
// test fixture that holds one client of a loaded library with its host
// window, in a temporary station folder, with an optional fake clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "libs/ipclient/common/loaded_client.h"
#include "libs/ipclient/common/wire_format.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace ipclient_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A whole frame around the payload, and a header alone.
inline Bytes Frame(const std::string& payload) {
  Bytes out;
  ipclient::AppendFrame(out, reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  return out;
}
inline Bytes Header(uint32_t length) {
  Bytes out(ipclient::kFrameHeaderSize);
  ipclient::WriteFrameHeader(out.data(), length);
  return out;
}
inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline bool IsKeepAlive(const Bytes& payload) { return payload == Bytes{ipclient::kControlKeepAlive}; }
// Longer than a control or type-of-service payload.
inline bool IsData(const Bytes& payload) { return payload.size() > 2; }

class ClientTest : public ::testing::Test {
 protected:
  explicit ClientTest(const ipclient::LoadedClient& lib) : lib_(lib) {}

  void SetUp() override { ASSERT_TRUE(lib_.Complete()) << platform::LastLoadError(); }

  const ipclient::LoadedClient& lib() const { return lib_; }

  void Send(const Bytes& payload) {
    lib_.sendData(&window_.handle, payload.data(), static_cast<int>(payload.size()));
  }

  // The first recorded event with the code; nullptr when none.
  const ipclient::ClientWindow::Event* Find(int code) const {
    for (const auto& e : window_.events) {
      if (e.code == code) return &e;
    }
    return nullptr;
  }

  // The fake clock outlives the client, whose threads read it.
  testing_support::FakeClock& UseFakeClock() { return clock_.emplace(); }

  ipclient::LoadedClient lib_;
  testing_support::TempStation station_;
  std::optional<testing_support::FakeClock> clock_;
  ipclient::ClientWindow window_{lib_};
};

}  // namespace ipclient_test
