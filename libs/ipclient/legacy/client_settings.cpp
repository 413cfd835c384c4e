/*
 * Loads the proxy choice and the scrambling key from two small files, falling back to no proxy and
 * to a built-in key when the content is missing or unusable, so neither function reports an error.
 */
#include "libs/ipclient/legacy/client_settings.h"

#include <charconv>
#include <fstream>

#include "platform/ini.h"

namespace fr_client {

namespace {

constexpr size_t kLineLimit = 99;

// Returns an empty string at the end of the file, so a missing line and an empty one look the
// same.
std::string NextLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::string();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  return line;
}

}  // namespace

ProxySettings ReadProxySettings() {
  ProxySettings settings;
  std::ifstream in("proxy.ini", std::ios::binary);
  if (!in) return settings;
  settings.host = NextLine(in);
  const std::string port = NextLine(in);
  settings.userId = NextLine(in);
  if (port.empty()) return ProxySettings{};
  settings.use = true;
  // Decimal digits up to the first other character; no valid port gives 0,
  // which fails the connection.
  unsigned value = 0;
  // "1080x" gives 1080, while "70000" is above 65535 and gives 0.
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  (void)end;
  settings.port = (ec == std::errc() && value <= 65535) ? static_cast<uint16_t>(value) : 0;
  return settings;
}

ipclient::ScrambleKey ReadScrambleKey() {
  char value[64] = {};
  platform::GetIniString("scrambling", "key", kDefaultScrambleKey, value, sizeof value, "FRClientAPI.ini");
  std::string text(value);
  bool printable = text.size() == ipclient::kScrambleKeySize;
  // One character outside 0x20 to 0x7E rejects the whole key.
  for (char c : text) printable = printable && c >= 0x20 && c < 0x7F;
  if (!printable) text = kDefaultScrambleKey;
  ipclient::ScrambleKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(text[i]);
  return key;
}

}  // namespace fr_client
