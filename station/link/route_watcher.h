// The route fix around the radio's network adapter of the UDP channels.
// RTUs on UDP are often reached through a radio's network adapter; general
// traffic must not go through the radio, and broadcasts must go only through
// it. Whenever the host's IPv4 route table changes, and whenever a UDP
// channel opens, the fix removes from the main route table the default and
// multicast (224.0.0.0) routes through the radio adapter and the
// 255.255.255.255 routes through any other adapter.
//
// The radio adapter is the first adapter whose name or alias contains the
// setting varnett.ini [ip_channels] "radio_adapter" (default "APX"); with no
// such adapter nothing is touched. Changing routes needs the network-admin
// capability: without it the fix logs and changes nothing. Work is logged in
// the UDP traffic log. Linux rtnetlink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kRadioAdapterKey = "radio_adapter";
inline constexpr const char* kDefaultRadioAdapter = "APX";

// One IPv4 network adapter; addresses in network byte order.
struct NetworkAdapter {
  std::string name;
  std::string alias;
  int32_t index = 0;
  uint32_t address = 0;
};

// One route of the IPv4 route table; addresses in network byte order.
struct Ipv4Route {
  uint32_t destination = 0;
  uint8_t prefixLength = 0;
  uint32_t gateway = 0;
  int32_t outIndex = 0;
  uint32_t table = 0;
  uint8_t protocol = 0;
  uint8_t scope = 0;
  uint8_t type = 0;
  uint32_t priority = 0;
  bool hasPriority = false;
};

// The setting: the text the radio adapter's name or alias contains.
std::string RadioAdapterPattern();
// The first adapter with an IPv4 address whose name or alias contains the
// pattern; false when there is none (or the pattern is empty).
bool FindRadioAdapter(const std::vector<NetworkAdapter>& adapters, const std::string& pattern,
                      NetworkAdapter& found);
// The radio adapter's gateway: the gateway of the first main-table route out
// of it that has one; 0 when none.
uint32_t RadioAdapterGateway(const NetworkAdapter& adapter, const std::vector<Ipv4Route>& routes);
// The main-table routes the fix removes: default and 224.0.0.0 routes whose
// next hop is the adapter, its address or its gateway; 255.255.255.255 routes
// whose next hop is none of them.
std::vector<Ipv4Route> RadioRoutesToRemove(const NetworkAdapter& adapter, uint32_t gateway,
                                           const std::vector<Ipv4Route>& routes);

// Reads the host's IPv4 adapters and route table (read-only).
bool ListIpv4Adapters(std::vector<NetworkAdapter>& adapters);
bool ReadIpv4Routes(std::vector<Ipv4Route>& routes);
// Whether the process may change routes (CAP_NET_ADMIN in its effective set).
bool HasNetworkAdminCapability();

// Runs the fix: 0 done, 1 nothing done (no radio adapter, no right to change
// routes, or the route table could not be read).
int32_t FixRadioAdapterRoute();

// The route watcher thread (WatchRoutes): waits for changes of the IPv4 route
// table and runs the fix 100 ms after each. Start runs it when it is not yet
// running; Stop wakes and joins it.
void StartRouteWatcher();
void StopRouteWatcher();
bool RouteWatcherRunning();
