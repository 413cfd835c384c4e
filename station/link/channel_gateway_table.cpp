/*
 * Holds one table of function pointers that other code calls to reach the gateways. It starts out
 * filled with do-nothing functions, registration replaces entries one by one, and a reset puts the
 * fillers back, so the entries set here are not null and can be called without a check.
 */
#include "station/link/channel_gateway_table.h"

#include "station/core/missing_service.h"

namespace {

// The gateways are filled at start-up by the integrations; an unfilled slot
// sends nothing and logs the gap once.
int32_t NoTetraFrame(uint32_t*, int8_t) { return -1; }
void NoTetraSds(uint8_t, const uint8_t*, uint32_t) { LogMissingService("SendTetraSds"); }
void NoSdsOverHttp(const uint8_t*, uint32_t) { LogMissingService("SendSdsOverHttp"); }
void NoSatelliteMessage(const char*, const uint8_t*, uint32_t) { LogMissingService("SubmitSatelliteMessage"); }
// Unlike the sending fillers, this one and NoTetraFrame log nothing; they return 0 and -1.
uint8_t NoMessageFlag() { return 0; }

ChannelGatewayServices Unregistered() {
  ChannelGatewayServices t;
  t.readTetraFrame = NoTetraFrame;
  t.sendTetraSds = NoTetraSds;
  t.sendSdsOverHttp = NoSdsOverHttp;
  t.submitSatelliteMessage = NoSatelliteMessage;
  t.satelliteMessageFlag = NoMessageFlag;
  return t;
}

ChannelGatewayServices g_table = Unregistered();  // UI thread

}  // namespace

// Gives the live table, so a reference kept by a caller sees later registrations.
const ChannelGatewayServices& ChannelGateways() { return g_table; }

// A null entry leaves the current one in place, so several callers can register a part of the
// table each.
void RegisterChannelGateways(const ChannelGatewayServices& services) {
  if (services.readTetraFrame != nullptr) g_table.readTetraFrame = services.readTetraFrame;
  if (services.sendTetraSds != nullptr) g_table.sendTetraSds = services.sendTetraSds;
  if (services.sendSdsOverHttp != nullptr) g_table.sendSdsOverHttp = services.sendSdsOverHttp;
  if (services.submitSatelliteMessage != nullptr) g_table.submitSatelliteMessage = services.submitSatelliteMessage;
  if (services.satelliteMessageFlag != nullptr) g_table.satelliteMessageFlag = services.satelliteMessageFlag;
}

void ResetChannelGateways() { g_table = Unregistered(); }
