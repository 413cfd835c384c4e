// A headless server station for the notice tests: three RTUs on no channel,
// named "North", hot key 1 named without destinations (its activation ends
// at once, without a box), the REST server on a free port, and a request that
// activates hot key 1 over REST, which the executor logs as a forwarded
// system message (event 0).
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_record.h"
#include "station/core/base_record.h"
#include "tests/e2e/station_process.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/temp_folder.h"

namespace e2e {

inline constexpr const char* kRestUser = "ops";
inline constexpr const char* kRestBasic = "b3BzOnMzY3JldC1QYTU1";  // ops:s3cret-Pa55
inline constexpr const char* kRestPassword = "s3cret-Pa55";
inline constexpr uint32_t kSystemMessageBit = 1u << 16;  // "System Message" of the first filter mask

// The whole reply to one request on a new connection (the station closes it).
inline std::string Exchange(uint16_t port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = testing_support::LoopbackAddress(port);
  std::string reply;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
      testing_support::SendAll(fd, request.data(), request.size())) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kWaitMs) <= 0) break;
      char piece[4096];
      const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
      if (n <= 0) break;
      reply.append(piece, static_cast<size_t>(n));
    }
  }
  testing_support::CloseSocket(fd);
  return reply;
}

class NoticeStationTest : public ::testing::Test {
 protected:
  std::string Data(const char* name) const {
    return platform::JoinPath(platform::JoinPath(root_.path(), "Calvorn/Varnett/data"), name);
  }

  // The station's folder, its settings record tuned by settings.
  void Prepare(const std::function<void(BaseRecord&)>& settings) {
    ServerFolderPlan plan;
    plan.tune = [&](BaseRecord& b) {
      b.continuousPolling = 0;
      platform::CopyToField(b.stationName, sizeof b.stationName, "North");
      settings(b);
    };
    WriteServerFolder(Data(""), plan);
    WriteQuietHotKeys(Data(""));
    port_ = testing_support::FreeLoopbackPort(SOCK_STREAM);
    const std::string ini = Data("varnett.ini");
    ASSERT_TRUE(platform::WriteIniString("rest", "server", "enabled", ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "port", std::to_string(port_).c_str(), ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "username", kRestUser, ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "password", kRestPassword, ini.c_str()));
    ASSERT_TRUE(platform::WriteIniString("rest", "ssl", "disabled", ini.c_str()));
  }

  // Started once the REST server accepts a connection.
  void Start() {
    ASSERT_TRUE(station_.Start(root_.path(), output_.File("station.log"), {"TZ=UTC"}));
    ASSERT_TRUE(WaitFor([&] {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in to = testing_support::LoopbackAddress(port_);
      const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
      testing_support::CloseSocket(fd);
      return up || !station_.Running();
    })) << station_.Output();
    ASSERT_TRUE(station_.Running()) << station_.Output();
  }

  // POST activateHotkey for hot key 1; the whole reply.
  std::string ActivateHotKeyOverRest() const {
    const std::string body = R"({"hotkey":"1"})";
    return Exchange(port_, "POST /api/varnett/activateHotkey HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
                               std::string(kRestBasic) + "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }

  testing_support::TempFolder root_;
  testing_support::TempFolder output_;
  StationProcess station_;
  uint16_t port_ = 0;
};

}  // namespace e2e
