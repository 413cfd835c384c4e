// The REST client: pushes the station's events to the cloud REST service at
// varnett.ini [rest] "uri_client", one HTTP/1.1 request per event (inside TLS
// for an https URL), with a Bearer token (client_mode "jwt") or Basic
// authorization, and registers the station with the service as a device.
//
// NotifyRestClient (station/core/push_transports.h) reaches
// QueueRestClientEvent once InitRestModule(1) has started the senders: the
// event is copied to the heap on the caller's thread and queued; ten sender
// threads (restClientThread) take the events in order, build each one's
// document with the API builders and send it. An event that waited 60 s in
// the queue, or finds it full, is dropped with "restClientThread wait
// timeout". InitRestModule(0) drops what is queued, wakes the senders out of
// their connections and joins them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "station/api/api_document.h"
#include "station/core/push_event.h"
#include "station/core/push_transports.h"  // NotifyRestClient

// ---- URL -------------------------------------------------------------------

// uri_client taken apart: it must hold "http://" or "https://"; the text up
// to the first '/' is the scheme ("https:" selects TLS and port 443, anything
// else port 80); the host runs from "//" to the next '/', and a ":n" in it
// with n in 1..65535 replaces the port (any other text after ':' keeps the
// scheme's port); the path is the text after that '/' up to CR or LF. valid
// is false when the scheme is missing or the host is empty; portRefused is
// true when the host holds ':' and the text after it is not such a number
// (the settings dialog refuses that URL).
struct RestClientUrl {
  bool valid = false;
  bool tls = false;
  bool portRefused = false;
  std::string host;
  std::string port;
  std::string path;
};
RestClientUrl ParseRestClientUrl(std::string_view uri);

// localhost, 127.x.x.x or ::1: credentials sent there in the clear stay on this computer.
bool IsLoopbackRestHost(std::string_view host);

// ---- Request ---------------------------------------------------------------

// The request line of an event type, CR LF included: 5 "POST /api/token",
// 6 "POST /<path>/accounts/verifycode", 2, 7, 8, 11 and 12 "PUT
// /<path>/varnettapi", every other type "POST /<path>/varnettapi".
std::string RestRequestLine(uint32_t type, std::string_view path);

// What the head of a request carries besides its type and body length.
struct RestRequestHeadValues {
  std::string userAgent;      // the station's title, 8-bit, at most 255 characters
  std::string host;           // "host:port"
  std::string date;           // FormatHttpDate
  std::string authorization;  // the whole line, CR LF included (not used by type 5)
};
// The head of a request of the type: its lines in the service's order, each
// ending in CR LF, then the empty line.
std::string BuildRestRequestHead(uint32_t type, const RestRequestHeadValues& values, size_t contentLength);

// ---- Reply -----------------------------------------------------------------

inline constexpr int32_t kRestReplyHeadLines = 51;      // lines read at most
inline constexpr int32_t kRestReplyLineBytes = 1024;    // buffer of one line
inline constexpr int64_t kRestReplyMaxBody = 1 << 20;   // a longer body is not read
inline constexpr size_t kRestReplyJsonMemory = 8u << 20;  // json-parser's limit for a reply

// The reply's head as it is read, line by line.
struct RestReplyHead {
  int32_t status = 0;          // 202 or 200 when the status line holds it, else 0
  std::string statusText;      // the status line without its last two characters
  int64_t contentLength = 0;   // the body's length; 0 when none was given
  bool lengthRefused = false;  // a Content-Length above 1 MB, negative or not a number
  std::string lines;           // every head line as received (bounded)
  int32_t count = 0;           // lines taken
  bool ended = false;          // the empty line was taken
};
// Takes one received line (its CR LF included, as read). False once the head
// has ended or holds its 51 lines: nothing more is to be read for it.
bool TakeRestReplyLine(RestReplyHead& head, std::string_view line);

// Stores a new access token from a token reply (type 5): the string member
// "access_token" of the JSON object that begins at the body's first "{",
// when it is longer than 10 characters, with the current UTC time, under
// RestLock. Any other type, a body without an object or one that does not
// parse stores nothing.
void ParseRestReply(const char* body, size_t length, uint32_t type);

// ---- Exchanges -------------------------------------------------------------

// Sends one request of the type with the document as its body (UTF-8) to
// uri_client and reads the reply. 200 or 202 as the reply's status line
// holds, 0 for any other reply or a failed exchange, -1 when the URL is
// invalid. Logs the request, the reply and the failures to the REST log
// (secrets masked) and the status line ("Rest Resp") or the error ("Rest API
// Client") to the system log.
int32_t SendRestClientRequest(const char16_t* document, uint32_t type);

// The token request (the password grant as a form): 200 the device is known
// to the service, 202 the service has sent the user a security code.
int32_t RequestAccessToken();
// Posts [rest] securitycode with the device ID to <path>/accounts/verifycode.
int32_t RegisterRestDevice();

// [rest] ossaryid, a dot and the program folder's volume serial number as
// "%.4x-%.4x" (high half first).
std::string RestDeviceId();

// The document of an event, as the event table gives it; false for the
// types that send nothing (5 is the token request; 6, 15, 17, 18 and 20 and
// above). Sets the record indexes of types 7 and 11.
bool BuildRestEventDocument(PushEvent& event, ApiDocument& doc);

// ---- Senders ---------------------------------------------------------------

// NotifyRestClient's work: nothing on a client station or when [rest]
// "client" is not "enabled"; else the event is copied and queued (false when
// it is not: disabled, senders stopped, or the queue full).
bool QueueRestClientEvent(const PushEvent* event);

// The sender threads' routine.
void restClientThread();

// Started by InitRestModule(1), stopped by InitRestModule(0).
void StartRestSenders();
void StopRestSenders();

inline constexpr int32_t kRestSenders = 10;
inline constexpr size_t kRestQueueLimit = 1024;
inline constexpr uint32_t kRestQueueWaitMs = 60'000;

// True once nothing is queued and no sender is busy, within timeoutMs (real
// time). For tests and benchmarks.
bool WaitRestClientIdle(uint32_t timeoutMs);
