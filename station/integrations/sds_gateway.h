// TETRA SDS through an HTTP gateway, both ways over HTTP/1.0 on the settings
// record's SDS port. Outgoing: every transmitted frame goes as one GET of
// "/intercept/sendsds" whose "text" carries the SDS header, a time tag and
// the frame in hexadecimal; a worker sends them in order, one connection per
// frame, so the transmit tick never waits. Incoming: a listener on the same
// port takes "/sdsService" only from the configured gateway's address and
// appends the text to the first TETRA channel's receive ring, where the TETRA
// frame reader finds it; it serves default.htm of the data folder and
// nothing else. Both directions are traced in LogFolder/http.log, with the
// "pass" value masked.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sync.h"
#include "platform/win_types.h"

// Serialises http.log.
extern platform::CriticalSection HttpLogLock;

// The fixed SDS header of the outgoing text, and the most frame bytes its
// text carries.
inline constexpr const char* kSdsHeader = "8202AA81";
inline constexpr uint32_t kMaxSdsFrameBytes = 511;

// Binds every local address on the SDS port and serves the gateway's
// requests on threads of its own; a socket failure is shown under "Server
// Error" and the listener does not start. UI thread.
void StartSdsListener(HWND mainWindow);
// Ends the listener and the sender: their threads end and are joined.
// A frame still waiting to be sent is dropped. UI thread, at shutdown.
void StopSdsListener();
// Whether the listener runs, and the port it listens on (tests).
bool SdsListenerRunning();

// Hands one frame to the sender; a frame above kMaxSdsFrameBytes is not sent
// (http.log says so). UI thread; does not wait.
void SendSdsOverHttp(const uint8_t* bytes, uint32_t length);
// Frames handed to the sender and not yet sent or failed (tests).
uint32_t SdsFramesPending();

// The current UTC time as six upper-case hexadecimal digits of
// (month << 16) | (day << 11) | (hour << 6) | minute, and a NUL.
void SdsTimeTag(char out[7]);
// Cuts line at its first and second space: *method the text before the
// first, *url the text between them. 0 when either space is missing.
uint32_t SplitRequestLine(char* line, char** method, char** url);
// kind 0 received, 1 sent, 2 error.
void LogHttpTraffic(const uint8_t* bytes, uint32_t count, uint32_t kind);

// The fixed reply to an unknown path, a refused peer or another method.
inline constexpr const char* kSdsNotFoundReply =
    "HTTP/1.0 404 Object Not Found\r\nServer: Varnett SOCK01\r\nContent-Type: text/html\r\nAccept-Ranges: "
    "bytes\r\nContent-Length: 66\r\n\r\n<html><h1><body>HTTP/1.0 404 Object Not Found</h1></body></html>\r\n";

// How the listener answers one request (its line, and the text of "/sdsService"
// to append), as decided from the request line and the peer: the listener's
// request reader, apart from its socket.
enum class SdsAction { kDrop, kNotFound, kNoReply, kDeliver, kServeDefault };
struct SdsRequest {
  SdsAction action = SdsAction::kDrop;
  std::string_view text;  // kDeliver: the second parameter's value, inside the line
  bool refusedPeer = false;  // "/sdsService" asked by another peer than the gateway
};
// line: the request line without its CR LF (changed in place); fromGateway:
// the peer is the configured gateway.
SdsRequest ParseSdsRequest(char* line, bool fromGateway);
