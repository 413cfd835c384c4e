// The integrations' entries of the link's gateway table
// (station/link/channel_gateway_table.h): the TETRA radios, the SDS gateway
// and the satellite client.
#pragma once

// Fills the table. UI thread, at start-up (the shell's StartModules).
void RegisterChannelGatewayServices();
