// The framed byte stream between an IP client and the message server.
//
// Every unit is a frame: 0x7E, the payload length as unsigned 32-bit
// little-endian, 0x7E, then the payload. A one-byte payload is a control code;
// a two-byte payload that begins with 0x04 carries the type of service; every
// other payload is a message for the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ipclient {

constexpr uint8_t kFrameMark = 0x7E;
constexpr size_t kFrameHeaderSize = 6;

// Longest payload each library accepts; a header outside 1..max is skipped.
constexpr uint32_t kCurrentMaxPayload = 5'000'000;
constexpr uint32_t kLegacyMaxPayload = 50'000'000;

// Control codes (one-byte payloads).
constexpr uint8_t kControlKeepAlive = 0x01;        // client -> server
constexpr uint8_t kControlKeepAliveAnswer = 0x02;  // server -> client
constexpr uint8_t kControlScramblingOff = 0x03;    // both ways
// Keep-alive configuration: the server may drop the client after
// (code - 50) x 5 seconds without traffic.
constexpr uint8_t kKeepAliveConfigBase = 50;
constexpr uint8_t kCurrentKeepAliveConfig = 62;  // 60 seconds
// First byte of the two-byte type-of-service payload.
constexpr uint8_t kTypeOfServiceTag = 0x04;

uint32_t ReadLe32(const uint8_t* p);
void WriteLe32(uint8_t* p, uint32_t value);

// Writes the six header bytes for a payload of the given length.
void WriteFrameHeader(uint8_t* out, uint32_t payloadLength);
// Appends one whole frame (header and payload) to out.
void AppendFrame(std::vector<uint8_t>& out, const uint8_t* payload, size_t length);

// 7E 01 00 00 00 7E code.
std::array<uint8_t, 7> ControlFrame(uint8_t code);
// 7E 02 00 00 00 7E 04 tos.
std::array<uint8_t, 8> TypeOfServiceFrame(uint8_t tos);

// The older library's keep-alive configuration code for its time-out and
// interval in milliseconds: (time-out s + interval s) / 5 + 50, 50 while no
// interval is set, kept within 50..255.
uint8_t KeepAliveConfigCode(int64_t timeoutMs, int64_t intervalMs);

// The registration message: three key/value pairs ("~C" "REG", "DEV" and the
// device type, "ID" and the identity), each element a 32-bit little-endian
// length and its bytes; 41 + identity length bytes. The device type is its
// first three characters, a shorter text padded with zero bytes.
constexpr size_t kRegistrationFixedSize = 41;
std::vector<uint8_t> RegistrationMessage(const char* deviceType, const uint8_t* identity, size_t identityLength);

// What the current library queues on FRClient_SendRegistration: scrambling off,
// type of service 0, the "SE2" registration with a 4-byte identity, and
// keep-alive configuration 62; 73 bytes.
constexpr size_t kCurrentRegistrationSize = 73;
std::array<uint8_t, kCurrentRegistrationSize> CurrentRegistration(const uint8_t identity[4]);

}  // namespace ipclient
