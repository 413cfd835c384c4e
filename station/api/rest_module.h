// What the REST server and the REST client share: the module's start and
// stop, the HTTP Authorization header both sides build, and the failed-login
// backoff of the server.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/sync.h"
#include "platform/win_types.h"
#include "station/core/stored_secrets.h"  // Base64Encode
#include "station/core/text_helpers.h"
#include "station/ssl/rest_log.h"         // RestLock, WriteRestLog

// The cloud service's access token and the UTC time it was stored at
// (wYear 0 while none is stored); read and written under RestLock.
extern std::string RestAccessToken;
extern SYSTEMTIME RestAccessTokenTime;

// A [rest] value of varnett.ini, at most 254 characters.
std::string RestSetting(const char* key, const char* def = "");
// A stored password of [rest] in plain text (DecipherSecret; the buffers it
// passed through are wiped, the caller wipes the result). A value that cannot
// be deciphered stays as stored, so it never matches a typed password by chance.
std::string RestPassword(const char* key);

// 1 at the main window's creation: creates the event and the semaphore and
// starts the REST client's senders (station/api/rest_client.h). 0 at
// shutdown: stops and joins the senders, releases the event, the semaphore
// and the stored access token.
void InitRestModule(int32_t flag);

// The first occurrence of pattern in text without regard to case, or null.
inline const char* FindNoCase(const char* text, const char* pattern) { return StrFindNoCase(text, pattern); }

// Client mode (header given): writes the Authorization line a request
// carries (at most size - 1 characters): "Authorization: Bearer <token>\r\n"
// when [rest] "client_mode" begins with "jwt" (any case), else the Basic line
// of [rest] "username_client" and "password_client"; returns 1. Server mode
// (header null): 1 when received (the request's Authorization line) equals
// "authorization: Basic <base64 of username:password>\r\n" of [rest]
// "username" and "password", the header name compared without regard to
// case, the rest byte for byte, in constant time; 0 otherwise, and always 0
// when neither a user name nor a password is configured.
int32_t BuildAuthorizationHeader(const char* received, char* header, size_t size);

// Failed authorizations per peer address. From the 5th failure in a row the
// 401 waits 1 s, doubling with each further failure up to 30 s; one
// connection per address may wait at a time. A success resets the address.
// An address is checked once per step: while one of its requests waits out
// its delay, its others are refused unchecked, and beyond the four free
// failures only one of its requests is checked at a time.
class AuthBackoff {
 public:
  static constexpr uint32_t kFreeFailures = 4;
  static constexpr uint32_t kMaxDelayMs = 30'000;
  static constexpr size_t kMaxAddresses = 4096;  // oldest forgotten beyond

  // Before a request's authorization is checked: true when it may be, and
  // the check's outcome then follows (Fail, Succeed, or Release when no
  // check was made); false while the address is held back (a request of it
  // waits out its delay), and the request is then refused unchecked. A
  // request that could make the failure with a delay waits (briefly) until
  // the address's checks under way have ended.
  bool Admit(uint32_t address);
  // An admitted request ended without a check.
  void Release(uint32_t address);
  // Counts a failure; the wait before the 401 in milliseconds (0 for the
  // first four). *mayWait is set when this connection may wait; false when
  // another connection of the address already waits (this one is then
  // closed without a reply).
  uint32_t Fail(uint32_t address, bool* mayWait);
  // The waiting connection of the address has answered.
  void EndWait(uint32_t address);
  void Succeed(uint32_t address);
  uint32_t Failures(uint32_t address);
  void Clear();

 private:
  struct Entry {
    uint32_t failures = 0;
    uint32_t checking = 0;  // admitted requests whose outcome is not in yet
    bool waiting = false;
  };
  // The entry of an address (made when missing); a flood of addresses
  // forgets those with nothing under way.
  Entry& EntryOf(uint32_t address);
  void ForgetIfIdle(uint32_t address);
  void EndCheck(Entry& e);

  std::mutex mutex_;
  std::condition_variable checked_;  // a check has ended
  std::unordered_map<uint32_t, Entry> entries_;
};
