#include "station/link/channel_gateway_table.h"

#include <string>

#include "station/core/stand_in_journal.h"

namespace {

std::string Num(uint64_t n) { return std::to_string(n); }

int32_t NoTetraFrame(uint32_t*, int8_t) { return -1; }
void RecordTetraSds(uint8_t channel, const uint8_t*, uint32_t length) {
  RecordStandInCall("SendTetraSds(" + Num(channel) + ", " + Num(length) + ")");
}
void RecordSdsOverHttp(const uint8_t*, uint32_t length) { RecordStandInCall("SendSdsOverHttp(" + Num(length) + ")"); }
void RecordSatelliteMessage(const char* identity, const uint8_t*, uint32_t length) {
  RecordStandInCall(std::string("SubmitSatelliteMessage(") + (identity != nullptr ? identity : "") + ", " + Num(length) +
                    ")");
}
uint8_t NoMessageFlag() { return 0; }

ChannelGatewayServices Unregistered() {
  ChannelGatewayServices t;
  t.readTetraFrame = NoTetraFrame;
  t.sendTetraSds = RecordTetraSds;
  t.sendSdsOverHttp = RecordSdsOverHttp;
  t.submitSatelliteMessage = RecordSatelliteMessage;
  t.satelliteMessageFlag = NoMessageFlag;
  return t;
}

ChannelGatewayServices g_table = Unregistered();  // UI thread

}  // namespace

const ChannelGatewayServices& ChannelGateways() { return g_table; }

void RegisterChannelGateways(const ChannelGatewayServices& services) {
  if (services.readTetraFrame != nullptr) g_table.readTetraFrame = services.readTetraFrame;
  if (services.sendTetraSds != nullptr) g_table.sendTetraSds = services.sendTetraSds;
  if (services.sendSdsOverHttp != nullptr) g_table.sendSdsOverHttp = services.sendSdsOverHttp;
  if (services.submitSatelliteMessage != nullptr) g_table.submitSatelliteMessage = services.submitSatelliteMessage;
  if (services.satelliteMessageFlag != nullptr) g_table.satelliteMessageFlag = services.satelliteMessageFlag;
}

void ResetChannelGateways() { g_table = Unregistered(); }
