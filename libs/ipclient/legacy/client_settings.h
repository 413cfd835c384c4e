// Settings of the older IP client library, read from files in the current
// directory at each connection attempt: proxy.ini names an optional SOCKS4
// proxy (line 1 host, line 2 port, line 3 user id), and FRClientAPI.ini
// [scrambling] "key" holds the 16-character scrambling key shared with the
// message server.
#pragma once

#include <cstdint>
#include <string>

#include "libs/ipclient/common/scrambling.h"

namespace fr_client {

struct ProxySettings {
  bool use = false;  // the file could be read and line 2 is not empty
  std::string host;
  uint16_t port = 0;
  std::string userId;
};

// Reads proxy.ini: each line up to its end (CR LF or LF), at most 99 characters.
ProxySettings ReadProxySettings();

// The scrambling key used when no valid key is set.
inline constexpr char kDefaultScrambleKey[] = "Fr7qLx2mVb9KcW4z";

// The key of FRClientAPI.ini [scrambling] "key" when it is exactly 16
// printable ASCII characters, else the default key.
ipclient::ScrambleKey ReadScrambleKey();

}  // namespace fr_client
