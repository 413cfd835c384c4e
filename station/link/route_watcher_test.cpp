/*
 * Checks the route selection on hand-made tables, the readers on the real machine and the fix and
 * watcher in a station fixture. The selection tests need no network, since the functions under
 * test work only on the vectors they are given. The fixture tests write or default the adapter
 * setting, run the fix and look for its line in the UDP traffic log.
 */
#include "station/link/route_watcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/core/stored_secrets.h"
#include "station/link/ip_channel_test_fixture.h"

// These tests read the machine's adapters and routes but never change them:
// the fix itself only runs with an adapter pattern that matches nothing.
namespace {

uint32_t Ip(const char* text) { return inet_addr(text); }

Ipv4Route Route(const char* destination, uint8_t prefix, const char* gateway, int32_t out,
                uint32_t table = RT_TABLE_MAIN) {
  Ipv4Route route;
  route.destination = Ip(destination);
  route.prefixLength = prefix;
  // A null gateway stands for a directly connected route, stored as 0 just as ParseRoute leaves
  // it.
  route.gateway = gateway != nullptr ? Ip(gateway) : 0;
  route.outIndex = out;
  route.table = table;
  return route;
}

constexpr int32_t kRadio = 7;
constexpr int32_t kEthernet = 2;

// Only the alias contains APX here, so finding this adapter proves that the alias is searched.
NetworkAdapter Radio() {
  NetworkAdapter radio;
  radio.name = "enp3s0";
  radio.alias = "APX 8500 radio";
  radio.index = kRadio;
  radio.address = Ip("10.20.0.5");
  return radio;
}

TEST(RadioRoutes, RemovesGeneralTrafficThroughTheRadioAndBroadcastsAroundIt) {
  struct Case {
    const char* name;
    Ipv4Route route;
    bool removed;
  };
  // The second case leaves through the ethernet index and is removed for its gateway address
  // alone. The last case equals the first except for its table, so it shows that the table
  // decides.
  const Case cases[] = {
      {"default via the radio's gateway", Route("0.0.0.0", 0, "10.20.0.1", kRadio), true},
      {"default via the radio's address", Route("0.0.0.0", 0, "10.20.0.5", kEthernet), true},
      {"default on the radio link, no gateway", Route("0.0.0.0", 0, nullptr, kRadio), true},
      {"default via another gateway", Route("0.0.0.0", 0, "192.168.1.1", kEthernet), false},
      {"multicast through the radio", Route("224.0.0.0", 4, nullptr, kRadio), true},
      {"multicast through the ethernet", Route("224.0.0.0", 4, nullptr, kEthernet), false},
      {"broadcast through another adapter", Route("255.255.255.255", 32, nullptr, kEthernet), true},
      {"broadcast through the radio", Route("255.255.255.255", 32, nullptr, kRadio), false},
      {"the radio's own subnet", Route("10.20.0.0", 24, nullptr, kRadio), false},
      {"the kernel's local table", Route("0.0.0.0", 0, "10.20.0.1", kRadio, RT_TABLE_LOCAL), false},
  };
  std::vector<Ipv4Route> routes;
  for (const Case& c : cases) routes.push_back(c.route);
  // All cases form one table, and the first main-table route out of index 7 with a gateway gives
  // 10.20.0.1. Putting another radio route with a gateway ahead of it would change this result.
  const uint32_t gateway = RadioAdapterGateway(Radio(), routes);
  EXPECT_EQ(gateway, Ip("10.20.0.1"));
  const std::vector<Ipv4Route> removed = RadioRoutesToRemove(Radio(), gateway, routes);
  for (const Case& c : cases) {
    bool found = false;
    for (const Ipv4Route& r : removed) {
      // These five fields tell the cases apart; a new case must differ from the others in at least
      // one, or its result could be read from another's route.
      found = found || (r.destination == c.route.destination && r.prefixLength == c.route.prefixLength &&
                        r.gateway == c.route.gateway && r.outIndex == c.route.outIndex && r.table == c.route.table);
    }
    EXPECT_EQ(found, c.removed) << c.name;
  }
}

TEST(RadioRoutes, TheAdapterIsFoundByNameOrAlias) {
  NetworkAdapter other;
  other.name = "eth0";
  other.index = kEthernet;
  other.address = Ip("192.168.1.9");
  NetworkAdapter byName = Radio();
  byName.name = "APX0";
  // The alias is cleared so that only the name can match.
  byName.alias = "";
  NetworkAdapter found;
  EXPECT_TRUE(FindRadioAdapter({other, Radio()}, "APX", found));
  EXPECT_EQ(found.index, kRadio);
  EXPECT_TRUE(FindRadioAdapter({other, byName}, "APX", found));
  EXPECT_EQ(found.name, "APX0");
  EXPECT_FALSE(FindRadioAdapter({other}, "APX", found));
  EXPECT_FALSE(FindRadioAdapter({other, Radio()}, "", found));  // no setting: no adapter
}

TEST(RadioRoutes, TheMachinesAdaptersAndRoutesCanBeRead) {
  std::vector<NetworkAdapter> adapters;
  ASSERT_TRUE(ListIpv4Adapters(adapters));
  bool loopback = false;
  for (const NetworkAdapter& a : adapters) loopback = loopback || (a.address == Ip("127.0.0.1") && a.index > 0);
  EXPECT_TRUE(loopback);
  std::vector<Ipv4Route> routes;
  ASSERT_TRUE(ReadIpv4Routes(routes));
  bool localLoopback = false;
  // The kernel keeps its loopback routes in the local table, so finding one shows that the dump
  // covers more than the main table.
  for (const Ipv4Route& r : routes) localLoopback = localLoopback || r.table == RT_TABLE_LOCAL;
  EXPECT_TRUE(localLoopback);
}

class RouteFixTest : public IpChannelTest {
 protected:
  void SetUp() override { SetUpStation(1); }
  void TearDown() override {
    // The watcher goes first, because its thread may still read the settings and write the log of
    // the station being torn down.
    StopRouteWatcher();
    TearDownStation();
  }
  static std::string Log() { return TrafficLog("udp_"); }
};

TEST_F(RouteFixTest, WithoutTheRadioAdapterNothingIsDone) {
  ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
  EXPECT_EQ(RadioAdapterPattern(), "ossary-no-such-adapter");
  EXPECT_EQ(FixRadioAdapterRoute(), 1);
  EXPECT_NE(Log().find("[INFO "), std::string::npos);
  EXPECT_NE(Log().find("] ossary-no-such-adapter adapter not found"), std::string::npos);
}

TEST_F(RouteFixTest, TheDefaultAdapterNameIsApx) {
  EXPECT_EQ(RadioAdapterPattern(), "APX");
  std::vector<NetworkAdapter> adapters;
  ASSERT_TRUE(ListIpv4Adapters(adapters));
  NetworkAdapter radio;
  // With a real match the fix could delete routes of this machine, so the test is skipped before
  // calling it.
  if (FindRadioAdapter(adapters, "APX", radio)) GTEST_SKIP() << "this machine has an APX adapter";
  EXPECT_EQ(FixRadioAdapterRoute(), 1);
  EXPECT_NE(Log().find("] APX adapter not found"), std::string::npos);
}

TEST_F(RouteFixTest, TheWatcherRunsOnceAndStopsAtOnce) {
  ASSERT_TRUE(platform::WriteIniString(kIpChannelSection, kRadioAdapterKey, "ossary-no-such-adapter", MainIniPath()));
  StartRouteWatcher();
  ASSERT_TRUE(RouteWatcherRunning());
  StartRouteWatcher();  // a second start keeps the one watcher
  const auto start = std::chrono::steady_clock::now();
  StopRouteWatcher();
  // The watcher waits without a time limit, so only the wake can end it. The 5 seconds are a
  // generous ceiling for a slow machine, not an expected duration.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(RouteWatcherRunning());
}

}  // namespace
