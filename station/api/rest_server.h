// The REST API server: HTTP/1.1 (optionally inside TLS) on varnett.ini [rest]
// "port", one request per connection. An accept thread makes each
// connection's TLS handshake and reads its request head without waiting on
// any one connection, and hands the connections whose head has arrived
// through a queue of twice [rest] "connections" (default 16) to that many
// workers. One address holds at most [rest] "connections_per_address"
// (default 8) connections at a time; a connection beyond that, beyond the
// queue or beyond 128 whose request is still arriving is closed unread, and
// such refusals are logged at most once a minute per address. Each request
// (TLS handshake, request line, head and body) must arrive within 30 s of its
// accept, else its connection is closed. The path "/<uri>/<resource>" names a
// document builder, request handler or, with "?schema=true", a schema writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win_types.h"
#include "station/core/push_event.h"
#include "station/ssl/blocking_socket.h"

// Listens on [rest] "port" (default 51288) of every local address and starts
// the accept thread and the workers; a second start while running does
// nothing. A failure shows the socket error in a "Server Error" message box.
void StartRestServer(HWND owner);
// Closes the listening socket, shuts every connection's socket down and
// joins every thread. Nothing when stopped.
void StopRestServer();
// The port the server listens on (0 while stopped).
uint16_t RestServerPort();
// Connections accepted and not yet closed (queued or being served).
size_t RestServerConnectionCount();
// Connections whose request has arrived, waiting for a worker.
size_t RestServerQueuedCount();

// Cuts a copy of the request line: method = the line's start, path = the text
// after its first blank, cut at the next blank. 0 when a blank is missing.
int32_t ParseRequestLine(char* line, char** method, char** path);

// The API client slot (0..9) of a peer address. A full table drops slot 0's
// client, moves the others (with their read flags) down one slot and gives
// the newcomer slot 9 with every group unread.
uint32_t GetApiClientSlot(uint32_t address);
void ClearApiClientTable();

// Writes the reply head and the body as UTF-8 in one write (10 s), logged at
// TX; nothing when the body is empty. status 200 "200 OK", 401
// "401 Unauthorized", else "400 Error".
void SendRestReply(CBlockingSocket& socket, const char16_t* body, int32_t status);
// The error reply (request name, status block of code) with status code.
void SendRestError(CBlockingSocket& socket, const char* requestName, int32_t code);

// ---- the parts of one request, for the server's tests and fuzzing ----

enum class RestMethod { kGet, kPost, kPut };

inline constexpr int32_t kRestMaxBody = 1 << 20;  // Content-Length bound (1 MB)

struct RestRequest {
  std::string name;           // the request line up to its first CR or LF
  RestMethod method = RestMethod::kGet;
  std::string path;
  std::string authorization;  // the last head line holding "Authorization:" (255 bytes kept)
  bool hasAuthorization = false;
  bool headRead = false;      // false: the request line or method failed before the head
  int64_t contentLength = 0;  // POST and PUT only
  std::string body;
};

// Reads and logs the request line and the head. 0, or the error status to
// answer (400: a line without two blanks or another method, the head then
// unread; a Content-Length that is negative or above kRestMaxBody). Socket
// failures throw.
int32_t ReadRestRequestHead(CHttpSocket& socket, RestRequest& request);
// Reads the Content-Length bytes of the body (growing the buffer as they
// arrive). 0, or 400 when the peer ended the body early.
int32_t ReadRestRequestBody(CHttpSocket& socket, RestRequest& request);

// The resource a path names after "/<uri>/". For GET and POST the text after
// the prefix is cut at '?', CR and LF (empty pieces skipped): the first piece
// is the resource (table name returned in its table's spelling), a later
// piece "schema=true" (any case) sets schema. PUT compares the whole text.
// False when the prefix is missing, fewer than two characters follow it, or
// no table entry matches.
bool MatchRestResource(const std::string& path, const std::string& uri, RestMethod method, std::string* resource,
                       bool* schema);

// One builder, handler or schema-writer call as the dispatch makes it.
struct RestCall {
  RestMethod method = RestMethod::kGet;
  std::string resource;       // as in the tables ("rtu", "activateHotkey", "config_rtu", ...)
  bool schema = false;
  uint32_t slot = 0;
  const PushEvent* event = nullptr;
  const char* body = "";      // the body as received
  const char* decoded = "";   // PUT poll, rtus, activationtemplate, hotkey: the form-decoded body
  const char* source = "";    // the peer's dotted address
};
// Runs the call into buffer (5,000,000 units, empty) and returns its result;
// *refused tells that an append was refused (the reply is then an error).
int32_t CallRestBuilder(const RestCall& call, char16_t* buffer, bool* refused);

// Tests: replaces CallRestBuilder for every request while set (empty restores it).
using RestCallHook = std::function<int32_t(const RestCall&, char16_t* buffer, bool* refused)>;
void SetRestCallHook(RestCallHook hook);

// The failed-authorization backoff of the running process (tests clear it).
void ClearRestAuthBackoff();
