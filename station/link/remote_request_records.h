// The shared request records a client station sends its server over the
// control-station link (poll, raw data, activation). The link builds them as
// its payloads; the server's remote-request executor (station/network) copies
// them out and runs them.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The shared poll request of the control-station link (128 bytes); its source
// fields also name the source of actions 2 and 54.
struct RemotePollRequest {
  uint32_t destination;  // the plain RTU, all-call or zone number
  uint8_t useBitMap;
  uint8_t bitMap[64];    // bit 7 of byte 0 = RTU 1
  uint8_t reserved69[3];
  uint32_t sourceKind;
  char sourceName[50];
  uint8_t reserved126[2];
};
// The shared raw-data request (392 bytes).
struct RemoteDataRequest {
  uint32_t destination;
  uint8_t data[256];
  uint32_t length;
  uint32_t synthetic;  // passed to SendRtuData
  uint32_t sourceKind;
  char sourceName[50];
  uint8_t reserved322[2];
  uint32_t useBitMap;
  uint8_t bitMap[64];
};
// The shared activation request of the control-station link (168 bytes); its
// source fields also name the source of actions 19, 60 and 66.
struct RemoteActivationRequest {
  uint32_t destination;
  uint16_t function;  // low byte used
  uint16_t voiceMessages[20];
  uint8_t oneWay;
  uint8_t useBitMap;
  uint8_t bitMap[64];
  uint32_t sourceKind;
  char sourceName[50];
  uint8_t reserved166[2];
};
#pragma pack(pop)
static_assert(sizeof(RemotePollRequest) == 128);
static_assert(offsetof(RemotePollRequest, bitMap) == 5);
static_assert(offsetof(RemotePollRequest, sourceKind) == 72);
static_assert(offsetof(RemotePollRequest, sourceName) == 76);
static_assert(sizeof(RemoteDataRequest) == 392);
static_assert(offsetof(RemoteDataRequest, length) == 260);
static_assert(offsetof(RemoteDataRequest, synthetic) == 264);
static_assert(offsetof(RemoteDataRequest, sourceKind) == 268);
static_assert(offsetof(RemoteDataRequest, sourceName) == 272);
static_assert(offsetof(RemoteDataRequest, useBitMap) == 324);
static_assert(offsetof(RemoteDataRequest, bitMap) == 328);
static_assert(sizeof(RemoteActivationRequest) == 168);
static_assert(offsetof(RemoteActivationRequest, function) == 4);
static_assert(offsetof(RemoteActivationRequest, voiceMessages) == 6);
static_assert(offsetof(RemoteActivationRequest, oneWay) == 46);
static_assert(offsetof(RemoteActivationRequest, useBitMap) == 47);
static_assert(offsetof(RemoteActivationRequest, bitMap) == 48);
static_assert(offsetof(RemoteActivationRequest, sourceKind) == 112);
static_assert(offsetof(RemoteActivationRequest, sourceName) == 116);
