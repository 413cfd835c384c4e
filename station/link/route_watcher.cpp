/*
 * Keeps general traffic off the radio's adapter by deleting kernel routes over rtnetlink.
 * FixRadioAdapterRoute takes a snapshot of adapters and routes, picks the radio by the configured
 * text, lets RadioRoutesToRemove choose from the snapshot and sends one delete request per chosen
 * route. The watcher thread listens on a netlink socket of its own and runs the same fix after
 * route changes. One mutex guards the thread object for start, stop and the running query. The
 * thread's loop ends only through the wake signal, so a stop must set it before joining.
 */
#include "station/link/route_watcher.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/core/stored_secrets.h"
#include "station/link/tcp_channel.h"
#include "station/link/udp_channel.h"

namespace {

constexpr uint32_t kMulticast = 0xE0000000u;     // 224.0.0.0, host order
constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFFu;

// A netlink route socket; -1 when it cannot be made.
int OpenRouteSocket(uint32_t groups) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return -1;
  // The port id stays 0, so the kernel assigns a unique one and several of these sockets can be
  // open at once. Groups 0 gives a plain request and reply socket; the watcher passes a group to
  // receive change notices.
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// NLMSG_OK with its signed and unsigned lengths compared explicitly.
bool NetlinkMessageFits(const nlmsghdr* header, int length) {
  // The order matters: the length test comes first so that nlmsg_len is read only when a whole
  // header is there, and so that the later cast to unsigned never sees a negative length.
  // NLMSG_NEXT subtracts the aligned message size, which can take the remaining length below zero;
  // the signed test then ends the walk.
  return length >= static_cast<int>(sizeof(nlmsghdr)) && header->nlmsg_len >= sizeof(nlmsghdr) &&
         header->nlmsg_len <= static_cast<unsigned>(length);
}

bool SendNetlink(int fd, nlmsghdr* message) {
  // Port id 0 in the destination address means the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  return ::sendto(fd, message, message->nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
         static_cast<ssize_t>(message->nlmsg_len);
}

// Appends one attribute at the aligned end of the message and moves nlmsg_len past it. With a
// 4-byte value the attribute takes 8 bytes, so a route request of 28 bytes grows to 36. An
// attribute that would pass the capacity is left out and the message stays as it was.
void AddAttribute(nlmsghdr* message, size_t capacity, uint16_t type, const void* data, size_t length) {
  const size_t size = RTA_LENGTH(length);
  if (NLMSG_ALIGN(message->nlmsg_len) + RTA_ALIGN(size) > capacity) return;
  auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(message) + NLMSG_ALIGN(message->nlmsg_len));
  attribute->rta_type = type;
  attribute->rta_len = static_cast<uint16_t>(size);
  std::memcpy(RTA_DATA(attribute), data, length);
  message->nlmsg_len = static_cast<uint32_t>(NLMSG_ALIGN(message->nlmsg_len) + RTA_ALIGN(size));
}

Ipv4Route ParseRoute(const nlmsghdr* header) {
  const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(header));
  Ipv4Route route;
  route.prefixLength = rt->rtm_dst_len;
  // The header field has only 8 bits. An RTA_TABLE attribute, when present, replaces this value
  // below, which is how table numbers from 256 up are kept whole.
  route.table = rt->rtm_table;
  route.protocol = rt->rtm_protocol;
  route.scope = rt->rtm_scope;
  route.type = rt->rtm_type;
  // The length is a signed int because RTA_NEXT reduces it in place and RTA_OK needs to see it run
  // out. An attribute that is missing or shorter than 4 bytes leaves its field at 0, so a default
  // route keeps destination 0 and a directly connected route keeps gateway 0.
  int length = static_cast<int>(RTM_PAYLOAD(header));
  for (const rtattr* a = RTM_RTA(rt); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
    const size_t size = RTA_PAYLOAD(a);
    switch (a->rta_type) {
      case RTA_DST:
        if (size >= 4) std::memcpy(&route.destination, RTA_DATA(a), 4);
        break;
      case RTA_GATEWAY:
        if (size >= 4) std::memcpy(&route.gateway, RTA_DATA(a), 4);
        break;
      case RTA_OIF:
        if (size >= 4) std::memcpy(&route.outIndex, RTA_DATA(a), 4);
        break;
      case RTA_TABLE:
        if (size >= 4) std::memcpy(&route.table, RTA_DATA(a), 4);
        break;
      case RTA_PRIORITY:
        if (size >= 4) {
          std::memcpy(&route.priority, RTA_DATA(a), 4);
          // Metric 0 and no metric are told apart, so that DeleteRoute sends back a metric only
          // for a route that was listed with one.
          route.hasPriority = true;
        }
        break;
      default:
        break;
    }
  }
  return route;
}

// Deletes one route; false with errno set.
bool DeleteRoute(const Ipv4Route& route) {
  const int fd = OpenRouteSocket(0);
  if (fd < 0) return false;
  alignas(nlmsghdr) char buffer[512] = {};
  auto* message = reinterpret_cast<nlmsghdr*>(buffer);
  message->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  message->nlmsg_type = RTM_DELROUTE;
  message->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
  message->nlmsg_seq = 1;
  auto* rt = static_cast<rtmsg*>(NLMSG_DATA(message));
  rt->rtm_family = AF_INET;
  rt->rtm_dst_len = route.prefixLength;
  // A table number from 256 up does not fit here, so the field says unspecified and the RTA_TABLE
  // attribute below carries the number.
  rt->rtm_table = route.table < 256 ? static_cast<uint8_t>(route.table) : static_cast<uint8_t>(RT_TABLE_UNSPEC);
  rt->rtm_protocol = route.protocol;
  rt->rtm_scope = route.scope;
  rt->rtm_type = route.type;
  if (route.prefixLength > 0) AddAttribute(message, sizeof buffer, RTA_DST, &route.destination, 4);
  if (route.gateway != 0) AddAttribute(message, sizeof buffer, RTA_GATEWAY, &route.gateway, 4);
  if (route.outIndex != 0) AddAttribute(message, sizeof buffer, RTA_OIF, &route.outIndex, 4);
  if (route.hasPriority) AddAttribute(message, sizeof buffer, RTA_PRIORITY, &route.priority, 4);
  AddAttribute(message, sizeof buffer, RTA_TABLE, &route.table, 4);
  bool ok = SendNetlink(fd, message);
  if (ok) {
    alignas(nlmsghdr) char reply[4096];
    const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    // With NLM_F_ACK the kernel answers success too with an NLMSG_ERROR message; error 0 is the
    // acknowledgement, and a failure holds a negated errno, such as -3 for ESRCH.
    ok = n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) && header->nlmsg_type == NLMSG_ERROR;
    if (ok) {
      const int code = static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
      ok = code == 0;
      if (!ok) errno = -code;
    }
  }
  // Closing the socket may change errno, so the reason for a failed delete is put back afterwards.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

std::mutex WatcherMutex;
std::thread WatcherThread;
WakeSignal WatcherWake;

// WatchRoutes: one fix 100 ms after each change of the IPv4 route table.
void WatchRoutes(int fd) {
  alignas(nlmsghdr) char buffer[8192];
  for (;;) {
    // Waits without a time limit. The thread owns fd and closes it once a wake has ended the loop.
    if (WaitSocket(fd, POLLIN, &WatcherWake, -1) == SocketWait::kWoken) break;
    bool changed = false;
    // Empties the socket without blocking, so a burst of notices already queued leads to one fix.
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && errno == ENOBUFS)) {  // an overrun lost changes: fix anyway
        changed = true;
        continue;
      }
      break;
    }
    if (!changed) continue;
    // With no socket to watch this is a 100 ms pause that a stop can cut short. Notices arriving
    // meanwhile stay queued and cause another round.
    if (WaitSocket(-1, 0, &WatcherWake, 100) == SocketWait::kWoken) break;
    // The fix's own deletions raise notices as well. The next round then finds nothing left to
    // remove, so this settles by itself.
    FixRadioAdapterRoute();
  }
  ::close(fd);
}

}  // namespace

std::string RadioAdapterPattern() {
  const std::string ini = MainIniPath();
  if (ini.empty()) return kDefaultRadioAdapter;
  char value[128] = {};
  platform::GetIniString(kIpChannelSection, kRadioAdapterKey, kDefaultRadioAdapter, value, sizeof value, ini);
  return value;
}

bool FindRadioAdapter(const std::vector<NetworkAdapter>& adapters, const std::string& pattern,
                      NetworkAdapter& found) {
  // An empty text is found in every string, so without this test the first adapter would be taken
  // for the radio.
  if (pattern.empty()) return false;
  for (const NetworkAdapter& adapter : adapters) {
    if (adapter.name.find(pattern) != std::string::npos || adapter.alias.find(pattern) != std::string::npos) {
      found = adapter;
      return true;
    }
  }
  return false;
}

uint32_t RadioAdapterGateway(const NetworkAdapter& adapter, const std::vector<Ipv4Route>& routes) {
  for (const Ipv4Route& route : routes) {
    if (route.table == RT_TABLE_MAIN && route.outIndex == adapter.index && route.gateway != 0) return route.gateway;
  }
  return 0;
}

std::vector<Ipv4Route> RadioRoutesToRemove(const NetworkAdapter& adapter, uint32_t gateway,
                                           const std::vector<Ipv4Route>& routes) {
  std::vector<Ipv4Route> remove;
  for (const Ipv4Route& route : routes) {
    if (route.table != RT_TABLE_MAIN) continue;  // the kernel's local and other tables stay
    const bool viaRadio = route.outIndex == adapter.index ||
                          (route.gateway != 0 && (route.gateway == adapter.address || route.gateway == gateway));
    const uint32_t destination = ntohl(route.destination);
    const bool isDefault = route.prefixLength == 0;
    const bool isMulticast = route.prefixLength > 0 && destination == kMulticast;
    const bool isBroadcast = route.prefixLength == 32 && destination == kLimitedBroadcast;
    if (((isDefault || isMulticast) && viaRadio) || (isBroadcast && !viaRadio)) remove.push_back(route);
  }
  return remove;
}

bool ListIpv4Adapters(std::vector<NetworkAdapter>& adapters) {
  adapters.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  // The list has one entry per address, so an adapter with two IPv4 addresses appears twice with
  // the same index. Entries without an address or of another family are skipped.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    NetworkAdapter adapter;
    adapter.name = entry->ifa_name;
    adapter.index = static_cast<int32_t>(::if_nametoindex(entry->ifa_name));
    adapter.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
    std::string alias;
    // The alias is optional: when it cannot be read it stays empty and only the name can match.
    if (platform::ReadWholeFile("/sys/class/net/" + adapter.name + "/ifalias", alias)) {
      while (!alias.empty() && (alias.back() == '\n' || alias.back() == '\r')) alias.pop_back();
      adapter.alias = alias;
    }
    adapters.push_back(std::move(adapter));
  }
  ::freeifaddrs(list);
  return true;
}

bool ReadIpv4Routes(std::vector<Ipv4Route>& routes) {
  routes.clear();
  const int fd = OpenRouteSocket(0);
  if (fd < 0) return false;
  alignas(nlmsghdr) char request[NLMSG_SPACE(sizeof(rtmsg))] = {};
  auto* message = reinterpret_cast<nlmsghdr*>(request);
  message->nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  message->nlmsg_type = RTM_GETROUTE;
  message->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message->nlmsg_seq = 1;
  static_cast<rtmsg*>(NLMSG_DATA(message))->rtm_family = AF_INET;
  bool ok = SendNetlink(fd, message);
  bool done = false;
  alignas(nlmsghdr) char buffer[16384];
  // A dump arrives in several datagrams, each with one or more messages, and is complete only at
  // NLMSG_DONE. The 5-second limit applies to each wait, not to the whole dump. After a failure
  // routes may hold a part of the table, so callers must use it only on true.
  while (ok && !done) {
    if (WaitSocket(fd, POLLIN, nullptr, 5000) != SocketWait::kReady) {
      ok = false;
      break;
    }
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ok = false;
      break;
    }
    int length = static_cast<int>(n);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NetlinkMessageFits(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (header->nlmsg_type == NLMSG_ERROR) {
        ok = false;
        break;
      }
      if (header->nlmsg_type == RTM_NEWROUTE) {
        const auto* rt = static_cast<const rtmsg*>(NLMSG_DATA(header));
        if (rt->rtm_family == AF_INET) routes.push_back(ParseRoute(header));
      }
    }
  }
  ::close(fd);
  return ok;
}

bool HasNetworkAdminCapability() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  // Version 3 splits the capability set into two 32-bit words; CAP_NET_ADMIN is number 12, so it
  // is bit 12 of the first. Pid 0 asks about the calling thread.
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN)) != 0;
}

int32_t FixRadioAdapterRoute() {
  std::vector<NetworkAdapter> adapters;
  if (!ListIpv4Adapters(adapters)) {
    WriteUdpLogText(errno == ENOMEM ? "Error allocating memory needed to call GetAdaptersinfo"
                                    : SocketErrorText("GetAdaptersInfo", errno),
                    kTrafficError);
    return 1;
  }
  const std::string pattern = RadioAdapterPattern();
  NetworkAdapter radio;
  if (!FindRadioAdapter(adapters, pattern, radio) || radio.address == 0) {
    WriteUdpLogText((pattern.empty() ? std::string("Radio") : pattern) + " adapter not found", kTrafficInfo);
    return 1;
  }
  std::vector<Ipv4Route> routes;
  if (!ReadIpv4Routes(routes)) {
    WriteUdpLogText(errno == ENOMEM ? "malloc failed" : "getIpForwardTable failed", kTrafficError);
    return 1;
  }
  const std::vector<Ipv4Route> remove = RadioRoutesToRemove(radio, RadioAdapterGateway(radio, routes), routes);
  // Tested before the capability, so a station without the right to change routes still returns 0,
  // and logs nothing, while its table is in order.
  if (remove.empty()) return 0;
  if (!HasNetworkAdminCapability()) {
    WriteUdpLogText("Route fix skipped: changing routes needs the network-admin capability", kTrafficInfo);
    return 1;
  }
  for (const Ipv4Route& route : remove) {
    // A failed delete is logged and the remaining routes are still tried; the result stays 0.
    if (!DeleteRoute(route)) WriteUdpLogText("DeleteIpForwardEntry failed", kTrafficError);
  }
  return 0;
}

void StartRouteWatcher() {
  std::lock_guard<std::mutex> hold(WatcherMutex);
  if (WatcherThread.joinable()) return;
  // Opened before the thread starts, so a failure is logged here and leaves no thread behind, and
  // changes from this point on are queued for it.
  const int fd = OpenRouteSocket(RTMGRP_IPV4_ROUTE);
  if (fd < 0) {
    WriteUdpLogText(SocketErrorText("NotifyRouteChange", errno), kTrafficError);
    return;
  }
  WatcherWake.Reset();
  WatcherThread = std::thread(WatchRoutes, fd);
}

void StopRouteWatcher() {
  std::lock_guard<std::mutex> hold(WatcherMutex);
  if (!WatcherThread.joinable()) return;
  WatcherWake.Set();
  // Joins with the mutex held, so code run by the watcher thread must never take WatcherMutex, or
  // both would wait forever.
  WatcherThread.join();
  WatcherWake.Reset();
}

namespace {
// A program that ends without the UDP channel's stop still stops the watcher
// before its thread object goes.
struct WatcherAtExit {
  // Static objects of one source file are destroyed in reverse order, so this one must stay
  // defined below the thread and its wake signal. Destroying a thread that is still joinable would
  // terminate the program.
  ~WatcherAtExit() {
    IpChannelsExiting = true;
    StopRouteWatcher();
  }
} watcherAtExit;
}  // namespace

bool RouteWatcherRunning() {
  std::lock_guard<std::mutex> hold(WatcherMutex);
  return WatcherThread.joinable();
}
