// The control-station link's wire form: plain TCP to port 51289, one request
// per connection. The client sends a 32-byte request head and its payload, the
// server a 12-byte reply head and its payload. Integers are little-endian;
// large records and files travel compressed (platform/compression.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "station/core/base_record.h"
#include "station/core/link_command.h"

inline constexpr uint16_t kLinkPort = 51289;
inline constexpr uint32_t kLinkMagic = 0xAA55AA55;
// Every send and receive of both sides; the client waits longer for the reply
// head of "Get History".
inline constexpr int32_t kLinkTimeoutSeconds = 10;
inline constexpr int32_t kLinkHistoryTimeoutSeconds = 20;
inline constexpr int32_t kLinkConnectTimeoutSeconds = 10;
// Reply code 41 refuses a request the access list rejects.
inline constexpr int32_t kLinkRefused = 41;

#pragma pack(push, 1)
struct LinkRequestHeader {
  uint32_t magic;
  int32_t command;        // the server looks only at the low byte, as a signed 8-bit value
  uint32_t length;        // payload bytes that follow on the wire
  uint8_t credential[20];  // the transformed password, NUL-padded
};
struct LinkReplyHeader {
  uint32_t magic;
  uint32_t code;    // low byte: the reply code; upper bytes 0
  uint32_t length;  // payload bytes that follow (0 = none)
};
#pragma pack(pop)
static_assert(sizeof(LinkRequestHeader) == 32);
static_assert(offsetof(LinkRequestHeader, credential) == 12);
static_assert(sizeof(LinkReplyHeader) == 12);

// The "ack" payload: "ack" and NUL padding, announced with length 512; the
// client reads its first 4 bytes.
inline constexpr uint32_t kLinkAckLength = 512;
inline constexpr uint32_t kLinkAckReadLength = 4;

// Record and file sizes and limits that the link checks.
inline constexpr uint32_t kLinkBaseBytes = 2399836;          // BaseRecord
inline constexpr uint32_t kLinkBaseCapacity = 2403932;       // its compressed buffer
inline constexpr uint32_t kLinkRtuBytes = 28048;             // RtuRecord
inline constexpr uint32_t kLinkRtuWithIndexBytes = 28052;    // u32 index + RtuRecord
inline constexpr uint32_t kLinkRtuWithIndexCapacity = 32148;
inline constexpr uint32_t kLinkRtuFileLimit = 14360576;      // 512 records
inline constexpr uint32_t kLinkMappingBytes = 1536;
inline constexpr uint32_t kLinkMappingCapacity = 5632;
inline constexpr uint32_t kLinkSystemLogRecordBytes = 152;
inline constexpr uint32_t kLinkSystemLogLimit = 380000;      // 2,500 records
inline constexpr uint32_t kLinkUserRecordBytes = 1128;
inline constexpr uint32_t kLinkUsersLimit = 288768;          // 256 records
inline constexpr uint32_t kLinkActivationRecordBytes = 74368;
inline constexpr uint32_t kLinkVoiceLimit = 20000;
inline constexpr uint32_t kLinkHistoryLimit = 50000000;
inline constexpr uint32_t kLinkFileLimit = 100000000;
inline constexpr uint32_t kLinkFileNameMax = 49;             // "Get File": 1 to 49 bytes
inline constexpr uint32_t kLinkSendFileNameBytes = 50;       // "Send File": char[50] before the contents
inline constexpr uint32_t kLinkActivationTimeBytes = 8704;   // 512 x 16-byte times + 512 codes
inline constexpr uint32_t kLinkActivationTimeCapacity = 12800;
inline constexpr uint32_t kLinkStatusbarBytes = 1796;        // 7 x 256 bytes + u32 flags
inline constexpr uint32_t kLinkNqBytes = 800;
inline constexpr uint32_t kLinkNqCapacity = 4896;
inline constexpr uint32_t kLinkUserNameBytes = 512;          // "Log In" / "Log Out": UTF-16, 256 characters
inline constexpr uint32_t kLinkIpServerRowBytes = 532;       // IpServerRowRequest
inline constexpr uint32_t kLinkIpConnectionBytes = 576;      // two 288-byte IP link records
inline constexpr uint32_t kLinkIpClientRowBytes = 276;       // IpClientRow
inline constexpr uint32_t kLinkIpClientRowsMax = 1000;
inline constexpr uint32_t kLinkServerListBytes = 512;        // ServerListRequest
inline constexpr uint32_t kLinkReconnectBytes = 8;
inline constexpr uint32_t kLinkDeltaBytes = 2;
inline constexpr uint32_t kLinkAckServerListBytes = 4;

// One IP link's state as command 73 carries it (288 bytes).
#pragma pack(push, 1)
struct LinkIpConnectionRecord {
  uint32_t index;        // 0
  uint32_t state;        // 4: IpLinkState
  uint8_t reserved8[4];
  char address[260];     // 12
  uint32_t counters[3];  // 272, 276, 280
  uint8_t reserved284[4];
};
#pragma pack(pop)
static_assert(sizeof(LinkIpConnectionRecord) == 288);
static_assert(offsetof(LinkIpConnectionRecord, address) == 12);
static_assert(offsetof(LinkIpConnectionRecord, counters) == 272);

// The command's name, which is also the text of the client's exception
// ("Get Base", ...); null for a command the server does not serve.
const char* LinkCommandName(int32_t command);
// The reply code that answers a served command (command + 21 for 0..11,
// + 20 for 13..20, + 1 for 44..81); -1 for a command the server does not serve
// (12, 21..43, odd 45..65, even 64..80, 82 and above, negative).
int32_t LinkReplyCode(int32_t command);

// The credential of a request head: each password byte c up to its NUL (at
// most 19) becomes (c << 4) | (c >> 4) with an arithmetic right shift, cut to
// 8 bits; the rest of the 20 bytes is NUL.
void EncodeLinkCredential(const char* password, uint8_t credential[20]);
// The server's reverse: a plain nibble swap of each byte up to the first NUL.
// out gets at most 20 characters and a NUL (21 bytes).
void DecodeLinkCredential(const uint8_t credential[20], char out[21]);

// Destinations of "Poll", "Activate", "Send", "Action Ctl" (9) and "Clear
// Counters" travel as the plain RTU, all-call or zone number both ways.

// The message of the link's last exception (server or client: a station is
// one or the other), at most 99 characters.
extern char LinkErrorText[100];

// Appends an entry to <logs folder>/varnettgate.log (created when missing):
// CR LF, "[MM/DD/YY  hh:mm:ss] ", then length bytes of text. A file above
// 100,000,000 bytes is emptied first. Any thread.
void LogLinkTraffic(const char* text, size_t length);
inline constexpr int64_t kLinkTrafficLogLimit = 100000000;

// A plain file name of the data folder: 1 to 49 bytes, no path separator, no
// drive, not "." or "..", no control character.
bool IsPlainLinkFileName(std::string_view name);
// Whether the link may carry that file ("Get File", "Send File", both sides):
// a plain name of the shared-file list (what a client's login fetches,
// sound.ini, "*.cvnc", "<map name>.bmp" of base's maps), compared without
// regard to case. master.key is not on it: the server admits it separately.
bool IsSharedLinkFile(std::string_view name, const BaseRecord& base);
