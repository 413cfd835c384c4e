/*
 * Turns [rest] settings into the Authorization line: the client sends it, and the server rebuilds
 * the line it expects and compares the received one with it. The access token is shared under
 * RestLock, while AuthBackoff keeps its per-address counts under a mutex of its own. An Admit that
 * returns true must be followed by one Fail, Release or Succeed, and a Fail that grants a delay by
 * EndWait, or the address stays held back.
 */
#include "station/api/rest_module.h"

#include <openssl/crypto.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/ini.h"
#include "platform/text.h"
#include "station/api/rest_client.h"
#include "station/core/stored_secrets.h"

std::string RestAccessToken;
SYSTEMTIME RestAccessTokenTime{};

namespace {

// "authorization: Basic <base64>\r\n" of user:password; empty when it does not fit.
std::string BasicLine(const std::string& user, std::string password) {
  std::string pair = user + ":" + password;
  // Wipes only this function's by-value copy; pair and encoded hold the secret too and are wiped
  // below.
  OPENSSL_cleanse(password.data(), password.size());
  char encoded[1024] = {};
  const int32_t n = Base64Encode(reinterpret_cast<const uint8_t*>(pair.data()), static_cast<int32_t>(pair.size()),
                                 encoded, sizeof encoded - 1);
  OPENSSL_cleanse(pair.data(), pair.size());
  std::string line = "authorization: Basic ";
  line.append(encoded, static_cast<size_t>(n));
  line += "\r\n";
  OPENSSL_cleanse(encoded, sizeof encoded);
  return line;
}

void CopyOut(const std::string& line, char* header, size_t size) {
  if (size == 0) return;
  const size_t n = line.size() < size - 1 ? line.size() : size - 1;
  std::memcpy(header, line.data(), n);
  header[n] = '\0';
}

}  // namespace

std::string RestSetting(const char* key, const char* def) {
  char value[255] = {};
  platform::GetIniString("rest", key, def, value, sizeof value, MainIniPath().c_str());
  return value;
}

std::string RestPassword(const char* key) {
  char value[256] = {};
  platform::GetIniString("rest", key, "", value, 255, MainIniPath().c_str());
  DecipherSecret(value);
  std::string plain = value;
  OPENSSL_cleanse(value, sizeof value);
  return plain;
}

void InitRestModule(int32_t flag) {
  if (flag == 1) {
    StartRestSenders();
    return;
  }
  // Stopped before RestLock is taken: joining a sender that waits for the lock would never end.
  StopRestSenders();
  platform::CriticalSectionLock lock(RestLock);
  // Wiped before clear(), which drops the length but need not erase the bytes.
  OPENSSL_cleanse(RestAccessToken.data(), RestAccessToken.size());
  RestAccessToken.clear();
  RestAccessTokenTime = SYSTEMTIME{};
}

int32_t BuildAuthorizationHeader(const char* received, char* header, size_t size) {
  // Room for three characters and the terminator, so "jwtx" is read as "jwt" and "basic" as "bas".
  char mode[4] = {};
  platform::GetIniString("rest", "client_mode", "jwt", mode, sizeof mode, MainIniPath().c_str());
  if (header != nullptr) {
    if (platform::EqualsNoCase(mode, "jwt")) {
      std::string line = "Authorization: Bearer ";
      {
        platform::CriticalSectionLock lock(RestLock);
        line += RestAccessToken;
      }
      line += "\r\n";
      CopyOut(line, header, size);
      OPENSSL_cleanse(line.data(), line.size());
      return 1;
    }
    std::string line = BasicLine(RestSetting("username_client"), RestPassword("password_client"));
    CopyOut(line, header, size);
    OPENSSL_cleanse(line.data(), line.size());
    return 1;
  }

  const std::string user = RestSetting("username");
  std::string password = RestPassword("password");
  if (user.empty() && password.empty()) return 0;  // nothing configured: every request refused
  std::string expected = BasicLine(user, std::move(password));
  if (received == nullptr) {
    OPENSSL_cleanse(expected.data(), expected.size());
    return 0;
  }
  std::string line = received;
  const size_t colon = line.find(':');
  // Without a colon, find gives npos and the whole line is lower-cased.
  for (size_t i = 0; i < line.size() && i < colon; ++i)
    line[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
  // Constant time over the expected line: the comparison does not reveal
  // how many leading bytes matched.
  const bool sameLength = line.size() == expected.size();
  // Gives both buffers one length, so the comparison never reads past the shorter. The length has
  // to be noted before this: a longer line is cut here and could otherwise match by its beginning
  // alone.
  line.resize(expected.size(), '\0');
  const bool same = CRYPTO_memcmp(line.data(), expected.data(), expected.size()) == 0 && sameLength;
  OPENSSL_cleanse(line.data(), line.size());
  OPENSSL_cleanse(expected.data(), expected.size());
  return same ? 1 : 0;
}

// ---- AuthBackoff ----

AuthBackoff::Entry& AuthBackoff::EntryOf(uint32_t address) {
  // Entries with a check or a wait under way survive the sweep, so the map can grow past the
  // limit. The caller holds mutex_.
  if (entries_.size() >= kMaxAddresses && entries_.find(address) == entries_.end()) {
    // A flood of addresses: forget those with nothing under way (each starts again at 0).
    for (auto it = entries_.begin(); it != entries_.end();)
      it = it->second.waiting || it->second.checking != 0 ? std::next(it) : entries_.erase(it);
  }
  return entries_[address];
}

void AuthBackoff::ForgetIfIdle(uint32_t address) {
  auto it = entries_.find(address);
  if (it != entries_.end() && it->second.failures == 0 && it->second.checking == 0 && !it->second.waiting)
    entries_.erase(it);
}

void AuthBackoff::EndCheck(Entry& e) {
  // The count may already be 0, when Clear dropped the entry during a check; the test keeps it
  // from wrapping.
  if (e.checking > 0) --e.checking;
  checked_.notify_all();
}

bool AuthBackoff::Admit(uint32_t address) {
  std::unique_lock<std::mutex> hold(mutex_);
  // A check ends within moments of its admission; the bound only keeps a
  // lost outcome from holding the request for good.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    // Looked up again on each pass, since the entry may have been erased during the wait. With 1
    // failure and 2 checks under way a request is admitted (3 < 4); the next one waits.
    Entry& e = EntryOf(address);
    if (e.waiting) return false;
    // The free failures may be checked side by side; past them, one at a time.
    if (e.failures + e.checking < kFreeFailures || e.checking == 0) {
      ++e.checking;
      return true;
    }
    if (checked_.wait_until(hold, limit) == std::cv_status::timeout) return false;
  }
}

void AuthBackoff::Release(uint32_t address) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return;
  EndCheck(it->second);
  ForgetIfIdle(address);
}

uint32_t AuthBackoff::Fail(uint32_t address, bool* mayWait) {
  std::lock_guard<std::mutex> hold(mutex_);
  Entry& e = EntryOf(address);
  EndCheck(e);
  if (e.failures < 64) ++e.failures;
  uint32_t delay = 0;
  if (e.failures > kFreeFailures) {
    // The 5th failure gives 0 doublings and 1000 ms, the 9th gives 4 and 16000 ms, the 10th
    // reaches the maximum. Testing for 5 first also keeps the shift below the width of the type.
    const uint32_t doublings = e.failures - kFreeFailures - 1;
    delay = doublings >= 5 ? kMaxDelayMs : 1000u << doublings;
    if (delay > kMaxDelayMs) delay = kMaxDelayMs;
  }
  // Read before waiting is set below, or the connection that starts the wait would be refused it.
  if (mayWait != nullptr) *mayWait = delay == 0 || !e.waiting;
  if (delay != 0 && !e.waiting) e.waiting = true;
  return delay;
}

void AuthBackoff::EndWait(uint32_t address) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(address);
  // Needs no notify: requests woken by Fail see waiting set and return false instead of sleeping
  // on.
  if (it != entries_.end()) it->second.waiting = false;
}

void AuthBackoff::Succeed(uint32_t address) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) return;
  EndCheck(it->second);
  it->second.failures = 0;
  ForgetIfIdle(address);
}

uint32_t AuthBackoff::Failures(uint32_t address) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = entries_.find(address);
  return it == entries_.end() ? 0 : it->second.failures;
}

void AuthBackoff::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.clear();
  // Wakes the requests held in Admit, which then start on a fresh entry.
  checked_.notify_all();
}
