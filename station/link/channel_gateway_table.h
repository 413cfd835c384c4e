// The TETRA radios, the SDS gateway and the satellite messaging client as the
// link reaches them. They live in station/integrations, above the link, and
// fill this table at start-up (RegisterChannelGatewayServices, which the
// shell's start-up and their tests call). An entry not filled keeps the
// link's own behaviour whole without the gateway: the TETRA reader finds no
// frame, the message flag reads 0 and each send is dropped, the gap logged
// once (LogMissingService).
#pragma once

#include <cstdint>

struct ChannelGatewayServices {
  // The channel (0..3) when a frame decoded from the channel's ring is in its
  // frame buffer (its length in *length), else -1. UI thread.
  int32_t (*readTetraFrame)(uint32_t* length, int8_t channel) = nullptr;
  // One frame as an SDS on the channel's TETRA radio. UI thread.
  void (*sendTetraSds)(uint8_t channel, const uint8_t* bytes, uint32_t length) = nullptr;
  // One frame as an SDS through the HTTP gateway. UI thread; does not wait.
  void (*sendSdsOverHttp)(const uint8_t* bytes, uint32_t length) = nullptr;
  // One message to a satellite terminal or group. UI thread; does not wait.
  void (*submitSatelliteMessage)(const char* identity, const uint8_t* bytes, uint32_t length) = nullptr;
  // The flag byte of the last satellite payload turned into a frame.
  uint8_t (*satelliteMessageFlag)() = nullptr;
};

// The table in use: every entry callable.
const ChannelGatewayServices& ChannelGateways();
// Takes the non-null entries. UI thread, before the link runs.
void RegisterChannelGateways(const ChannelGatewayServices& services);
// Every entry back to not registered (tests).
void ResetChannelGateways();
