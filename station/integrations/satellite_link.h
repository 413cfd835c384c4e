// The satellite messaging client (module "rest_idp"): RTUs on a channel of
// mode 12 are reached through the operator's HTTPS gateway. Every 60 s an
// information request reads the gateway's clock and tells whether it is
// reachable, every [skywave] "interval" seconds a poll fetches the messages
// the terminals sent, and each frame the link transmits on the channel goes
// as one submit. A received payload becomes the link frame the RTU would
// have sent over a radio, in the first mode-12 channel's receive ring.
//
// One worker runs the requests one at a time in the order they were made;
// each request owns copies of what it needs, so the UI thread never waits.
// A timer tick is skipped while a request runs or waits. The link state
// shows in part 5 of the status bar, the system log and the system alarms;
// those changes are posted to the UI thread and told once per change.
//
// Settings, [skywave] of varnett.ini, read at every use: "accessID",
// "password" (stored protected), "group", "interval" (at least 10),
// "loggingMode" (0 off, 1 errors, 2 full) and "url", the gateway's base
// ("https://host[:port]/GLGW/2/RestMessages.svc"; no default).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/win_types.h"

enum SatelliteRequestKind : uint32_t {
  kSatelliteInformation = 0,  // igws_Information
  kSatelliteSubmit = 1,       // submit_messages
  kSatellitePoll = 2,         // get_return_messages
};

// One request as the worker runs it, with its own copies.
struct SatelliteRequest {
  uint32_t kind = kSatelliteInformation;
  char destination[256] = {};   // a submit's terminal or group identifier
  std::vector<uint8_t> payload; // a submit's bytes behind SIN and MIN
  std::string userAgent;        // the main window's title when it was made
};

// Held by the worker for the whole of each request; guards the two times.
extern platform::CriticalSection SatelliteLock;
// 1 while the client is stopping or stopped: the link state stays as it is.
extern std::atomic<uint8_t> SatelliteStopFlag;
// 0 unknown, 1 connected, 2 disconnected.
extern std::atomic<uint32_t> SatelliteLinkState;
// "YYYY-MM-DD+hh:mm:ss" texts: the gateway's clock, the next poll's start.
extern char SatelliteGatewayTime[30];
extern char SatelliteNextStart[30];
// The flag byte of the last payload turned into a frame.
extern std::atomic<uint8_t> SatelliteMessageFlag;

inline constexpr UINT_PTR kSatellitePollTimer = 17;
inline constexpr UINT_PTR kSatelliteInfoTimer = 18;
inline constexpr const char* kSatelliteModule = "rest_idp";

// 1 starts (or re-arms) the client and asks the gateway's information at
// once; 0 stops it: the timers end, and the worker ends its exchange and is
// joined. UI thread.
void StartSatelliteLink(uint8_t start);
// Queues one submit behind the running request. UI thread; does not wait.
void SubmitSatelliteMessage(const char* destination, const uint8_t* bytes, uint32_t length);
uint8_t GetSatelliteMessageFlag();
void PollSatelliteTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
void SatelliteInfoTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// Requests queued or running (tests).
uint32_t SatelliteRequestsPending();

// One HTTP exchange: the HTTP status (the status line's code, interim 1xx
// replies skipped), 0 when none was read, -1 when it cannot start. Worker.
int32_t SendSatelliteHttpRequest(const std::u16string* body, const SatelliteRequest& request, const char* query);
// The head of a gateway's final reply, interim 1xx replies read past: the
// status line's code (0 when the first line is none), the Content-Length
// (a length above kMaxSatelliteReplyBody is refused: status 0, no body) and
// the head's lines as read (at most 2,047 bytes). At most 51 lines of at
// most 1,023 bytes are read; throws CBlockingSocketException when the peer
// fails or closes first.
class CHttpSocket;
inline constexpr int64_t kMaxSatelliteReplyBody = 1024 * 1024;
struct SatelliteReplyHead {
  int32_t status = 0;
  int64_t bodyLength = 0;
  bool refused = false;
  std::string lines;
};
SatelliteReplyHead ReadSatelliteReplyHead(CHttpSocket& socket);
// Reads a reply body by the request's kind: an information's ErrorID (-1
// without one), a submit's ErrorID, 0 for a poll; a poll's SIN-128 payloads
// go to QueueSatelliteFrame.
int32_t ParseSatelliteReply(const char* json, size_t length, const SatelliteRequest& request);
// Builds the link frame of a received payload into the first mode-12
// channel's receive ring; the frame length, 0 when nothing was queued.
uint32_t QueueSatelliteFrame(const uint8_t* payload, uint32_t length);
// The submit body, one line after the other, values JSON-escaped.
std::u16string SatelliteSubmitBody(const std::string& accessId, const std::string& password,
                                   const char* destination, const std::vector<uint8_t>& payload);
// True when the poll may go out: nextStart (30 characters, rewritten when
// it lies more than 2 h ahead of or 48 h behind the gateway clock, or does
// not parse) against gatewayTime, which must parse.
bool CheckSatelliteStartTime(char* nextStart, const char* gatewayTime);
// "YYYY-MM-DD+hh:mm:ss" as seconds since 1970 (UTC); false unless all six fields are there.
bool ParseSatelliteTime(const char* text, int64_t* seconds);
// Every space of the text (at most 255 characters looked at) becomes "+".
void PlusForSpaces(char* text);
// kind 0 received, 1 sent, 2 error, other plain; by [skywave] "loggingMode".
void LogSatelliteTraffic(const char* text, int32_t kind);

// What the worker copies of the settings record and the channels, taken on
// the UI thread at every start, tick and submit.
void RefreshSatelliteSettings();
