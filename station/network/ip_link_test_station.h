// Fixtures of the IP link tests: a server station with a real station
// database and fake server rows (IpLinkTest), and the same against the
// message-server fixture with the real client library of an IpServerKind,
// loaded by file name (IpLinkServerTest).
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "station/activation/activation_test_station.h"
#include "station/core/main_window_controls.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/link/receive_rings.h"
#include "station/link/status_family_table.h"
#include "station/network/ip_link.h"
#include "station/network/station_database.h"
#include "tests/support/message_pump.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/rtu_simulator.h"

namespace ip_link_test {

using testing_support::Bytes;
using testing_support::IpLinkMessageBytes;
using testing_support::TextBytes;

inline std::string g_configured[2];
inline std::string g_lastKnown[2];
inline std::string g_resolved;  // what every host name of the server tests resolves to
inline void FakeRows(uint32_t server, std::string* configured, std::string* lastKnown) {
  *configured = g_configured[server];
  *lastKnown = g_lastKnown[server];
}

inline Bytes Le(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

class IpLinkTest : public activation_test::ActivationStation {
 protected:
  void SetUp() override {
    ActivationStation::SetUp();
    LoadDefaultStrings();
    platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));
    IsClientStation = 0;
    base_->ipServerKind = 0;
    SaveSettings();
    // The registration and the server lists go to a real station database.
    OpenStationDatabase(1);
    for (auto& s : g_configured) s.clear();
    for (auto& s : g_lastKnown) s.clear();
    SetIpServerRowReader(&FakeRows);
    for (uint32_t i = 0; i < kIpLinkCount; ++i) {
      IpLinks[i] = IpLinkRecord{};
      IpLinks[i].index = i;
      if (i < 2) SetIpLinkServerAddress(i, "");
    }
    IpLinkState[0] = IpLinkState[1] = 0;
    ServerRotationIndex = 0;
    std::memset(&IpAudioRing, 0, sizeof IpAudioRing);
    statusBar_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg == SB_SETICON) icon_ = static_cast<int>(l);
      return 0;
    });
    MainStatusBar = statusBar_;
    ForgetCalls();
  }
  void TearDown() override {
    CloseIpLinks();
    MainStatusBar = nullptr;
    platform::DestroyWindowHandle(statusBar_);
    SetIpServerRowReader(nullptr);
    SetHostResolverForTest(nullptr);
    OpenStationDatabase(0);
    ActivationStation::TearDown();
  }


  void Dispatch(uint32_t link, const Bytes& message) {
    DispatchIpLinkMessage(IpLinks[link], message.data(), static_cast<uint32_t>(message.size()));
  }
  static Bytes Message(std::string_view type, const Bytes& payload) {
    return IpLinkMessageBytes({{"~C", TextBytes(type)}, {"P", payload}});
  }
  static std::string Received(uint32_t channel) {
    const uint32_t n = ReceiveRings[channel].writeIndex.load();
    return std::string(reinterpret_cast<const char*>(ReceiveRings[channel].bytes), n);
  }
  static std::u16string Pane() { return StatusBarTextCopy(3); }

  HWND statusBar_ = nullptr;
  int icon_ = -1;
};

using testing_support::MessageServerFixture;

class IpLinkServerTest : public IpLinkTest {
 protected:
  void SetUp() override {
    IpLinkTest::SetUp();
    platform::SetUiThread();
    waiter_.emplace();
    address_ = testing_support::ProcessLoopbackAddress();
    g_configured[0] = address_;
    // Server 1 is configured by its address and lists itself first, so that its
    // registration agrees; the host names of the tests' server lists are it too.
    char config[256] = {};
    std::snprintf(config, sizeof config, "%s", address_.c_str());
    AccessIpServerRow(nullptr, kIpServerRowSetConfig, 0, config, nullptr, nullptr, nullptr, sizeof config);
    char sl2[256] = {};
    AccessIpServerRow(nullptr, kIpServerRowSetServerLists, 0, config, sl2, nullptr, nullptr, sizeof config);
    g_resolved = address_;
    SetHostResolverForTest([](const char*, uint32_t* address) -> int32_t {
      in_addr a{};
      if (inet_pton(AF_INET, g_resolved.c_str(), &a) != 1) return 11001;
      *address = a.s_addr;
      return 0;
    });
    Serve(0);
  }
  // (Re)starts the message server and the library for the IpServerKind: on
  // the kind's port of the test's own address, over UDP for kind 2; the links
  // start over as at start-up.
  void Serve(uint8_t kind) {
    CloseIpLinks();
    server_.reset();
    base_->ipServerKind = kind;
    SaveSettings();
    MessageServerFixture::Options options;
    options.transport = kind == 2 ? MessageServerFixture::Transport::kUdp : MessageServerFixture::Transport::kTcp;
    options.bindAddress = address_;
    options.bindPort = static_cast<uint16_t>(IpServerPort(kind));
    server_ = std::make_unique<MessageServerFixture>(options);
    IpClientLibrary = LoadLibrary(IpClientLibraryName(kind));
    ASSERT_NE(IpClientLibrary, nullptr) << IpClientLibraryName(kind);
    ServerRotationIndex = 0;
    PrepareIpLinks();
  }
  void TearDown() override {
    CloseIpLinks();
    ResetStatusFamilyDecoders();
    server_.reset();
    waiter_.reset();
    IpLinkTest::TearDown();
  }

  // Pumps posted messages until pred holds (false after 10 s of real time).
  bool PumpUntil(const std::function<bool()>& pred) { return waiter_->PumpUntil(pred); }

  // Supervises until link 0 has connected and registered.
  void Register() {
    for (int t = 0; t < 3; ++t) SuperviseIpLinks();
    ASSERT_NE(IpLinks[0].window, nullptr);
    ASSERT_TRUE(PumpUntil([] { return IpLinks[0].registrationCountdown == 15; }));
    // The server has the connection (its first bytes) before a test answers on it.
    ASSERT_TRUE(server_->WaitForBytes(1));
  }
  // Link 1 alone (the link audio is taken from), connected to the message server and registered.
  void RegisterLinkOne() {
    g_configured[0].clear();
    g_configured[1] = address_;
    for (int t = 0; t < 3; ++t) SuperviseIpLinks();
    ASSERT_NE(IpLinks[1].window, nullptr);
    ASSERT_TRUE(PumpUntil([] { return IpLinks[1].registrationCountdown == 15; }));
    ASSERT_TRUE(server_->WaitForBytes(1));
  }
  void Answer(const Bytes& message) { ASSERT_TRUE(server_->SendFrame(message)); }
  // What the station and its simulated RTUs share: the test key, the site code.
  static testing_support::SimLinkSettings Link() {
    testing_support::SimLinkSettings link;
    link.keyText = link_test::TestKeyText();
    link.securityCode = 0x1234;
    return link;
  }
  static bool Has(const Bytes& bytes, const Bytes& part) {
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
  }

  std::string address_;
  std::unique_ptr<MessageServerFixture> server_;
  std::optional<testing_support::PostedMessageWaiter> waiter_;
};

}  // namespace ip_link_test
