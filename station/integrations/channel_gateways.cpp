/*
 * Hands the link's gateway table the functions of the TETRA, SDS and satellite modules, so that
 * the link reaches them through pointers; each field must get a function of matching signature.
 */
#include "station/integrations/channel_gateways.h"

#include "station/integrations/satellite_link.h"
#include "station/integrations/sds_gateway.h"
#include "station/integrations/tetra_radio.h"
#include "station/link/channel_gateway_table.h"

void RegisterChannelGatewayServices() {
  ChannelGatewayServices services;
  services.readTetraFrame = ReadTetraFrame;
  services.sendTetraSds = SendTetraSds;
  services.sendSdsOverHttp = SendSdsOverHttp;
  services.submitSatelliteMessage = SubmitSatelliteMessage;
  services.satelliteMessageFlag = GetSatelliteMessageFlag;
  RegisterChannelGateways(services);
}
